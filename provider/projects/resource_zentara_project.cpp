/*
 * Manages a project through its whole life: create, read, update, delete, import and the migration
 * of old state. Create and update both finish their main work with the read, which rebuilds the
 * state from what the service answers. The resource id has the form "projects/p", and requests are
 * addressed by its last segment. Project data, billing link and default network belong to three
 * different services, so a create or update is a row of separate requests, and a failure part of
 * the way leaves the earlier ones done. The order of the steps therefore matters.
 */
#include "provider/projects/resource_zentara_project.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/constants.h"
#include "platform/format.h"
#include "platform/http/url.h"
#include "platform/rest/pages.h"
#include "platform/vz/resource_data.h"
#include "provider/core/answer.h"
#include "provider/core/api_clients.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/create_check.h"
#include "provider/core/http_client.h"
#include "provider/core/logging.h"
#include "provider/core/provider_tables.h"
#include "provider/core/request.h"
#include "provider/core/retry_transport.h"
#include "provider/core/service_operations.h"
#include "provider/core/text.h"
#include "provider/core/utils.h"
#include "provider/core/validation.h"
#include "provider/projects/project_services.h"
#include "provider/projects/typed_calls.h"

namespace provider::projects {

using nlohmann::json;
using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::InstanceState;
using platform::vz::Meta;
using platform::vz::ResourceData;
using provider::core::logPrintf;

namespace {

constexpr std::string_view kBillingPermission = "billing.resourceAssociations.create";
// The state and the configuration hold the bare account, the billing service the prefixed name:
// "A-1" in one is "billingAccounts/A-1" in the other.
constexpr std::string_view kBillingAccountsPrefix = "billingAccounts/";
constexpr std::chrono::seconds kPauseAfterCreate{10};
constexpr std::chrono::seconds kPauseBetweenBillingReads{3};
// Bounds how often updateProjectBillingAccount reads the link back before it gives up.
constexpr int kBillingReads = 3;

// The project id, or the project number right after an import by number.
std::string ProjectIdOf(const ResourceData& d) { return std::string(core::lastPathSegment(d.Id())); }

// The name is the full "projects/p" form, not the bare id. Errors come back unwrapped, so that the
// read can tell a disabled API from a real failure.
Result<json> GetBillingInfo(const core::Config& config, const std::string& name, platform::Duration timeout) {
  TV_TRY(const core::api::CloudBillingV1* billing, Client(config.clientBilling, "cloud billing"));
  return CallWithRetry(config, *billing, "projects.getBillingInfo", {.path = {{"name", name}}}, timeout);
}

// One page of the network's firewall rules, following the page token past
// pages that hold no rule (a filtered listing may return such pages).
Result<json> ListFirewalls(const core::Config& config, const core::api::ComputeV1& compute,
                           const std::string& projectId, const std::string& filter) {
  json found = json::object();
  // The callback steers the walk by what it returns: a token asks for the next page, an empty
  // string ends it.
  TV_TRY_STATUS(platform::rest::FollowPages("firewalls.list", [&](const std::string& token) -> Result<std::string> {
    platform::rest::CallArgs args{.path = {{"project", projectId}}, .query = {{"filter", filter}}};
    if (!token.empty()) args.query.emplace("pageToken", token);
    TV_TRY(json page, compute.Call(config.context, "firewalls.list", args));
    const json items = page.is_object() ? page.value("items", json::array()) : json::array();
    const std::string next = core::nextPageToken(page);
    // The walk ends at the first page that holds rules, even if more follow. With an empty page
    // carrying token "t" and then a page of two rules carrying "u", the second is returned with
    // "u" still in it, which tells the caller that there is more to list.
    if (items.empty() && !next.empty()) return next;
    found = std::move(page);
    return std::string();
  }));
  return found;
}

// The members of the answers that the read takes.
constexpr core::MemberCheck kProjectMembers[] = {
    {"lifecycleState", core::Want::kText},
    {"projectId", core::Want::kText},
    {"projectNumber", core::Want::kId},
    {"name", core::Want::kText},
    {"labels", core::Want::kTextMap},
    {"parent.type", core::Want::kText},
    {"parent.id", core::Want::kText},
};
constexpr core::MemberCheck kBillingInfoMembers[] = {{"billingAccountName", core::Want::kText}};

}  // namespace

// Turns "folders/12" and "12" alike into "12"; a value that is not a string gives an empty text.
// It is the state function of folder_id, so both ways of writing a folder are stored the same.
std::string parseFolderId(const platform::vz::Value& v) {
  return TrimPrefix(v.is_string() ? v.get<std::string>() : std::string(), "folders/");
}

// Builds the schema and binds the operations below to it. Checks that need only the configuration
// sit in customize_diff, those that need the service in check_create.
std::shared_ptr<platform::vz::Resource> resourceZentaraProject() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  // Both containers are optional and computed, so one that the configuration leaves out keeps its
  // value from the state. That is how the old and the new container can both be present during a
  // move.
  r->schema = {
      {"project_id", String().Required().ForceNew().Validate(core::validateProjectID())},
      {"skip_delete", Bool().Optional().Computed()},
      {"auto_create_network", Bool().Optional().Default(true)},
      {"name", String().Required().Validate(core::validateProjectName())},
      {"org_id", String().Optional().Computed()},
      {"folder_id", String().Optional().Computed().StateFunc(parseFolderId)},
      {"number", String().Computed()},
      {"billing_account", String().Optional()},
      {"labels", MapOf(String()).Optional()},
  };
  // Goes together with migrate_state: a change of the stored attributes needs a higher number here
  // and a further step there.
  r->schema_version = 1;
  r->migrate_state = resourceZentaraProjectMigrateState;
  r->create = resourceZentaraProjectCreate;
  // The service refuses the create of a project id a live project holds:
  // the plan reads the id first, so a replacement keeps its project.
  r->check_create = [](ResourceData& d, const Meta& meta) -> Status {
    // Only a get that succeeds on a project not pending deletion stops the plan. A get that fails,
    // for whatever reason, lets it go on, and the create request then brings the service's own
    // answer.
    TV_TRY_STATUS(core::CreateCheck([](ResourceData& d, const core::Config& config) -> Status {
      TV_TRY(const core::api::ResourceManagerV1* rm, Client(config.clientResourceManager, "resource-manager"));
      const std::string pid = Text(d, "project_id");
      Result<json> held = CallOnce(config, *rm, "projects.get", {.path = {{"projectId", pid}}});
      // One pending deletion reads as gone: what its create meets is the service's to say.
      if (!held || (held->is_object() && held->value("lifecycleState", "") == "DELETE_REQUESTED")) return platform::Ok();
      return Fail(Sprintf("error creating project %s (%s): the project id is held by another project", pid,
                          Text(d, "name")));
    })(d, meta));
    // Hands over the create function itself, so a change to the create reaches this check as well.
    return core::RunCreateAsCheck(resourceZentaraProjectCreate, d, meta);
  };
  r->read = resourceZentaraProjectRead;
  r->update = resourceZentaraProjectUpdate;
  r->delete_ = resourceZentaraProjectDelete;
  r->importer = resourceProjectImportState;
  // A configuration that names both containers is refused before any
  // request; a state that holds the old one beside a new one is a move.
  r->customize_diff = [](platform::vz::ResourceDiff& d, const Meta&) -> Status {
    // Looks at the raw configuration because the planned values also contain the computed
    // container from the state. Judging by those would refuse a plain move from an organization to
    // a folder.
    const Value* config = d.Config();
    // A container whose value is not known yet cannot be judged here. If both turn out to be set
    // when the project is created, getParentResourceId refuses them.
    if (!config || !config->is_object() || !d.NewValueKnown("org_id") || !d.NewValueKnown("folder_id"))
      return platform::Ok();
    // A missing key, a null and an empty string all count as not named, so a configuration may
    // pass "" for the container it does not use.
    auto named = [&](const char* key) {
      auto it = config->find(key);
      return it != config->end() && it->is_string() && !it->get<std::string>().empty();
    };
    if (named("org_id") && named("folder_id")) return Fail("'org_id' and 'folder_id' cannot be both set.");
    return platform::Ok();
  };
  r->timeouts.create = std::chrono::minutes(4);
  r->timeouts.read = std::chrono::minutes(4);
  r->timeouts.update = std::chrono::minutes(4);
  r->timeouts.delete_ = std::chrono::minutes(4);
  return r;
}

