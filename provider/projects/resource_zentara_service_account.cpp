/*
 * Manages one service account of a project through the IAM API, from the plan's check for a taken
 * account id to create, read, update, delete and import. Create sets the id from the answer, waits
 * a moment and then hands over to read, which fills the attributes. Read, update and delete
 * address the account by that id, and import builds the same form from what the user typed. Update
 * patches the display name and description without reading the result back.
 */
#include "provider/projects/resource_zentara_service_account.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "platform/constants.h"
#include "platform/format.h"
#include "platform/vz/validation.h"
#include "provider/core/answer.h"
#include "provider/core/api_clients.h"
#include "provider/core/config.h"
#include "provider/core/create_check.h"
#include "provider/core/import.h"
#include "provider/core/request.h"
#include "provider/core/utils.h"
#include "provider/core/validation.h"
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

namespace {

// A new or changed account takes a moment to be seen everywhere.
constexpr std::chrono::seconds kSettle{1};

// displayName and description, leaving out the empty ones.
json AccountRecord(const ResourceData& d) {
  // Starts as an empty object because a default json value is null: with both fields empty the
  // request still carries "serviceAccount": {}.
  json account = json::object();
  if (std::string v = Text(d, "display_name"); !v.empty()) account["displayName"] = v;
  if (std::string v = Text(d, "description"); !v.empty()) account["description"] = v;
  return account;
}

}  // namespace

// account_id and project are ForceNew, so changing one replaces the account, while display_name
// and description reach the update function. email, unique_id and name are known only from the
// service's answer.
std::shared_ptr<platform::vz::Resource> resourceZentaraServiceAccount() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  r->schema = {
      {"account_id", String().Required().ForceNew().Validate(core::validateRFC1035Name(6, 30))},
      {"display_name", String().Optional()},
      {"description", String().Optional().Validate(StringLenBetween(0, 256))},
      {"project", String().Optional().Computed().ForceNew()},
      {"email", String().Computed()},
      {"unique_id", String().Computed()},
      {"name", String().Computed()},
  };
  r->create = resourceZentaraServiceAccountCreate;
  // The service refuses the create of an account id the project holds: the
  // plan reads the account first, so a replacement keeps its account.
  r->check_create = [](ResourceData& d, const Meta& meta) -> Status {
    // The inner check is built and called on the spot with the same d and meta; a refusal returns
    // from here, before the create is run as a check.
    TV_TRY_STATUS(core::CreateCheck([](ResourceData& d, const core::Config& config) -> Status {
      TV_TRY(std::string project, core::getProjectFromSchema("project", d, config));
      // A domain-scoped project's accounts are named otherwise: left to the create.
      if (project.find(':') != std::string::npos) return platform::Ok();
      TV_TRY(const core::api::IamV1* iam, IamClient(config));
      // The address is put together from the plan's values, as there is no answer yet to take it
      // from: account id "robot-one" in project "p-one" gives "robot-one@p-one." followed by the
      // service account domain.
      const std::string email =
          Sprintf("%s@%s.%s", Text(d, "account_id"), project, platform::constants::ServiceAccountEmailDomain);
      Result<json> held = CallOnce(config, *iam, "projects.serviceAccounts.get",
                                   {.path = {{"name", Sprintf("projects/%s/serviceAccounts/%s", project, email)}}});
      // Only a successful read proves that the id is taken. A failed one, whatever its error, lets
      // the check go on.
      if (!held) return platform::Ok();
      return Fail(Sprintf("Error creating service account: %s already exists within project %s", email, project));
    })(d, meta));
    return core::RunCreateAsCheck(resourceZentaraServiceAccountCreate, d, meta);
  };
  r->read = resourceZentaraServiceAccountRead;
  r->update = resourceZentaraServiceAccountUpdate;
  r->delete_ = resourceZentaraServiceAccountDelete;
  r->importer = resourceZentaraServiceAccountImport;
  return r;
}

Status resourceZentaraServiceAccountCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  TV_TRY(const core::api::IamV1* iam, IamClient(*config));
  // The account id stands beside the account record, not inside it; AccountRecord supplies just
  // the two descriptive fields.
  json request = {{"accountId", Text(d, "account_id")}, {"serviceAccount", AccountRecord(d)}};
  Result<json> created = CallOnce(*config, *iam, "projects.serviceAccounts.create",
                                  {.path = {{"name", Sprintf("projects/%s", project)}}, .body = request});
  if (!created) return Fail(Errorf("Error creating service account: %w", created.error()));
  // Set before the wait and the read, so a read that fails with another error than not found
  // leaves the new account known by its id.
  d.SetId(Member(*created, "name"));
  // The wait has to come before the read: an account not yet visible would be answered as not
  // found, and handleNotFoundError would clear the id just set. Sleeping goes through the
  // configuration's clock.
  ClockOf(*config).Sleep(kSettle);
  return resourceZentaraServiceAccountRead(d, meta);
}

