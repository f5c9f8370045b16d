// Resource-type records: a resource type (or data source) is a table of
// fields plus its operations and hooks.
//
//   Resource ResourceComputeNetwork() {
//     Resource r;
//     r.schema = {{"name", String().Required().ForceNew()}, ...};
//     r.create = Create;  r.read = Read;  r.update = Update;  r.delete_ = Delete;
//     r.importer = ImportStatePassthrough;
//     r.timeouts.create = std::chrono::minutes(4);
//     return r;
//   }
#pragma once

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/vz/flat_state.h"
#include "platform/vz/schema.h"

namespace platform::vz {

class ResourceData;
class ResourceDiff;

// The provider's configured value (its Config), handed to every operation.
// It holds a pointer or a shared pointer; MetaAs<T> gives the object.
using Meta = std::any;
template <class T>
T* MetaAs(const Meta& m) {
  if (auto p = std::any_cast<T*>(&m)) return *p;
  if (auto p = std::any_cast<std::shared_ptr<T>>(&m)) return p->get();
  return nullptr;
}

using CrudFunc = std::function<Status(ResourceData& d, const Meta& meta)>;
using ExistsFunc = std::function<Result<bool>(ResourceData& d, const Meta& meta)>;
// Sets the fields that the import id (d.Id()) names; may change the id.
using ImportFunc = std::function<Status(ResourceData& d, const Meta& meta)>;
using CustomizeDiffFunc = std::function<Status(ResourceDiff& d, const Meta& meta)>;
// How a provider runs a record's create as the check of a new object when
// the record has no `check_create` of its own: the create's steps before its
// first write, its writes withheld by the provider's own transports (which
// the framework cannot withhold). The provider sets it
// (`Provider::run_create_check`).
using CreateCheckRunner = std::function<Status(const CrudFunc& create, ResourceData& d, const Meta& meta)>;
// Rewrites a flat state stored under `version` to the current version.
using MigrateStateFunc = std::function<Result<InstanceState>(int version, InstanceState state, const Meta& meta)>;

// Upgrades a state stored under `version` (read with that version's schema)
// to the next version's typed value.
struct StateUpgrader {
  int version = 0;
  std::shared_ptr<const SchemaMap> schema;
  std::function<Result<Value>(Value state, const Meta& meta)> upgrade;
};

// Per-operation time-outs; an operation without one gets `default_`, else
// kDefaultTimeout.
struct Timeouts {
  std::optional<Duration> create, read, update, delete_, default_;
};
inline constexpr Duration kDefaultTimeout = std::chrono::minutes(20);

struct Resource {
  SchemaMap schema;
  int schema_version = 0;
  MigrateStateFunc migrate_state;
  std::vector<StateUpgrader> state_upgraders;
  CrudFunc create;
  CrudFunc read;
  CrudFunc update;  // empty: every configurable field forces a new object
  CrudFunc delete_;
  ExistsFunc exists;
  ImportFunc importer;  // empty: import is refused
  CustomizeDiffFunc customize_diff;
  // The checks a create's requests make of the planned values (the values
  // placed in URL paths, the id, the body's limits, the names it resolves),
  // writing nothing: run by the plan of every new object (a create or a
  // replacement), and by the apply of a replacement before it deletes the
  // old object. Empty: the provider's runner runs `create` itself as far as
  // its first write (`CreateCheckRunner`), or, without one, nothing.
  CrudFunc check_create;
  Timeouts timeouts;
  std::string description;
  std::string deprecation_message;

  // The time-out of "create", "read", "update", "delete" or "default".
  Duration Timeout(std::string_view op) const;
};

// The importer that keeps the import id as the resource id and leaves the
// rest to the read.
Status ImportStatePassthrough(ResourceData& d, const Meta& meta);

}  // namespace platform::vz
