#include "provider/lb_global/resource_compute_target_pool.h"

#include <re2/re2.h>

#include <set>

#include "platform/format.h"
#include "platform/http/url.h"
#include "platform/rest/api_error.h"
#include "platform/vz/diff.h"
#include "platform/vz/hash.h"
#include "platform/vz/set.h"
#include "provider/core/create_check.h"
#include "provider/core/answer.h"
#include "provider/core/api_clients.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/field_helpers.h"
#include "provider/core/generated_resource.h"
#include "provider/core/import.h"
#include "provider/core/logging.h"
#include "provider/core/regexp.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/service_operations.h"
#include "provider/core/text.h"
#include "provider/core/utils.h"

namespace provider::lb_global {

using nlohmann::json;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;
using platform::vz::Value;
using provider::core::logPrintf;

namespace {

constexpr const char* kComputeTargetPoolIdTemplate = "projects/{{project}}/regions/{{region}}/targetPools/{{name}}";

const re2::RE2& instancesSelfLinkPattern() {
  static const re2::RE2& re = core::mustCompile("projects/(.+)/zones/(.+)/instances/(.+)");
  return re;
}

Result<const core::Config*> TargetPoolConfigOf(const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  if (!config->clientCompute) return Fail("the provider is not configured");
  return config;
}

// Where a pool lives: project, region and name.
struct TargetPoolRef {
  std::string project, region, name;
  platform::rest::Params Path(bool withName = true) const {
    platform::rest::Params p = {{"project", project}, {"region", region}};
    // Without a name the path cannot be filled: no request goes out.
    if (withName && !name.empty()) p["targetPool"] = name;
    return p;
  }
};

Result<TargetPoolRef> TargetPoolRefOf(const ResourceData& d, const core::Config& config) {
  TV_TRY(std::string region, core::getRegion(d, config));
  TV_TRY(std::string project, core::getProject(d, config));
  return TargetPoolRef{std::move(project), std::move(region), core::Text(d, "name")};
}

Result<json> TargetPoolCall(const core::Config& config, std::string_view method, const TargetPoolRef& pool,
                            std::optional<json> body = std::nullopt, bool withName = true) {
  return config.clientCompute->Call(config.context, method, {.path = pool.Path(withName), .body = std::move(body)});
}

// Every wait of a pool lasts at most four minutes, whatever the framework's
// time-out of the operation.
Status TargetPoolWait(const core::Config& config, const json& op, const std::string& project,
                      std::string_view activity) {
  core::OperationEnv env = core::RequestOperationEnvFor(config);
  return core::computeOperationWait(env, config.clientCompute->rest(), op, project, activity);
}

// {member: [{element: link}, ...]}; {} for no links.
json TargetPoolReferences(const char* member, const char* element, const std::vector<std::string>& links) {
  json body = json::object();
  if (links.empty()) return body;
  json list = json::array();
  for (const std::string& l : links) list.push_back({{element, l}});
  body[member] = std::move(list);
  return body;
}

// An instance as the project a link names ("" for "zone/name", which names
// one of the pool's project) and its "zone/name".
struct TargetPoolInstance {
  std::string project, zone_name;
};
TargetPoolInstance TargetPoolInstanceOf(const std::string& ref) {
  std::vector<std::string> m = core::regexpFindSubmatch(instancesSelfLinkPattern(), ref);
  if (m.size() < 4) return {"", ref};
  return {m[1], m[2] + "/" + m[3]};
}

// Links of instances of other projects fall under codes of their own: the
// set holds an instance of each project, and a change from one to the other
// adds the one and removes the other. "zone/name" and the link of the
// pool's project's instance, under two codes, are one element by the
// comparison.
int TargetPoolInstanceHash(const Value& v) {
  const TargetPoolInstance i = TargetPoolInstanceOf(v.is_string() ? v.get<std::string>() : std::string());
  return platform::vz::HashString(i.project.empty() ? i.zone_name : i.project + "/" + i.zone_name);
}

// A stored "zone/name" and a configured link of that instance: one instance
// where the zone and name agree, and the projects (the pool's for
// "zone/name", as the prior state or the plan has it) do too.
bool TargetPoolSameInstance(const std::string&, const std::string& old, const std::string& neu,
                            const platform::vz::ResourceDataAccess* d) {
  if (old.empty()) return false;
  TargetPoolInstance a = TargetPoolInstanceOf(old), b = TargetPoolInstanceOf(neu);
  if (a.zone_name != b.zone_name) return false;
  if (a.project.empty()) a.project = core::ScopeOf(d, true).project;
  if (b.project.empty()) b.project = core::ScopeOf(d, false).project;
  return a.project.empty() || b.project.empty() || a.project == b.project;
}

// The elements of `from` whose instance is in no element of `other`.
std::vector<std::string> TargetPoolInstancesNotIn(const Value& from, const Value& other) {
  std::set<int> codes;
  if (other.is_array())
    for (const Value& v : other) codes.insert(TargetPoolInstanceHash(v));
  std::vector<std::string> out;
  if (from.is_array())
    for (const Value& v : from)
      if (v.is_string() && !codes.contains(TargetPoolInstanceHash(v))) out.push_back(v.get<std::string>());
  return out;
}

// A number member of the answer (0 when absent).
Result<double> TargetPoolNumber(const core::AnswerView& answer, std::string_view member) {
  const json& v = answer.Member(member);
  if (v.is_null()) return 0.0;
  if (!v.is_number()) return Fail(answer.Failure(member, Sprintf("is %s, not a number", core::KindOf(v))));
  return v.get<double>();
}

// An instance is a link or "zone/name"; the create's conversion refuses any
// other form, so the plan refuses it first, from what is written.
Status TargetPoolInstancesDiff(platform::vz::ResourceDiff& d, const Meta&) {
  const Value* config = d.Config();
  if (!config || !config->is_object() || !config->contains("instances")) return platform::Ok();
  const Value& instances = (*config)["instances"];
  if (!instances.is_array()) return platform::Ok();
  for (const Value& v : instances) {
    if (!v.is_string()) continue;
    const std::string name = v.get<std::string>();
    if (!name.starts_with("https://") && core::splitText(name, '/').size() != 2)
      return Fail(Sprintf("Invalid instance name, require URL or zone/name: %s", name));
  }
  return platform::Ok();
}

}  // namespace

std::string canonicalizeInstanceRef(const std::string& ref) { return TargetPoolInstanceOf(ref).zone_name; }

Result<std::vector<std::string>> convertInstancesToUrls(const core::Config& config, const std::string& project,
                                                        const std::vector<std::string>& names) {
  std::vector<std::string> urls;
  urls.reserve(names.size());
  for (const std::string& name : names) {
    if (name.starts_with("https://")) {
      urls.push_back(name);
      continue;
    }
    std::vector<std::string_view> parts = core::splitText(name, '/');
    if (parts.size() != 2) return Fail(Sprintf("Invalid instance name, require URL or zone/name: %s", name));
    // The parts are placed as path segments of their own: a configured
    // value cannot bring placeholders or further segments into the link.
    urls.push_back(config.ComputeBasePath + "projects/" + platform::http::PathSegmentEscape(project) + "/zones/" +
                   platform::http::PathSegmentEscape(parts[0]) + "/instances/" +
                   platform::http::PathSegmentEscape(parts[1]));
  }
  return urls;
}

std::vector<std::string> convertInstancesFromUrls(const std::vector<std::string>& urls, const std::string& project) {
  std::vector<std::string> out;
  out.reserve(urls.size());
  for (const std::string& url : urls) {
    // "zone/name" would name the pool's project's instance.
    if (const TargetPoolInstance i = TargetPoolInstanceOf(url); !i.project.empty() && i.project != project) {
      out.push_back(url);
      continue;
    }
    std::vector<std::string_view> seg = core::splitText(url, '/');
    // A value too short to name a zone and an instance is kept as it came.
    if (seg.size() < 3) {
      out.push_back(url);
      continue;
    }
    out.push_back(core::concat({seg[seg.size() - 3], "/", seg.back()}));
  }
  return out;
}

Result<std::vector<std::string>> convertHealthChecks(const Value& healthChecks,
                                                     const platform::vz::ResourceDataAccess& d,
                                                     const core::Config& config) {
  std::vector<std::string> out;
  if (!healthChecks.is_array() || healthChecks.empty()) return out;
  const Value& first = healthChecks[0];
  TV_TRY(core::GlobalFieldValue hc,
         core::ParseHttpHealthCheckFieldValue(first.is_string() ? first.get<std::string>() : std::string(), d, config));
  out.push_back(hc.RelativeLink());
  return out;
}

std::shared_ptr<platform::vz::Resource> resourceComputeTargetPool() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  r->schema = {
      {"name", String().Required().ForceNew()},
      // Sent as it is written; the service answers the pool's link, which
      // names the pool a name or path does.
      {"backup_pool", String().Optional().DiffSuppress(core::CompareReferenceForms())},
      {"description", String().Optional().ForceNew()},
      {"failover_ratio", Float().Optional().ForceNew()},
      {"health_checks",
       ListOf(String().DiffSuppress(core::CompareReferenceForms(core::compareSelfLinkOrResourceName)))
           .Optional()
           .MaxItems(1)},
      // A link and "zone/name" are one element; the element keeps the
      // configured text until the read stores "zone/name" (the link of an
      // instance of another project, which is sent as it is).
      {"instances", SetOf(String().DiffSuppress(TargetPoolSameInstance))
                        .Optional()
                        .Computed()
                        .SetHash(TargetPoolInstanceHash)},
      {"project", String().Optional().Computed().ForceNew()},
      {"region", String().Optional().Computed().ForceNew().DiffSuppress(core::CompareLocationForms())},
      {"self_link", String().Computed()},
      {"session_affinity", String().Optional().ForceNew().Default("NONE")},
  };
  r->create = resourceComputeTargetPoolCreate;
  // Its name goes in the insert's body, and in the paths of the requests after it.
  r->check_create = core::CreateCheckNaming(r->create, {{"name"}});
  r->read = resourceComputeTargetPoolRead;
  r->update = resourceComputeTargetPoolUpdate;
  r->customize_diff = TargetPoolInstancesDiff;
  r->delete_ = resourceComputeTargetPoolDelete;
  r->importer = resourceTargetPoolStateImporter;
  return r;
}

Status resourceComputeTargetPoolCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, TargetPoolConfigOf(meta));
  TV_TRY(TargetPoolRef pool, TargetPoolRefOf(d, *config));
  const Value configuredChecks = d.Get("health_checks");
  TV_TRY(std::vector<std::string> healthChecks, convertHealthChecks(configuredChecks, d, *config));
  TV_TRY(std::vector<std::string> instances,
         convertInstancesToUrls(*config, pool.project, core::convertStringSet(d.Get("instances"))));

  json body = json::object();
  if (std::string backup = core::Text(d, "backup_pool"); !backup.empty()) body["backupPool"] = backup;
  if (std::string description = core::Text(d, "description"); !description.empty()) body["description"] = description;
  if (!healthChecks.empty()) body["healthChecks"] = healthChecks;
  if (!instances.empty()) body["instances"] = instances;
  body["name"] = pool.name;
  if (std::string affinity = core::Text(d, "session_affinity"); !affinity.empty()) body["sessionAffinity"] = affinity;
  if (Value ratio = d.Get("failover_ratio"); ratio.is_number() && ratio.get<double>() != 0) body["failoverRatio"] = ratio;

  logPrintf("[DEBUG] TargetPool insert request: %#v", body);
  auto op = TargetPoolCall(*config, "targetPools.insert", pool, body, false);
  if (!op) {
    const platform::rest::ApiError* api = platform::rest::FindApiError(op.error());
    if (!healthChecks.empty() && api && api->code == 404 && api->String().find("httpHealthChecks") != std::string::npos)
      return Fail(Sprintf("Health check %s is not a valid HTTP health check",
                          configuredChecks[0].is_string() ? configuredChecks[0].get<std::string>() : std::string()));
    return Fail(platform::Errorf("Error creating TargetPool: %w", op.error()));
  }

  auto id = core::replaceVars(d, config, kComputeTargetPoolIdTemplate);
  if (!id) return Fail(platform::Errorf("Error constructing id: %w", id.error()));
  d.SetId(*id);

  if (Status waited = TargetPoolWait(*config, *op, pool.project, "Creating Target Pool"); !waited) {
    // A wait that ran out keeps the id (and what finds the pool again); only
    // an operation that finished with an error clears it.
    core::ClearIdIfOperationFailed(d, waited.error());
    if (!d.Id().empty()) core::KeepPlannedValues(d);
    return waited;
  }
  return resourceComputeTargetPoolRead(d, meta);
}

Status resourceComputeTargetPoolRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, TargetPoolConfigOf(meta));
  TV_TRY(TargetPoolRef pool, TargetPoolRefOf(d, *config));
  auto found = TargetPoolCall(*config, "targetPools.get", pool);
  if (!found) return core::handleNotFoundError(found.error(), d, Sprintf("Target Pool %q", pool.name));

  TV_TRY(core::AnswerView answer, core::AnswerView::Of("TargetPool", *found));
  TV_TRY(std::string selfLink, answer.Text("selfLink"));
  TV_TRY(std::string backup, answer.Text("backupPool"));
  TV_TRY(std::string description, answer.Text("description"));
  TV_TRY(double ratio, TargetPoolNumber(answer, "failoverRatio"));
  TV_TRY(std::vector<std::string> healthChecks, answer.Texts("healthChecks"));
  TV_TRY(std::vector<std::string> instances, answer.Texts("instances"));
  TV_TRY(std::string name, answer.Text("name", pool.name));
  TV_TRY(std::string region, answer.Text("region"));
  TV_TRY(std::string affinity, answer.Text("sessionAffinity"));

  (void)d.Set("self_link", selfLink);
  (void)d.Set("backup_pool", backup);
  (void)d.Set("description", description);
  (void)d.Set("failover_ratio", ratio);
  (void)d.Set("health_checks", core::convertStringArrToInterface(healthChecks));
  (void)d.Set("instances", core::convertStringArrToInterface(convertInstancesFromUrls(instances, pool.project)));
  (void)d.Set("name", name);
  (void)d.Set("region", core::GetResourceNameFromSelfLink(region));
  (void)d.Set("session_affinity", affinity);
  (void)d.Set("project", pool.project);
  return platform::Ok();
}

