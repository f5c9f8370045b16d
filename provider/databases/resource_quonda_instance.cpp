#include "provider/databases/resource_quonda_instance.h"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "platform/vz/unique_name.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/http_client.h"
#include "provider/core/import.h"
#include "provider/core/regexp.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/utils.h"

namespace provider::databases {

namespace {

using core::DescValue;
using core::F;
using core::Field;
using core::Kind;
using platform::Result;
using platform::Status;
using platform::vz::ResourceData;

// A generated name: the prefix and the time to the millisecond, 30
// characters (the counter part of the unique name cut off).
constexpr std::string_view kQuondaInstanceNamePrefix = "vzgen-quonid-";
constexpr size_t kQuondaInstanceNameLength = 30;

// A configuration's full name as it is; a short one in the instance's
// project.
Result<DescValue> expandQuondaInstanceConfig(const DescValue& v, ResourceData& d, const core::Config& config) {
  const std::string value = v.is_string() ? v.get<std::string>() : std::string();
  if (core::regexpFind(core::mustCompile("projects/(.+)/instanceConfigs/(.+)"), value)) return DescValue(value);
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, config));
  return DescValue(platform::Sprintf("projects/%s/instanceConfigs/%s", project, value));
}

// The create request: the instance under "instance", named by
// "instanceId"; without a name, a generated one, kept in `name`.
Result<DescValue> resourceQuondaInstanceEncoder(ResourceData& d, const core::Config& config, DescValue body) {
  DescValue request = DescValue::object();
  if (auto it = body.find("name"); it != body.end() && it->is_string()) {
    request["instanceId"] = *it;
  } else {
    platform::Clock& clock = config.client ? config.client->clock() : platform::SystemClock();
    std::string name = platform::vz::PrefixedUniqueId(kQuondaInstanceNamePrefix, clock);
    name.resize(std::min(name.size(), kQuondaInstanceNameLength));
    TV_TRY_STATUS(d.Set("name", name));
    const DescValue stored = d.Get("name");
    request["instanceId"] = stored.is_string() ? stored : DescValue(name);
  }
  body.erase("name");
  request["instance"] = std::move(body);
  return request;
}

// The update request: the instance with its full name under "instance",
// and the API names of the changed fields under "fieldMask".
Result<DescValue> resourceQuondaInstanceUpdateEncoder(ResourceData& d, const core::Config& config, DescValue body) {
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, config));
  const DescValue name = d.Get("name");
  body["name"] = platform::Sprintf("projects/%s/instances/%s", project, name.is_string() ? name.get<std::string>() : "");
  std::string mask;
  // "config" is updatable too: without it in the mask a changed
  // configuration would never be applied.
  for (auto [key, path] : {std::pair{"num_nodes", "nodeCount"}, std::pair{"display_name", "displayName"},
                           std::pair{"labels", "labels"}, std::pair{"config", "config"}}) {
    if (!d.HasChange(key)) continue;
    if (!mask.empty()) mask += ",";
    mask += path;
  }
  DescValue request = DescValue::object();
  request["instance"] = std::move(body);
  request["fieldMask"] = std::move(mask);
  return request;
}

// The operation's response and every read: the project and the name come
// from the service's full name, "projects/P/instances/I", and the id is
// "P/I". An answer without that name cannot be placed.
Result<std::optional<DescValue>> resourceQuondaInstanceDecoder(ResourceData& d, const core::Config& config,
                                                               DescValue res) {
  auto it = res.find("name");
  if (it == res.end() || !it->is_string())
    return platform::Fail(platform::Errorf("the QuondaInstance answer has no text %q", "name"));
  d.SetId(it->get<std::string>());
  TV_TRY_STATUS(core::parseImportId({"projects/(?P<project>[^/]+)/instances/(?P<name>[^/]+)"}, d, config));
  res["project"] = d.Get("project");
  res["name"] = d.Get("name");
  TV_TRY(std::string id, core::replaceVars(d, &config, "{{project}}/{{name}}"));
  d.SetId(id);
  return std::optional<DescValue>(std::move(res));
}

// The service takes a moment to show a new instance: the read waits 5 s.
Status quondaInstanceSettle(ResourceData&, const core::Config& config) {
  platform::Clock& clock = config.client ? config.client->clock() : platform::SystemClock();
  clock.Sleep(std::chrono::seconds(5));
  return platform::Ok();
}

constexpr core::Hooks kQuondaInstanceHooks{.encoder = resourceQuondaInstanceEncoder,
                                           .update_encoder = resourceQuondaInstanceUpdateEncoder,
                                           .decoder = resourceQuondaInstanceDecoder,
                                           .post_create = quondaInstanceSettle};

// In the order of the read.
constexpr Field kQuondaInstanceFields[] = {
    {.key = "name",
     .flags = F::Optional | F::Computed | F::ForceNew | F::FromOperation,
     .validate = core::Regexp("^[a-z][-a-z0-9]*[a-z0-9]$"),
     .flatten = {core::Flatten::Tag::kName},
     .description = "The instance id; generated (vzgen-quonid-...) when unset."},
    // A text with "/" that is no full name would be completed into another
    // configuration's name ("projects/p/instanceConfigs/p/c"): refused at
    // plan.
    {.key = "config",
     .flags = F::Required,
     .validate = core::Regexp("^(?:[^/]+|(?:.*/)?projects/[^/]+/instanceConfigs/[^/]+)$"),
     .suppress = core::compareSelfLinkOrResourceName,
     .expand = core::CustomExpand(expandQuondaInstanceConfig),
     .flatten = {core::Flatten::Tag::kSelfLink},
     .description = "The instance configuration that places the instance's data: its name or full name."},
    {.key = "display_name", .flags = F::Required, .description = "The name shown for the instance."},
    {.key = "num_nodes",
     .kind = Kind::kInt,
     .flags = F::Optional,
     .api = "nodeCount",
     .def = core::DefaultInt(1),
     .description = "The number of nodes of the instance."},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional, .description = "User labels."},
    {.key = "state", .flags = F::OutputOnly, .description = "The instance's status: CREATING or READY."},
};

constexpr std::string_view kQuondaInstanceImport[] = {
    "projects/(?P<project>[^/]+)/instances/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

constexpr core::ResourceDescriptor kQuondaInstance{
    .type = "zentara_quonda_instance",
    .service = "Quonda",
    .thing = "Instance",
    .fields = kQuondaInstanceFields,
    .create_url = "{{QuondaBasePath}}projects/{{project}}/instances",
    .read_url = "{{QuondaBasePath}}projects/{{project}}/instances/{{name}}",
    .id = "{{project}}/{{name}}",
    .update = core::UpdateForm::kMaskInBody,
    .wait = {core::WaitKind::kRest, &core::kQuondaOperations},
    .create_wait = {core::WaitKind::kRestWithResponse, &core::kQuondaOperations},
    .delete_wait = {core::WaitKind::kNone},
    .import_patterns = kQuondaInstanceImport,
    .hooks = &kQuondaInstanceHooks,
};

}  // namespace provider::databases
