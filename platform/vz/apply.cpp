#include "platform/vz/apply.h"

#include "platform/vz/plan.h"
#include "platform/vz/resource_data.h"
#include "platform/vz/value.h"

namespace platform::vz {

namespace {

// A type's operation that throws (a value of an unexpected type met where
// its code did not check it) fails with an error instead of ending the
// program; what the operation had set, an id included, is kept as on any
// other failure.
template <class F>
auto Guarded(std::string_view op, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::exception& e) {
    return Fail(Errorf("%s: unexpected value in an answer or a state: %s", op, e.what()));
  }
}

}  // namespace

Result<InstanceState> MigrateState(const Resource& r, InstanceState state, const Meta& meta) {
  if (state.Empty()) return state;
  int version = state.SchemaVersion();
  if (version >= r.schema_version) return state;
  int first_upgrader = r.state_upgraders.empty() ? r.schema_version : r.state_upgraders.front().version;
  if (version < first_upgrader) {
    if (r.migrate_state) {
      TV_TRY(state, r.migrate_state(version, std::move(state), meta));
      if (state.Empty()) return state;
    }
    version = first_upgrader;
  }
  Value value;
  bool upgraded = false;
  for (const StateUpgrader& up : r.state_upgraders) {
    if (up.version < version) continue;
    if (!upgraded) {
      TV_TRY(value, Unflatten(up.schema ? *up.schema : r.schema, state.attributes));
    }
    TV_TRY(value, up.upgrade(std::move(value), meta));
    upgraded = true;
    version = up.version + 1;
  }
  if (upgraded) {
    TV_TRY(Value typed, CoerceBlock(r.schema, value, "", true));
    state.attributes = Flatten(r.schema, typed);
    state.attributes["id"] = state.id;
  }
  state.meta["schema_version"] = std::to_string(r.schema_version);
  return state;
}

Result<std::vector<InstanceState>> Import(const Resource& r, std::string_view type_name, std::string id,
                                          const Meta& meta) {
  if (!r.importer) return Fail(Errorf("resource %s doesn't support import", type_name));
  TV_TRY(ResourceData d, ResourceData::Make(r, nullptr, nullptr));
  d.SetId(std::move(id));
  TV_TRY_STATUS(Guarded("import", [&] { return r.importer(d, meta); }));
  InstanceState imported = d.State();
  if (!imported.Empty()) imported.meta[std::string(kImportedMeta)] = "true";
  return std::vector<InstanceState>{std::move(imported)};
}

Result<std::optional<InstanceState>> Refresh(const Resource& r, const InstanceState& state, const Meta& meta) {
  if (state.Empty()) return std::optional<InstanceState>();
  TV_TRY(InstanceState current, MigrateState(r, state, meta));
  if (current.Empty()) return std::optional<InstanceState>();
  TV_TRY(ResourceData d, ResourceData::Make(r, &current, nullptr));
  if (r.exists) {
    TV_TRY(bool found, Guarded("read", [&] { return r.exists(d, meta); }));
    if (!found) return std::optional<InstanceState>();
  }
  if (r.read) TV_TRY_STATUS(Guarded("read", [&] { return r.read(d, meta); }));
  if (d.Id().empty()) return std::optional<InstanceState>();
  return std::optional<InstanceState>(d.State());
}

namespace {
ApplyResult Failed(std::optional<InstanceState> keep, Error e) {
  if (keep && keep->Empty()) keep.reset();
  return ApplyResult{std::move(keep), std::move(e)};
}
}  // namespace

ApplyResult Apply(const Resource& r, const InstanceState* state, const InstanceDiff& diff, const Meta& meta,
                  const CreateCheckRunner& run_create) {
  bool exists = !StateEmpty(state);
  InstanceState current;
  if (exists) {
    auto migrated = MigrateState(r, *state, meta);
    if (!migrated) return Failed(*state, migrated.error());
    current = std::move(*migrated);
  }
  if (diff.destroy || (exists && diff.RequiresNew())) {
    if (!exists) return {};
    // The new object's request must be one the create sends before the old
    // object goes: a replacement that its create refuses keeps the object.
    if (!diff.destroy)
      if (auto s = CheckCreate(r, diff, meta, run_create); !s) return Failed(current, s.error());
    auto d = ResourceData::Make(r, &current, nullptr);
    if (!d) return Failed(current, d.error());
    if (r.delete_) {
      // A delete that fails after clearing the id reports the object gone
      // all the same: it leaves the state with its error.
      if (auto s = Guarded("delete", [&] { return r.delete_(*d, meta); }); !s) return Failed(d->Id().empty() ? std::nullopt : std::optional(current), s.error());
    }
    if (diff.destroy) return {};
    exists = false;
    current = InstanceState();
  }
  auto d = ResourceData::Make(r, exists ? &current : nullptr, &diff);
  if (!d) return Failed(exists ? std::optional(current) : std::nullopt, d.error());
  Status status;
  if (exists && diff.Empty()) {
    // Nothing to change on the cloud: the state takes what the plan took
    // as configured.
  } else if (!exists) {
    status = r.create ? Guarded("create", [&] { return r.create(*d, meta); })
                      : Fail(Error("resource type has no create operation"));
  } else if (r.update) {
    status = Guarded("update", [&] { return r.update(*d, meta); });
  } else {
    status = Fail(Error("resource type does not support update"));
  }
  if (!status) return Failed(d->StateAfterFailure(), status.error());
  InstanceState next = d->State();
  if (next.Empty()) return {};
  // The state now holds what was applied: an import's gaps are filled.
  next.meta.erase(std::string(kImportedMeta));
  return ApplyResult{std::move(next), std::nullopt};
}

}  // namespace platform::vz
