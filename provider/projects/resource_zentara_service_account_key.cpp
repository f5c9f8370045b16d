#include "provider/projects/resource_zentara_service_account_key.h"

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/constants.h"
#include "platform/format.h"
#include "platform/vz/validation.h"
#include "provider/core/create_check.h"
#include "provider/core/answer.h"
#include "provider/core/api_clients.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/config_loading.h"
#include "provider/core/logging.h"
#include "provider/core/regexp.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/service_operations.h"
#include "provider/core/utils.h"
#include "provider/projects/typed_calls.h"

namespace provider::projects {

using nlohmann::json;
using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;
using provider::core::logPrintf;

namespace {

// The framework's page on secrets kept in state.
constexpr std::string_view kSensitiveStatePage =
    "https://www.varozudaz.io/docs/extend/best-practices/sensitive-state.html";

std::string RemovedMessage(std::string_view field) {
  return Sprintf("The %s field has been removed. See %s for more information.", field, kSensitiveStatePage);
}

Result<json> GetKey(const core::Config& config, const core::api::IamV1& iam, const ResourceData& d) {
  return CallOnce(config, iam, "projects.serviceAccounts.keys.get",
                  {.path = {{"name", d.Id()}}, .query = {{"publicKeyType", Text(d, "public_key_type")}}});
}

void LogForbiddenAsGone(const ResourceData& d) {
  logPrintf("[DEBUG] Got a 403 error trying to read service account key %s, assuming it's gone.", d.Id());
}

// The account as the key's requests name it: a link is its full name.
std::string AccountText(const std::string& text) {
  if (text.find("://") == std::string::npos) return text;
  Result<std::string> relative = core::getRelativePath(text);
  return relative ? *relative : text;
}

// The account that service_account_id names, by its e-mail and the project
// it is looked up in ("" where the text leaves it to the service: "-", or an
// e-mail outside the accounts' own domain).
struct Account {
  std::string email, project;
};

// Its full name ("projects/{project}/serviceAccounts/{email}", or its link),
// its e-mail, or its account id in `project`; none for a text that names no
// account by its e-mail (a unique id in a full name).
std::optional<Account> AccountOf(const std::string& written, const std::string& project) {
  const std::string text = AccountText(written);
  std::string named;
  std::string email = text;
  if (text.starts_with("projects/")) {
    std::vector<std::string> m =
        core::regexpFindSubmatch(core::mustCompile("^projects/([^/]+)/serviceAccounts/([^/]+@[^/]+)$"), text);
    if (m.size() != 3) return std::nullopt;
    named = m[1] == "-" ? "" : m[1];
    email = m[2];
  } else if (text.empty() || text.find('/') != std::string::npos) {
    return std::nullopt;
  } else if (text.find('@') == std::string::npos) {
    if (project.empty()) return std::nullopt;
    return Account{Sprintf("%s@%s.%s", text, project, platform::constants::ServiceAccountEmailDomain), project};
  }
  if (named.empty()) {
    const std::string domain = Sprintf(".%s", platform::constants::ServiceAccountEmailDomain);
    const std::size_t at = email.find('@');
    if (email.ends_with(domain)) named = email.substr(at + 1, email.size() - at - 1 - domain.size());
  }
  return Account{email, named};
}

// One account in two forms is one key's account (the provider's project
// completes an account id); a full name of another project is another.
bool SameAccount(const std::string&, const std::string& old, const std::string& neu,
                 const platform::vz::ResourceDataAccess* d) {
  const std::string project = core::ScopeOf(d, false).project;
  const std::optional<Account> a = AccountOf(old, project), b = AccountOf(neu, project);
  if (!a || !b || a->email != b->email) return false;
  return a->project.empty() || b->project.empty() || a->project == b->project;
}

// A "/" outside a full name or link would move the key's request path
// ("projects/-/serviceAccounts/p/a@..."): refused at plan.
platform::vz::Diagnostics ValidateAccount(const platform::vz::Value& v, const std::string& k) {
  if (!v.is_string()) return {};
  const std::string text = AccountText(v.get<std::string>());
  if (text.find('/') == std::string::npos || text.starts_with("projects/")) return {};
  platform::vz::Diagnostics out;
  out.errors.push_back(Errorf("%s %q is no account id, e-mail, full name (projects/{project}/serviceAccounts/{email}) "
                              "or link of one",
                              k, v.get<std::string>()));
  return out;
}

// The plan's read of the account a new key is made for, as the account's
// own read sends it.
Status ReadAccount(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(const core::api::IamV1* iam, IamClient(*config));
  TV_TRY(std::string account, core::serviceAccountFQN(AccountText(Text(d, "service_account_id")), d, *config));
  return core::RefuseMissing(CallOnce(*config, *iam, "projects.serviceAccounts.get", {.path = {{"name", account}}}),
                             "Error creating service account key", "its service account", account);
}

}  // namespace

std::shared_ptr<platform::vz::Resource> resourceZentaraServiceAccountKey() {
  using namespace platform::vz;
  // The create answer's private key data never reaches a traffic dump.
  core::AddSecretMembers({"privateKeyData"});
  auto r = std::make_shared<Resource>();
  r->schema = {
      {"service_account_id", String().Required().ForceNew().Validate(ValidateAccount).DiffSuppress(SameAccount)},
      {"key_algorithm", String()
                            .Optional()
                            .ForceNew()
                            .Default("KEY_ALG_RSA_2048")
                            .Validate(StringInSlice({"KEY_ALG_UNSPECIFIED", "KEY_ALG_RSA_1024", "KEY_ALG_RSA_2048"},
                                                    false))},
      {"private_key_type",
       String()
           .Optional()
           .ForceNew()
           .Default("TYPE_ZENTARA_CREDENTIALS_FILE")
           .Validate(StringInSlice({"TYPE_UNSPECIFIED", "TYPE_PKCS12_FILE", "TYPE_ZENTARA_CREDENTIALS_FILE"}, false))},
      {"public_key_type",
       String()
           .Optional()
           .ForceNew()
           .Default("TYPE_X509_PEM_FILE")
           .Validate(StringInSlice({"TYPE_NONE", "TYPE_X509_PEM_FILE", "TYPE_RAW_PUBLIC_KEY"}, false))},
      {"name", String().Computed().ForceNew()},
      {"public_key", String().Computed().ForceNew()},
      {"private_key", String().Computed().Sensitive()},
      {"valid_after", String().Computed()},
      {"valid_before", String().Computed()},
      {"pgp_key", String().Optional().Computed().Removed(RemovedMessage("pgp_key"))},
      {"private_key_encrypted", String().Computed().Removed(RemovedMessage("private_key_encrypted"))},
      {"private_key_fingerprint", String().Computed().Removed(RemovedMessage("private_key_fingerprint"))},
  };
  r->create = resourceZentaraServiceAccountKeyCreate;
  // An empty account names none: the create would ask for a key of an
  // account made up of the project's domain alone. The account is read
  // first: one that is not there is refused before a replacement deletes
  // the key it replaces.
  r->check_create = core::CreateCheckNaming(core::ReadsThenCreate(ReadAccount, resourceZentaraServiceAccountKeyCreate),
                                            {{"service_account_id", platform::http::PathPlacement::kSegments}});
  r->read = resourceZentaraServiceAccountKeyRead;
  r->delete_ = resourceZentaraServiceAccountKeyDelete;
  return r;
}

Status resourceZentaraServiceAccountKeyCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(const core::api::IamV1* iam, IamClient(*config));
  TV_TRY(std::string account, core::serviceAccountFQN(AccountText(Text(d, "service_account_id")), d, *config));
  json request = {{"keyAlgorithm", Text(d, "key_algorithm")}, {"privateKeyType", Text(d, "private_key_type")}};
  Result<json> key =
      CallOnce(*config, *iam, "projects.serviceAccounts.keys.create", {.path = {{"name", account}}, .body = request});
  if (!key) return Fail(Errorf("Error creating service account key: %w", key.error()));

