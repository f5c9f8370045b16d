/*
 * Holds the global forwarding rule as constant tables, with no request code of its own. The
 * descriptor at the end ties the field table, the update groups and the import patterns together
 * and is the one name the header offers. Its field checks already apply at plan time. The read
 * URL, the update URLs and the id are filled from the same project and name.
 */
#include "provider/lb_regional/resource_compute_global_forwarding_rule.h"

#include "provider/lb_regional/forwarding_rule_fields.h"

namespace provider::lb_regional {

using namespace core;

namespace {

using rulefields::kOptionalNew;

// The empty string is a listed value, so ip_version = "" passes the check. Matching is by exact
// case: "ipv6" is refused.
constexpr std::string_view kGlobalForwardingRuleIpVersions[] = {"IPV4", "IPV6", ""};
constexpr std::string_view kGlobalForwardingRuleSchemes[] = {"EXTERNAL", "INTERNAL_SELF_MANAGED", ""};
// No empty entry here, so a filter has to name its criteria.
constexpr std::string_view kGlobalForwardingRuleCriteria[] = {"MATCH_ANY", "MATCH_ALL"};
// With ForceNew here and on the filter itself, editing one label value, say "v" to "w", replaces
// the whole rule; the update groups have no call for filters.
constexpr Field kGlobalForwardingRuleFilterLabelFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "value", .flags = F::Required | F::ForceNew},
};
constexpr Field kGlobalForwardingRuleMetadataFilterFields[] = {
    {.key = "filter_match_criteria", .flags = F::Required | F::ForceNew,
     .validate = OneOf(kGlobalForwardingRuleCriteria)},
    {.key = "filter_labels", .kind = Kind::kList, .flags = F::Required | F::ForceNew,
     .nested = kGlobalForwardingRuleFilterLabelFields, .min_items = 1, .max_items = 64},
};
// In the order the read sets them, which is the create body's order too.
constexpr Field kGlobalForwardingRuleFields[] = {
    rulefields::kDescription,
    rulefields::kIpAddress,
    rulefields::kIpProtocol,
    {.key = "ip_version", .flags = kOptionalNew, .validate = OneOf(kGlobalForwardingRuleIpVersions)},
    rulefields::kLabels,
    rulefields::kLabelFingerprint,
    {.key = "load_balancing_scheme", .flags = kOptionalNew, .def = DefaultString("EXTERNAL"),
     .validate = OneOf(kGlobalForwardingRuleSchemes)},
    {.key = "metadata_filters", .kind = Kind::kList, .flags = kOptionalNew,
     .nested = kGlobalForwardingRuleMetadataFilterFields},
    rulefields::kName,
    rulefields::kNetwork,
    rulefields::kPortRange,
    // Sent as written; the full link the service answers is the same target.
    {.key = "target", .flags = F::Required, .suppress = compareSelfLinkRelativePaths},
    rulefields::kSelfLink,
};
// Labels first, then the target.
constexpr UpdateGroup kGlobalForwardingRuleGroups[] = {
    {.fields = rulefields::kLabelsGroup,
     .url = "{{ComputeBasePath}}projects/{{project}}/global/forwardingRules/{{name}}/setLabels",
     .omit_emptied = true},
    {.fields = rulefields::kTargetGroup,
     .url = "{{ComputeBasePath}}projects/{{project}}/global/forwardingRules/{{name}}/setTarget"},
};
// "p1/gr" yields project and name; "gr" yields the name alone, and the project then comes from the
// provider.
constexpr std::string_view kGlobalForwardingRuleImport[] = {
    "projects/(?P<project>[^/]+)/global/forwardingRules/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

// With labels_after_create, configured labels lead to a setLabels call once the create has
// finished and been read back; a rule without labels gets none.
constexpr ResourceDescriptor kComputeGlobalForwardingRule{
    .type = "zentara_compute_global_forwarding_rule",
    .service = "Compute",
    .thing = "GlobalForwardingRule",
    .fields = kGlobalForwardingRuleFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/forwardingRules",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/forwardingRules/{{name}}",
    .id = "projects/{{project}}/global/forwardingRules/{{name}}",
    .update = UpdateForm::kGroups,
    .groups = kGlobalForwardingRuleGroups,
    .labels_after_create = true,
    .wait = {WaitKind::kCompute},
    .import_patterns = kGlobalForwardingRuleImport,
};

}  // namespace provider::lb_regional
