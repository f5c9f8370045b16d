/*
 * Describes the node type as constant tables, with one function that hides plan differences
 * without effect. kBrellNode ties the tables together: the fields shape the create body and the
 * state, the update group sends the one changeable input to its own URL, and the import patterns
 * fill the parts from which the URLs and the id are built. Names in braces in those templates must
 * match field keys or pattern groups, `project` being the one that is no field here.
 */
#include "provider/messaging_healthcare/resource_brell_node.h"

#include <nlohmann/json.hpp>

#include "platform/vz/accessor.h"
#include "provider/core/common_operation.h"
#include "provider/core/self_link_helpers.h"

namespace provider::messaging_healthcare {

// Returns true when a difference should be ignored. It serves both the block and its member, as
// the two show up under different keys: the list's count and the flag itself. Both fields force a
// new node, so a difference let through here means a replacement.
bool compareBrellNodeSchedulingConfig(const std::string& key, const std::string& old_value,
                                      const std::string& new_value, const platform::vz::ResourceDataAccess* d) {
  // An unset flag and an explicit false mean the same: "" to "false" is ignored, while "true" to
  // "false" is a real change.
  if (key == "scheduling_config.0.preemptible") return old_value.empty() && new_value == "false";
  // The count key is the only other one handled; a difference under another key stays visible.
  if (key != "scheduling_config.#") return false;
  const auto* view = dynamic_cast<const platform::vz::Accessor*>(d);
  // Without the accessor the flag can't be looked up, so the difference is kept. A null `d` ends
  // here too, since dynamic_cast of null gives null.
  if (!view) return false;
  auto [before, after] = view->GetChange("scheduling_config.0.preemptible");
  auto flag = [](const platform::vz::Value& v) { return v.is_boolean() && v.get<bool>(); };
  // Compares the flags and not the counts, with an absent value read as false. Adding a block with
  // preemptible = false is ignored; adding one with true is not, and neither is removing one that
  // held true.
  return flag(before) == flag(after);
}

namespace {

using core::F;
using core::Field;
using core::Kind;

constexpr Field kBrellNodeSchedulingFields[] = {
    {.key = "preemptible",
     .kind = Kind::kBool,
     .flags = F::Required | F::ForceNew,
     .suppress = compareBrellNodeSchedulingConfig,
     .description = "Whether the node is preemptible."},
};

constexpr Field kBrellNodeEndpointFields[] = {
    {.key = "ip_address", .flags = F::Computed, .description = "The address of the endpoint."},
    {.key = "port", .kind = Kind::kInt, .flags = F::Computed, .description = "The port of the endpoint."},
};

// In the order of the create body; the outputs after them.
constexpr Field kBrellNodeFields[] = {
    {.key = "name",
     .flags = F::Required | F::ForceNew | F::FromOperation,
     .flatten = {core::Flatten::Tag::kName},
     .description = "The node's id within its zone."},
    {.key = "zone",
     .flags = F::Required | F::ForceNew | F::UrlOnly,
     .description = "The zone of the node."},
    {.key = "description",
     .flags = F::Optional | F::ForceNew,
     .description = "A free text about the node."},
    {.key = "accelerator_type",
     .flags = F::Required | F::ForceNew,
     .description = "The type of hardware accelerator of the node."},
    {.key = "plavik_version",
     .flags = F::Required,
     .description = "The machine-learning framework version on the node; a change re-images it."},
    {.key = "network",
     .flags = F::Optional | F::Computed | F::ForceNew,
     .suppress = core::compareSelfLinkOrResourceName,
     .description = "The name or link of the network the node is peered to; the service's default when empty."},
    {.key = "cidr_block",
     .flags = F::Required | F::ForceNew,
     .description = "The /29 address block from which the node takes its address."},
    {.key = "service_account",
     .flags = F::OutputOnly,
     .description = "The service account that runs the framework's services on the node."},
    {.key = "scheduling_config",
     .kind = Kind::kList,
     .flags = F::Optional | F::ForceNew,
     .nested = kBrellNodeSchedulingFields,
     .max_items = 1,
     .suppress = compareBrellNodeSchedulingConfig,
     .description = "How the node is scheduled."},
    {.key = "network_endpoints",
     .kind = Kind::kList,
     .flags = F::OutputOnly,
     .nested = kBrellNodeEndpointFields,
     .description = "The node's endpoints, the first to be tried first."},
    {.key = "labels",
     .kind = Kind::kMap,
     .flags = F::Optional | F::ForceNew,
     .description = "User labels of the node."},
};

// The only input without ForceNew, so the only one that can change on an existing node.
constexpr std::string_view kBrellNodeReimageFields[] = {"plavik_version"};
constexpr core::UpdateGroup kBrellNodeGroups[] = {
    {.fields = kBrellNodeReimageFields,
     .url = "{{BRELLBasePath}}projects/{{project}}/locations/{{zone}}/nodes/{{name}}:reimage"},
};

// Longest form first. A part can't hold a slash: "p/z1/n1" gives all three parts, "z1/n1" leaves
// out the project, and "n1" names the node alone, so the missing parts must come from elsewhere.
constexpr std::string_view kBrellNodeImport[] = {
    "projects/(?P<project>[^/]+)/locations/(?P<zone>[^/]+)/nodes/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<zone>[^/]+)/(?P<name>[^/]+)",
    "(?P<zone>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

// A create answered without an operation, or whose result has no name,
// keeps the configured name and the id built from it.
constexpr core::ResourceDescriptor kBrellNode{
    .type = "zentara_brell_node",
    .service = "BRELL",
    .thing = "Node",
    .fields = kBrellNodeFields,
    .create_url = "{{BRELLBasePath}}projects/{{project}}/locations/{{zone}}/nodes?nodeId={{name}}",
    .read_url = "{{BRELLBasePath}}projects/{{project}}/locations/{{zone}}/nodes/{{name}}",
    .id = "projects/{{project}}/locations/{{zone}}/nodes/{{name}}",
    .update = core::UpdateForm::kGroups,
    .groups = kBrellNodeGroups,
    .timeouts = {.create = 15, .update = 15, .delete_ = 15},
    .wait = {core::WaitKind::kRest, &core::kBRELLOperations},
    .create_wait = {core::WaitKind::kRestWithResponse, &core::kBRELLOperations},
    .import_patterns = kBrellNodeImport,
};

}  // namespace provider::messaging_healthcare
