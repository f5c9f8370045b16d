/*
 * Manages custom IAM roles of an organization and of a project with one set of create, read,
 * update and delete functions. A CustomRoleKind record passed to each function supplies what
 * differs: method prefix, name formats, messages and the ways to find the owner and role id.
 * Deletion is soft: a deleted role still answers a get with a mark. Create therefore looks the
 * role up first and either makes it, refuses a live one, or revives a deleted one through the
 * update. The read stores the mark, and the plan hook turns it into a change that leads to the
 * same revival.
 */
#include "provider/projects/resource_zentara_iam_custom_role.h"

#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/vz/validation.h"
#include "provider/core/answer.h"
#include "provider/core/api_clients.h"
#include "provider/core/config.h"
#include "provider/core/field_helpers.h"
#include "provider/core/request.h"
#include "provider/core/text.h"
#include "provider/core/self_link_helpers.h"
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

// Where the two role types differ; everything else is one algorithm.
struct CustomRoleKind {
  // Method() joins this with a verb: "projects.roles" and "undelete" give
  // "projects.roles.undelete".
  std::string_view methods;     // prefix of the typed-client method ids
  std::string_view ownerField;  // the field that names the owner
  // Works out the owner from the configuration. Only the create needs it; the other calls start
  // from the id, which already contains the owner.
  Result<std::string> (*owner)(const ResourceData& d, const core::Config& config);
  // The format strings are filled in order with the values named beside them, so a changed text
  // must keep the number and order of its placeholders.
  std::string_view fullNameFormat;  // owner, role id
  std::string_view parentFormat;    // owner
  std::string_view notFoundText;    // full name
  std::string_view existenceCheckFailed;  // full name, cause
  std::string_view createFailed;          // title or full name, cause
  // Chooses the first value for createFailed: true gives the role's full name, false its title.
  bool createFailedNamesFullName;
  std::string_view alreadyExists;  // full name
  // Refuses an id the read cannot take apart, before anything is sent.
  std::optional<platform::Error> (*badId)(const std::string& id);
  // The owner and role id of the role read for the id.
  Result<std::pair<std::string, std::string>> (*ownerAndRoleId)(const std::string& id, const std::string& roleName);
  std::string_view getOnUpdateFailed;  // id, cause
  std::string_view undeleteFailed;     // title, cause
  std::string_view updateFailed;       // title, cause
  // A role deleted both in the cloud and in the state is not deleted again.
  bool skipDeleteOfDeletedRole;
  std::string_view deleteFailed;  // title, cause
};

