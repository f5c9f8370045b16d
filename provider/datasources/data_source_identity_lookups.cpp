#include "provider/datasources/data_source_identity_lookups.h"

#include <re2/re2.h>

#include "platform/constants.h"
#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "platform/vz/validation.h"
#include "provider/core/api_clients.h"
#include "provider/core/config_loading.h"
#include "provider/core/generated_resource.h"
#include "provider/core/logging.h"
#include "provider/core/package_values.h"
#include "provider/core/regexp.h"
#include "provider/core/request.h"
#include "provider/core/utils.h"
#include "provider/core/validation.h"
#include "provider/datasources/datasource_common.h"

namespace provider::datasources {

namespace {

using nlohmann::json;
using platform::Result;
using platform::Status;
using platform::vz::ResourceData;

// The client, or an error naming what the provider lacks.
template <class T>
Result<const T*> ClientOf(const std::shared_ptr<T>& client, std::string_view what) {
  if (!client) return platform::Fail(platform::Sprintf("the provider's %s client is not configured", what));
  return client.get();
}

std::string JoinAlternatives(const std::vector<std::string>& patterns) {
  std::string out = "(";
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (i) out += "|";
    out += patterns[i];
  }
  return out + ")";
}

// A project-level service account: the project, one GET through the client,
// the not-found handling with `notFound`.
Result<std::optional<json>> ProjectAccountGet(ResourceData& d, const core::Config& config,
                                              const core::api::TypedClient* client, std::string_view method,
                                              platform::rest::CallArgs args, const std::string& notFound) {
  auto got = client->Call(config.context, method, args);
  if (got) return std::optional<json>(std::move(*got));
  TV_TRY_STATUS(core::handleNotFoundError(got.error(), d, notFound));
  return std::optional<json>();
}

}  // namespace

std::shared_ptr<platform::vz::Resource> dataSourceZentaraServiceAccount() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  r->schema = SchemaMap{
      {"account_id", String().Required().Validate(core::validateRFC1035Name(6, 30))},
      {"project", String().Optional()},
      {"email", String().Computed()},
      {"unique_id", String().Computed()},
      {"name", String().Computed()},
      {"display_name", String().Computed()},
  };
  r->read = dataSourceZentaraServiceAccountRead;
  return r;
}

Status dataSourceZentaraServiceAccountRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(auto* iam, ClientOf(config->clientIAM, "IAM"));
  TV_TRY(std::string name, core::serviceAccountFQN(core::Text(d, "account_id"), d, *config));
  TV_TRY(auto sa, ProjectAccountGet(d, *config, iam, "projects.serviceAccounts.get", {.path = {{"name", name}}},
                                    platform::Sprintf("Service Account %q", name)));
  if (!sa) return platform::Ok();
  d.SetId(memberText(*sa, "name"));
  const std::string email = memberText(*sa, "email");
  (void)d.Set("email", email);
  (void)d.Set("unique_id", memberText(*sa, "uniqueId"));
  (void)d.Set("project", memberText(*sa, "projectId"));
  (void)d.Set("account_id", email.substr(0, email.find('@')));
  (void)d.Set("name", memberText(*sa, "name"));
  (void)d.Set("display_name", memberText(*sa, "displayName"));
  return platform::Ok();
}

std::shared_ptr<platform::vz::Resource> dataSourceZentaraServiceAccountAccessToken() {
  using namespace platform::vz;
  const core::ServiceAccountPatterns& p = core::serviceAccountPatterns();
  auto r = std::make_shared<Resource>();
  r->schema = SchemaMap{
      {"target_service_account",
       String().Required().Validate(core::validateRegexp(JoinAlternatives(p.PossibleServiceAccountNames)))},
      {"access_token", String().Sensitive().Computed()},
      {"scopes", SetOf(String().StateFunc([](const Value& v) {
                   return core::canonicalizeServiceScope(v.is_string() ? v.get<std::string>() : std::string());
                 })).Required()},
      {"delegates", SetOf(String().Validate(core::validateRegexp(p.ServiceAccountLinkRegex))).Optional()},
      {"lifetime", String().Optional().Default("3600s").Validate(core::validateDuration())},
  };
  r->read = dataSourceZentaraServiceAccountAccessTokenRead;
  return r;
}

Status dataSourceZentaraServiceAccountAccessTokenRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(auto* credentials, ClientOf(config->clientIamCredentials, "IAM credentials"));
  const std::string target = core::Text(d, "target_service_account");
  core::logPrintf("[INFO] Acquire Service Account AccessToken for %s", target);
  const std::string name = platform::Sprintf("projects/-/serviceAccounts/%s", target);

  json body = json::object();
  std::vector<std::string> delegates = core::canonicalizeServiceScopes(core::convertStringSet(d.Get("delegates")));
  if (!delegates.empty()) body["delegates"] = delegates;
  if (std::string lifetime = core::Text(d, "lifetime"); !lifetime.empty()) body["lifetime"] = lifetime;
  std::vector<std::string> scopes = core::canonicalizeServiceScopes(core::convertStringSet(d.Get("scopes")));
  if (!scopes.empty()) body["scope"] = scopes;

  TV_TRY(json at, credentials->Call(config->context, "projects.serviceAccounts.generateAccessToken",
                                    {.path = {{"name", name}}, .body = body}));
  d.SetId(timeStampId(runClock(*config).Now()));
  (void)d.Set("access_token", memberText(at, "accessToken"));
  return platform::Ok();
}