Status resourceComputeTargetPoolUpdate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, TargetPoolConfigOf(meta));
  TV_TRY(TargetPoolRef pool, TargetPoolRefOf(d, *config));
  d.Partial(true);

  // One verb and its wait.
  auto step = [&](std::string_view method, const json& body, const char* failure) -> Status {
    auto op = TargetPoolCall(*config, method, pool, body);
    if (!op) return Fail(platform::Errorf(failure, op.error()));
    return TargetPoolWait(*config, *op, pool.project, "Updating Target Pool");
  };

  if (d.HasChange("health_checks")) {
    auto [o, n] = d.GetChange("health_checks");
    TV_TRY(std::vector<std::string> from, convertHealthChecks(o, d, *config));
    TV_TRY(std::vector<std::string> to, convertHealthChecks(n, d, *config));
    auto [add, remove] = core::calcAddRemove(from, to);
    // Both verbs go, each with its list even when it is empty.
    TV_TRY_STATUS(step("targetPools.removeHealthCheck", TargetPoolReferences("healthChecks", "healthCheck", remove),
                       "Error updating health_check: %w"));
    TV_TRY_STATUS(step("targetPools.addHealthCheck", TargetPoolReferences("healthChecks", "healthCheck", add),
                       "Error updating health_check: %w"));
    d.SetPartial("health_checks");
  }

  if (d.HasChange("instances")) {
    auto [o, n] = d.GetChange("instances");
    TV_TRY(std::vector<std::string> add, convertInstancesToUrls(*config, pool.project, TargetPoolInstancesNotIn(n, o)));
    TV_TRY(std::vector<std::string> remove,
           convertInstancesToUrls(*config, pool.project, TargetPoolInstancesNotIn(o, n)));
    TV_TRY_STATUS(step("targetPools.addInstance", TargetPoolReferences("instances", "instance", add),
                       "Error updating instances: %w"));
    TV_TRY_STATUS(step("targetPools.removeInstance", TargetPoolReferences("instances", "instance", remove),
                       "Error updating instances: %w"));
    d.SetPartial("instances");
  }

  if (d.HasChange("backup_pool")) {
    json body = json::object();
    if (std::string backup = core::Text(d, "backup_pool"); !backup.empty()) body["target"] = backup;
    TV_TRY_STATUS(step("targetPools.setBackup", body, "Error updating backup_pool: %w"));
    d.SetPartial("backup_pool");
  }

  d.Partial(false);
  return resourceComputeTargetPoolRead(d, meta);
}

Status resourceComputeTargetPoolDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, TargetPoolConfigOf(meta));
  TV_TRY(TargetPoolRef pool, TargetPoolRefOf(d, *config));
  auto op = TargetPoolCall(*config, "targetPools.delete", pool);
  if (!op) {
    // A pool removed outside is deleted: it leaves the state.
    if (core::isZentaraApiErrorWithCode(op.error(), 404)) {
      logPrintf("[DEBUG] TargetPool %q is already gone", pool.name);
      d.SetId("");
      return platform::Ok();
    }
    return Fail(platform::Errorf("Error deleting TargetPool: %w", op.error()));
  }
  TV_TRY_STATUS(TargetPoolWait(*config, *op, pool.project, "Deleting Target Pool"));
  d.SetId("");
  return platform::Ok();
}

Status resourceTargetPoolStateImporter(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, TargetPoolConfigOf(meta));
  TV_TRY_STATUS(core::parseImportId(
      {"projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/targetPools/(?P<name>[^/]+)",
       "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<name>[^/]+)", "(?P<region>[^/]+)/(?P<name>[^/]+)",
       "(?P<name>[^/]+)"},
      d, *config));
  auto id = core::replaceVars(d, config, kComputeTargetPoolIdTemplate);
  if (!id) return Fail(platform::Errorf("Error constructing id: %w", id.error()));
  d.SetId(*id);
  return platform::Ok();
}

}  // namespace provider::lb_global
