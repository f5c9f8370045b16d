// Planning: from a prior state and a configuration to the planned change.
//
// 1. The configuration is validated; its errors come back from Plan.
// 2. The planned value is built field by field: a configured value (through
//    the field's state function); else the default; else, for a computed
//    field, the prior value or, without one, a value known after apply;
//    else nothing. List items of blocks are planned against the prior item
//    at the same index, set items against the prior item with the same set
//    code, so computed fields inside blocks keep their values.
//    For an existing object the prior is first completed by what the
//    service leaves out of its answers: a configured false or 0 of a field
//    that is not computed, in an item the state holds, and a configured
//    block of at most one item that holds only such zeros (`ReadsAsNoBlock`),
//    where the state has none, are no change.
// 3. Prior and planned value are flattened and compared key by key (sets
//    therefore by set code, collections also by their counts). Each change is
//    offered to the diff suppressors on its path (the field's own and those
//    of the blocks holding it), which are called with the flat key and the
//    old and new texts; a suppressed change is dropped.
// 4. The resource's custom diff step runs on the result.
// 5. When a change replaces an existing object, the plan is rebuilt as a
//    creation: every attribute of the new object, with the prior values as
//    old texts and the replacing keys marked; computed fields become values
//    known after apply. A creation always plans "id" as known after apply.
#pragma once

#include "platform/vz/diff.h"
#include "platform/vz/resource.h"

namespace platform::vz {

// A configuration: an object of field values (generic values are read
// weakly, see value.h). "id" is ignored.
struct ResourceConfig {
  Value value = Value::object();
};

// Reads a generic map as a configuration of the schema (the bridge's map to
// configuration step): a value of a shape the schema does not accept fails.
Result<ResourceConfig> MapToResourceConfig(const SchemaMap& schema, const Value& map);

// How a plan treats the replacement of an existing object.
struct PlanOptions {
  // Whether the type's checks of a create (`check_create`) run over the
  // replacement's values. A caller that refuses every replacement of an
  // existing object turns them off: the refusal then names the fields that
  // force it, where a check of the create that is never to be sent would
  // speak first.
  bool check_replacement_create = true;
};

// `run_create` checks the create of a type without a `check_create`.
Result<InstanceDiff> Plan(const Resource& r, const InstanceState* state, const ResourceConfig& config,
                          const Meta& meta, const CreateCheckRunner& run_create = {},
                          const PlanOptions& options = {});

// The type's checks of a new object's create (`Resource::check_create`, else
// its create run by `run_create`) over the values `diff` plans for it, as
// the create will see them, on data of their own; Ok for a type without any.
Status CheckCreate(const Resource& r, const InstanceDiff& diff, const Meta& meta,
                   const CreateCheckRunner& run_create = {});

// Whether a block field that an existing object's state lacks compares
// equal to a configured item whose members all hold zero values (false, 0,
// "", no element, a nested block of such values; a member the cloud fills
// in left unset): the field is optional, not computed, of at most one item
// and not a setting by its presence.
bool ReadsAsNoBlock(const Schema& s);

// The planned value of a block from a prior value and a configuration
// (defaults applied, state functions run); keys still to be computed go to
// `computed`. Provider settings are read with this too.
Result<Value> PlanValue(const SchemaMap& schema, const Value* prior, const Value& config, ComputedKeys& computed);

}  // namespace platform::vz