std::shared_ptr<platform::vz::Resource> dataSourceZentaraServiceAccountKey() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  r->schema = SchemaMap{
      {"name", String().Required().Validate(core::validateRegexp(core::serviceAccountPatterns().ServiceAccountKeyNameRegex))},
      {"public_key_type",
       String()
           .Optional()
           .Default("TYPE_X509_PEM_FILE")
           .Validate(StringInSlice({"TYPE_NONE", "TYPE_X509_PEM_FILE", "TYPE_RAW_PUBLIC_KEY"}, false))},
      {"project", String().Optional()},
      {"key_algorithm", String().Computed()},
      {"public_key", String().Computed()},
  };
  r->read = dataSourceZentaraServiceAccountKeyRead;
  return r;
}

Status dataSourceZentaraServiceAccountKeyRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(auto* iam, ClientOf(config->clientIAM, "IAM"));
  const std::string keyName = core::Text(d, "name");
  const std::string& pattern = core::serviceAccountPatterns().ServiceAccountKeyNameRegex;
  const re2::RE2* re = core::cachedRegexp(pattern);
  if (!re || !core::regexpFind(*re, keyName))
    return platform::Fail(platform::Sprintf("invalid key name %q does not match regexp %q", keyName, pattern));

  platform::rest::CallArgs args{.path = {{"name", keyName}}};
  args.query.emplace("publicKeyType", core::Text(d, "public_key_type"));
  TV_TRY(auto key, ProjectAccountGet(d, *config, iam, "projects.serviceAccounts.keys.get", std::move(args),
                                     platform::Sprintf("Service Account Key %q", keyName)));
  if (!key) return platform::Ok();
  d.SetId(memberText(*key, "name"));
  (void)d.Set("name", memberText(*key, "name"));
  (void)d.Set("key_algorithm", memberText(*key, "keyAlgorithm"));
  (void)d.Set("public_key", memberText(*key, "publicKeyData"));
  return platform::Ok();
}

Status dataSourceZentaraIamRoleRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(auto* iam, ClientOf(config->clientIAM, "IAM"));
  const std::string roleName = core::Text(d, "name");
  auto role = iam->Call(config->context, "roles.get", {.path = {{"name", roleName}}});
  if (!role)
    return core::handleNotFoundError(role.error(), d,
                                     platform::Sprintf("Error reading IAM Role %s: %s", roleName, role.error()));
  d.SetId(memberText(*role, "name"));
  (void)d.Set("title", memberText(*role, "title"));
  (void)d.Set("stage", memberText(*role, "stage"));
  json permissions = json::array();
  if (auto it = role->find("includedPermissions"); it != role->end())
    permissions = json(core::convertStringArr(*it));
  (void)d.Set("included_permissions", permissions);
  return platform::Ok();
}

Status dataSourceClientConfigRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  d.SetId(timeStampId(runClock(*config).Now()));
  (void)d.Set("project", config->Project);
  (void)d.Set("region", config->Region);
  (void)d.Set("zone", config->Zone);
  if (!config->tokenSource) return platform::Fail("the provider has no token source");
  TV_TRY(platform::http::Token token, config->tokenSource->Token());
  (void)d.Set("access_token", token.access_token);
  return platform::Ok();
}

Status dataSourceZentaraClientOpenIDUserinfoReadFrom(const std::string& endpoint, ResourceData& d,
                                                     const core::Config& config) {
  TV_TRY(std::string email, core::GetCurrentUserEmailAt(config, endpoint));
  d.SetId(timeStampId(runClock(config).Now()));
  (void)d.Set("email", email);
  return platform::Ok();
}

Status dataSourceZentaraClientOpenIDUserinfoRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  return dataSourceZentaraClientOpenIDUserinfoReadFrom(std::string(platform::constants::UserinfoEndpoint), d,
                                                       *config);
}

Status dataSourceZentaraStavrumDefaultServiceAccountRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(auto* stavrum, ClientOf(config->clientStavrum, "Stavrum"));
  TV_TRY(std::string project, core::getProject(d, *config));
  TV_TRY(auto sa, ProjectAccountGet(d, *config, stavrum, "projects.getServiceAccount",
                                    {.path = {{"projectId", project}}}, "Stavrum service account not found"));
  if (!sa) return platform::Ok();
  d.SetId(memberText(*sa, "email"));
  (void)d.Set("email", memberText(*sa, "email"));
  (void)d.Set("project", project);
  return platform::Ok();
}

Status dataSourceZentaraStorageProjectServiceAccountRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(auto* storage, ClientOf(config->clientStorage, "storage"));
  TV_TRY(std::string project, core::getProject(d, *config));
  platform::rest::CallArgs args{.path = {{"projectId", project}}};
  if (std::string userProject = core::Text(d, "user_project"); !userProject.empty())
    args.query.emplace("userProject", userProject);
  TV_TRY(auto sa, ProjectAccountGet(d, *config, storage, "projects.serviceAccount.get", std::move(args),
                                    "VORN service account not found"));
  if (!sa) return platform::Ok();
  (void)d.Set("project", project);
  (void)d.Set("email_address", memberText(*sa, "email_address"));
  d.SetId(memberText(*sa, "email_address"));
  return platform::Ok();
}

Status dataSourceZentaraStorageTransferProjectServiceAccountRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(auto* transfer, ClientOf(config->clientStorageTransfer, "storage transfer"));
  TV_TRY(std::string project, core::getProject(d, *config));
  TV_TRY(auto sa, ProjectAccountGet(d, *config, transfer, "zentaraServiceAccounts.get",
                                    {.path = {{"projectId", project}}}, "Vorn Transfer service account not found"));
  if (!sa) return platform::Ok();
  d.SetId(memberText(*sa, "accountEmail"));
  (void)d.Set("email", memberText(*sa, "accountEmail"));
  (void)d.Set("project", project);
  return platform::Ok();
}

}  // namespace provider::datasources
