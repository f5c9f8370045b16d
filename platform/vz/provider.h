// The provider record: settings schema, resource-type and data-source
// tables, and the configure step; and the engine steps by type name, as the
// bridge calls them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/context.h"
#include "platform/function.h"
#include "platform/vz/apply.h"
#include "platform/vz/plan.h"
#include "platform/vz/resource.h"

namespace platform::vz {

class Provider;
class ResourceData;

// Builds the provider's configured value from its settings.
using ConfigureFunc = platform::Function<Result<Meta>(ResourceData& settings, const Provider& p)>;

// Which resource the engine works on.
struct InstanceInfo {
  std::string id;
  std::string type;  // resource type name
};

using ResourceMap = std::map<std::string, Resource, std::less<>>;

// A table of records that the provider does not hold itself: built on first
// use and shared by every copy of the provider, never copied per lookup.
class ResourceCatalog {
 public:
  virtual ~ResourceCatalog() = default;
  // The record of a name: null when the name is not listed at all, an error
  // when it is listed but has no record (the error says why).
  virtual Result<const Resource*> Find(std::string_view name) const = 0;
  // Every listed name, in order.
  virtual std::vector<std::string> Names() const = 0;
  // True when the name is listed and has a builder.
  virtual bool Built(std::string_view name) const = 0;
};

class Provider {
 public:
  static constexpr const char* kDefaultHostVersion = "0.11+compatible";

  SchemaMap schema;
  // Records held by the provider itself; they win over the catalogs.
  ResourceMap resources;
  ResourceMap data_sources;
  // The tables built on first use (may be null).
  std::shared_ptr<const ResourceCatalog> resource_catalog;
  std::shared_ptr<const ResourceCatalog> data_source_catalog;
  ConfigureFunc configure;
  // Runs the create of a record without a `check_create` as its check at
  // plan and before a replacement's delete (empty: such a record checks
  // nothing).
  CreateCheckRunner run_create_check;
  // The host's version; "0.11+compatible" when none is given at configure.
  std::string host_version;

  // Validates the settings, fills defaults (environment chains, schema
  // defaults) and runs the configure step.
  Status Configure(const ResourceConfig& settings);
  const Meta& meta() const { return meta_; }
  // Cancelled by Stop: long operations watch it.
  const Context& StopContext() const { return stop_; }
  void Stop();

  // The record of a name; null when there is none (unknown or not built).
  const Resource* ResourceType(std::string_view name) const;
  const Resource* DataSource(std::string_view name) const;
  // The same, telling the two apart: null for a name that is not listed, an
  // error (the catalog's) for a listed name without a record.
  Result<const Resource*> FindResourceType(std::string_view name) const;
  Result<const Resource*> FindDataSource(std::string_view name) const;

  Result<std::vector<InstanceState>> ImportState(const InstanceInfo& info, std::string id) const;
  Result<std::optional<InstanceState>> Refresh(const InstanceInfo& info, const InstanceState& state) const;
  Result<InstanceDiff> Diff(const InstanceInfo& info, const InstanceState* state, const ResourceConfig& config,
                            const PlanOptions& options = {}) const;
  ApplyResult Apply(const InstanceInfo& info, const InstanceState* state, const InstanceDiff& diff) const;
  // Reads a data source: its configuration planned, then its read.
  Result<InstanceState> ReadDataSource(std::string_view type, const ResourceConfig& config) const;

 private:
  Result<const Resource*> Lookup(std::string_view type) const;
  Meta meta_;
  Context stop_ = Context::Background();
  std::function<void()> cancel_;
};

}  // namespace platform::vz
