#include "provider/hosting/resource_ambrin_firewall_rule.h"

namespace provider::hosting {

namespace {

using core::F;
using core::Field;
using core::Kind;

constexpr std::string_view kAmbrinFirewallRuleActions[] = {"UNSPECIFIED_ACTION", "ALLOW", "DENY"};

// The priority addresses the rule: a new one is another rule (force-new),
// and one left unset is the service's choice, taken from the create answer
// before the id is built. A 0 is not sent, so it would be the service's
// choice too and never the rule's priority: the plan refuses it, as it does
// the largest 32-bit priority, which the service's default rule holds.
constexpr Field kAmbrinFirewallRuleFields[] = {
    {.key = "description", .flags = F::Optional, .description = "An optional text about the rule."},
    {.key = "source_range",
     .flags = F::Required,
     .description = "The address or CIDR range of the requests the rule applies to."},
    {.key = "action",
     .flags = F::Required,
     .validate = core::OneOf(kAmbrinFirewallRuleActions),
     .description = "What happens to a matching request."},
    {.key = "priority",
     .kind = Kind::kInt,
     .flags = F::Optional | F::Computed | F::ForceNew | F::Identity,
     .validate = core::IntBetween(1, 2147483646),
     .description = "Evaluation order, lowest first."},
};

constexpr std::string_view kAmbrinFirewallRuleImport[] = {
    "apps/(?P<project>[^/]+)/firewall/ingressRules/(?P<priority>[^/]+)",
    "(?P<project>[^/]+)/(?P<priority>[^/]+)",
    "(?P<priority>[^/]+)",
};

}  // namespace

constexpr core::ResourceDescriptor kAmbrinFirewallRule{
    .type = "zentara_ambrin_firewall_rule",
    .service = "Ambrin",
    .thing = "FirewallRule",
    .fields = kAmbrinFirewallRuleFields,
    .create_url = "{{AmbrinBasePath}}apps/{{project}}/firewall/ingressRules",
    .read_url = "{{AmbrinBasePath}}apps/{{project}}/firewall/ingressRules/{{priority}}",
    .id = "apps/{{project}}/firewall/ingressRules/{{priority}}",
    .update = core::UpdateForm::kMaskFromChanges,
    .wait = {core::WaitKind::kNone},
    .lock = "apps/{{project}}",
    .import_patterns = kAmbrinFirewallRuleImport,
};

}  // namespace provider::hosting