// Asks the billing service whether the caller may link projects to the configured account. The
// create runs it before anything else, so that a missing permission is found before a project
// exists. Without an account there is nothing to check and no request is made.
Status resourceZentaraProjectCheckPreRequisites(const core::Config& config, const ResourceData& d) {
  std::string account = Text(d, "billing_account");
  if (account.empty()) return platform::Ok();
  TV_TRY(const core::api::CloudBillingV1* billing, Client(config.clientBilling, "cloud billing"));
  std::string resource = Sprintf("%s%s", kBillingAccountsPrefix, account);
  // One attempt: a refusal is an answer, not a hiccup.
  Result<json> granted =
      billing->Call(config.context, "billingAccounts.testIamPermissions",
                    {.path = {{"resource", resource}}, .body = json{{"permissions", json::array({kBillingPermission})}}});
  if (!granted) return Fail(Errorf("failed to check permissions on billing account %q: %w", resource, granted.error()));
  // The answer lists the permissions that are held. An answer without the list reads as an empty
  // one and ends in the missing permission error.
  const json permissions = granted->is_object() ? granted->value("permissions", json::array()) : json::array();
  for (const json& p : permissions)
    if (p.is_string() && p.get<std::string>() == kBillingPermission) return platform::Ok();
  return Fail(Sprintf("missing permission on %q: %v", resource, kBillingPermission));
}

