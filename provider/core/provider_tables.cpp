/*
 * Checks builders against the fixed rows of resource types and data sources and turns the accepted
 * ones into tables. The registration methods of Registry look up the row, refuse a name of the
 * wrong kind and pass the rest to one shared helper that stores the builder. BuildHalf and
 * DataSourcesMap then run the builders at once, while LazyResourceTable keeps pointers to them and
 * runs one on its first Find. Registration has to come before either, because the builders are
 * looked up while a table is being made. Table names come from the rows, so a name without a
 * builder still gets an entry.
 */
#include "provider/core/provider_tables.h"

#include <mutex>

#include "platform/format.h"
#include "platform/log.h"
#include "provider/core/generated_resource.h"
#include "provider/core/written_out_resources.h"

namespace provider::core {

namespace {

template <class Row>
const Row* FindRow(std::span<const Row> rows, std::string_view name) {
  for (const Row& r : rows)
    if (r.name == name) return &r;
  return nullptr;
}

// Both registry maps are filled through here. The checks run in a fixed order, so an unlisted name
// without a builder is reported as unlisted. The "%ss" in the first text forms the plural, as in
// "list of data sources".
platform::Status Add(std::map<std::string, ResourceBuilder, std::less<>>& into, std::string_view what,
                     bool listed, std::string_view name, ResourceBuilder builder) {
  if (!listed) return platform::Fail(platform::Sprintf("%s %q is not on the provider's list of %ss", what, name, what));
  if (!builder) return platform::Fail(platform::Sprintf("%s %q registered without a builder", what, name));
  if (into.contains(name)) return platform::Fail(platform::Sprintf("%s %q registered twice", what, name));
  into.emplace(std::string(name), std::move(builder));
  return platform::Ok();
}

// The pointer leads to the value inside the map, and std::map leaves its nodes in place when
// others are added, so LazyResourceTable can hold it while the registry lives.
const ResourceBuilder* Lookup(const std::map<std::string, ResourceBuilder, std::less<>>& in, std::string_view name) {
  auto it = in.find(name);
  return it == in.end() ? nullptr : &it->second;
}

ResourcePtr Build(const ResourceBuilder* b) { return b ? (*b)() : nullptr; }

ResourceTable BuildHalf(const Registry& registry, TableHalf half) {
  ResourceTable t(ResourceTable::Kind::kResourceType);
  // Put runs even when Build gives null; that keeps an unregistered name listed and lets Get tell
  // it from an unknown one.
  for (const ResourceTypeRow& row : ResourceTypeRows())
    if (row.half == half) t.Put(std::string(row.name), Build(registry.ResourceBuilderFor(row.name)));
  return t;
}

}  // namespace

const ResourceTypeRow* FindResourceTypeRow(std::string_view name) { return FindRow(ResourceTypeRows(), name); }
const DataSourceRow* FindDataSourceRow(std::string_view name) { return FindRow(DataSourceRows(), name); }

platform::Status Registry::AddResource(std::string_view name, ResourceBuilder builder) {
  // An unlisted name gives a null row, passes the kind check and is refused by Add.
  const ResourceTypeRow* row = FindResourceTypeRow(name);
  if (row && row->kind == RowKind::kWrittenOut)
    return platform::Fail(platform::Sprintf(
        "resource type %q is defined by the provider core: register its operations with AddWrittenOutOperations", name));
  return Add(resources_, "resource type", row != nullptr, name, std::move(builder));
}

platform::Status Registry::AddDataSource(std::string_view name, ResourceBuilder builder) {
  const DataSourceRow* row = FindDataSourceRow(name);
  if (row && row->kind == DataSourceKind::kInline)
    return platform::Fail(platform::Sprintf(
        "data source %q is defined by the provider core: register its Read function with AddInlineDataSourceRead",
        name));
  return Add(data_sources_, "data source", row != nullptr, name, std::move(builder));
}

platform::Status Registry::AddWrittenOutOperations(std::string_view name, WrittenOutOperations ops) {
  const ResourceTypeRow* row = FindResourceTypeRow(name);
  if (row && row->kind != RowKind::kWrittenOut)
    return platform::Fail(platform::Sprintf("resource type %q is not defined by the provider core", name));
  // The closure runs long after this call, so it owns a string instead of the caller's view.
  std::string n(name);
  return Add(resources_, "resource type", row != nullptr, name,
             [n, ops = std::move(ops)] { return BuildWrittenOutResource(n, ops); });
}

platform::Status Registry::AddInlineDataSourceRead(std::string_view name, platform::vz::CrudFunc read) {
  const DataSourceRow* row = FindDataSourceRow(name);
  if (row && row->kind != DataSourceKind::kInline)
    return platform::Fail(platform::Sprintf("data source %q is not defined by the provider core", name));
  // Tested here because the closure given to Add is never empty, so Add's own builder check could
  // not notice a null Read function.
  if (!read) return platform::Fail(platform::Sprintf("data source %q registered without a Read function", name));
  std::string n(name);
  return Add(data_sources_, "data source", row != nullptr, name,
             [n, read = std::move(read)] { return BuildInlineDataSource(n, read); });
}

platform::Status Registry::AddGenerated(const ResourceDescriptor& descriptor) {
  const ResourceDescriptor* d = &descriptor;
  // Comes before the push_back so that a refused name returns early and leaves no descriptor
  // behind.
  TV_TRY_STATUS(AddResource(descriptor.type, [d] { return BuildGeneratedResource(*d); }));
  descriptors_.push_back(d);
  return platform::Ok();
}

platform::Status Registry::AddGenerated(const ResourceDescriptor& descriptor, ResourceBuilder build) {
  TV_TRY_STATUS(AddResource(descriptor.type, std::move(build)));
  descriptors_.push_back(&descriptor);
  return platform::Ok();
}

const ResourceBuilder* Registry::ResourceBuilderFor(std::string_view name) const { return Lookup(resources_, name); }
const ResourceBuilder* Registry::DataSourceBuilderFor(std::string_view name) const {
  return Lookup(data_sources_, name);
}

void ResourceTable::Put(std::string name, ResourcePtr record) { entries_[std::move(name)] = std::move(record); }

namespace {

platform::Error NotAvailable(ResourceTable::Kind kind, std::string_view name) {
  const bool resource = kind == ResourceTable::Kind::kResourceType;
  std::string_view group = kDataSourceGroup;
  if (resource)
    if (const ResourceTypeRow* row = FindResourceTypeRow(name)) group = row->group;
  return platform::Error(platform::Sprintf("%s %q is not available in this build: its group %q does not provide it yet",
                                           resource ? "resource type" : "data source", name, group));
}

}  // namespace

platform::Result<ResourcePtr> ResourceTable::Get(std::string_view name) const {
  const char* what = kind_ == Kind::kResourceType ? "resource type" : "data source";
  auto it = entries_.find(name);
  if (it == entries_.end()) return platform::Fail(platform::Sprintf("unknown %s %q", what, name));
  if (it->second) return it->second;
  return platform::Fail(NotAvailable(kind_, name));
}

bool ResourceTable::Built(std::string_view name) const {
  auto it = entries_.find(name);
  return it != entries_.end() && it->second != nullptr;
}

std::vector<std::string> ResourceTable::Names() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& [name, _] : entries_) out.push_back(name);
  return out;
}