namespace {
// The members of the answer that the read takes.
constexpr core::MemberCheck kServiceAccountMembers[] = {
    {"email", core::Want::kText},
    {"uniqueId", core::Want::kText},
    {"projectId", core::Want::kText},
    {"name", core::Want::kText},
    {"displayName", core::Want::kText},
    {"description", core::Want::kText},
};
}  // namespace

// Also the last step of create, so the attributes after a create and after a refresh come from the
// same code.
Status resourceZentaraServiceAccountRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(const core::api::IamV1* iam, IamClient(*config));
  Result<json> account = CallOnce(*config, *iam, "projects.serviceAccounts.get", {.path = {{"name", d.Id()}}});
  // A missing account clears the id and is no failure, so the next plan creates it again; other
  // errors are returned.
  if (!account) return core::handleNotFoundError(account.error(), d, Sprintf("Service Account %q", d.Id()));
  // Members of the wrong type are refused before the first Set, so a bad answer does not leave the
  // attributes half written.
  TV_TRY_STATUS(core::CheckAnswer("ServiceAccount", *account, kServiceAccountMembers));

  // The answer has no account id member among those checked above, so account_id is cut from the
  // e-mail: everything before "@", or the whole text if it has none. After an import this is what
  // fills account_id.
  std::string email = Member(*account, "email");
  (void)d.Set("email", email);
  (void)d.Set("unique_id", Member(*account, "uniqueId"));
  (void)d.Set("project", Member(*account, "projectId"));
  (void)d.Set("account_id", email.substr(0, email.find('@')));
  (void)d.Set("name", Member(*account, "name"));
  (void)d.Set("display_name", Member(*account, "displayName"));
  (void)d.Set("description", Member(*account, "description"));
  return platform::Ok();
}

Status resourceZentaraServiceAccountUpdate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(const core::api::IamV1* iam, IamClient(*config));
  // Read first because the patch sends back the etag of the account as it stands now; the state
  // does not keep one.
  Result<json> account = CallOnce(*config, *iam, "projects.serviceAccounts.get", {.path = {{"name", d.Id()}}});
  // Keep: an account that is gone is an error here, not a planned re-create.
  if (!account) return Fail(Errorf("Error retrieving service account %q: %w", d.Id(), account.error()));

  // The mask uses the names with underscores, while the body's members are written displayName and
  // description.
  std::vector<std::string> mask;
  if (d.HasChange("description")) mask.push_back("description");
  if (d.HasChange("display_name")) mask.push_back("display_name");
  std::string joined;
  // The comma goes in front of every entry but the first: with both fields changed the mask is
  // "description,display_name", with one changed just that name.
  for (const std::string& m : mask) joined += (joined.empty() ? "" : ",") + m;

  // Both fields are sent whether or not they changed; the mask is what tells them apart.
  json changed = {{"displayName", Text(d, "display_name")},
                  {"description", Text(d, "description")},
                  {"etag", Member(*account, "etag")}};
  // Drops the empty members, moving on with the iterator that erase returns since the erased one
  // is no longer valid. A description that was cleared is thus absent from the body while the mask
  // still names it, and an answer without an etag sends none. Every member must be a string, or
  // get would throw.
  for (auto it = changed.begin(); it != changed.end();) it = it->get<std::string>().empty() ? changed.erase(it) : ++it;
  json request = {{"serviceAccount", changed}, {"updateMask", joined}};
  Result<json> patched =
      CallOnce(*config, *iam, "projects.serviceAccounts.patch", {.path = {{"name", d.Id()}}, .body = request});
  if (!patched) return Fail(patched.error());
  // Gives the change the same moment to spread as a create gets, so that whatever runs next is
  // less likely to meet the old values.
  ClockOf(*config).Sleep(kSettle);
  return platform::Ok();
}

Status resourceZentaraServiceAccountDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(const core::api::IamV1* iam, IamClient(*config));
  // The error is kept for GoneOnDelete to judge, so deleting an account twice succeeds while other
  // failures are returned with the id still set.
  Result<json> deleted = CallOnce(*config, *iam, "projects.serviceAccounts.delete", {.path = {{"name", d.Id()}}});
  // An account that is already gone counts as deleted.
  if (!deleted && !GoneOnDelete(deleted.error())) return Fail(deleted.error());
  d.SetId("");
  return platform::Ok();
}

Status resourceZentaraServiceAccountImport(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  // Neither group admits "/", so the number of slashes decides the form: three for the full name,
  // one for project and e-mail, none for a bare e-mail, which takes the provider's project.
  TV_TRY_STATUS(core::parseImportId({"projects/(?P<project>[^/]+)/serviceAccounts/(?P<email>[^/]+)",
                                     "(?P<project>[^/]+)/(?P<email>[^/]+)", "(?P<email>[^/]+)"},
                                    d, *config));
  // email is a computed field, filled here by the parse so that the id can be built from it. The
  // remaining attributes are left to the read that uses this id.
  Result<std::string> id = core::replaceVars(d, config, "projects/{{project}}/serviceAccounts/{{email}}");
  if (!id) return Fail(Sprintf("Error constructing id: %s", id.error()));
  d.SetId(*id);
  return platform::Ok();
}

}  // namespace provider::projects