// Writes the parent of the project record from org_id or folder_id. With neither set the record is
// left alone: a create then sends no parent, and an update sends back the one it read.
Status getParentResourceId(const ResourceData& d, json& project, ParentChoice choice) {
  std::string org = Text(d, "org_id");
  std::string folder = Text(d, "folder_id");
  if (!org.empty() && !folder.empty()) {
    // Moving from organization 1 to folder 9 leaves org_id "1" unchanged and folder_id "9"
    // changed, so the organization is dropped and the parent becomes folder 9. If both or neither
    // changed there is no way to choose, and on a create the choice is never made.
    bool orgChanged = d.HasChange("org_id");
    bool folderChanged = d.HasChange("folder_id");
    // A move keeps the old container in the state: the changed one wins.
    if (choice != ParentChoice::kUpdate || orgChanged == folderChanged)
      return Fail("'org_id' and 'folder_id' cannot be both set.");
    if (orgChanged)
      folder.clear();
    else
      org.clear();
  }
  if (!org.empty()) {
    project["parent"] = {{"type", "organization"}, {"id", org}};
  } else if (!folder.empty()) {
    // The prefix may still be on the configured value, while the parent id in the record is the
    // bare one.
    project["parent"] = {{"type", "folder"}, {"id", TrimPrefix(folder, "folders/")}};
  }
  return platform::Ok();
}