  d.SetId(Member(*key, "name"));
  TV_TRY_STATUS(d.Set("valid_after", Member(*key, "validAfterTime")));
  TV_TRY_STATUS(d.Set("valid_before", Member(*key, "validBeforeTime")));
  TV_TRY_STATUS(d.Set("private_key", Member(*key, "privateKeyData")));

  // A new key is readable a little later; the id and the private key stay
  // when the wait fails.
  core::OperationEnv env = core::RequestOperationEnvFor(*config);
  TV_TRY_STATUS(core::serviceAccountKeyWaitTime(env, iam->rest(), d.Id(), Text(d, "public_key_type"),
                                                "Creating Service account key", 4));
  return resourceZentaraServiceAccountKeyRead(d, meta);
}

namespace {
// The members of the answer that the read takes.
constexpr core::MemberCheck kServiceAccountKeyMembers[] = {
    {"name", core::Want::kText},
    {"keyAlgorithm", core::Want::kText},
    {"publicKeyData", core::Want::kText},
};
}  // namespace

Status resourceZentaraServiceAccountKeyRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(const core::api::IamV1* iam, IamClient(*config));
  Result<json> key = GetKey(*config, *iam, d);
  if (!key) {
    if (core::isZentaraApiErrorWithCode(key.error(), 403)) {
      LogForbiddenAsGone(d);
      d.SetId("");
      return platform::Ok();
    }
    return core::handleNotFoundError(key.error(), d, Sprintf("Service Account Key %q", d.Id()));
  }
  TV_TRY_STATUS(core::CheckAnswer("ServiceAccountKey", *key, kServiceAccountKeyMembers));
  TV_TRY_STATUS(d.Set("name", Member(*key, "name")));
  TV_TRY_STATUS(d.Set("key_algorithm", Member(*key, "keyAlgorithm")));
  TV_TRY_STATUS(d.Set("public_key", Member(*key, "publicKeyData")));
  return platform::Ok();
}

Status resourceZentaraServiceAccountKeyDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(const core::api::IamV1* iam, IamClient(*config));
  Result<json> deleted = CallOnce(*config, *iam, "projects.serviceAccounts.keys.delete", {.path = {{"name", d.Id()}}});
  // A 404 is deleted (handleNotFoundError clears the id). A 403 is not
  // taken as gone: the key may still be live, so the delete fails like any
  // other failure.
  if (!deleted) return core::handleNotFoundError(deleted.error(), d, Sprintf("Service Account Key %q", d.Id()));
  d.SetId("");
  return platform::Ok();
}

}  // namespace provider::projects
