// The lifecycle rules of a bucket: the `lifecycle_rule` block, its
// conversion to and from the API's lifecycle record, and the set hashes that
// key the stored elements of a rule's action and condition.
#include <string>

#include "platform/format.h"
#include "platform/vz/hash.h"
#include "platform/vz/validation.h"
#include "provider/core/utils.h"
#include "provider/storage/block_values.h"
#include "provider/storage/resource_storage_bucket.h"

namespace provider::storage {

using platform::Fail;
using platform::Result;
using platform::Sprintf;

namespace {

constexpr const char* kOneAction = "exactly one action is required for lifecycle_rule";

// Decimal text of an integer member ("0" when absent), as the hash writes it.
std::string decimalOf(const Value& element, std::string_view key) { return std::to_string(intOf(element, key)); }

// A state left empty sends no isLive and reads back as "ANY".
bool emptyStateIsAny(const std::string&, const std::string& old_value, const std::string& new_value,
                     const platform::vz::ResourceDataAccess*) {
  return old_value == "ANY" && new_value.empty();
}

}  // namespace

platform::vz::SchemaMap lifecycleRuleSchema() {
  using namespace platform::vz;
  return {
      {"action", SetOf(SchemaMap{
                           {"type", String().Required()},
                           {"storage_class", String().Optional()},
                       })
                     .Required()
                     .MinItems(1)
                     .MaxItems(1)
                     .SetHash(resourceVORNBucketLifecycleRuleActionHash)},
      {"condition", SetOf(SchemaMap{
                              {"age", Int().Optional()},
                              {"created_before", String().Optional()},
                              {"is_live", Bool().Optional().Computed().Removed("Please use `with_state` instead")},
                              {"with_state", String()
                                                 .Optional()
                                                 .Computed()
                                                 .Validate(StringInSlice({"LIVE", "ARCHIVED", "ANY", ""}, false))
                                                 .DiffSuppress(emptyStateIsAny)},
                              {"matches_storage_class", ListOf(String()).Optional().MinItems(1)},
                              {"num_newer_versions", Int().Optional()},
                          })
                        .Required()
                        .MinItems(1)
                        .MaxItems(1)
                        .SetHash(resourceVORNBucketLifecycleRuleConditionHash)},
  };
}

Result<BucketLifecycle> expandStorageBucketLifecycle(const Value& rules) {
  BucketLifecycle lifecycle;
  if (rules.is_array()) {
    for (const Value& element : rules) {
      TV_TRY(std::optional<BucketLifecycleRule> rule, expandStorageBucketLifecycleRule(element));
      if (rule) lifecycle.Rule.push_back(std::move(*rule));
    }
  }
  // No rules: an empty rule list is sent, which clears the bucket's rules.
  if (lifecycle.Rule.empty()) lifecycle.ForceSendFields = {"Rule"};
  return lifecycle;
}

Result<std::optional<BucketLifecycleRule>> expandStorageBucketLifecycleRule(const Value& rule) {
  if (rule.is_null()) return std::optional<BucketLifecycleRule>();
  const Value* actions = memberOf(rule, "action");
  if (!actions) return Fail(kOneAction);
  BucketLifecycleRule out;
  TV_TRY(out.Action, expandStorageBucketLifecycleRuleAction(*actions));
  if (const Value* conditions = memberOf(rule, "condition")) {
    TV_TRY(out.Condition, expandStorageBucketLifecycleRuleCondition(*conditions));
  }
  return std::optional<BucketLifecycleRule>(std::move(out));
}

Result<BucketLifecycleRuleAction> expandStorageBucketLifecycleRuleAction(const Value& actions) {
  if (!actions.is_array() || actions.size() != 1) return Fail(kOneAction);
  const Value& action = actions[0];
  BucketLifecycleRuleAction out;
  out.Type = textOf(action, "type");
  out.StorageClass = textOf(action, "storage_class");
  return out;
}

Result<std::optional<BucketLifecycleRuleCondition>> expandStorageBucketLifecycleRuleCondition(
    const Value& conditions) {
  if (conditions.is_null()) return std::optional<BucketLifecycleRuleCondition>();
  if (!conditions.is_array() || conditions.size() != 1)
    return Fail("One and only one condition can be provided per lifecycle_rule");
  const Value& condition = conditions[0];
  BucketLifecycleRuleCondition out;
  out.Age = intOf(condition, "age");
  out.CreatedBefore = textOf(condition, "created_before");
  if (memberOf(condition, "with_state")) {
    const std::string state = textOf(condition, "with_state");
    if (state == "LIVE") {
      out.IsLive = true;
    } else if (state == "ARCHIVED") {
      out.IsLive = false;
    } else if (state != "ANY" && !state.empty()) {
      return Fail(Sprintf("unexpected value %q for condition.with_state", state));
    }
  }
  if (const Value* classes = memberOf(condition, "matches_storage_class"))
    out.MatchesStorageClass = core::convertStringArr(*classes);
  out.NumNewerVersions = intOf(condition, "num_newer_versions");
  return std::optional<BucketLifecycleRuleCondition>(std::move(out));
}

namespace {

// Whether the held rule at a rule's index says "ARCHIVED" for the condition
// read as `read` (every other member alike): the service answers a false
// `isLive` by leaving it out, as it leaves out every false, so an answer
// without it is the archived state sent, not "ANY".
bool HeldArchived(const Value& held, size_t index, const Value& read) {
  if (!held.is_array() || index >= held.size()) return false;
  const Value* conditions = memberOf(held[index], "condition");
  if (!conditions || !conditions->is_array() || conditions->size() != 1) return false;
  const Value& c = (*conditions)[0];
  if (textOf(c, "with_state") != "ARCHIVED") return false;
  for (const char* key : {"age", "num_newer_versions"})
    if (intOf(c, key) != intOf(read, key)) return false;
  auto classes = [](const Value& condition) {
    const Value* v = memberOf(condition, "matches_storage_class");
    return v ? core::convertStringArr(*v) : std::vector<std::string>();
  };
  return textOf(c, "created_before") == textOf(read, "created_before") && classes(c) == classes(read);
}

}  // namespace

Value flattenBucketLifecycle(const std::optional<BucketLifecycle>& lifecycle, const Value& held) {
  Value rules = Value::array();
  if (!lifecycle) return rules;
  for (const BucketLifecycleRule& rule : lifecycle->Rule) {
    // A rule that comes without its action gets an empty set there, so the
    // plan shows the difference instead of the read failing. One without a
    // condition has the condition of no constraints: that is what a
    // condition of zero values (an age of 0 alone) is sent as.
    Value actions = Value::array(), conditions = Value::array();
    if (rule.Action) actions.push_back(flattenBucketLifecycleRuleAction(*rule.Action));
    const BucketLifecycleRuleCondition read = rule.Condition.value_or(BucketLifecycleRuleCondition{});
    Value condition = flattenBucketLifecycleRuleCondition(read);
    if (!read.IsLive && HeldArchived(held, rules.size(), condition)) condition["with_state"] = "ARCHIVED";
    conditions.push_back(std::move(condition));
    rules.push_back({{"action", std::move(actions)}, {"condition", std::move(conditions)}});
  }
  return rules;
}

Value flattenBucketLifecycleRuleAction(const BucketLifecycleRuleAction& action) {
  return {{"type", action.Type}, {"storage_class", action.StorageClass}};
}

Value flattenBucketLifecycleRuleCondition(const BucketLifecycleRuleCondition& condition) {
  const char* state = !condition.IsLive ? "ANY" : *condition.IsLive ? "LIVE" : "ARCHIVED";
  return {{"age", condition.Age},
          {"created_before", condition.CreatedBefore},
          {"matches_storage_class", condition.MatchesStorageClass},
          {"num_newer_versions", condition.NumNewerVersions},
          {"with_state", state}};
}

int resourceVORNBucketLifecycleRuleActionHash(const Value& element) {
  if (!element.is_object()) return 0;
  std::string text = textOf(element, "type") + "-";
  if (memberOf(element, "storage_class")) text += textOf(element, "storage_class") + "-";
  return platform::vz::HashString(text);
}

int resourceVORNBucketLifecycleRuleConditionHash(const Value& element) {
  if (!element.is_object()) return 0;
  std::string text;
  if (memberOf(element, "age")) text += decimalOf(element, "age") + "-";
  if (memberOf(element, "created_before")) text += textOf(element, "created_before") + "-";
  // "ANY" and the empty text add nothing, so a condition configured without
  // a state and the same condition read back with "ANY" share a set key.
  if (memberOf(element, "with_state")) {
    const std::string state = textOf(element, "with_state");
    if (state == "LIVE") text += "true-";
    if (state == "ARCHIVED") text += "false-";
  }
  if (const Value* classes = memberOf(element, "matches_storage_class"))
    for (const std::string& c : core::convertStringArr(*classes)) text += c + "-";
  if (memberOf(element, "num_newer_versions")) text += decimalOf(element, "num_newer_versions") + "-";
  return platform::vz::HashString(text);
}

}  // namespace provider::storage