// Creates the project, then links billing, waits, reads it back and, if asked to, removes the
// default network. The id is set as soon as the create request is accepted, so an error in any
// later step leaves a project that the state still knows.
Status resourceZentaraProjectCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  if (Status st = resourceZentaraProjectCheckPreRequisites(*config, d); !st)
    return Fail(Errorf("failed pre-requisites: %w", st.error()));

  std::string pid = Text(d, "project_id");
  std::string name = Text(d, "name");
  logPrintf("[DEBUG]: Creating new project %q", pid);
  json project = {{"projectId", pid}, {"name", name}};
  TV_TRY_STATUS(getParentResourceId(d, project, ParentChoice::kCreate));
  // Labels are left out of the request when there are none.
  if (std::map<std::string, std::string> labels = core::expandStringMap(d, "labels"); !labels.empty())
    project["labels"] = labels;

  TV_TRY(const core::api::ResourceManagerV1* rm, Client(config->clientResourceManager, "resource-manager"));
  Result<json> op = CallWithRetry(*config, *rm, "projects.create", {.path = {}, .body = project}, d.Timeout("create"));
  if (!op)
    return Fail(Errorf("error creating project %s (%s): %w. If you received a 403 error, make sure you have the "
                       "`roles/resourcemanager.projectCreator` permission",
                       pid, name, op.error()));

  // Set before the wait, because the operation may still produce the project after this run has
  // stopped waiting.
  d.SetId(Sprintf("projects/%s", pid));

  TV_TRY(json opMap, core::ConvertToMap(*op));
  if (Status waited =
          core::resourceManagerOperationWaitTime(*config, opMap, "creating project", WaitMinutes(d.Timeout("create")));
      !waited) {
    // The project may still come: only an operation that finished with an
    // error means there is none, and a wait that ran out keeps the id so
    // that the next run reads it.
    if (core::isOperationFinishedWithError(waited.error())) d.SetId("");
    return waited;
  }

  // Linked before the read below, which takes the account from the service and would otherwise
  // store an empty one.
  if (!Text(d, "billing_account").empty()) TV_TRY_STATUS(updateProjectBillingAccount(d, *config));

  // The new project takes a moment to be readable everywhere.
  ClockOf(*config).Sleep(kPauseAfterCreate);

  TV_TRY_STATUS(resourceZentaraProjectRead(d, meta));

  // The network is made by the service along with the project, so opting out means deleting it
  // afterwards.
  if (!Flag(d, "auto_create_network")) {
    // The network can only be reached through the compute service, which has to be enabled on the
    // new project first.
    std::string compute = Sprintf("compute.%s", platform::constants::ServiceHostSuffix);
    if (Status st = enableServiceUsageProjectServices({compute}, pid, *config, d.Timeout("create")); !st)
      return Fail(Errorf("Error enabling the Kesh API required to delete the default network: %w ", st.error()));
    if (Status st = forceDeleteComputeNetwork(d, *config, pid, "default"); !st) {
      // A network that is not there is the wanted result. This relies on the delete helpers
      // wrapping their errors in a way that keeps the status code.
      if (core::isZentaraApiErrorWithCode(st.error(), 404)) {
        logPrintf("[DEBUG] Default network not found for project %q, no need to delete it", pid);
        return platform::Ok();
      }
      return Fail(Errorf("Error deleting default network in project %s: %w", pid, st.error()));
    }
  }
  return platform::Ok();
}

// Returns the service's error as it is, because the callers differ: the read drops a missing
// project from the state, the update reports it.
Result<json> readZentaraProject(const ResourceData& d, const core::Config& config) {
  TV_TRY(const core::api::ResourceManagerV1* rm, Client(config.clientResourceManager, "resource-manager"));
  return CallWithRetry(config, *rm, "projects.get", {.path = {{"projectId", ProjectIdOf(d)}}}, d.Timeout("read"));
}

