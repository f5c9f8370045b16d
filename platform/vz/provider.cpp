/*
 * Each engine step looks up a resource record by type name and hands it to a free function of the
 * engine, together with the value the configure step produced. Configure stores that value in
 * meta_, and the later steps pass it on unchanged, so a step run before a successful Configure
 * works with an empty Meta. Lookups go through FindIn, which tells a missing name from a listed
 * name that has no record.
 */
#include "platform/vz/provider.h"

#include "platform/vz/resource_data.h"
#include "platform/vz/validate.h"

namespace platform::vz {

Status Provider::Configure(const ResourceConfig& settings) {
  TV_TRY_STATUS(CheckConfig(schema, settings.value));
  ComputedKeys computed;
  TV_TRY(Value value, PlanValue(schema, nullptr, settings.value, computed));
  // The version and the stop context are set before the callback below runs, because it receives
  // *this and may read both.
  if (host_version.empty()) host_version = kDefaultHostVersion;
  auto [ctx, cancel] = Context::Background().WithCancel();
  stop_ = ctx;
  cancel_ = cancel;
  ResourceData d = ResourceData::FromValue(&schema, std::move(value));
  if (configure) {
    TV_TRY(meta_, configure(d, *this));
  }
  return Ok();
}

void Provider::Stop() {
  // Before the first Configure cancel_ is empty, and calling an empty std::function would throw.
  if (cancel_) cancel_();
}

namespace {

Result<const Resource*> FindIn(const ResourceMap& held, const std::shared_ptr<const ResourceCatalog>& catalog,
                               std::string_view name) {
  // The pointer leads into the map's own node, so it is valid until that entry is erased or the
  // provider goes away.
  if (auto it = held.find(name); it != held.end()) return &it->second;
  if (catalog) return catalog->Find(name);
  return static_cast<const Resource*>(nullptr);
}

}  // namespace

Result<const Resource*> Provider::FindResourceType(std::string_view name) const {
  return FindIn(resources, resource_catalog, name);
}

Result<const Resource*> Provider::FindDataSource(std::string_view name) const {
  return FindIn(data_sources, data_source_catalog, name);
}

const Resource* Provider::ResourceType(std::string_view name) const {
  auto r = FindResourceType(name);
  return r ? *r : nullptr;
}

const Resource* Provider::DataSource(std::string_view name) const {
  auto r = FindDataSource(name);
  return r ? *r : nullptr;
}

// Turns the null of an unlisted name into an error and passes a catalog's error through, so
// callers may dereference a successful result unchecked.
Result<const Resource*> Provider::Lookup(std::string_view type) const {
  TV_TRY(const Resource* r, FindResourceType(type));
  if (r) return r;
  return Fail(Errorf("unknown resource type: %s", type));
}

Result<std::vector<InstanceState>> Provider::ImportState(const InstanceInfo& info, std::string id) const {
  TV_TRY(const Resource* r, Lookup(info.type));
  return Import(*r, info.type, std::move(id), meta_);
}

Result<std::optional<InstanceState>> Provider::Refresh(const InstanceInfo& info, const InstanceState& state) const {
  TV_TRY(const Resource* r, Lookup(info.type));
  // The qualifier is needed: inside this class a bare Refresh finds the member, not the engine's
  // function. The same holds for Apply.
  return vz::Refresh(*r, state, meta_);
}

Result<InstanceDiff> Provider::Diff(const InstanceInfo& info, const InstanceState* state,
                                    const ResourceConfig& config, const PlanOptions& options) const {
  TV_TRY(const Resource* r, Lookup(info.type));
  return Plan(*r, state, config, meta_, run_create_check, options);
}

ApplyResult Provider::Apply(const InstanceInfo& info, const InstanceState* state, const InstanceDiff& diff) const {
  auto r = Lookup(info.type);
  // The given state goes back with the error, so a failed lookup does not look like a vanished
  // object.
  if (!r) return ApplyResult{state ? std::optional(*state) : std::nullopt, r.error()};
  return vz::Apply(**r, state, diff, meta_, run_create_check);
}

Result<InstanceState> Provider::ReadDataSource(std::string_view type, const ResourceConfig& config) const {
  TV_TRY(const Resource* r, FindDataSource(type));
  if (!r) return Fail(Errorf("unknown data source: %s", type));
  TV_TRY_STATUS(CheckConfig(r->schema, config.value, r->deprecation_message));
  ComputedKeys computed;
  TV_TRY(Value value, PlanValue(r->schema, nullptr, config.value, computed));
  // Passing r lets the data use the record's time-outs and put its schema version in the state.
  ResourceData d = ResourceData::FromValue(&r->schema, std::move(value), r);
  if (r->read) {
    // As for resources (apply.cpp): an unexpected value is an error.
    Status read;
    try {
      read = r->read(d, meta_);
    } catch (const std::exception& e) {
      read = Fail(Errorf("read: unexpected value in an answer: %s", e.what()));
    }
    TV_TRY_STATUS(read);
  }
  return d.State();
}

}  // namespace platform::vz