namespace {

std::string Method(const CustomRoleKind& k, std::string_view verb) { return Sprintf("%s.%s", k.methods, verb); }

// A role's "deleted" mark, its type checked.
Result<bool> DeletedMark(const json& role) {
  TV_TRY(core::AnswerView record, core::AnswerView::Of("Role", role));
  return record.Bool("deleted");
}

// The role record with the four configured values; empty ones are left out.
json RoleRecord(const ResourceData& d) {
  // Serves both as the role member of a create request and as the whole body of a patch.
  json role = json::object();
  for (const auto& [key, member] : {std::pair{"title", "title"}, {"description", "description"}, {"stage", "stage"}})
    if (std::string v = Text(d, key); !v.empty()) role[member] = v;
  std::vector<std::string> permissions = core::convertStringSet(d.Get("permissions"));
  // The list has another name in the API than in the schema, unlike the three texts above.
  if (!permissions.empty()) role["includedPermissions"] = permissions;
  return role;
}

// The owner and role id are both taken from the name in the answer and not from the id, so badId
// has nothing to refuse here.
const CustomRoleKind kOrganizationRole{
    .methods = "organizations.roles",
    .ownerField = "org_id",
    .owner = [](const ResourceData& d, const core::Config&) -> Result<std::string> {
      // org_id may be a bare id, a path or a link. It is reduced to the id because the formats
      // below add "organizations/" themselves.
      return core::ParentIdOf("organizations", Text(d, "org_id"));
    },
    .fullNameFormat = "organizations/%s/roles/%s",
    .parentFormat = "organizations/%s",
    .notFoundText = "Custom Organization Role %q",
    .existenceCheckFailed = "Unable to verify whether custom org role %s already exists and must be undeleted: %v",
    .createFailed = "Error creating the custom organization role %s: %s",
    .createFailedNamesFullName = false,
    .alreadyExists = "Custom organization role %s already exists and must be imported",
    .badId = [](const std::string&) -> std::optional<platform::Error> { return std::nullopt; },
    .ownerAndRoleId = [](const std::string&, const std::string& roleName)
        -> Result<std::pair<std::string, std::string>> {
      // A role named "organizations/123/roles/viewer" gives the pair "123" and "viewer".
      TV_TRY(core::OrganizationFieldValue v, core::parseOrganizationFieldValue("roles", roleName, false));
      return std::pair{v.OrgId, v.Name};
    },
    .getOnUpdateFailed = "unable to find custom organization role %s to update: %v",
    .undeleteFailed = "Error undeleting the custom organization role %s: %s",
    .updateFailed = "Error updating the custom organization role %s: %s",
    .skipDeleteOfDeletedRole = true,
    .deleteFailed = "Error deleting the custom organization role %s: %s",
};

// Here the project is cut out of the id itself, so badId and ownerAndRoleId belong together: the
// first guarantees the element that the second reads.
const CustomRoleKind kProjectRole{
    .methods = "projects.roles",
    .ownerField = "project",
    .owner = [](const ResourceData& d, const core::Config& config) { return core::getProjectFromSchema("project", d, config); },
    .fullNameFormat = "projects/%s/roles/%s",
    .parentFormat = "projects/%s",
    .notFoundText = "Custom Project Role %q",
    .existenceCheckFailed = "Unable to verify whether custom project role %s already exists and must be undeleted: %v",
    .createFailed = "Error creating the custom project role %s: %v",
    .createFailedNamesFullName = true,
    .alreadyExists = "Custom project role %s already exists and must be imported",
    // The project is the id's second element, so the id must have one.
    .badId = [](const std::string& id) -> std::optional<platform::Error> {
      // One slash is enough to give the split a second element. An id such as "viewer" has none
      // and is refused with the expected form.
      if (id.find('/') != std::string::npos) return std::nullopt;
      return platform::Error(
          Sprintf("Invalid custom project role id %q: expected the form projects/{project}/roles/{role_id}", id));
    },
    .ownerAndRoleId = [](const std::string& id, const std::string& roleName)
        -> Result<std::pair<std::string, std::string>> {
      // "projects/p-one/roles/viewer" splits into four parts and at(1) is "p-one". The role id
      // comes from the last segment of the answer's name.
      std::vector<std::string_view> parts = core::splitText(id, '/');
      return std::pair{std::string(parts.at(1)), std::string(core::lastPathSegment(roleName))};
    },
    .getOnUpdateFailed = "unable to find custom project role %s to update: %v",
    .undeleteFailed = "Error undeleting the custom project role %s: %s",
    .updateFailed = "Error updating the custom project role %s: %s",
    .skipDeleteOfDeletedRole = false,
    .deleteFailed = "Error deleting the custom project role %s: %s",
};

// The fields that both role types share. The caller passes role_id in, because its validation
// differs, and adds the owner field afterwards. None of the fields set here forces a new role, so
// changes to them reach the update.
platform::vz::SchemaMap RoleSchema(platform::vz::Schema roleId) {
  using namespace platform::vz;
  return {
      {"role_id", std::move(roleId)},
      {"title", String().Required()},
      {"permissions", SetOf(String()).Required().MinItems(1)},
      // Keep: the suppressor's default differs from the field's.
      {"stage", String()
                    .Optional()
                    .Default("GA")
                    .Validate(StringInSlice({"ALPHA", "BETA", "GA", "DEPRECATED", "DISABLED", "EAP"}, false))
                    .DiffSuppress(core::emptyOrDefaultStringSuppress("ALPHA"))},
      {"description", String().Optional()},
      {"deleted", Bool().Computed()},
      {"name", String().Computed()},
  };
}

// The callbacks keep a reference to k and not a copy, so k must outlive the resource. Both callers
// pass a constant of this file, which lives as long as the program.
std::shared_ptr<platform::vz::Resource> RoleResource(const CustomRoleKind& k, platform::vz::SchemaMap schema) {
  auto r = std::make_shared<platform::vz::Resource>();
  r->schema = std::move(schema);
  r->create = [&k](ResourceData& d, const Meta& meta) { return customRoleCreate(k, d, meta); };
  r->read = [&k](ResourceData& d, const Meta& meta) { return customRoleRead(k, d, meta); };
  r->update = [&k](ResourceData& d, const Meta& meta) { return customRoleUpdate(k, d, meta); };
  r->delete_ = [&k](ResourceData& d, const Meta& meta) { return customRoleDelete(k, d, meta); };
  // The id is taken as typed; the read that follows an import checks it and fills in the fields.
  r->importer = platform::vz::ImportStatePassthrough;
  // The configuration describes a live role: one the cloud holds as deleted
  // is planned live again, so the update undeletes it.
  r->customize_diff = [](platform::vz::ResourceDiff& d, const Meta&) -> Status {
    // A resource not yet created has no id and is left alone. For the rest, the first value of the
    // change is the one in the state, so only a role last read as deleted goes on.
    if (d.Id().empty() || d.GetChange("deleted").first != json(true)) return platform::Ok();
    // Plans deleted from true to false. This makes a difference even when the configuration has
    // not changed, and so causes the update to run.
    return d.SetNew("deleted", false);
  };
  return r;
}

}  // namespace

