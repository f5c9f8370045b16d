/*
 * Manages configurations of the runtime configuration store, each identified by its full name
 * "projects/<project>/configs/<name>". Create and import build that name and store it as the id;
 * read, update and delete send the id as it stands, so it must be set before they run. Create and
 * update send the same kind of record, built by ConfigRecord, and neither reads the result back.
 * The read splits the name in the answer into the project and name attributes.
 */
#include "provider/projects/resource_zentara_runtimeconfig_config.h"

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "provider/core/answer.h"
#include "provider/core/api_clients.h"
#include "provider/core/config.h"
#include "provider/core/import.h"
#include "provider/core/regexp.h"
#include "provider/core/request.h"
#include "provider/core/utils.h"
#include "provider/core/validation.h"
#include "provider/projects/typed_calls.h"

namespace provider::projects {

using nlohmann::json;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;

namespace {

// Not anchored: a name passes when a part of it matches, and the API decides.
constexpr std::string_view kConfigNamePattern = "[0-9A-Za-z](?:[_.A-Za-z0-9-]{0,62}[_.A-Za-z0-9])?";

Result<const core::api::RuntimeconfigV1beta1*> RuntimeconfigClient(const core::Config& config) {
  return Client(config.clientRuntimeconfig, "runtime configuration");
}

// The configuration record: its full name, and the description when set.
json ConfigRecord(const ResourceData& d, const std::string& fullName) {
  json record = {{"name", fullName}};
  // An empty description is left out, and that is how an update removes one: the update replaces
  // the whole record, so a member that is not sent is gone afterwards.
  if (std::string description = Text(d, "description"); !description.empty()) record["description"] = description;
  return record;
}

}  // namespace

// Compiled on the first call and shared from then on. The project group stops at a slash but the
// name group takes the rest, so "projects/p/configs/a/b" gives "p" and "a/b".
const re2::RE2& runtimeConfigFullName() {
  static const re2::RE2& re = core::mustCompile("^projects/([^/]+)/configs/(.+)$");
  return re;
}

std::shared_ptr<platform::vz::Resource> resourceRuntimeconfigConfig() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  // Name and project make up the id, so a change to either forces a new resource and only the
  // description reaches the update. Project is also Computed, so that create and read can fill it
  // in when the configuration leaves it out.
  r->schema = {
      {"name", String().Required().ForceNew().Validate(core::validateRegexp(std::string(kConfigNamePattern)))},
      {"description", String().Optional()},
      {"project", String().Optional().Computed().ForceNew()},
  };
  r->create = resourceRuntimeconfigConfigCreate;
  r->read = resourceRuntimeconfigConfigRead;
  r->update = resourceRuntimeconfigConfigUpdate;
  r->delete_ = resourceRuntimeconfigConfigDelete;
  r->importer = resourceRuntimeconfigConfigImport;
  return r;
}

Result<std::pair<std::string, std::string>> resourceRuntimeconfigParseFullName(const std::string& fullName) {
  std::vector<std::string> m = core::regexpFindSubmatch(runtimeConfigFullName(), fullName);
  // A match yields three entries: the whole text, the project and the name. Any other size means
  // no match, as for "configs/odd", which lacks the project part.
  if (m.size() != 3) return Fail(Sprintf("Given full name doesn't match expected regexp; fullname = '%s'", fullName));
  return std::pair{m[1], m[2]};
}

Status resourceRuntimeconfigConfigCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  TV_TRY(const core::api::RuntimeconfigV1beta1* rc, RuntimeconfigClient(*config));
  std::string fullName = Sprintf("projects/%s/configs/%s", project, Text(d, "name"));
  TV_TRY(json created, CallOnce(*config, *rc, "projects.configs.create",
                                {.path = {{"parent", Sprintf("projects/%s", project)}}, .body = ConfigRecord(d, fullName)}));
  (void)created;
  // Set only after the call succeeded, so a create that fails leaves no id behind.
  d.SetId(fullName);
  // The project the create used, the provider's where none is configured:
  // written out later, it names this configuration.
  (void)d.Set("project", project);
  return platform::Ok();
}

namespace {
// The members of the answer that the read takes.
constexpr core::MemberCheck kRuntimeConfigMembers[] = {
    {"name", core::Want::kText},
    {"description", core::Want::kText},
};
}  // namespace

Status resourceRuntimeconfigConfigRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(const core::api::RuntimeconfigV1beta1* rc, RuntimeconfigClient(*config));
  // GoneOnRead turns a failure that means "gone" into an empty optional, while other failures
  // return from here. A 403 therefore fails the read and leaves the id alone.
  TV_TRY(std::optional<json> got,
         GoneOnRead(CallOnce(*config, *rc, "projects.configs.get", {.path = {{"name", d.Id()}}})));
  if (!got) {
    // Deleted outside: the configuration is gone.
    d.SetId("");
    return platform::Ok();
  }
  const json& record = *got;
  // Comes before the first Set, so an answer that fails the check changes no attribute.
  TV_TRY_STATUS(core::CheckAnswer("RuntimeConfig", record, kRuntimeConfigMembers));
  // The attributes come from the name in the answer, not from the id: "projects/p-one/configs/c1"
  // gives "p-one" and "c1". A name of another form fails the read.
  TV_TRY(auto parts, resourceRuntimeconfigParseFullName(Member(record, "name")));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  (void)project;
  TV_TRY_STATUS(d.Set("name", parts.second));
  TV_TRY_STATUS(d.Set("description", Member(record, "description")));
  TV_TRY_STATUS(d.Set("project", parts.first));
  return platform::Ok();
}

Status resourceRuntimeconfigConfigUpdate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(const core::api::RuntimeconfigV1beta1* rc, RuntimeconfigClient(*config));
  // The id can serve as both the path and the name in the body, because an update never changes
  // the parts it is made of.
  TV_TRY(json updated, CallOnce(*config, *rc, "projects.configs.update",
                                {.path = {{"name", d.Id()}}, .body = ConfigRecord(d, d.Id())}));
  (void)updated;
  return platform::Ok();
}

Status resourceRuntimeconfigConfigDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(const core::api::RuntimeconfigV1beta1* rc, RuntimeconfigClient(*config));
  // Kept as a Result instead of passing through TV_TRY, since a failure may still count as a
  // finished delete.
  Result<json> deleted = CallOnce(*config, *rc, "projects.configs.delete", {.path = {{"name", d.Id()}}});
  // A configuration that is already gone counts as deleted.
  if (!deleted && !GoneOnDelete(deleted.error())) return Fail(deleted.error());
  d.SetId("");
  return platform::Ok();
}

Status resourceRuntimeconfigConfigImport(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  // Accepts the full name or the short name alone. For "c1" the project comes from the provider
  // configuration, for example "p-one".
  TV_TRY_STATUS(core::parseImportId({"projects/(?P<project>[^/]+)/configs/(?P<name>[^/]+)", "(?P<name>[^/]+)"}, d,
                                    *config));
  // Rebuilt from the attributes, so that both import forms end in the same id, such as
  // "projects/p-one/configs/c1". The read that follows sends this id as its path.
  Result<std::string> id = core::replaceVars(d, config, "projects/{{project}}/configs/{{name}}");
  if (!id) return Fail(Sprintf("Error constructing id: %s", id.error()));
  d.SetId(*id);
  return platform::Ok();
}

}  // namespace provider::projects