std::vector<std::string> ResourceTable::MissingNames() const {
  std::vector<std::string> out;
  for (const auto& [name, record] : entries_)
    if (!record) out.push_back(name);
  return out;
}

std::pair<ResourceTable, platform::Status> mergeResourceMaps(const std::vector<ResourceTable>& tables) {
  // The first table sets the kind and the others are not compared with it; an empty list gives an
  // empty resource-type table.
  ResourceTable merged(tables.empty() ? ResourceTable::Kind::kResourceType : tables.front().kind());
  std::vector<std::string> duplicates;
  for (const ResourceTable& t : tables) {
    for (const auto& [name, record] : t.Entries()) {
      // Has must be asked before Put stores the name. A name in three tables is listed twice, and
      // a later null record replaces an earlier real one.
      if (merged.Has(name)) duplicates.push_back(name);
      merged.Put(name, record);
    }
  }
  if (duplicates.empty()) return {std::move(merged), platform::Ok()};
  return {std::move(merged), platform::Fail(platform::Sprintf("saw duplicates in mergeResourceMaps: %v", duplicates))};
}

std::pair<ResourceTable, platform::Status> ResourceMapWithErrors(const Registry& registry) {
  ResourceTable generated = BuildHalf(registry, TableHalf::kGenerated);
  ResourceTable hand_written = BuildHalf(registry, TableHalf::kHandWritten);
  return mergeResourceMaps({std::move(generated), std::move(hand_written)});
}

ResourceTable ResourceMap(const Registry& registry) { return ResourceMapWithErrors(registry).first; }

ResourceTable DataSourcesMap(const Registry& registry) {
  ResourceTable t(ResourceTable::Kind::kDataSource);
  for (const DataSourceRow& row : DataSourceRows())
    t.Put(std::string(row.name), Build(registry.DataSourceBuilderFor(row.name)));
  return t;
}

// One slot per listed name; a null builder means none was registered when the table was made. Find
// is const, so the flag and the record it guards are mutable. A std::once_flag can be neither
// copied nor moved.
struct LazyResourceTable::Entry {
  const ResourceBuilder* builder = nullptr;
  mutable std::once_flag once;
  mutable ResourcePtr record;
};

LazyResourceTable::LazyResourceTable(const Registry& registry, ResourceTable::Kind kind) : kind_(kind) {
  auto add = [&](std::string_view name, const ResourceBuilder* builder) {
    auto e = std::make_unique<Entry>();
    e->builder = builder;
    entries_.emplace(std::string(name), std::move(e));
  };
  if (kind == ResourceTable::Kind::kResourceType) {
    for (const ResourceTypeRow& row : ResourceTypeRows()) add(row.name, registry.ResourceBuilderFor(row.name));
  } else {
    for (const DataSourceRow& row : DataSourceRows()) add(row.name, registry.DataSourceBuilderFor(row.name));
  }
}

// Defined here, where Entry is complete, because unique_ptr needs the full type to delete it.
LazyResourceTable::~LazyResourceTable() = default;

platform::Result<const platform::vz::Resource*> LazyResourceTable::Find(std::string_view name) const {
  auto it = entries_.find(name);
  // An unlisted name is a success that holds null, so callers have to test the pointer as well as
  // the result.
  if (it == entries_.end()) return static_cast<const platform::vz::Resource*>(nullptr);
  const Entry& e = *it->second;
  if (!e.builder) return platform::Fail(NotAvailable(kind_, name));
  // Threads that arrive together wait until one has run the builder. A null record still sets the
  // flag, so later lookups fail without another try; a builder that throws leaves the flag unset
  // and runs again on the next lookup.
  std::call_once(e.once, [&] { e.record = (*e.builder)(); });
  if (!e.record) return platform::Fail(NotAvailable(kind_, name));
  return e.record.get();
}

std::vector<std::string> LazyResourceTable::Names() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& [name, _] : entries_) out.push_back(name);
  return out;
}

bool LazyResourceTable::Built(std::string_view name) const {
  auto it = entries_.find(name);
  // Looks at the builder pointer without running it, so true can come before any record exists.
  return it != entries_.end() && it->second->builder != nullptr;
}

}  // namespace provider::core
