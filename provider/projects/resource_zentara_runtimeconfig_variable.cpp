/*
 * Manages one runtime configuration variable, from the plan's checks to create, read, update,
 * delete and import. Create and update build their request with
 * newRuntimeconfigVariableFromResourceData, and create, read and update store the answer with
 * setRuntimeConfigVariableToResourceData, so the state follows what the service returned. The id
 * is the variable's full name: read and delete send it as it stands, while update rebuilds the
 * same name from the fields. The plan refuses a variable without content and reads its
 * configuration before anything is created.
 */
#include "provider/projects/resource_zentara_runtimeconfig_variable.h"

#include "platform/format.h"
#include "platform/vz/diff.h"
#include "provider/core/answer.h"
#include "provider/core/api_clients.h"
#include "provider/core/config.h"
#include "provider/core/create_check.h"
#include "provider/core/import.h"
#include "provider/core/regexp.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/utils.h"
#include "provider/projects/typed_calls.h"

namespace provider::projects {

using nlohmann::json;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;
using platform::vz::Value;

namespace {

Result<const core::api::RuntimeconfigV1beta1*> VariableRuntimeconfigClient(const core::Config& config) {
  return Client(config.clientRuntimeconfig, "runtime configuration");
}

// A variable holds one of its two contents.
Status OneOfTheContents(platform::vz::ResourceDiff& d, const Meta&) {
  // Content that is still unknown at plan time may turn out filled, so the check is left to
  // newRuntimeconfigVariableFromResourceData, which repeats it when the request is built.
  if (!d.NewValueKnown("text") || !d.NewValueKnown("value")) return platform::Ok();
  // An unset key gives no string and counts as not filled, and so does "": a configuration with
  // just text = "" is refused like one with neither key.
  auto filled = [&](const char* key) {
    Value v = d.Get(key);
    return v.is_string() && !v.get<std::string>().empty();
  };
  // Both filled at once is not tested here, because ConflictsWith in the schema refuses that pair.
  if (!filled("text") && !filled("value")) return Fail("You must specify one of value or text.");
  return platform::Ok();
}

// The plan's read of the configuration a new variable goes into, as the
// configuration's own read sends it: one that is not there is refused
// before a replacement deletes the variable it replaces.
Status resourceRuntimeconfigVariableReadParent(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  TV_TRY(const core::api::RuntimeconfigV1beta1* rc, VariableRuntimeconfigClient(*config));
  // ProjectObjectName brings the accepted forms of parent down to the short name: project "p-one"
  // with parent "c1" reads "projects/p-one/configs/c1".
  const std::string parent =
      Sprintf("projects/%s/configs/%s", project, core::ProjectObjectName("configs", Text(d, "parent")));
  // The call's result is passed on whole, error included, so that RefuseMissing can tell a missing
  // configuration from one that was found.
  return core::RefuseMissing(CallOnce(*config, *rc, "projects.configs.get", {.path = {{"name", parent}}}),
                             "Error creating variable " + Text(d, "name"), "its parent", parent);
}

}  // namespace

// Ties the schema to the callbacks below. name, parent and project make up the id, so a change to
// one of them replaces the variable; value and text are not ForceNew and go through update in
// place.
std::shared_ptr<platform::vz::Resource> resourceRuntimeconfigVariable() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  r->schema = {
      {"name", String().Required().ForceNew()},
      // The configuration by its name, "{project}/{name}", its full name or
      // its link, in the variable's project.
      {"parent", String().Required().ForceNew().DiffSuppress(core::ReferenceForms{
                     .form = core::ReferenceForm::kProject, .collection = "configs", .resource_scope = true})},
      {"project", String().Optional().Computed().ForceNew()},
      {"value", String().Optional().ConflictsWith({"text"})},
      {"text", String().Optional().ConflictsWith({"value"})},
      {"update_time", String().Computed()},
  };
  r->create = resourceRuntimeconfigVariableCreate;
  // The parent read belongs to the plan and not to the create function itself, so an apply sends
  // one GET for the configuration and then one POST for the variable.
  r->check_create =
      core::CreateCheckReading(resourceRuntimeconfigVariableCreate, resourceRuntimeconfigVariableReadParent);
  r->read = resourceRuntimeconfigVariableRead;
  r->update = resourceRuntimeconfigVariableUpdate;
  r->delete_ = resourceRuntimeconfigVariableDelete;
  r->importer = resourceRuntimeconfigVariableImport;
  // A variable holds one of its two contents: one with neither is refused
  // before any request; its configuration is one of its own project.
  r->customize_diff = platform::vz::All({core::InResourceProject("parent", "configs"), OneOfTheContents});
  return r;
}

Result<std::tuple<std::string, std::string, std::string>> resourceRuntimeconfigVariableParseFullName(
    const std::string& fullName) {
  // The first two groups stop at "/" while the last takes everything left, so
  // "projects/p-one/configs/c1/variables/a/b" gives "p-one", "c1" and "a/b".
  static const re2::RE2& re = core::mustCompile("^projects/([^/]+)/configs/([^/]+)/variables/(.+)$");
  std::vector<std::string> m = core::regexpFindSubmatch(re, fullName);
  // Entry 0 is the whole match and the three groups follow it, hence four; a name of another shape
  // gives a different count and fails here.
  if (m.size() != 4) return Fail(Sprintf("Given full name doesn't match expected regexp; fullname = '%s'", fullName));
  return std::tuple{m[1], m[2], m[3]};
}

