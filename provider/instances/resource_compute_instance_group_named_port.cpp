#include "provider/instances/resource_compute_instance_group_named_port.h"

#include "provider/core/field_helpers.h"
#include "provider/core/self_link_helpers.h"

namespace provider::instances {

using namespace core;

namespace {

constexpr Field kNamedPortFields[] = {
    {.key = "group", .flags = F::Required | F::ForceNew | F::UrlOnly, .suppress = compareResourceNames},
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "port", .kind = Kind::kInt, .flags = F::Required | F::ForceNew},
    {.key = "zone", .flags = F::Optional | F::Computed | F::ForceNew | F::UrlOnly,
     .suppress = compareSelfLinkOrResourceName},
};
constexpr std::string_view kNamedPortIdentity[] = {"port", "name"};
constexpr std::string_view kNamedPortImport[] = {
    "projects/(?P<project>[^/]+)/zones/(?P<zone>[^/]+)/instanceGroups/(?P<group>[^/]+)/(?P<port>[^/]+)/"
    "(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<zone>[^/]+)/(?P<group>[^/]+)/(?P<port>[^/]+)/(?P<name>[^/]+)",
    "(?P<zone>[^/]+)/(?P<group>[^/]+)/(?P<port>[^/]+)/(?P<name>[^/]+)",
    "(?P<group>[^/]+)/(?P<port>[^/]+)/(?P<name>[^/]+)",
};
constexpr Hooks kNamedPortHooks{.encoder = resourceComputeInstanceGroupNamedPortEncoder};

}  // namespace

constexpr ResourceDescriptor kComputeInstanceGroupNamedPort{
    .type = "zentara_compute_instance_group_named_port",
    .service = "Compute",
    .thing = "InstanceGroupNamedPort",
    .fields = kNamedPortFields,
    .id = "projects/{{project}}/zones/{{zone}}/instanceGroups/{{group}}/{{port}}/{{name}}",
    .timeouts = {6, 0, 6},
    .wait = {WaitKind::kCompute},
    .lock = "projects/{{project}}/zones/{{zone}}/instanceGroups/{{group}}",
    .import_patterns = kNamedPortImport,
    .nested = {.parent_url = "{{ComputeBasePath}}projects/{{project}}/zones/{{zone}}/instanceGroups/{{group}}",
               .list_key = "namedPorts",
               .identity = kNamedPortIdentity,
               .patch_parent = true,
               .write_url = "{{ComputeBasePath}}projects/{{project}}/zones/{{zone}}/instanceGroups/{{group}}/"
                            "setNamedPorts",
               .write_method = "POST"},
    .hooks = &kNamedPortHooks,
};

platform::Result<nlohmann::json> resourceComputeInstanceGroupNamedPortEncoder(platform::vz::ResourceData& d,
                                                                              const Config& config,
                                                                              nlohmann::json body) {
  const platform::vz::Value group = d.Get("group");
  TV_TRY(ZonalFieldValue parsed,
         parseZonalFieldValue("instanceGroups", group.is_string() ? group.get<std::string>() : "", "project", "zone",
                              d, config, false));
  (void)d.Set("group", parsed.Name);
  (void)d.Set("zone", parsed.Zone);
  (void)d.Set("project", parsed.Project);
  return body;
}

}  // namespace provider::instances
