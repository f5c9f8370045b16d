/*
 * Holds the tables for two related resources, a node template and a node group built from one. A
 * template lives in a region and is replaced on any change, while a group lives in a zone and can
 * be moved to another template in place. Both follow the same pattern: field tables, then import
 * forms, then a descriptor that joins them with URL templates for the shared engine.
 */
#include "provider/disks/resource_compute_node_template.h"

#include "provider/core/generated_resource.h"
#include "provider/core/self_link_helpers.h"

namespace provider::disks {

using core::F;
using core::Field;
using core::Flatten;
using core::Kind;

namespace {

// The ".0." is the index of the block in its list, which holds one element at most.
constexpr std::string_view kFlexibilityMembers[] = {"node_type_flexibility.0.cpus", "node_type_flexibility.0.memory"};
// The next two lists mirror each other, so the conflict is reported whichever of the two fields is
// looked at.
constexpr std::string_view kConflictsWithFlexibility[] = {"node_type_flexibility"};
constexpr std::string_view kConflictsWithNodeType[] = {"node_type"};
constexpr std::string_view kBindings[] = {"RESTART_NODE_ON_ANY_SERVER", "RESTART_NODE_ON_MINIMAL_SERVERS"};

// Both inputs carry the same list, so a block with cpus or memory or both is accepted and one with
// neither is refused. The local_ssd value comes from the service and is not counted.
constexpr Field kFlexibilityFields[] = {
    {.key = "cpus", .flags = F::Optional | F::ForceNew, .at_least_one_of = kFlexibilityMembers},
    {.key = "memory", .flags = F::Optional | F::ForceNew, .at_least_one_of = kFlexibilityMembers},
    {.key = "local_ssd", .flags = F::OutputOnly},
};
constexpr Field kServerBindingFields[] = {
    {.key = "type", .flags = F::Required | F::ForceNew, .validate = core::OneOf(kBindings)},
};
// Every field a user can set has ForceNew, which is why the template's descriptor has no update
// groups. The region changes form on its way: "r" in project p is sent as
// projects/p/global/regions/r and kept in the state as "r", and the comparison accepts either.
constexpr Field kTemplateFields[] = {
    {.key = "creation_timestamp", .flags = F::OutputOnly},
    {.key = "description", .flags = F::Optional | F::ForceNew},
    {.key = "name", .flags = F::Optional | F::ForceNew},
    {.key = "node_affinity_labels", .kind = Kind::kMap, .flags = F::Optional | F::ForceNew},
    {.key = "node_type", .flags = F::Optional | F::ForceNew, .conflicts = kConflictsWithFlexibility},
    {.key = "node_type_flexibility", .kind = Kind::kList, .flags = F::Optional | F::ForceNew,
     .nested = kFlexibilityFields, .max_items = 1, .conflicts = kConflictsWithNodeType},
    {.key = "server_binding", .kind = Kind::kList, .flags = F::Optional | F::Computed | F::ForceNew,
     .nested = kServerBindingFields, .max_items = 1},
    {.key = "region", .flags = F::Optional | F::Computed | F::ForceNew,
     .suppress = core::compareSelfLinkOrResourceName, .expand = core::GlobalRef("regions"),
     .flatten = {Flatten::Tag::kName}},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kSelfLink}},
};
// Each shorter form leaves more to the provider's defaults: "o/r/t" gives all three parts, "r/t"
// lacks the project, and "t" lacks the region too.
constexpr std::string_view kTemplateImport[] = {
    "projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/nodeTemplates/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

constexpr std::string_view kModes[] = {"OFF", "ON", "ONLY_SCALE_OUT"};
constexpr Field kAutoscalingFields[] = {
    {.key = "mode", .flags = F::Optional | F::Computed | F::ForceNew, .validate = core::OneOf(kModes)},
    {.key = "min_nodes", .kind = Kind::kInt, .flags = F::Optional | F::Computed | F::ForceNew},
    {.key = "max_nodes", .kind = Kind::kInt, .flags = F::Optional | F::Computed | F::ForceNew},
};
// Among the settable fields only node_template lacks ForceNew, so a new size or autoscaling policy
// replaces the group. A template given by its short name is looked for in a region, although the
// group itself is zonal.
constexpr Field kGroupFields[] = {
    {.key = "creation_timestamp", .flags = F::OutputOnly},
    {.key = "description", .flags = F::Optional | F::ForceNew},
    {.key = "name", .flags = F::Optional | F::ForceNew},
    {.key = "node_template", .flags = F::Required, .suppress = core::compareSelfLinkOrResourceName,
     .expand = core::RegionalRef("nodeTemplates"), .flatten = {Flatten::Tag::kSelfLink}},
    // Sent whenever set: a group of no nodes is a size too.
    {.key = "size", .kind = Kind::kInt, .flags = F::Required | F::ForceNew | F::AlwaysSent},
    {.key = "autoscaling_policy", .kind = Kind::kList, .flags = F::Optional | F::Computed | F::ForceNew,
     .nested = kAutoscalingFields, .max_items = 1},
    {.key = "zone", .flags = F::Optional | F::Computed | F::ForceNew, .suppress = core::compareSelfLinkOrResourceName,
     .expand = core::GlobalRef("zones"), .flatten = {Flatten::Tag::kName}},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kSelfLink}},
};
constexpr std::string_view kTemplateGroup[] = {"node_template"};
// Ties the one field that changes in place to its own request. A field that gives up ForceNew
// needs a group here to carry its change.
constexpr core::UpdateGroup kNodeGroupGroups[] = {
    {.fields = kTemplateGroup,
     .url = "{{ComputeBasePath}}projects/{{project}}/zones/{{zone}}/nodeGroups/{{name}}/setNodeTemplate"},
};
// The same ladder of forms as for templates, with the zone in place of the region.
constexpr std::string_view kGroupImport[] = {
    "projects/(?P<project>[^/]+)/zones/(?P<zone>[^/]+)/nodeGroups/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<zone>[^/]+)/(?P<name>[^/]+)",
    "(?P<zone>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

// Both are found by their names alone.
constexpr core::Hooks kNamedHooks{.custom_diff = core::NameNamesTheObject};

}  // namespace

