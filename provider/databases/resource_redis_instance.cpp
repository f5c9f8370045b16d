#include "provider/databases/resource_redis_instance.h"

#include <nlohmann/json.hpp>

#include "platform/vz/resource_data.h"
#include "provider/core/common_operation.h"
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

// The region of the instance: `region`, else the region of the zone in
// `location_id`, else the provider's region or zone. Kept in `region`, which
// the URLs and the id name.
Status setRedisInstanceRegion(ResourceData& d, const core::Config& config) {
  TV_TRY(std::string region, core::getRegionFromSchema("region", "location_id", d, config));
  (void)d.Set("region", region);
  return platform::Ok();
}

// The instance's full relative name. The region is derived here, before
// anything else of the create needs it, so that the name in the body, the
// create URL and the id all name the region of the instance's zone.
Result<DescValue> expandRedisInstanceName(const DescValue&, ResourceData& d, const core::Config& config) {
  TV_TRY_STATUS(setRedisInstanceRegion(d, config));
  TV_TRY(std::string name, core::replaceVars(d, &config, "projects/{{project}}/locations/{{region}}/instances/{{name}}"));
  return DescValue(std::move(name));
}

// Create and update: the region, as the name's expander derives it (an
// update finds it stored).
Result<DescValue> resourceRedisInstanceEncoder(ResourceData& d, const core::Config& config, DescValue body) {
  TV_TRY_STATUS(setRedisInstanceRegion(d, config));
  return body;
}

constexpr core::Hooks kRedisInstanceHooks{.encoder = resourceRedisInstanceEncoder};

constexpr std::string_view kConnectModes[] = {"DIRECT_PEERING", "PRIVATE_SERVICE_ACCESS", ""};
constexpr std::string_view kTiers[] = {"BASIC", "STANDARD_HA", ""};

// In the order of the read; the create sends the settable ones, an update
// (and its mask) the four that change in place.
constexpr Field kRedisInstanceFields[] = {
    {.key = "alternative_location_id",
     .flags = F::Optional | F::Computed | F::ForceNew,
     .description = "The second zone of a STANDARD_HA instance; it must differ from location_id."},
    {.key = "authorized_network",
     .flags = F::Optional | F::Computed | F::ForceNew,
     .suppress = core::compareSelfLinkOrResourceName,
     .expand = core::GlobalRef("networks"),
     .description = "The network the instance is attached to (the default network when unset)."},
    {.key = "connect_mode",
     .flags = F::Optional | F::ForceNew,
     .def = core::DefaultString("DIRECT_PEERING"),
     .validate = core::OneOf(kConnectModes),
     .description = "How the instance is connected to the network."},
    {.key = "create_time",
     .flags = F::OutputOnly,
     .description = "The creation time, RFC 3339."},
    {.key = "current_location_id",
     .flags = F::OutputOnly,
     .description = "The zone currently serving; it changes after a failover of a STANDARD_HA instance."},
    {.key = "display_name", .flags = F::Optional, .description = "A free display name."},
    {.key = "host",
     .flags = F::OutputOnly,
     .description = "The host name or address of the redis endpoint."},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional, .description = "User labels."},
    {.key = "redis_configs",
     .kind = Kind::kMap,
     .flags = F::Optional,
     .description = "Redis configuration parameters."},
    {.key = "location_id",
     .flags = F::Optional | F::Computed | F::ForceNew,
     .description = "The zone of the instance (the service chooses one when unset)."},
    {.key = "name",
     .flags = F::Required | F::ForceNew | F::FromOperation,
     .expand = core::CustomExpand(expandRedisInstanceName),
     .flatten = {core::Flatten::Tag::kName},
     .description = "The instance id."},
    {.key = "memory_size_gb", .kind = Kind::kInt, .flags = F::Required, .description = "The memory size in GiB."},
    {.key = "port", .kind = Kind::kInt, .flags = F::OutputOnly, .description = "The port of the redis endpoint."},
    {.key = "redis_version",
     .flags = F::Optional | F::Computed | F::ForceNew,
     .description = "The redis version, such as REDIS_4_0 or REDIS_3_2; the latest when unset."},
    {.key = "region",
     .flags = F::Optional | F::Computed | F::ForceNew | F::UrlOnly,
     .description = "The region of the instance."},
    {.key = "reserved_ip_range",
     .flags = F::Optional | F::Computed | F::ForceNew,
     .description = "The CIDR range of internal addresses for the instance (the service picks a free /29 range when unset)."},
    {.key = "tier",
     .flags = F::Optional | F::ForceNew,
     .def = core::DefaultString("BASIC"),
     .validate = core::OneOf(kTiers),
     .description = "BASIC (standalone) or STANDARD_HA (a highly available primary and replica)."},
};

constexpr std::string_view kRedisInstanceImport[] = {
    "projects/(?P<project>[^/]+)/locations/(?P<region>[^/]+)/instances/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

constexpr core::ResourceDescriptor kRedisInstance{
    .type = "zentara_redis_instance",
    .service = "Redis",
    .thing = "Instance",
    .fields = kRedisInstanceFields,
    .read_sets_region = true,
    .create_url = "{{RedisBasePath}}projects/{{project}}/locations/{{region}}/instances?instanceId={{name}}",
    .read_url = "{{RedisBasePath}}projects/{{project}}/locations/{{region}}/instances/{{name}}",
    .id = "projects/{{project}}/locations/{{region}}/instances/{{name}}",
    .update = core::UpdateForm::kMaskFromChanges,
    .update_uses_encoder = true,
    .timeouts = {10, 10, 10},
    .wait = {core::WaitKind::kRest, &core::kRedisOperations},
    .create_wait = {core::WaitKind::kRestWithResponse, &core::kRedisOperations},
    .import_patterns = kRedisInstanceImport,
    .hooks = &kRedisInstanceHooks,
};

}  // namespace provider::databases
