#include "provider/network/resource_compute_packet_mirroring.h"

#include "provider/core/self_link_helpers.h"
#include "provider/core/validation.h"

namespace provider::network {

using namespace core;

namespace {

constexpr Field kNetworkUrl[] = {
    {.key = "url", .flags = F::Required, .suppress = compareSelfLinkOrResourceName, .expand = GlobalRef("networks"),
     .flatten = {Flatten::Tag::kSelfLink}},
};
constexpr Field kCollectorUrl[] = {
    {.key = "url", .flags = F::Required, .suppress = compareSelfLinkOrResourceName,
     .expand = RegionalRef("forwardingRules"), .flatten = {Flatten::Tag::kSelfLink}},
};
constexpr Field kSubnetworkUrl[] = {
    {.key = "url", .flags = F::Required, .suppress = compareSelfLinkOrResourceName,
     .expand = RegionalRef("subnetworks"), .flatten = {Flatten::Tag::kSelfLink}},
};
constexpr Field kInstanceUrl[] = {
    {.key = "url", .flags = F::Required, .suppress = compareSelfLinkOrResourceName, .expand = ZonalRef("instances"),
     .flatten = {Flatten::Tag::kSelfLink}},
};
constexpr std::string_view kSelections[] = {"mirrored_resources.0.subnetworks", "mirrored_resources.0.instances",
                                            "mirrored_resources.0.tags"};
constexpr Field kMirroredResources[] = {
    {.key = "subnetworks", .kind = Kind::kList, .flags = F::Optional, .nested = kSubnetworkUrl,
     .at_least_one_of = kSelections},
    {.key = "instances", .kind = Kind::kList, .flags = F::Optional, .nested = kInstanceUrl,
     .at_least_one_of = kSelections},
    {.key = "tags", .kind = Kind::kList, .flags = F::Optional, .at_least_one_of = kSelections},
};
constexpr Field kFilter[] = {
    {.key = "cidr_ranges", .kind = Kind::kList, .flags = F::Optional},
    {.key = "ip_protocols", .kind = Kind::kList, .flags = F::Optional, .api = "IPProtocols"},
};
// `name` and `region` are in every URL and the id: a change of either
// replaces the rule (a PATCH built from the new values would reach another
// rule, or none). Both still go in the whole-rule PATCH.
constexpr Field kPacketMirroringFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew | F::InUpdate, .validate = Validator(validateVELTName)},
    {.key = "description", .flags = F::Optional | F::ForceNew},
    {.key = "region", .flags = F::Optional | F::Computed | F::ForceNew | F::InUpdate | F::KeepIfAbsent,
     .suppress = compareSelfLinkOrResourceName, .flatten = {Flatten::Tag::kName}},
    {.key = "network", .kind = Kind::kList, .flags = F::Required, .nested = kNetworkUrl, .max_items = 1},
    {.key = "priority", .kind = Kind::kInt, .flags = F::Optional | F::Computed},
    {.key = "collector_ilb", .kind = Kind::kList, .flags = F::Required, .api = "collectorIlb",
     .nested = kCollectorUrl, .max_items = 1},
    {.key = "filter", .kind = Kind::kList, .flags = F::Optional, .nested = kFilter, .max_items = 1},
    {.key = "mirrored_resources", .kind = Kind::kList, .flags = F::Required, .nested = kMirroredResources,
     .max_items = 1},
};
constexpr std::string_view kPacketMirroringImport[] = {
    "projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/packetMirrorings/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

constexpr ResourceDescriptor kComputePacketMirroring{
    .type = "zentara_compute_packet_mirroring",
    .service = "Compute",
    .thing = "PacketMirroring",
    .fields = kPacketMirroringFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/packetMirrorings",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/packetMirrorings/{{name}}",
    .id = "projects/{{project}}/regions/{{region}}/packetMirrorings/{{name}}",
    .update = UpdateForm::kWholeObject,
    .wait = {WaitKind::kCompute},
    .import_patterns = kPacketMirroringImport,
};

}  // namespace provider::network