// Rebuilds the state from the project record and the billing link. Clearing the id is how it
// reports that the project is gone; the status is still a success in that case.
Status resourceZentaraProjectRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  std::string pid = ProjectIdOf(d);
  Result<json> got = readZentaraProject(d, *config);
  if (!got) {
    // A refused read is treated like a missing project: the project leaves the state without an
    // error.
    if (core::isZentaraApiErrorWithCode(got.error(), 403)) {
      d.SetId("");
      return platform::Ok();
    }
    return core::handleNotFoundError(got.error(), d, Sprintf("Project %q", pid));
  }
  // The member types are checked before any is taken, since value() of the json library throws
  // when a member holds another type than the default given.
  TV_TRY_STATUS(core::CheckAnswer("Project", *got, kProjectMembers));
  const json p = got->is_object() ? *got : json::object();

  std::string state = p.value("lifecycleState", std::string());
  // Anything but ACTIVE counts as gone, including a project pending deletion and an answer that
  // names no state.
  if (state != "ACTIVE") {
    logPrintf("[WARN] Removing project '%s' because its state is '%s' (requires 'ACTIVE').", pid, state);
    d.SetId("");
    return platform::Ok();
  }

  std::string projectId = p.value("projectId", std::string());
  // Takes the id from the answer, not from the old id. After an import by number "projects/123"
  // becomes "projects/p" here, and later requests use the project id.
  d.SetId(Sprintf("projects/%v", projectId));
  TV_TRY_STATUS(d.Set("project_id", projectId));
  TV_TRY_STATUS(d.Set("number", NumberText(p.value("projectNumber", json()))));
  TV_TRY_STATUS(d.Set("name", p.value("name", std::string())));
  TV_TRY_STATUS(d.Set("labels", p.value("labels", json::object())));

  // The container that does not apply is blanked along with setting the other. After a move the
  // old one would otherwise stay, and getParentResourceId would find both set.
  if (auto parent = p.find("parent"); parent != p.end() && parent->is_object()) {
    std::string type = parent->value("type", std::string());
    std::string id = parent->value("id", std::string());
    if (type == "folder") {
      TV_TRY_STATUS(d.Set("folder_id", id));
      TV_TRY_STATUS(d.Set("org_id", ""));
    } else if (type == "organization") {
      TV_TRY_STATUS(d.Set("org_id", id));
      TV_TRY_STATUS(d.Set("folder_id", ""));
    }
  }

  // Uses the id just read, as pid may still be the number after an import.
  std::string billingName = Sprintf("projects/%s", projectId);
  Result<json> info = GetBillingInfo(*config, billingName, d.Timeout("read"));
  if (!info) {
    // A disabled billing API does not fail the read. The other attributes are already set at this
    // point, and billing_account keeps the value it had.
    if (!core::isApiNotEnabledError(info.error()))
      return Fail(Errorf("Error reading billing account for project %q: %w", billingName, info.error()));
    logPrintf("[WARN] Billing info API not enabled, please enable it to read billing info about project %q: %s",
              projectId, info.error().What());
    return platform::Ok();
  }
  TV_TRY_STATUS(core::CheckAnswer("ProjectBillingInfo", *info, kBillingInfoMembers));
  std::string account = info->is_object() ? info->value("billingAccountName", std::string()) : std::string();
  // No account: the project is not linked to billing (also when it was
  // unlinked outside), so a configured account is linked again.
  if (account.empty()) return d.Set("billing_account", "");
  // Checked before the prefix is cut off, because TrimPrefix gives no sign of whether it was
  // there. The empty account had to be handled earlier, as it would fail this test.
  if (!account.starts_with(kBillingAccountsPrefix))
    return Fail(Sprintf("Error parsing billing account for project %q. Expected value to begin with "
                        "'billingAccounts/' but got %s",
                        billingName, account));
  TV_TRY_STATUS(d.Set("billing_account", TrimPrefix(account, kBillingAccountsPrefix)));
  return platform::Ok();
}

// Sends the record and returns the one the service answers with, so the caller can base its next
// change on it. The project name serves only the error text; the request is addressed by the id.
Result<json> updateProject(const core::Config& config, const ResourceData& d, const std::string& projectName,
                           const json& project) {
  TV_TRY(const core::api::ResourceManagerV1* rm, Client(config.clientResourceManager, "resource-manager"));
  Result<json> updated = CallWithRetry(config, *rm, "projects.update",
                                       {.path = {{"projectId", ProjectIdOf(d)}}, .body = project}, d.Timeout("update"));
  if (!updated) return Fail(Errorf("Error updating project %q: %w", projectName, updated.error()));
  return updated;
}