const CustomRoleKind& organizationCustomRole() { return kOrganizationRole; }
const CustomRoleKind& projectCustomRole() { return kProjectRole; }

std::shared_ptr<platform::vz::Resource> resourceZentaraOrganizationIamCustomRole() {
  using namespace platform::vz;
  // The role id is part of the role's full name, so another one means another role.
  SchemaMap schema = RoleSchema(String().Required().ForceNew());
  // The organization by its id, path or link.
  schema.emplace("org_id", String().Required().ForceNew().DiffSuppress(core::CompareParentForms("organizations")));
  return RoleResource(kOrganizationRole, std::move(schema));
}

std::shared_ptr<platform::vz::Resource> resourceZentaraProjectIamCustomRole() {
  using namespace platform::vz;
  SchemaMap schema = RoleSchema(String().Required().ForceNew().Validate(core::validateIAMCustomRoleID));
  // The project may be left out; being computed, the field then holds the project that the read
  // takes from the id.
  schema.emplace("project", String().Optional().Computed().ForceNew());
  return RoleResource(kProjectRole, std::move(schema));
}

// Looks before it creates, because a soft-deleted role still occupies its name. The look-up has
// three outcomes: not found makes the role, live is refused, and deleted is revived.
Status customRoleCreate(const CustomRoleKind& k, ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(const core::api::IamV1* iam, IamClient(*config));
  TV_TRY(std::string owner, k.owner(d, *config));
  std::string roleId = Text(d, "role_id");
  std::string fullName = Sprintf(k.fullNameFormat, owner, roleId);
  std::string parent = Sprintf(k.parentFormat, owner);

  Result<json> existing = CallOnce(*config, *iam, Method(k, "get"), {.path = {{"name", fullName}}});
  bool existingDeleted = false;
  if (existing) {
    // A mark that cannot be read stops the create here, before it could be mistaken for a live or
    // a deleted role.
    TV_TRY(existingDeleted, DeletedMark(*existing));
  }
  if (!existing) {
    // Passes only when the role was not found. After another error it is unknown whether the name
    // is taken, so nothing is created.
    if (Status st = core::handleNotFoundError(existing.error(), d, Sprintf(k.notFoundText, fullName)); !st)
      return Fail(Errorf(k.existenceCheckFailed, fullName, st.error()));
    json request = {{"roleId", roleId}, {"role", RoleRecord(d)}};
    Result<json> created = CallOnce(*config, *iam, Method(k, "create"), {.path = {{"parent", parent}}, .body = request});
    if (!created)
      return Fail(Errorf(k.createFailed, k.createFailedNamesFullName ? fullName : Text(d, "title"), created.error()));
    // The id is the name the API returned, which the later calls send back as it stands.
    d.SetId(Member(*created, "name"));
  } else if (!existingDeleted) {
    // A live role is not taken over, since a create would then overwrite a role that is managed
    // elsewhere.
    return Fail(Sprintf(k.alreadyExists, fullName));
  } else {
    // A soft-deleted role with this name is revived with the configured
    // values; every key counts as changed on a create.
    d.SetId(Member(*existing, "name"));
    if (Status st = customRoleUpdate(k, d, meta); !st) {
      // The create has failed, so the resource must not stay in the state. The cloud may already
      // hold the role undeleted, and a further create would then refuse it as existing.
      d.SetId("");
      return st;
    }
  }
  // Fills in the computed fields for both the new and the revived role.
  return customRoleRead(k, d, meta);
}

