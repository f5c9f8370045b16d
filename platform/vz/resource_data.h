// Resource data: what a resource operation reads and writes.
//
// It sees the prior state (old value) and the planned value (the prior state
// with the planned change; keys still to be computed read as their zero
// value and GetOkExists reports them unset). Set writes over the planned
// value; Get reads what was set, else the plan, else the prior state.
//
// After an operation the framework rebuilds the state from it: on success
// the planned value with everything set; after a failure the prior state
// plus what was set, or, in partial mode, the prior state plus the keys
// marked with SetPartial (taking their new values).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/vz/accessor.h"
#include "platform/vz/diff.h"
#include "platform/vz/resource.h"

namespace platform::vz {

class ResourceData final : public Accessor {
 public:
  // Over a prior state (null: none) and a planned change (null: none).
  static Result<ResourceData> Make(const Resource& r, const InstanceState* state, const InstanceDiff* diff);
  // Over a typed value taken as planned (provider settings, data sources).
  static ResourceData FromValue(const SchemaMap* schema, Value value, const Resource* r = nullptr);

  std::string Id() const override { return id_; }
  void SetId(std::string id) override { id_ = std::move(id); }
  // Writes a value (weakly converted to the field's type; a value of the
  // wrong shape is an error and changes nothing). Null unsets the field.
  Status Set(std::string_view key, const Value& value) override;

  // Partial-state mode: after a failure only keys marked by SetPartial keep
  // their new values. Partial(false) ends the mode and forgets the marks.
  void Partial(bool on);
  void SetPartial(std::string_view key);

  // The time-out of an operation ("create", "read", "update", "delete"):
  // the configuration's "timeouts" block (kept in the state), else the
  // type's declared time-outs, else 20 minutes.
  Duration Timeout(std::string_view op) const;
  const std::map<std::string, std::string>& ConnInfo() const { return conn_info_; }
  void SetConnInfo(std::map<std::string, std::string> info) { conn_info_ = std::move(info); }

  // The state after a successful operation (an empty id: the object is gone).
  InstanceState State() const;
  // The state after a failed operation (see above).
  InstanceState StateAfterFailure() const;

 protected:
  const Value& OldValue() const override { return prior_; }
  const Value& NewValue() const override { return merged_; }
  const ComputedKeys& Computed() const override { return computed_; }

 private:
  explicit ResourceData(const SchemaMap* schema) : Accessor(schema) {}
  InstanceState StateOf(const Value& v) const;
  const Resource* resource_ = nullptr;
  std::string id_;
  Value prior_ = Value::object();
  Value merged_ = Value::object();
  Value prior_set_ = Value::object();
  ComputedKeys computed_;
  bool partial_ = false;
  std::vector<std::string> partial_keys_;
  std::map<std::string, std::string> conn_info_;
  std::map<std::string, std::string> meta_;
};

}  // namespace platform::vz