// Create needs the short configuration name for its path and update needs the full name inside the
// record, so both are returned.
Result<std::pair<json, std::string>> newRuntimeconfigVariableFromResourceData(const ResourceData& d,
                                                                              const std::string& project) {
  std::string text = Text(d, "text");
  std::string value = Text(d, "value");
  // The plan skips its own check while a content is unknown; here the values are final, so an
  // empty pair stops before a request is sent.
  if (text.empty() && value.empty()) return Fail("You must specify one of value or text.");
  std::string parent = core::ProjectObjectName("configs", Text(d, "parent"));
  json variable = {{"name", Sprintf("projects/%s/configs/%s/variables/%s", project, parent, Text(d, "name"))}};
  // The configuration refuses both at once, so exactly one is sent.
  if (!text.empty())
    variable["text"] = text;
  else
    variable["value"] = value;
  return std::pair{variable, parent};
}

namespace {
// The members of the answer that the read takes.
constexpr core::MemberCheck kVariableMembers[] = {
    {"name", core::Want::kText},
    {"value", core::Want::kText},
    {"text", core::Want::kText},
    {"updateTime", core::Want::kText},
};
}  // namespace

// Writes every attribute on each call, and a member the answer lacks is stored as "". That is how
// the old text disappears from the state after a variable changes from text to value.
Status setRuntimeConfigVariableToResourceData(ResourceData& d, const json& variable) {
  // The check comes before the first Set, so an answer with a member of the wrong type leaves the
  // attributes as they were.
  TV_TRY_STATUS(core::CheckAnswer("Variable", variable, kVariableMembers));
  // Name, parent and project come from the returned full name and not from the configuration. The
  // state therefore holds the short parent, and the schema's DiffSuppress keeps a link or full
  // name in the configuration from showing as a change.
  TV_TRY(auto parts, resourceRuntimeconfigVariableParseFullName(Member(variable, "name")));
  auto [project, parent, name] = parts;
  (void)d.Set("name", name);
  (void)d.Set("parent", parent);
  (void)d.Set("project", project);
  (void)d.Set("value", Member(variable, "value"));
  (void)d.Set("text", Member(variable, "text"));
  (void)d.Set("update_time", Member(variable, "updateTime"));
  return platform::Ok();
}

Status resourceRuntimeconfigVariableCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  TV_TRY(auto record, newRuntimeconfigVariableFromResourceData(d, project));
  TV_TRY(const core::api::RuntimeconfigV1beta1* rc, VariableRuntimeconfigClient(*config));
  TV_TRY(json created, CallOnce(*config, *rc, "projects.configs.variables.create",
                                {.path = {{"parent", Sprintf("projects/%s/configs/%s", project, record.second)}},
                                 .body = record.first}));
  // The id is set before the answer is checked: if storing the attributes fails, the variable that
  // now exists is still known by its id.
  d.SetId(Member(created, "name"));
  return setRuntimeConfigVariableToResourceData(d, created);
}

Status resourceRuntimeconfigVariableRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(const core::api::RuntimeconfigV1beta1* rc, VariableRuntimeconfigClient(*config));
  // GoneOnRead turns a missing variable into an empty optional. Another failure, such as a 403,
  // returns here with the id untouched.
  TV_TRY(std::optional<json> variable,
         GoneOnRead(CallOnce(*config, *rc, "projects.configs.variables.get", {.path = {{"name", d.Id()}}})));
  if (!variable) {
    // Deleted outside: the variable is gone.
    d.SetId("");
    return platform::Ok();
  }
  return setRuntimeConfigVariableToResourceData(d, *variable);
}

// Sends the whole record without a mask, so the content that is not set is dropped by the
// replacement. The id needs no new value, since its parts cannot change in an update.
Status resourceRuntimeconfigVariableUpdate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  TV_TRY(auto record, newRuntimeconfigVariableFromResourceData(d, project));
  TV_TRY(const core::api::RuntimeconfigV1beta1* rc, VariableRuntimeconfigClient(*config));
  TV_TRY(json updated, CallOnce(*config, *rc, "projects.configs.variables.update",
                                {.path = {{"name", Member(record.first, "name")}}, .body = record.first}));
  return setRuntimeConfigVariableToResourceData(d, updated);
}

Status resourceRuntimeconfigVariableDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(const core::api::RuntimeconfigV1beta1* rc, VariableRuntimeconfigClient(*config));
  // The result is kept instead of being unwrapped by TV_TRY, because the error has to be looked at
  // before it counts as a failure.
  Result<json> deleted = CallOnce(*config, *rc, "projects.configs.variables.delete", {.path = {{"name", d.Id()}}});
  // A variable that is already gone counts as deleted.
  if (!deleted && !GoneOnDelete(deleted.error())) return Fail(deleted.error());
  d.SetId("");
  return platform::Ok();
}

// Fills only the fields of the name and the id; text and value arrive with the read that follows.
// The second pattern would also fit a full name, with "projects" as parent, so the full form
// stands first.
Status resourceRuntimeconfigVariableImport(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  // The name takes the rest of the id: a variable "a/b" is not the variable "a".
  TV_TRY_STATUS(core::parseImportId(
      {"projects/(?P<project>[^/]+)/configs/(?P<parent>[^/]+)/variables/(?P<name>.+)", "(?P<parent>[^/]+)/(?P<name>.+)"},
      d, *config));
  // Rebuilds the full name from the parsed fields: "c1/a/b" with the provider project "p-one"
  // becomes "projects/p-one/configs/c1/variables/a/b".
  Result<std::string> id = core::replaceVars(d, config, "projects/{{project}}/configs/{{parent}}/variables/{{name}}");
  if (!id) return Fail(Sprintf("Error constructing id: %s", id.error()));
  d.SetId(*id);
  return platform::Ok();
}

}  // namespace provider::projects
