#include "provider/clusters/resource_container_registry.h"

#include <algorithm>
#include <cctype>

#include <re2/re2.h>

#include "platform/constants.h"
#include "platform/format.h"
#include "provider/clusters/container_calls.h"
#include "provider/core/answer.h"
#include "provider/core/api_clients.h"
#include "provider/core/config.h"
#include "provider/core/config_loading.h"
#include "provider/core/create_check.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/utils.h"
#include "provider/core/validation.h"

namespace provider::clusters {

using namespace platform::vz;
using nlohmann::json;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using provider::core::logPrintf;

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

std::string TextMember(const json& obj, const char* key) {
  auto it = obj.is_object() ? obj.find(key) : obj.end();
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string containerRegistryTokenURL(const std::string& location) {
  const std::string host(platform::constants::RegistryTokenHost);
  std::string url = "https://" + (location.empty() ? host : Lower(location) + "." + host) + "/v2/token";
  return url + "?service=" + host + "&scope=repository:{{project}}/my-repo:push,pull";
}

std::string containerRegistryBucketName(const std::string& location, const std::string& project) {
  const std::string domain(platform::constants::RegistryBucketDomain);
  if (location.empty()) return Sprintf("artifacts.%s.%s", project, domain);
  return Sprintf("%s.artifacts.%s.%s", Lower(location), project, domain);
}

namespace {

struct TokenRequest {
  std::string project, url;
};

// The create's request: a token asked of the location's registry host.
Result<TokenRequest> containerRegistryTokenRequest(ResourceData& d, const core::Config& config) {
  TokenRequest out;
  TV_TRY(out.project, core::getProject(d, config));
  logPrintf("[DEBUG] Project: %s", out.project);
  const std::string location = TextOf(d, "location");
  logPrintf("[DEBUG] location: %s", location);
  static const re2::RE2 kHostLabel("[A-Za-z0-9-]*");
  if (!re2::RE2::FullMatch(location, kHostLabel))
    return Fail(platform::Errorf("invalid registry location %q", location));
  TV_TRY(out.url, core::replaceVars(d, &config, containerRegistryTokenURL(location)));
  return out;
}

}  // namespace

std::shared_ptr<Resource> resourceContainerRegistry() {
  auto r = std::make_shared<Resource>();
  r->schema = {
      // The location becomes part of the token endpoint's host name, which
      // is sent the provider's credentials: only a host label passes.
      {"location", String()
                       .Optional()
                       .ForceNew()
                       .Validate(core::validateRegexp("^[A-Za-z0-9-]*$"))
                       .StateFunc([](const Value& v) { return Upper(v.is_string() ? v.get<std::string>() : ""); })},
      {"project", String().Optional().Computed().ForceNew()},
      {"bucket_self_link", String().Computed()},
  };
  r->create = resourceContainerRegistryCreate;
  // The create's one request, a read, brings the registry into being: the
  // plan checks what comes before it and asks nothing.
  r->check_create = core::CreateCheck([](ResourceData& d, const core::Config& config) -> Status {
    TV_TRY(TokenRequest request, containerRegistryTokenRequest(d, config));
    (void)request;
    return platform::Ok();
  });
  r->read = resourceContainerRegistryRead;
  r->delete_ = resourceContainerRegistryDelete;
  // The token endpoint answers with a registry token: traffic dumps mask it.
  core::AddSecretMembers({"token", "access_token"});
  return r;
}

Status resourceContainerRegistryCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(TokenRequest request, containerRegistryTokenRequest(d, *config));
  // Asking for a token on a repository of the project brings the registry
  // into being; the answer is not needed.
  TV_TRY(json answer, core::sendRequestWithTimeout(*config, "GET", request.project, request.url, std::nullopt,
                                                   d.Timeout("create")));
  (void)answer;
  return resourceContainerRegistryRead(d, meta);
}

namespace {
// The members of the registry's bucket that the read takes.
constexpr core::MemberCheck kRegistryBucketMembers[] = {
    {"selfLink", core::Want::kText},
    {"name", core::Want::kText},
    {"id", core::Want::kText},
};
}  // namespace

Status resourceContainerRegistryRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  const std::string location = TextOf(d, "location");
  TV_TRY(std::string project, core::getProject(d, *config));
  const std::string name = containerRegistryBucketName(location, project);
  if (!config->clientStorage) return Fail("the storage client is not configured");
  Result<json> bucket = config->clientStorage->Call(config->context, "buckets.get", {.path = {{"bucket", name}}});
  if (!bucket) return core::handleNotFoundError(bucket.error(), d, Sprintf("Container Registry Storage Bucket %q", name));
  TV_TRY_STATUS(core::CheckAnswer("Bucket", *bucket, kRegistryBucketMembers));
  const std::string selfLink = TextMember(*bucket, "selfLink");
  logPrintf("[DEBUG] Read bucket %v at location %v\n\n", TextMember(*bucket, "name"), selfLink);
  (void)d.Set("bucket_self_link", selfLink);
  // The project the registry is found in, the provider's where none is
  // configured: written out later, it names this registry.
  (void)d.Set("project", project);
  d.SetId(TextMember(*bucket, "id"));
  return platform::Ok();
}

Status resourceContainerRegistryDelete(ResourceData& d, const Meta&) {
  // The registry and its bucket stay; only the resource leaves the state.
  d.SetId("");
  return platform::Ok();
}

}  // namespace provider::clusters