// Applies the changed fields one group at a time: name, container, billing, labels. Each change of
// the record starts from the answer to the one before, and the first from a fresh read, so members
// that this resource does not manage are sent back as they were.
Status resourceZentaraProjectUpdate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  std::string pid = ProjectIdOf(d);
  std::string projectName = Text(d, "name");

  Result<json> got = readZentaraProject(d, *config);
  if (!got) {
    // Unlike in the read, a missing project is an error here: there is nothing to update, and the
    // planned change would be lost silently.
    if (core::isZentaraApiErrorWithCode(got.error(), 404)) return Fail(Sprintf("Project %q does not exist.", pid));
    return Fail(Errorf("Error checking project %q: %w", pid, got.error()));
  }
  // Every update request sends the whole record.
  json project = got->is_object() ? *got : json::object();

  // Partial mode stays on until the last step is through. The name, container and label steps mark
  // their fields once their request has succeeded, so a later failure does not undo what the state
  // records of them.
  d.Partial(true);
  if (d.HasChange("name")) {
    project["name"] = projectName;
    // The answer replaces the record, so that the next request builds on what the service now
    // holds.
    TV_TRY(project, updateProject(*config, d, projectName, project));
    d.SetPartial("name");
  }
  // Both fields describe one parent, so a move is one request and marks both of them.
  if (d.HasChange("org_id") || d.HasChange("folder_id")) {
    TV_TRY_STATUS(getParentResourceId(d, project, ParentChoice::kUpdate));
    TV_TRY(project, updateProject(*config, d, projectName, project));
    d.SetPartial("org_id");
    d.SetPartial("folder_id");
  }
  // The billing link is not part of the project record. It goes to the billing service and leaves
  // the record untouched.
  if (d.HasChange("billing_account")) TV_TRY_STATUS(updateProjectBillingAccount(d, *config));
  if (d.HasChange("labels")) {
    std::map<std::string, std::string> labels = core::expandStringMap(d, "labels");
    // The record still carries the labels that were read. When the last label is taken out of the
    // configuration the member has to be erased, or the old labels would be sent again.
    if (labels.empty())
      project.erase("labels");
    else
      project["labels"] = labels;
    TV_TRY_STATUS(updateProject(*config, d, projectName, project));
    d.SetPartial("labels");
  }
  d.Partial(false);
  // Reads everything again, which also clears the old container after a move.
  return resourceZentaraProjectRead(d, meta);
}

// Links the project to the configured account, or unlinks it when none is configured, and then
// waits until the service reports the same. Create and update share it.
Status updateProjectBillingAccount(ResourceData& d, const core::Config& config) {
  TV_TRY(const core::api::CloudBillingV1* billing, Client(config.clientBilling, "cloud billing"));
  std::string name = Sprintf("projects/%s", ProjectIdOf(d));
  std::string want = Text(d, "billing_account");
  json info = json::object();
  // With no account the body stays an empty object, which is the request to unlink.
  if (!want.empty()) info["billingAccountName"] = Sprintf("%s%s", kBillingAccountsPrefix, want);

  Result<json> put = CallWithRetry(config, *billing, "projects.updateBillingInfo",
                                   {.path = {{"name", name}}, .body = info}, d.Timeout("update"));
  // The attribute is blanked before the error is returned, so the state does not claim an account
  // that was not linked.
  if (!put) {
    (void)d.Set("billing_account", "");
    return Fail(Errorf("Error setting billing account %q for project %q: %w", want, name, put.error()));
  }

  std::string got;
  // The new link may not be visible at once, so it is read up to three times, with a pause after
  // each mismatch. If the account stays wrong the function fails, and names the wanted and the
  // last seen value.
  for (int attempt = 0; attempt < kBillingReads; ++attempt) {
    Result<json> read = GetBillingInfo(config, name, d.Timeout("read"));
    if (!read) return Fail(Errorf("Error getting billing info for project %q: %w", name, read.error()));
    // An unlinked project reads as an empty text, which equals an empty wanted account, so
    // unlinking is confirmed by the same comparison.
    got = TrimPrefix(read->is_object() ? read->value("billingAccountName", std::string()) : std::string(),
                     kBillingAccountsPrefix);
    if (got == want) return platform::Ok();
    ClockOf(config).Sleep(kPauseBetweenBillingReads);
  }
  return Fail(Sprintf("Timed out waiting for billing account to return correct value.  Waiting for %s, got %s.", want,
                      got));
}

