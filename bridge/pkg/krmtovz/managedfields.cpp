/*
 * Runs a static table of rules against a configuration: each rule of the resource's kind tests a
 * condition there and, when it holds, deletes one field unless the last-applied annotation has
 * that field under spec. The configuration is edited in place, so a later rule sees what earlier
 * ones removed, and the first failure ends the run without putting anything back. A second table
 * serves the opposite direction and is matched by kind and whole dotted path. Both tables also
 * feed one list of names in provider spelling.
 */
#include "bridge/pkg/krmtovz/managedfields.h"

#include <array>

#include "bridge/pkg/k8s/k8s.h"
#include "bridge/pkg/krmtovz/resource.h"
#include "bridge/pkg/text/text.h"
#include "bridge/pkg/util/util.h"
#include "platform/format.h"
#include "platform/vz/flat_state.h"

namespace bridge::krmtovz {

namespace {

// When a rule's field is removed, judged on the configuration being built.
enum class When {
  Always,
  BoolTrue,  // the condition path holds true (a boolean is required there)
  IsMap,     // the condition path holds a map (a map is required there)
  NotNull,   // the condition path holds a value other than null
};

// ConditionPath and Field hold document-case keys counted from the root of the configuration,
// without "spec"; getLastAppliedValue adds that step for the annotation. ConditionError stays
// empty where ConditionHolds cannot fail, which is the case for Always and NotNull.
struct Rule {
  std::string_view Kind;
  When Condition;
  std::vector<std::string> ConditionPath;
  std::string_view ConditionError;  // wraps a failed condition lookup
  std::vector<std::string> Field;
  std::string_view RemovalError;  // wraps a failed removal
};

// In the order they run for a kind.
const std::vector<Rule>& Rules() {
  // A kind may have several entries and all of them are tried, so one ContainerNodePool can lose
  // version, initialNodeCount and nodeCount in a single run. The order also decides which error is
  // reported when more than one rule would fail.
  static const std::vector<Rule> rules = {
      {"SQLInstance", When::BoolTrue, {"settings", "diskAutoresize"}, "error determining if disk autoresize is set",
       {"settings", "diskSize"}, "error resolving disk size in config"},
      {"ContainerCluster", When::IsMap, {"releaseChannel"}, "error determining if release channel is set",
       {"nodeVersion"}, "error resolving node version in config"},
      {"ContainerNodePool", When::BoolTrue, {"management", "autoUpgrade"}, "error determining if autoupgrade is set",
       {"version"}, "error resolving field 'version' in config"},
      {"ContainerNodePool", When::Always, {}, "", {"initialNodeCount"}, "error resolving initialNodeCount in config"},
      {"ContainerNodePool", When::NotNull, {"autoscaling"}, "", {"nodeCount"}, "error resolving nodeCount in config"},
      {"ComputeBackendService", When::Always, {}, "", {"backend"}, "error resolving backend in config"},
  };
  return rules;
}

platform::Result<bool> ConditionHolds(const Rule& rule, const nlohmann::json& config) {
  switch (rule.Condition) {
    case When::Always:
      return true;
    case When::BoolTrue: {
      // An absent flag counts as false, while a value of another type is an error and stops the
      // whole resolution.
      TV_TRY(const nlohmann::json* v, util::NestedFieldOfType(config, rule.ConditionPath, "bool"));
      return v && v->get<bool>();
    }
    case When::IsMap: {
      TV_TRY(const nlohmann::json* v, util::NestedFieldOfType(config, rule.ConditionPath, "map"));
      // Presence is enough here; what the map contains is not looked at.
      return v != nullptr;
    }
    case When::NotNull: {
      // A failed lookup is not passed on as in the two cases above; it counts as a condition that
      // does not hold, so the field stays.
      auto v = util::NestedField(config, rule.ConditionPath);
      return v && *v && !(*v)->is_null();
    }
  }
  // Reached only with a value outside the enumerators, since each case above returns.
  return false;
}

// Provider field paths whose state value always wins on the way back.
struct ReadRule {
  std::string_view Kind;
  std::string_view Field;
};
constexpr std::array<ReadRule, 5> kReadRules = {{
    {"SQLInstance", "settings.disk_size"},
    {"ContainerCluster", "node_version"},
    {"ContainerNodePool", "version"},
    {"ContainerNodePool", "initial_node_count"},
    {"ContainerNodePool", "node_count"},
}};

}  // namespace

platform::Status resolveVELTManagedFields(const Resource& r, const platform::vz::InstanceState* live_state,
                                          nlohmann::json& config) {
  // This comes before any read of the annotation, so a resource without a live state keeps its
  // whole configuration even if the annotation is malformed.
  if (platform::vz::StateEmpty(live_state)) return platform::Ok();
  const std::string kind = r.GroupVersionKind().Kind;
  for (const Rule& rule : Rules()) {
    if (rule.Kind != kind) continue;
    auto holds = ConditionHolds(rule, config);
    if (!holds) return platform::Fail(platform::Errorf("%s: %w", rule.ConditionError, holds.error()));
    if (!*holds) continue;
    // The annotation is read even when the configuration lacks the field, so a malformed one fails
    // the call although there would be nothing to delete.
    if (auto st = removeFromConfigIfNotApplied(r, config, rule.Field); !st) {
      return platform::Fail(platform::Errorf("%s: %w", rule.RemovalError, st.error()));
    }
  }
  return platform::Ok();
}

platform::Result<LastAppliedValue> getLastAppliedValue(const Resource& r, const std::vector<std::string>& path) {
  const auto& annotations = r.GetAnnotations();
  auto it = annotations.find(std::string(k8s::LastAppliedConfigurationAnnotation));
  if (it == annotations.end()) return LastAppliedValue{};
  // The annotation may carry sensitive values the user applied, so a failure
  // names the position of the fault, never the text around it.
  nlohmann::json applied;
  try {
    applied = nlohmann::json::parse(it->second);
  } catch (const nlohmann::json::parse_error& e) {
    return platform::Fail(platform::Errorf("error unmarshaling last applied configuration: %w",
                                           platform::Errorf("invalid JSON at byte %d", e.byte)));
  }
  if (!applied.is_object()) {
    return platform::Fail(platform::Errorf(
        "error unmarshaling last applied configuration: %w",
        platform::Errorf("cannot unmarshal %v into a map", std::string(applied.type_name()))));
  }
  // The path {"settings", "diskSize"} becomes {"spec", "settings", "diskSize"}. A step that exists
  // but is not a map makes the lookup fail, while a missing step gives "not found".
  std::vector<std::string> full = {"spec"};
  full.insert(full.end(), path.begin(), path.end());
  TV_TRY(const nlohmann::json* v, util::NestedField(applied, full));
  if (!v) return LastAppliedValue{};
  // The value is copied because v points into the local document, which ends with this call. An
  // explicit null is still found, so applying null protects a field from removal.
  return LastAppliedValue{*v, true};
}

platform::Status removeFromConfigIfNotApplied(const Resource& r, nlohmann::json& config,
                                              const std::vector<std::string>& path) {
  TV_TRY(LastAppliedValue applied, getLastAppliedValue(r, path));
  // The check for an empty path also guards the call to path.back() below.
  if (applied.Found || path.empty()) return platform::Ok();
  nlohmann::json* node = &config;
  // The walk stops at the parent of the last key: for {"settings", "diskSize"} it takes one step,
  // to settings, and diskSize is erased from there. The parent stays even if it ends up empty.
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    if (!node->is_object()) return platform::Ok();
    auto it = node->find(path[i]);
    if (it == node->end()) return platform::Ok();
    node = &*it;
  }
  if (node->is_object()) node->erase(path.back());
  return platform::Ok();
}

