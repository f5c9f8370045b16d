// Planned changes: per flat attribute the old and the new text and whether
// the change needs a new object; and the plan-time view that custom diff
// steps work on.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/vz/accessor.h"
#include "platform/vz/flat_state.h"
#include "platform/vz/resource.h"

namespace platform::vz {

struct AttrDiff {
  std::string old_value;
  std::string new_value;
  bool new_computed = false;  // the new value is known only after apply
  bool new_removed = false;   // the attribute goes away
  bool requires_new = false;  // the change replaces the object
  bool sensitive = false;
  bool operator==(const AttrDiff&) const = default;
};
// A change to a value known only after apply.
inline AttrDiff ComputedAttr(std::string old_value, bool requires_new) {
  AttrDiff a;
  a.old_value = std::move(old_value);
  a.new_computed = true;
  a.requires_new = requires_new;
  return a;
}

struct InstanceDiff {
  std::map<std::string, AttrDiff, std::less<>> attributes;
  bool destroy = false;
  // Time-outs given by the configuration's "timeouts" block, by operation
  // ("create", ..., "default"): the state keeps them after the apply.
  std::map<std::string, Duration, std::less<>> timeouts;
  // Zero values (false, 0) planned for primitive fields of an existing
  // object that its state lacks, and the keys of blocks of such values that
  // it lacks (a count of "1" where the state has none or "0"), by flat key:
  // the same values, so no change, but an apply reads them in the prior and
  // the planned value, so that what it sends holds the configured value.
  FlatMap absent_zeros;
  // After an import, the configured values of fields the read never
  // returns (a write-only secret, a create-only input) that the imported
  // state holds nothing of, by flat key: the object holds what was
  // configured, which the plan takes as the prior value, so no change; an
  // apply writes them into the state (a plan of nothing else only those).
  FlatMap taken;
  // The plan's warnings, in order: the configuration's (deprecations) and
  // one for each field whose value was taken as configured.
  std::vector<std::string> warnings;

  // A plan that only destroys the object.
  static InstanceDiff Destroy() {
    InstanceDiff d;
    d.destroy = true;
    return d;
  }
  bool Empty() const { return !destroy && attributes.empty(); }
  // Whether an apply has something to do: a change, or values to keep in
  // the state although the object stays as it is.
  bool WritesState() const { return !Empty() || !taken.empty(); }
  bool RequiresNew() const;
  // Flat keys of the attributes that need a new object.
  std::vector<std::string> RequiresNewKeys() const;
};

// The attributes after the diff, with the keys still to be computed.
FlatMap ApplyDiff(const FlatMap& old, const InstanceDiff& diff, ComputedKeys* computed);

// Adds to `out` the differences between `old` and `neu` for keys at or
// below `prefix` ("" for all); marks new-removed keys and, from the schema,
// requires-new and sensitive. A field's own key that the plan leaves out
// stands for its zero text and one that `old` lacks for "" (a planned ""
// is no change); an element of a primitive collection is a value whatever
// its text (a map entry "" is kept, a dropped "0" is removed).
void DiffAttrs(const SchemaMap& schema, const FlatMap& old, const FlatMap& neu, std::string_view prefix,
               InstanceDiff& out);
// The flat key of the outermost set item holding `key` that `neu` no longer
// holds ("rule.0.condition.1234" for "rule.0.condition.1234.age"), "" when
// every set item along the key is still there.
std::string RemovedSetItemOf(const SchemaMap& schema, std::string_view key, const FlatMap& neu);
// Whether a change of the flat key replaces the object: the key's own field
// (or the primitive collection holding it, or a set holding it) is force-new.
bool KeyForcesNew(const SchemaMap& schema, std::string_view key);
// Whether the flat key lies in a sensitive field (its own, or a block or
// collection holding it): a plan never shows its texts.
bool KeySensitive(const SchemaMap& schema, std::string_view key);
// Marks every attribute of the diff that lies in a sensitive field, those
// known only after apply included.
void MarkSensitive(const SchemaMap& schema, InstanceDiff& diff);

// The plan as a custom diff step sees it.
class ResourceDiff final : public Accessor {
 public:
  // `old_attrs` and `old_value` (the prior state, flat and typed) must outlive the view.
  ResourceDiff(const SchemaMap* schema, std::string id, const FlatMap* old_attrs, const Value* old_value,
               InstanceDiff* diff);

  std::string Id() const override { return id_; }
  // Same as SetNew.
  Status Set(std::string_view key, const Value& value) override { return SetNew(key, value); }
  void SetId(std::string) override {}

  // Drops the planned change of a computed key.
  Status Clear(std::string_view key);
  // Marks the planned change of `key` as replacing the object.
  Status ForceNew(std::string_view key);
  // Plans a value, or a value known only after apply, for a computed key.
  Status SetNew(std::string_view key, const Value& value);
  Status SetNewComputed(std::string_view key);
  // Keys with a planned change at or below `prefix`.
  std::vector<std::string> GetChangedKeysPrefix(std::string_view prefix) const;
  // The keys whose planned change replaces the object, so far.
  std::vector<std::string> RequiresNewKeys() const { return diff_->RequiresNewKeys(); }
  // The keys that Clear, SetNew and SetNewComputed changed, in order: a plan
  // rebuilt as a replacement keeps what they did.
  const std::vector<std::string>& EditedKeys() const { return edited_; }
  // The configuration the plan was made from (typed, without defaults or
  // prior values), so a step can tell a configured value from one the plan
  // carried over; null when the view was made without one.
  const Value* Config() const { return config_; }
  void SetConfig(const Value* config) { config_ = config; }
  // The provider's configured value the plan is made with, for a diff
  // suppressor that reads a short form as the provider completes it; null
  // when the view was made without one.
  const Meta* ProviderMeta() const { return meta_; }
  void SetProviderMeta(const Meta* meta) { meta_ = meta; }

 protected:
  const Value& OldValue() const override { return *old_; }
  const Value& NewValue() const override;
  const ComputedKeys& Computed() const override;

 private:
  Status CheckComputed(std::string_view op, std::string_view key) const;
  void Refresh() const;
  void DropUnder(std::string_view key);
  std::string id_;
  const FlatMap* old_attrs_;
  const Value* old_;
  InstanceDiff* diff_;
  std::vector<std::string> edited_;
  const Value* config_ = nullptr;
  const Meta* meta_ = nullptr;
  mutable bool stale_ = true;
  mutable Value new_;
  mutable ComputedKeys computed_;
};

// Combinators of custom diff steps.
using DiffCondition = std::function<bool(const ResourceDiff& d, const Meta& meta)>;
using ChangeCondition = std::function<bool(const Value& old_value, const Value& new_value, const Meta& meta)>;
// Runs every step in order and joins their errors.
CustomizeDiffFunc All(std::vector<CustomizeDiffFunc> steps);
// Runs steps in order until one fails.
CustomizeDiffFunc Sequence(std::vector<CustomizeDiffFunc> steps);
// Runs `step` when `cond` holds.
CustomizeDiffFunc If(DiffCondition cond, CustomizeDiffFunc step);
// Runs `step` when `key` changes and `cond` holds for its old and new value.
CustomizeDiffFunc IfValueChange(std::string key, ChangeCondition cond, CustomizeDiffFunc step);
// Forces a new object when `key` changes and `cond` holds for the change.
CustomizeDiffFunc ForceNewIfChange(std::string key, ChangeCondition cond);

}  // namespace platform::vz
