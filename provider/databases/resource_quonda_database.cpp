#include "provider/databases/resource_quonda_database.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/core/common_operation.h"
#include "provider/core/import.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/utils.h"

namespace provider::databases {

namespace {

using core::DescValue;
using core::F;
using core::Field;
using core::Kind;
using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::vz::ResourceData;

// The create request: the name as the statement that makes the database;
// the instance only shapes the URL (its expansion checks the value).
Result<DescValue> resourceQuondaDatabaseEncoder(ResourceData&, const core::Config&, DescValue body) {
  const DescValue name = body.value("name", DescValue());
  body["createStatement"] = platform::Sprintf("CREATE DATABASE `%s`", name.is_string() ? name.get<std::string>() : "");
  body.erase("name");
  body.erase("instance");
  return body;
}

// The operation's response and every read: project, instance and name come
// from the service's full name,
// "projects/P/instances/I/databases/D", and the id is "I/D".
Result<std::optional<DescValue>> resourceQuondaDatabaseDecoder(ResourceData& d, const core::Config& config,
                                                               DescValue res) {
  auto it = res.find("name");
  if (it == res.end() || !it->is_string())
    return platform::Fail(platform::Errorf("the QuondaDatabase answer has no text %q", "name"));
  d.SetId(it->get<std::string>());
  TV_TRY_STATUS(core::parseImportId(
      {"projects/(?P<project>[^/]+)/instances/(?P<instance>[^/]+)/databases/(?P<name>[^/]+)"}, d, config));
  for (const char* key : {"project", "instance", "name"}) res[key] = d.Get(key);
  TV_TRY(std::string id, core::replaceVars(d, &config, "{{instance}}/{{name}}"));
  d.SetId(id);
  return std::optional<DescValue>(std::move(res));
}

// The read stores the instance's short name; a configuration that names
// the instance in full ("projects/p/instances/i") names the same one, which
// the URLs reach by its last segment. Without this, every plan would
// replace the database.
bool compareQuondaDatabaseInstance(const std::string& k, const std::string& old, const std::string& neu,
                                   const platform::vz::ResourceDataAccess* d) {
  if (core::compareSelfLinkOrResourceName(k, old, neu, d)) return true;
  return !old.empty() && old.find('/') == std::string::npos && neu.starts_with("projects/") &&
         core::GetResourceNameFromSelfLink(neu) == old;
}

// The instance as the URLs and the id take it, "projects/{project}/
// instances/{name}": its full name as written (another project's included),
// "{project}/{name}", its link, or its name in the database's project.
Result<core::DescValue> expandQuondaDatabaseInstance(const core::DescValue& v, ResourceData& d,
                                                     const core::Config& config) {
  const std::string text = v.is_string() ? v.get<std::string>() : std::string();
  std::optional<core::ProjectObject> instance = core::ProjectReferenceOf("instances", text);
  if (!instance) return Fail(Errorf("Invalid value for instance: %s", text));
  if (instance->project.empty()) {
    TV_TRY(instance->project, core::getProject(d, config));
  }
  return core::DescValue(Sprintf("projects/%s/instances/%s", instance->project, instance->name));
}

constexpr core::Hooks kQuondaDatabaseHooks{.encoder = resourceQuondaDatabaseEncoder,
                                           .decoder = resourceQuondaDatabaseDecoder};

// In the order of the read; every configurable field forces a new
// database.
constexpr Field kQuondaDatabaseFields[] = {
    {.key = "name",
     .flags = F::Required | F::ForceNew | F::FromOperation,
     .validate = core::Regexp("^[a-z][a-z0-9_\\-]*[a-z0-9]$"),
     .flatten = {core::Flatten::Tag::kName},
     .description = "The database's name within its instance."},
    {.key = "state", .flags = F::OutputOnly, .description = "The service's explanation of the database's status."},
    // A full instance name in the URLs and the id would repeat the path:
    // they take its last segment, and the plan takes it for the short name
    // the read stores.
    {.key = "instance",
     .flags = F::Required | F::ForceNew | F::TemplateRef,
     .suppress = compareQuondaDatabaseInstance,
     .expand = core::CustomExpand(expandQuondaDatabaseInstance),
     .flatten = {core::Flatten::Tag::kSelfLink},
     .description = "The instance of the database: its name or full name.",
     .reference = core::ProjectReference("instances")},
    {.key = "ddl",
     .kind = Kind::kList,
     .flags = F::Optional | F::ForceNew | F::InputOnly,
     .api = "extraStatements",
     .description = "Schema statements run with the creation, in order (never read back)."},
};

constexpr std::string_view kQuondaDatabaseImport[] = {
    "projects/(?P<project>[^/]+)/instances/(?P<instance>[^/]+)/databases/(?P<name>[^/]+)",
    "instances/(?P<instance>[^/]+)/databases/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<instance>[^/]+)/(?P<name>[^/]+)",
    "(?P<instance>[^/]+)/(?P<name>[^/]+)",
};

}  // namespace

constexpr core::ResourceDescriptor kQuondaDatabase{
    .type = "zentara_quonda_database",
    .service = "Quonda",
    .thing = "Database",
    .fields = kQuondaDatabaseFields,
    .create_url = "{{QuondaBasePath}}projects/{{project}}/instances/{{instance}}/databases",
    .read_url = "{{QuondaBasePath}}projects/{{project}}/instances/{{instance}}/databases/{{name}}",
    .id = "projects/{{project}}/instances/{{instance}}/databases/{{name}}",
    .timeouts = {.create = 4, .update = 0, .delete_ = 4},
    .wait = {core::WaitKind::kRest, &core::kQuondaOperations},
    .create_wait = {core::WaitKind::kRestWithResponse, &core::kQuondaOperations},
    .delete_wait = {core::WaitKind::kNone},
    .import_patterns = kQuondaDatabaseImport,
    .create_reads_parent = true,
    .hooks = &kQuondaDatabaseHooks,
};

}  // namespace provider::databases
