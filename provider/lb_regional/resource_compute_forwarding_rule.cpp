#include "provider/lb_regional/resource_compute_forwarding_rule.h"

#include "provider/lb_global/target_proxy_fields.h"
#include "provider/lb_regional/forwarding_rule_fields.h"

namespace provider::lb_regional {

using namespace core;

namespace {

using rulefields::kOptionalNew;

constexpr std::string_view kForwardingRuleSchemes[] = {"EXTERNAL", "INTERNAL", "INTERNAL_MANAGED", ""};
constexpr std::string_view kForwardingRuleNetworkTiers[] = {"PREMIUM", "STANDARD", ""};
// In the order the read sets them, which is the create body's order too.
constexpr Field kForwardingRuleFields[] = {
    {.key = "creation_timestamp", .flags = F::OutputOnly},
    {.key = "is_mirroring_collector", .kind = Kind::kBool, .flags = kOptionalNew},
    rulefields::kDescription,
    rulefields::kIpAddress,
    rulefields::kIpProtocol,
    // A bare name is the regional backend service of that name.
    {.key = "backend_service", .flags = kOptionalNew, .suppress = compareSelfLinkOrResourceName,
     .expand = LinkExpand("backendServices"), .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "load_balancing_scheme", .flags = kOptionalNew, .def = DefaultString("EXTERNAL"),
     .validate = OneOf(kForwardingRuleSchemes)},
    rulefields::kName,
    rulefields::kNetwork,
    rulefields::kPortRange,
    {.key = "ports", .kind = Kind::kSet, .flags = kOptionalNew, .max_items = 5},
    {.key = "subnetwork", .flags = kOptionalNew | F::Computed, .suppress = compareSelfLinkOrResourceName,
     .expand = RegionalRef("subnetworks"), .flatten = {Flatten::Tag::kSelfLink}},
    // A name or a path relative to the region is completed below the region;
    // every form of one target compares as that target (the engine's rule).
    {.key = "target", .flags = F::Optional, .suppress = compareSelfLinkRelativePaths, .expand = LinkExpand()},
    // Sent whenever configured, false included; never when unset.
    {.key = "allow_global_access", .kind = Kind::kBool, .flags = F::Optional | F::AlwaysSent},
    rulefields::kLabels,
    rulefields::kLabelFingerprint,
    {.key = "all_ports", .kind = Kind::kBool, .flags = kOptionalNew},
    {.key = "network_tier", .flags = kOptionalNew | F::Computed, .validate = OneOf(kForwardingRuleNetworkTiers)},
    {.key = "service_label", .flags = kOptionalNew, .validate = Validator(validateVELTName)},
    {.key = "service_name", .flags = F::OutputOnly},
    lb_global::proxyfields::kRegion,
    rulefields::kSelfLink,
    {.key = "ip_version", .flags = F::Optional | F::Computed | F::StateOnly,
     .removed = "ipVersion is not used for regional forwarding rules. Please remove this field if you are using it."},
};
constexpr std::string_view kForwardingRuleGlobalAccessGroup[] = {"allow_global_access"};
// Target, global access, labels, in this order.
constexpr UpdateGroup kForwardingRuleGroups[] = {
    {.fields = rulefields::kTargetGroup,
     .url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/forwardingRules/{{name}}/setTarget"},
    {.fields = kForwardingRuleGlobalAccessGroup, .method = "PATCH"},
    {.fields = rulefields::kLabelsGroup,
     .url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/forwardingRules/{{name}}/setLabels",
     .omit_emptied = true},
};
constexpr std::string_view kForwardingRuleImport[] = {
    "projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/forwardingRules/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

constexpr ResourceDescriptor kComputeForwardingRule{
    .type = "zentara_compute_forwarding_rule",
    .service = "Compute",
    .thing = "ForwardingRule",
    .fields = kForwardingRuleFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/forwardingRules",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/forwardingRules/{{name}}",
    .id = "projects/{{project}}/regions/{{region}}/forwardingRules/{{name}}",
    .update = UpdateForm::kGroups,
    .groups = kForwardingRuleGroups,
    .labels_after_create = true,
    .wait = {WaitKind::kCompute},
    .import_patterns = kForwardingRuleImport,
};

}  // namespace provider::lb_regional