// Deletes the firewall rules of the network first and the network itself last. Each round lists
// the rules, deletes those on the page one after another and lists again while the page says there
// are more.
Status forceDeleteComputeNetwork(const ResourceData& d, const core::Config& config, const std::string& projectId,
                                 const std::string& networkName) {
  TV_TRY(const core::api::ComputeV1* compute, Client(config.clientCompute, "compute"));
  TV_TRY(std::string link,
         core::replaceVars(d, &config,
                           Sprintf("{{ComputeBasePath}}projects/%s/global/networks/%s", projectId, networkName)));
  // The filter compares with the full link of the network, built from the configured compute base
  // path, so rules of other networks in the project are left alone.
  const std::string filter = "network eq " + link;
  core::OperationEnv env = core::RequestOperationEnvFor(config);
  // The rules deleted meanwhile are gone: each round lists again from the
  // first page, so its token is the round's number (a service's own token
  // may come back); the page bound still ends a listing that never empties.
  int round = 0;
  TV_TRY_STATUS(platform::rest::FollowPages(
      "the firewall rules of network " + networkName, [&](const std::string&) -> Result<std::string> {
        Result<json> page = ListFirewalls(config, *compute, projectId, filter);
        if (!page) return Fail(Errorf("Error listing firewall rules in proj: %w", page.error()));
        const json rules = page->is_object() ? page->value("items", json::array()) : json::array();
        logPrintf("[DEBUG] Found %d firewall rules in %q network", rules.size(), networkName);
        for (const json& rule : rules) {
          std::string ruleName = rule.is_object() ? rule.value("name", std::string()) : std::string();
          Result<json> op = compute->Call(config.context, "firewalls.delete",
                                          {.path = {{"project", projectId}, {"firewall", ruleName}}});
          if (!op) return Fail(Errorf("Error deleting firewall: %w", op.error()));
          // Waits for each delete to finish. The next round lists from the start and would
          // otherwise meet rules whose deletion is still running, and the network delete must come
          // after all of them.
          TV_TRY_STATUS(core::computeOperationWaitTime(env, compute->rest(), *op, projectId, "Deleting Firewall", 4));
        }
        // A page without a token was the last one, so the loop ends. For example, a first page
        // with a token returns "1" and starts a second round; if that page has no token, the rules
        // are done.
        if (core::nextPageToken(*page).empty()) return std::string();
        return std::to_string(++round);
      }));
  return deleteComputeNetwork(projectId, networkName, config);
}

// Starts the delete and waits for its operation. The error is wrapped with its cause, which lets
// the create recognize a network that does not exist.
Status deleteComputeNetwork(const std::string& projectId, const std::string& networkName,
                            const core::Config& config) {
  TV_TRY(const core::api::ComputeV1* compute, Client(config.clientCompute, "compute"));
  Result<json> op = compute->Call(config.context, "networks.delete",
                                  {.path = {{"project", projectId}, {"network", networkName}}});
  if (!op) return Fail(Errorf("Error deleting network: %w", op.error()));
  core::OperationEnv env = core::RequestOperationEnvFor(config);
  return core::computeOperationWaitTime(env, compute->rest(), *op, projectId, "Deleting Network", 10);
}

// Deletes the project unless skip_delete is set. In that case no request is made and the project
// is merely forgotten by the state.
Status resourceZentaraProjectDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  if (!Flag(d, "skip_delete")) {
    TV_TRY(const core::api::ResourceManagerV1* rm, Client(config->clientResourceManager, "resource-manager"));
    std::string pid = ProjectIdOf(d);
    Result<json> deleted =
        CallWithRetry(*config, *rm, "projects.delete", {.path = {{"projectId", pid}}}, d.Timeout("delete"));
    // A project that is already gone counts as deleted.
    if (!deleted) TV_TRY_STATUS(core::handleNotFoundError(deleted.error(), d, Sprintf("Project %s", pid)));
  }
  // Reached after a delete, after a project found missing and after a skipped delete; other errors
  // have returned above with the id still in place.
  d.SetId("");
  return platform::Ok();
}

