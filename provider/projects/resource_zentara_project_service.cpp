/*
 * Keeps one service of one project enabled as a managed resource. Create first looks in the list
 * of enabled services and sends an enable request only when the service is missing, then ends with
 * a read. Read checks the project before the list and clears the id when either shows that the
 * service is gone. Delete disables the service or only drops it from the state, as
 * disable_on_destroy says. The functions share nothing between calls: the Config comes out of
 * meta, and project and service come out of the resource data.
 */
#include "provider/projects/resource_zentara_project_service.h"

#include <any>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/rest/api_error.h"
#include "platform/vz/resource_data.h"
#include "provider/core/api_clients.h"
#include "provider/core/batcher.h"
#include "provider/core/config.h"
#include "provider/core/import.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/utils.h"
#include "provider/core/validation.h"
#include "provider/projects/project_services.h"
#include "provider/projects/resource_zentara_project.h"

namespace provider::projects {

using nlohmann::json;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;
using provider::core::logPrintf;

namespace {

// Create, read, delete and import start here, so a missing Config becomes an error instead of a
// null dereference.
Result<const core::Config*> ProjectServiceConfigOf(const Meta& meta) {
  const core::Config* config = platform::vz::MetaAs<core::Config>(meta);
  if (!config) return Fail("the provider is not configured");
  return config;
}

// A create has no id until the service is known to be enabled, so an error from its listing reads
// "Project Service " with nothing after it.
std::string ObjectText(const ResourceData& d) { return Sprintf("Project Service %s", d.Id()); }

// The enabled services of the project through the Config's batcher.
Result<std::set<std::string>> ReadEnabledServices(const std::string& project, const ResourceData& d,
                                                  const core::Config& config) {
  TV_TRY(std::any resp, core::BatchRequestReadServices(project, d, config, {}));
  // The pointer form of any_cast gives null on a wrong type instead of throwing, so a mismatch
  // ends as an ordinary error.
  const auto* names = std::any_cast<std::set<std::string>>(&resp);
  if (!names) return Fail(Sprintf("Expected batch response type to be a set of service names, got %v", resp.type().name()));
  return *names;
}

// The project as the resource manager has it; a project whose deletion was
// requested counts as gone.
Status CheckProjectExists(const std::string& project, const core::Config& config) {
  if (!config.clientResourceManager) return Fail("the resource-manager client is not configured");
  TV_TRY(json p, config.clientResourceManager->Call(config.context, "projects.get", {.path = {{"projectId", project}}}));
  // Such a project can still be fetched, so its state is turned into a 404 here and takes the same
  // path in the read as a missing project. A record without lifecycleState counts as present.
  if (p.is_object() && p.value("lifecycleState", std::string()) == "DELETE_REQUESTED")
    return Fail(platform::rest::NewApiError({.code = 404, .message = "Project deletion was requested"}));
  return platform::Ok();
}

}  // namespace

std::shared_ptr<platform::vz::Resource> resourceZentaraProjectService() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  // The ignored services are refused too: the listing leaves them out, so a read would drop such a
  // resource right after its create.
  std::vector<std::string> refused = ignoredProjectServices();
  refused.insert(refused.end(), bannedProjectServices().begin(), bannedProjectServices().end());
  r->schema = {
      {"service", String().Required().ForceNew().Validate(core::StringNotInSlice(refused, false))},
      {"project", String().Optional().Computed().ForceNew()},
      // What a destroy does: settings of the state alone, never read.
      {"disable_dependent_services", Bool().Optional().NeverRead()},
      {"disable_on_destroy", Bool().Optional().Default(true).NeverRead()},
  };
  r->create = resourceZentaraProjectServiceCreate;
  r->read = resourceZentaraProjectServiceRead;
  r->update = resourceZentaraProjectServiceUpdate;
  r->delete_ = resourceZentaraProjectServiceDelete;
  r->importer = resourceZentaraProjectServiceImport;
  r->timeouts.create = std::chrono::minutes(20);
  r->timeouts.read = std::chrono::minutes(10);
  r->timeouts.update = std::chrono::minutes(20);
  r->timeouts.delete_ = std::chrono::minutes(20);
  return r;
}

Status resourceZentaraProjectServiceCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ProjectServiceConfigOf(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  std::string service = d.Get("service").get<std::string>();

  // Built before any request, so a failure here cannot leave a service enabled with no id to
  // record. Project "p" and service "dns.x" give "p/dns.x".
  Result<std::string> id = core::replaceVars(d, config, "{{project}}/{{service}}");
  if (!id) return Fail(Sprintf("unable to construct ID: %s", id.error()));

  Result<std::set<std::string>> enabled = ReadEnabledServices(project, d, *config);
  if (!enabled) {
    // A create that cannot see its project has made nothing: that is a
    // failure, not an object that is already gone.
    if (core::isZentaraApiErrorWithCode(enabled.error(), 404))
      return Fail(Sprintf("Error reading %s: %s", ObjectText(d), enabled.error()));
    return core::handleNotFoundError(enabled.error(), d, ObjectText(d));
  }
  // An enabled service is taken over without a request. From then on it is managed like any other,
  // so a destroy with the default settings disables it although this create did not enable it.
  if (enabled->contains(service)) {
    logPrintf("[DEBUG] service %s was already found to be enabled in project %s", service, project);
    d.SetId(*id);
    TV_TRY_STATUS(d.Set("project", project));
    TV_TRY_STATUS(d.Set("service", service));
    return platform::Ok();
  }

  TV_TRY_STATUS(core::BatchRequestEnableService(service, project, d, *config, {}));
  // Set only after the enable succeeded, so a failed one records no object. The read below clears
  // it again if the listing lacks the service.
  d.SetId(*id);
  return resourceZentaraProjectServiceRead(d, meta);
}

Status resourceZentaraProjectServiceRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ProjectServiceConfigOf(meta));
  TV_TRY(std::string project, core::getProject(d, *config));

  // Goes first so that a project awaiting deletion drops the resource even while its services are
  // still listed.
  if (Status st = CheckProjectExists(project, *config); !st)
    return core::handleNotFoundError(st.error(), d, ObjectText(d));

  Result<std::set<std::string>> enabled = ReadEnabledServices(project, d, *config);
  if (!enabled) return core::handleNotFoundError(enabled.error(), d, ObjectText(d));

  std::string service = d.Get("service").get<std::string>();
  if (enabled->contains(service)) {
    TV_TRY_STATUS(d.Set("project", project));
    TV_TRY_STATUS(d.Set("service", service));
    return platform::Ok();
  }
  logPrintf("[DEBUG] service %s not in enabled services for project %s, removing from state", service, project);
  d.SetId("");
  return platform::Ok();
}

// Only the delete reads the two keys that change in place.
Status resourceZentaraProjectServiceUpdate(ResourceData&, const Meta&) { return platform::Ok(); }

Status resourceZentaraProjectServiceDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ProjectServiceConfigOf(meta));
  if (d.Get("disable_on_destroy").get<bool>()) {
    TV_TRY(std::string project, core::getProject(d, *config));
    std::string service = d.Get("service").get<std::string>();
    // This key has no default, so its type is tested before the read: get<bool> throws on null.
    // Anything but true leaves dependent services alone.
    json dependent = d.Get("disable_dependent_services");
    bool disableDependent = dependent.is_boolean() && dependent.get<bool>();
    if (Status st = disableServiceUsageProjectService(service, project, d, *config, disableDependent); !st)
      return core::handleNotFoundError(st.error(), d, ObjectText(d));
  } else {
    logPrintf("[WARN] Project service %q disable_on_destroy is false, skip disabling service", d.Id());
  }
  d.SetId("");
  return platform::Ok();
}

Status resourceZentaraProjectServiceImport(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ProjectServiceConfigOf(meta));
  TV_TRY_STATUS(core::parseImportId(
      {"projects/(?P<project>[^/]+)/services/(?P<service>[^/]+)", "(?P<project>[^/]+)/(?P<service>[^/]+)"}, d,
      *config));
  // Whichever form was typed, the id is rebuilt in the long one: "p/dns.x" becomes
  // "projects/p/services/dns.x".
  Result<std::string> id = core::replaceVars(d, config, "projects/{{project}}/services/{{service}}");
  if (!id) return Fail(Sprintf("Error constructing id: %s", id.error()));
  d.SetId(*id);
  return platform::Ok();
}

}  // namespace provider::projects
