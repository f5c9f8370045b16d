// The provider's resource-type table and data-source table.
//
// Both tables list every name the provider offers (334 resource types, 65 data
// sources) whether or not the code that builds the name's record exists yet.
// The groups of resource types (provider/<group>/) put their builders into a
// Registry through one explicit registration function per group, called by
// provider/groups (the core knows no group); nothing relies on static
// initialisers. Building a table calls every registered builder afresh; a
// listed name without a builder stays in the table without a record, and
// asking the table for it fails with a clear error. The provider record uses
// LazyResourceTable instead, which builds each record on first use only.
//
//   Registry r;
//   TV_TRY_STATUS(r.AddResource("zentara_compute_network", resourceComputeNetwork));
//   auto [table, dup] = ResourceMapWithErrors(r);
//   TV_TRY(auto network, table.Get("zentara_compute_network"));
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/vz/provider.h"
#include "platform/vz/resource.h"

namespace provider::core {

// A resource-type record or a data-source definition of the framework.
using ResourcePtr = std::shared_ptr<platform::vz::Resource>;
// Makes one record; called again on every build of a table.
using ResourceBuilder = std::function<ResourcePtr()>;

// The two halves of the resource-type table, merged generated first.
enum class TableHalf { kGenerated, kHandWritten };
// How a resource type's record is produced.
enum class RowKind {
  kBuilder,       // a builder function of the implementing group
  kAccessPolicy,  // an access-policy generator applied to a target
  kLogging,       // a log-exclusion or log-bucket-settings generator
  kWrittenOut,    // the record is defined in provider/core with the group's operations
};

struct ResourceTypeRow {
  std::string_view name;
  TableHalf half;
  std::string_view group;  // the provider/<group>/ directory that implements it
  RowKind kind;
};

enum class DataSourceKind {
  kConstructor,  // the data-source group builds the whole definition
  kInline,       // provider/core holds the schema, the group the Read function
};

struct DataSourceRow {
  std::string_view name;
  DataSourceKind kind;
};

// The group that implements every data source.
inline constexpr std::string_view kDataSourceGroup = "datasources";

// Every resource type: the generated half first, then the hand-written half.
std::span<const ResourceTypeRow> ResourceTypeRows();
// Every data source, in registration order.
std::span<const DataSourceRow> DataSourceRows();
// The row of a name, or null.
const ResourceTypeRow* FindResourceTypeRow(std::string_view name);
const DataSourceRow* FindDataSourceRow(std::string_view name);

struct WrittenOutOperations;
struct ResourceDescriptor;

// Where the groups put their builders. A name must be on the lists above and
// can be registered once.
class Registry {
 public:
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  platform::Status AddResource(std::string_view name, ResourceBuilder builder);
  platform::Status AddDataSource(std::string_view name, ResourceBuilder builder);
  // For the types and data sources whose schemas provider/core defines
  // (written_out_resources.h): the group gives only the operations.
  platform::Status AddWrittenOutOperations(std::string_view name, WrittenOutOperations ops);
  platform::Status AddInlineDataSourceRead(std::string_view name, platform::vz::CrudFunc read);
  // A generated type: its descriptor's record is built by the engine
  // (generated_resource.h) on first use. The descriptor must live as long as
  // the process (constant data does).
  platform::Status AddGenerated(const ResourceDescriptor& descriptor);
  // A generated type whose record departs from the engine's in an operation
  // that no descriptor setting says (a create that is the update of an
  // object the service always holds): `build` makes the record, usually the
  // engine's with that operation replaced; the descriptor still serves the
  // lint and the fake cloud's routes.
  platform::Status AddGenerated(const ResourceDescriptor& descriptor, ResourceBuilder build);

  // The builder registered for a name, or null.
  const ResourceBuilder* ResourceBuilderFor(std::string_view name) const;
  const ResourceBuilder* DataSourceBuilderFor(std::string_view name) const;
  // Every descriptor registered with AddGenerated, in registration order.
  const std::vector<const ResourceDescriptor*>& Descriptors() const { return descriptors_; }

 private:
  std::map<std::string, ResourceBuilder, std::less<>> resources_;
  std::map<std::string, ResourceBuilder, std::less<>> data_sources_;
  std::vector<const ResourceDescriptor*> descriptors_;
};

// A built table: name to record. A name without a record is listed but not
// built yet.
class ResourceTable {
 public:
  enum class Kind { kResourceType, kDataSource };
  explicit ResourceTable(Kind kind = Kind::kResourceType) : kind_(kind) {}

  // Stores a record (null: listed, not built) under a name, replacing any
  // earlier entry.
  void Put(std::string name, ResourcePtr record);

  // The record of a name. Fails with "unknown resource type %q" (or data
  // source) for a name not in the table and "resource type %q is not
  // available in this build: its group %q does not provide it yet" for a
  // listed name without a record.
  platform::Result<ResourcePtr> Get(std::string_view name) const;
  bool Has(std::string_view name) const { return entries_.contains(name); }
  // True when the name is in the table with a record.
  bool Built(std::string_view name) const;

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::vector<std::string> Names() const;
  std::vector<std::string> MissingNames() const;  // listed, without a record
  const std::map<std::string, ResourcePtr, std::less<>>& Entries() const { return entries_; }
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
  std::map<std::string, ResourcePtr, std::less<>> entries_;
};

// The table the provider record holds: every listed name, each record built
// by its builder on first lookup (once, whatever the threads) and shared
// afterwards. A listed name without a builder fails with the text of
// ResourceTable::Get; a name that is not listed finds nothing (null).
class LazyResourceTable final : public platform::vz::ResourceCatalog {
 public:
  // The registry must outlive the table.
  LazyResourceTable(const Registry& registry, ResourceTable::Kind kind);
  ~LazyResourceTable() override;

  platform::Result<const platform::vz::Resource*> Find(std::string_view name) const override;
  std::vector<std::string> Names() const override;
  bool Built(std::string_view name) const override;

 private:
  struct Entry;
  ResourceTable::Kind kind_;
  std::map<std::string, std::unique_ptr<Entry>, std::less<>> entries_;
};

// Merges tables into a new one, later tables winning where a name repeats. The
// status fails with "saw duplicates in mergeResourceMaps: %v" listing every
// repeated name (the merged table is whole all the same).
std::pair<ResourceTable, platform::Status> mergeResourceMaps(const std::vector<ResourceTable>& tables);

// The resource-type table: the generated half, then the hand-written half,
// merged. The status reports names present in both halves.
std::pair<ResourceTable, platform::Status> ResourceMapWithErrors(const Registry& registry);
// The same without the status.
ResourceTable ResourceMap(const Registry& registry);

// The data-source table, built from the registry's data-source builders.
ResourceTable DataSourcesMap(const Registry& registry);

}  // namespace provider::core
