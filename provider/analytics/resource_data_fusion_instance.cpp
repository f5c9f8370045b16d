/*
 * Describes a Data Fusion instance as constant tables that the shared resource engine interprets:
 * fields with flags and conversions, the id forms an import accepts, and one descriptor that joins
 * them with URL templates and wait rules. A create posts the body, follows the returned operation
 * and then reads the instance. Field flags steer the rest: ForceNew turns a change into a
 * replacement, OutputOnly values come from the service, and UrlOnly keeps the region out of the
 * body.
 */
#include "provider/analytics/resource_data_fusion_instance.h"

#include <nlohmann/json.hpp>

#include "provider/core/common_operation.h"

namespace provider::analytics {

namespace {

using core::F;
using core::Field;
using core::Kind;

// A switch the answer leaves out is off (the service omits false).
core::DescValue flattenDataFusionInstanceSwitch(const core::DescValue& v, platform::vz::ResourceData&,
                                                const core::Config&) {
  // A null means the answer had no such member. Storing false gives the state a definite value to
  // compare with a configured false; for private_instance, which is ForceNew, a difference left
  // over here would ask for a new instance.
  return v.is_null() ? core::DescValue(false) : v;
}

// The match regards case: "basic" is refused while planning, before a request is sent. A new
// edition has to be listed here before a configuration can name it.
constexpr std::string_view kDataFusionInstanceTypes[] = {"BASIC", "ENTERPRISE"};

// Once the network_config block is present both keys must be set, and a change of either replaces
// the instance. The enclosing field allows one such block.
constexpr Field kDataFusionInstanceNetworkFields[] = {
    {.key = "ip_allocation",
     .flags = F::Required | F::ForceNew,
     .description = "The address range (CIDR) of the instance's nodes; it must not overlap the network's other "
                    "ranges."},
    {.key = "network",
     .flags = F::Required | F::ForceNew,
     .description = "The network to peer with; a shared network of another host project as "
                    "\"projects/{host-project-id}/global/networks/{network}\"."},
};

// In the order of the read. The create sends the full name, which the
// finished operation reports back; the read keeps its last segment. An
// update is one PATCH without mask of the two switches and the labels: a
// switch turned off or emptied labels go as they are (false, {}), since a
// PATCH without mask keeps what its body lacks.
constexpr Field kDataFusionInstanceFields[] = {
    {.key = "name",
     .flags = F::Required | F::ForceNew | F::FromOperation,
     .expand = core::TemplateExpand("projects/{{project}}/locations/{{region}}/instances/{{name}}"),
     .flatten = {core::Flatten::Tag::kName},
     .description = "The id of the instance."},
    {.key = "description", .flags = F::Optional | F::ForceNew, .description = "A description of the instance."},
    {.key = "type",
     .flags = F::Required | F::ForceNew,
     .validate = core::OneOf(kDataFusionInstanceTypes),
     .description = "The edition: BASIC offers the visual pipeline editor with a limit of concurrent pipelines and "
                    "no streaming; ENTERPRISE adds streaming pipelines and more concurrency."},
    {.key = "enable_tremlo_logging",
     .kind = Kind::kBool,
     .flags = F::Optional,
     .flatten = core::CustomFlatten(flattenDataFusionInstanceSwitch),
     .description = "Send the instance's logs to Tremlo logging."},
    {.key = "enable_tremlo_monitoring",
     .kind = Kind::kBool,
     .flags = F::Optional,
     .flatten = core::CustomFlatten(flattenDataFusionInstanceSwitch),
     .description = "Send the instance's metrics to Tremlo monitoring."},
    {.key = "labels",
     .kind = Kind::kMap,
     .flags = F::Optional,
     .description = "Labels, passed on to the resources the instance runs on."},
    {.key = "options",
     .kind = Kind::kMap,
     .flags = F::Optional | F::ForceNew,
     .description = "Further options of the instance."},
    {.key = "create_time", .flags = F::OutputOnly, .description = "When the instance was made (RFC 3339, UTC)."},
    {.key = "update_time", .flags = F::OutputOnly, .description = "When the instance last changed (RFC 3339, UTC)."},
    {.key = "state",
     .flags = F::OutputOnly,
     .description = "The state: CREATING, RUNNING, FAILED, DELETING, UPGRADING or RESTARTING."},
    {.key = "state_message", .flags = F::OutputOnly, .description = "Details of the state."},
    {.key = "service_endpoint",
     .flags = F::OutputOnly,
     .description = "The address of the instance's user interface and REST API."},
    {.key = "version", .flags = F::OutputOnly, .description = "The current version of the instance."},
    {.key = "service_account",
     .flags = F::OutputOnly,
     .description = "The account the instance reaches the customer project with."},
    {.key = "private_instance",
     .kind = Kind::kBool,
     .flags = F::Optional | F::ForceNew,
     .flatten = core::CustomFlatten(flattenDataFusionInstanceSwitch),
     .description = "Give every node a private address only, without public internet access."},
    {.key = "network_config",
     .kind = Kind::kList,
     .flags = F::Optional | F::ForceNew,
     .nested = kDataFusionInstanceNetworkFields,
     .max_items = 1,
     .description = "The network of a private instance."},
    {.key = "region",
     .flags = F::Optional | F::Computed | F::ForceNew | F::UrlOnly,
     .description = "The region of the instance."},
};

// Ordered from the most specific form to the shortest. No group can span a slash, so the number of
// segments picks the pattern: "p/r/i" fills project, region and name, "r/i" leaves the project to
// the provider's settings, and "i" leaves the region to them as well.
constexpr std::string_view kDataFusionInstanceImport[] = {
    "projects/(?P<project>[^/]+)/locations/(?P<region>[^/]+)/instances/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

// The short name travels in the instanceId query while the body's name holds the full path. The
// create has its own wait kind because it takes the finished operation's response, from which the
// FromOperation field "name" is filled; updates and deletes use the plain wait. The id has the
// same form as the path of read_url, so a change to one template has to be made in the other and
// in the import patterns.
constexpr core::ResourceDescriptor kDataFusionInstance{
    .type = "zentara_data_fusion_instance",
    .service = "DataFusion",
    .thing = "Instance",
    .fields = kDataFusionInstanceFields,
    .read_sets_region = true,
    .create_url = "{{DataFusionBasePath}}projects/{{project}}/locations/{{region}}/instances?instanceId={{name}}",
    .read_url = "{{DataFusionBasePath}}projects/{{project}}/locations/{{region}}/instances/{{name}}",
    .id = "projects/{{project}}/locations/{{region}}/instances/{{name}}",
    .update = core::UpdateForm::kWholeObject,
    .timeouts = {60, 25, 50},
    .wait = {core::WaitKind::kRest, &core::kDataFusionOperations},
    .create_wait = {core::WaitKind::kRestWithResponse, &core::kDataFusionOperations},
    .import_patterns = kDataFusionInstanceImport,
};

}  // namespace provider::analytics