// Accepts a project id or a project number, with or without the prefix, and fills in just enough
// for the read that takes the rest from the service.
Status resourceProjectImportState(ResourceData& d, const Meta&) {
  // The id is the project ("p" or "projects/p"): anything more would name
  // another object by its last segment.
  const std::string id = d.Id();
  // The prefix comes off once, and the check then looks at all that is left. From "projects/a/b"
  // it sees "a/b", where the last segment alone would be a harmless looking "b".
  std::string_view given = id;
  if (given.starts_with("projects/")) given.remove_prefix(std::string_view("projects/").size());
  TV_TRY_STATUS(platform::http::CheckPathValue("project_id", given, platform::http::PathPlacement::kSegment));
  std::string element = ProjectIdOf(d);
  // Digits only means a project number: "123456" goes to number, "p-1" to project_id. The test for
  // empty is needed because all_of is true on an empty range.
  bool number = !element.empty() && std::all_of(element.begin(), element.end(), [](char c) { return c >= '0' && c <= '9'; });
  TV_TRY_STATUS(d.Set(number ? "number" : "project_id", element));
  d.SetId(Sprintf("projects/%s", element));
  // The read never sets this attribute, so the import stores the schema's default; a configuration
  // that does not mention it then shows no change.
  TV_TRY_STATUS(d.Set("auto_create_network", true));
  return platform::Ok();
}

// Makes a single call, without the retry wrapper used for the project requests. The migration
// below needs only the etag of the answer.
Result<json> getProjectIamPolicy(const std::string& project, const core::Config& config) {
  TV_TRY(const core::api::ResourceManagerV1* rm, Client(config.clientResourceManager, "resource-manager"));
  Result<json> policy =
      rm->Call(config.context, "projects.getIamPolicy",
               {.path = {{"resource", project}}, .body = json{{"options", {{"requestedPolicyVersion", 3}}}}});
  if (!policy) return Fail(Errorf("Error retrieving IAM policy for project %q: %w", project, policy.error()));
  return policy;
}

// Brings a version 0 state to version 1. The old id was the bare project id, so it also becomes
// project_id. The policy is fetched only when the old state held policy data, and only then does a
// missing provider configuration matter.
Result<InstanceState> migrateZentaraProjectStateV0toV1(InstanceState state, const core::Config* config) {
  logPrintf("[DEBUG] Attributes before migration: %#v", state.attributes);
  // Old states get skip_delete set, so destroying a migrated project does not delete it while that
  // value stands.
  state.attributes["skip_delete"] = "true";
  state.attributes["project_id"] = state.id;
  if (auto data = state.attributes.find("policy_data"); data != state.attributes.end() && !data->second.empty()) {
    Result<json> policy = config ? getProjectIamPolicy(state.id, *config)
                                 : Result<json>(Fail("the provider is not configured"));
    if (!policy)
      return Fail(Errorf("Could not retrieve project's IAM policy while attempting to migrate state from V0 to V1: %w",
                         policy.error()));
    state.attributes["policy_etag"] = policy->is_object() ? policy->value("etag", std::string()) : std::string();
  }
  logPrintf("[DEBUG] Attributes after migration: %#v", state.attributes);
  return state;
}

// Entry point of the migration. The empty state is let through before the version is looked at,
// since it has nothing to convert; after that only version 0 is accepted.
Result<InstanceState> resourceZentaraProjectMigrateState(int version, InstanceState state, const Meta& meta) {
  if (state.Empty()) {
    logPrintf("[DEBUG] Empty InstanceState; nothing to migrate.");
    return state;
  }
  if (version != 0) return Fail(Sprintf("Unexpected schema version: %d", version));
  logPrintf("[INFO] Found Zentara Project State v0; migrating to v1");
  return migrateZentaraProjectStateV0toV1(std::move(state), platform::vz::MetaAs<core::Config>(meta));
}

}  // namespace provider::projects
