/*
 * Holds one optional state and passes it through the provider's calls. Plan only reads it, while
 * Apply, Destroy, Import and Refresh replace it with what the provider returns.
 */
#include "platform/vz/harness.h"

#include "platform/vz/field_reader.h"

namespace platform::vz {

Harness::Harness(Provider provider, std::string type) : provider_(std::move(provider)), type_(std::move(type)) {}

const Resource& Harness::resource() const {
  // An unknown type yields this shared default resource, so the returned reference stays valid.
  static const Resource kNone;
  const Resource* r = provider_.ResourceType(type_);
  return r ? *r : kNone;
}

InstanceInfo Harness::Info() const { return InstanceInfo{state_ ? state_->id : "", type_}; }

Status Harness::Configure(const Value& settings) {
  TV_TRY(ResourceConfig c, MapToResourceConfig(provider_.schema, settings));
  return provider_.Configure(c);
}

Result<InstanceDiff> Harness::Plan(const Value& config) const {
  TV_TRY(ResourceConfig c, MapToResourceConfig(resource().schema, config));
  return provider_.Diff(Info(), state_ ? &*state_ : nullptr, c);
}

Result<InstanceDiff> Harness::Apply(const Value& config) {
  TV_TRY(InstanceDiff diff, Plan(config));
  // An empty plan returns before the provider is called, leaving the state untouched.
  if (!diff.WritesState()) return diff;
  ApplyResult r = provider_.Apply(Info(), state_ ? &*state_ : nullptr, diff);
  // The state is stored before the error is looked at; otherwise a failed apply would lose a
  // partly created object.
  state_ = std::move(r.state);
  if (r.error) return Fail(*r.error);
  return diff;
}

Status Harness::Destroy() {
  if (!Exists()) return Ok();
  ApplyResult r = provider_.Apply(Info(), &*state_, InstanceDiff::Destroy());
  state_ = std::move(r.state);
  if (r.error) return Fail(*r.error);
  return Ok();
}

Status Harness::Import(std::string id) {
  TV_TRY(std::vector<InstanceState> states, provider_.ImportState(Info(), std::move(id)));
  if (states.size() != 1) return Fail(Error("import corresponds to more than one resource"));
  // The imported state is kept even if the refresh after it fails.
  state_ = std::move(states.front());
  return Refresh();
}

Status Harness::Refresh() {
  if (!Exists()) return Ok();
  TV_TRY(state_, provider_.Refresh(Info(), *state_));
  return Ok();
}

std::string Harness::Attr(std::string_view key) const {
  if (!state_) return "";
  auto it = state_->attributes.find(key);
  return it == state_->attributes.end() ? "" : it->second;
}

Value Harness::Get(std::string_view key) const {
  if (!state_) return nullptr;
  auto r = ReadFlatField(resource().schema, state_->attributes, key);
  // A failed read gives null, while a readable but unset key gives its type's zero.
  return r ? ValueOrZero(*r) : Value(nullptr);
}

}  // namespace platform::vz