// The update timeout is 0 because no update is ever sent: each change makes a new template.
constexpr core::ResourceDescriptor kComputeNodeTemplate{
    .type = "zentara_compute_node_template",
    .service = "Compute",
    .thing = "NodeTemplate",
    .fields = kTemplateFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/nodeTemplates",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/nodeTemplates/{{name}}",
    .id = "projects/{{project}}/regions/{{region}}/nodeTemplates/{{name}}",
    .timeouts = {.create = 4, .update = 0, .delete_ = 4},
    .wait = {core::WaitKind::kCompute},
    .import_patterns = kTemplateImport,
    .hooks = &kNamedHooks,
};

// The size travels in the query of the create URL, so a group of 3 is created with
// initialNodeCount=3. The read URL and the id have no size in them, so they stay the same whatever
// it is.
constexpr core::ResourceDescriptor kComputeNodeGroup{
    .type = "zentara_compute_node_group",
    .service = "Compute",
    .thing = "NodeGroup",
    .fields = kGroupFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/zones/{{zone}}/nodeGroups?initialNodeCount={{size}}",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/zones/{{zone}}/nodeGroups/{{name}}",
    .id = "projects/{{project}}/zones/{{zone}}/nodeGroups/{{name}}",
    .update = core::UpdateForm::kGroups,
    .groups = kNodeGroupGroups,
    .timeouts = {4, 4, 4},
    .wait = {core::WaitKind::kCompute},
    .import_patterns = kGroupImport,
    .hooks = &kNamedHooks,
};

}  // namespace provider::disks