// A deleted role is not dropped from the state: it is stored with deleted set to true, which the
// plan hook looks for. Only a role that is not found clears the id.
Status customRoleRead(const CustomRoleKind& k, ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(const core::api::IamV1* iam, IamClient(*config));
  std::string id = d.Id();
  if (std::optional<platform::Error> bad = k.badId(id)) return Fail(*bad);
  Result<json> role = CallOnce(*config, *iam, Method(k, "get"), {.path = {{"name", id}}});
  if (!role) return core::handleNotFoundError(role.error(), d, id);

  // The answer's members reach the state with their types checked.
  TV_TRY(core::AnswerView record, core::AnswerView::Of("Role", *role));
  // Every member is taken out and checked before the first Set, so an answer with a wrong type
  // leaves the state as it was.
  TV_TRY(std::string name, record.Text("name"));
  TV_TRY(std::string title, record.Text("title"));
  TV_TRY(std::string description, record.Text("description"));
  TV_TRY(std::vector<std::string> permissions, record.Texts("includedPermissions"));
  TV_TRY(std::string stage, record.Text("stage"));
  TV_TRY(bool deleted, record.Bool("deleted"));
  TV_TRY(auto ownerAndId, k.ownerAndRoleId(id, name));
  TV_TRY_STATUS(d.Set("role_id", ownerAndId.second));
  // The key is org_id or project, depending on the kind.
  TV_TRY_STATUS(d.Set(k.ownerField, ownerAndId.first));
  TV_TRY_STATUS(d.Set("title", title));
  TV_TRY_STATUS(d.Set("name", name));
  TV_TRY_STATUS(d.Set("description", description));
  TV_TRY_STATUS(d.Set("permissions", permissions));
  TV_TRY_STATUS(d.Set("stage", stage));
  TV_TRY_STATUS(d.Set("deleted", deleted));
  return platform::Ok();
}

// Also serves the create when a deleted role is revived, so it must rely on nothing but d.Id() and
// the configured values.
Status customRoleUpdate(const CustomRoleKind& k, ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(const core::api::IamV1* iam, IamClient(*config));
  std::string title = Text(d, "title");

  // Until this is turned off, an early return keeps only the keys passed to SetPartial.
  d.Partial(true);
  // Asks the cloud and not the state, because the role may have been deleted or revived since the
  // last read.
  Result<json> role = CallOnce(*config, *iam, Method(k, "get"), {.path = {{"name", d.Id()}}});
  if (!role) return Fail(Errorf(k.getOnUpdateFailed, d.Id(), role.error()));

  // The cloud's mark decides: any update of a deleted role revives it.
  TV_TRY(bool deleted, DeletedMark(*role));
  // The undelete has to come before the patch, so that the changes are applied to a live role.
  if (deleted) {
    Result<json> undeleted =
        CallOnce(*config, *iam, Method(k, "undelete"), {.path = {{"name", d.Id()}}, .body = json::object()});
    if (!undeleted) return Fail(Errorf(k.undeleteFailed, title, undeleted.error()));
  }
  // Marked whether or not an undelete was needed, as the role is live in both cases. If the patch
  // below fails, the state still records that.
  d.SetPartial("deleted");

  // An update that only revives the role ends without a patch.
  if (d.HasChange("title") || d.HasChange("description") || d.HasChange("stage") || d.HasChange("permissions")) {
    // Sends all the configured values and not just the changed ones, which is why all four keys
    // are marked together afterwards.
    Result<json> updated =
        CallOnce(*config, *iam, Method(k, "patch"), {.path = {{"name", d.Id()}}, .body = RoleRecord(d)});
    if (!updated) return Fail(Errorf(k.updateFailed, title, updated.error()));
    for (const char* key : {"title", "description", "stage", "permissions"}) d.SetPartial(key);
  }
  d.Partial(false);
  return platform::Ok();
}

Status customRoleDelete(const CustomRoleKind& k, ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(const core::api::IamV1* iam, IamClient(*config));
  if (k.skipDeleteOfDeletedRole) {
    Result<json> role = CallOnce(*config, *iam, Method(k, "get"), {.path = {{"name", d.Id()}}});
    // The delete is skipped only if the cloud and the state both say deleted. A failed get or an
    // unreadable mark counts as not deleted, and the delete call below then decides.
    if (role && DeletedMark(*role).value_or(false) && Flag(d, "deleted")) {
      d.SetId("");
      return platform::Ok();
    }
  }
  // Reached for every project role, and for an organization role that was not found to be deleted
  // on both sides.
  Result<json> deleted = CallOnce(*config, *iam, Method(k, "delete"), {.path = {{"name", d.Id()}}});
  // A role that is already gone counts as deleted.
  if (!deleted && !GoneOnDelete(deleted.error()))
    return Fail(Errorf(k.deleteFailed, Text(d, "title"), deleted.error()));
  // Cleared only after a delete that succeeded or found nothing; another error returns above and
  // keeps the role in the state.
  d.SetId("");
  return platform::Ok();
}

}  // namespace provider::projects
