// The provider record: settings schema, resource-type and data-source
// tables, and the configure step; and the engine steps by type name, as the
// bridge calls them.
#pragma once

#include <functional>
#include <map>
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

class Provider {
 public:
  static constexpr const char* kDefaultHostVersion = "0.11+compatible";

  SchemaMap schema;
  ResourceMap resources;
  ResourceMap data_sources;
  ConfigureFunc configure;
  // The host's version; "0.11+compatible" when none is given at configure.
  std::string host_version;

  // Validates the settings, fills defaults (environment chains, schema
  // defaults) and runs the configure step.
  Status Configure(const ResourceConfig& settings);
  const Meta& meta() const { return meta_; }
  // Cancelled by Stop: long operations watch it.
  const Context& StopContext() const { return stop_; }
  void Stop();

  const Resource* ResourceType(std::string_view name) const;
  const Resource* DataSource(std::string_view name) const;

  Result<std::vector<InstanceState>> ImportState(const InstanceInfo& info, std::string id) const;
  Result<std::optional<InstanceState>> Refresh(const InstanceInfo& info, const InstanceState& state) const;
  Result<InstanceDiff> Diff(const InstanceInfo& info, const InstanceState* state, const ResourceConfig& config) const;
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
