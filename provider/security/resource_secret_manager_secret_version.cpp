#include "provider/security/resource_secret_manager_secret_version.h"

#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base64.h"
#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/core/regexp.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/utils.h"

namespace provider::security {

using namespace core;
using platform::Result;
using platform::Sprintf;
using platform::Status;

std::string secretManagerSecretVersionProject(const std::string& name) {
  const size_t first = name.find('/');
  if (first == std::string::npos) return "";
  const size_t second = name.find('/', first + 1);
  return name.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

Result<DescValue> expandSecretManagerSecretVersionEnabled(const DescValue& v, platform::vz::ResourceData& d,
                                                          const Config& c) {
  const DescValue nameValue = d.Get("name");
  const std::string name = nameValue.is_string() ? nameValue.get<std::string>() : std::string();
  if (name.empty()) return DescValue(nullptr);
  TV_TRY(std::string url, replaceVars(d, &c, "{{SecretManagerBasePath}}{{name}}"));
  url = Sprintf(v.is_boolean() && v.get<bool>() ? "%s:enable" : "%s:disable", url);
  TV_TRY(DescValue ignored, sendRequestWithTimeout(c, "POST", secretManagerSecretVersionProject(name), url,
                                                   std::nullopt, DefaultRequestTimeout));
  (void)ignored;
  return DescValue(nullptr);
}

namespace {

// The payload is sent as the standard base64 of the text's bytes.
Result<DescValue> expandSecretManagerSecretVersionPayloadSecretData(const DescValue& v, platform::vz::ResourceData&,
                                                                    const Config&) {
  if (!v.is_string()) return DescValue(nullptr);
  return DescValue(platform::Base64Encode(v.get<std::string>()));
}

DescValue flattenSecretManagerSecretVersionPayloadSecretData(const DescValue& v, platform::vz::ResourceData&,
                                                             const Config&) {
  if (!v.is_string()) throw std::runtime_error("the payload's data is no text");
  auto text = platform::Base64Decode(v.get<std::string>());
  if (!text) throw std::runtime_error(text.error().Message());
  return DescValue(*text);
}

DescValue flattenSecretManagerSecretVersionEnabled(const DescValue& v, platform::vz::ResourceData&, const Config&) {
  return DescValue(v.is_string() && v.get<std::string>() == "ENABLED");
}

Status SecretVersionMissing(std::string_view member) {
  return platform::Fail(Sprintf("Error reading SecretVersion: the answer has no text member %q", member));
}

// An enabled version's payload, fetched through ":access" and put where
// the read takes it from; a version in any other state keeps the stored
// payload (the answer's own "payload", if any, is dropped either way).
Result<std::optional<DescValue>> flattenSecretManagerSecretVersionPayload(platform::vz::ResourceData& d,
                                                                          const Config& c, DescValue response) {
  auto state = response.find("state");
  if (state == response.end() || !state->is_string()) TV_TRY_STATUS(SecretVersionMissing("state"));
  response.erase("payload");
  if (state->get<std::string>() != "ENABLED") return std::optional<DescValue>(std::move(response));
  const DescValue nameValue = d.Get("name");
  const std::string name = nameValue.is_string() ? nameValue.get<std::string>() : std::string();
  TV_TRY(std::string url, replaceVars(d, &c, "{{SecretManagerBasePath}}{{name}}:access"));
  auto access = sendRequestWithTimeout(c, "GET", secretManagerSecretVersionProject(name), url, std::nullopt,
                                       DefaultRequestTimeout);
  if (!access) return platform::Fail(platform::Errorf("Error reading SecretVersion: %w", access.error()));
  const DescValue* data = nullptr;
  if (access->is_object())
    if (auto payload = access->find("payload"); payload != access->end() && payload->is_object())
      if (auto member = payload->find("data"); member != payload->end() && member->is_string()) data = &*member;
  if (!data) TV_TRY_STATUS(SecretVersionMissing("payload.data"));
  response["payload"] = {{"data", *data}};
  return std::optional<DescValue>(std::move(response));
}

// Created, and switched in place: the request that sets the configured
// state, now that the name is known (every create sends it).
Status SecretManagerSecretVersionSetState(platform::vz::ResourceData& d, const Config& c) {
  TV_TRY(DescValue ignored, expandSecretManagerSecretVersionEnabled(d.Get("enabled"), d, c));
  (void)ignored;
  return platform::Ok();
}

// The import text is the version's name, and the secret is taken from it.
Status resourceSecretManagerSecretVersionImport(platform::vz::ResourceData& d, const Config&) {
  const std::string name = d.Id();
  (void)d.Set("name", name);
  std::vector<std::string> match = regexpFindSubmatch(mustCompile("(projects/.+/secrets/.+)/versions/.+$"), name);
  if (match.size() < 2)
    return platform::Fail(
        "Version name doesn not fit the format `projects/{{project}}/secrets/{{secret}}/versions{{version}}`");
  (void)d.Set("secret", match[1]);
  return platform::Ok();
}

constexpr Field kSecretManagerSecretVersionFields[] = {
    {.key = "enabled", .kind = Kind::kBool, .flags = F::Optional, .api = "state", .def = DefaultBool(true),
     .expand = CustomExpand(expandSecretManagerSecretVersionEnabled),
     .flatten = CustomFlatten(flattenSecretManagerSecretVersionEnabled),
     .description = "Whether the version can be accessed; switched in place.",
     .not_updated = "the post-write step sends it, as \":enable\" or \":disable\""},
    {.key = "secret", .flags = F::Required | F::ForceNew | F::UrlOnly, .suppress = compareSelfLinkOrResourceName,
     .description = "The secret's resource name, projects/{project}/secrets/{secret_id}."},
    {.key = "secret_data", .flags = F::Optional | F::ForceNew | F::Sensitive, .api = "payload.data",
     .expand = CustomExpand(expandSecretManagerSecretVersionPayloadSecretData),
     .flatten = CustomFlatten(flattenSecretManagerSecretVersionPayloadSecretData),
     .description = "The secret's payload."},
    {.key = "create_time", .flags = F::OutputOnly, .description = "When the version was made."},
    {.key = "destroy_time", .flags = F::OutputOnly, .description = "When the version was destroyed."},
    {.key = "name", .flags = F::OutputOnly,
     .description = "The version's resource name, projects/{project}/secrets/{secret}/versions/{version}."},
};

constexpr Hooks kSecretManagerSecretVersionHooks{
    .decoder = flattenSecretManagerSecretVersionPayload,
    .post_write = SecretManagerSecretVersionSetState,
    .import = resourceSecretManagerSecretVersionImport,
};

}  // namespace

constexpr ResourceDescriptor kSecretManagerSecretVersion{
    .type = "zentara_secret_manager_secret_version",
    .service = "SecretManager",
    .thing = "SecretVersion",
    .fields = kSecretManagerSecretVersionFields,
    .project = false,
    .create_url = "{{SecretManagerBasePath}}{{secret}}:addVersion",
    .read_url = "{{SecretManagerBasePath}}{{name}}",
    .delete_url = "{{SecretManagerBasePath}}{{name}}:destroy",
    .id = "{{name}}",
    .delete_method = "POST",
    .update = UpdateForm::kGroups,
    .timeouts = {.create = 4, .update = 0, .delete_ = 4},
    .import_form = ImportForm::kCustom,
    .server_name = {.member = "name", .field = "name"},
    .create_reads_parent = true,
    .hooks = &kSecretManagerSecretVersionHooks,
};

}  // namespace provider::security