bool IsVELTManagedFieldOnRead(std::string_view kind, std::string_view qualified_name) {
  for (const ReadRule& rule : kReadRules) {
    if (rule.Kind == kind && rule.Field == qualified_name) return true;
  }
  return false;
}

std::vector<ManagedFieldName> VELTManagedFieldNames() {
  // Each key is converted on its own before joining, so {"settings", "diskSize"} gives
  // "settings.disk_size".
  auto provider_path = [](const std::vector<std::string>& document_path) {
    std::vector<std::string> parts;
    for (const std::string& p : document_path) parts.push_back(text::AsSnakeCase(p));
    return text::Join(parts, ".");
  };
  // The list may hold the same pair twice: SQLInstance with "settings.disk_size" comes from both
  // tables. Kind is a view of a string literal in the tables, so it stays valid after the return.
  std::vector<ManagedFieldName> out;
  for (const Rule& rule : Rules()) {
    // Rules without a condition have an empty path, which would otherwise add an entry with an
    // empty name.
    if (!rule.ConditionPath.empty()) out.push_back({rule.Kind, provider_path(rule.ConditionPath)});
    out.push_back({rule.Kind, provider_path(rule.Field)});
  }
  for (const ReadRule& rule : kReadRules) out.push_back({rule.Kind, std::string(rule.Field)});
  return out;
}

}  // namespace bridge::krmtovz
