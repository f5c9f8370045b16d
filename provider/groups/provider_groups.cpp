/*
 * Fills a registry by calling the registration function of each listed group, and hands out
 * provider records over the registry of the process. DefaultRegistry runs RegisterResourceGroups
 * on its first call. Provider then takes a pair of catalogs from a provider built over that
 * registry and attaches the same pair to each record it returns. The registry and the pair are
 * created once and never freed, so references and pointers to them stay valid until the process
 * exits.
 */
#include "provider/groups/provider_groups.h"

#include "platform/log.h"
#include "provider/core/provider.h"

// Every group's registration function, one line each.
namespace provider::projects {
// These declarations stand in for group headers, so the compiler cannot compare them with the
// definitions: a wrong namespace or parameter type shows up only when linking.
platform::Status RegisterResources(core::Registry& registry);
}
namespace provider::access {
platform::Status RegisterResources(core::Registry& registry);
}
namespace provider::clusters {
platform::Status RegisterResources(core::Registry& registry);
}
namespace provider::disks {
platform::Status RegisterResources(core::Registry& registry);
}
namespace provider::instances {
platform::Status RegisterResources(core::Registry& registry);
}
namespace provider::lb_backends {
platform::Status RegisterResources(core::Registry& registry);
}
namespace provider::network {
platform::Status RegisterResources(core::Registry& registry);
}
namespace provider::lb_global {
platform::Status RegisterResources(core::Registry& registry);
}
namespace provider::lb_regional {
platform::Status RegisterResources(core::Registry& registry);
}
namespace provider::storage {
platform::Status RegisterResources(core::Registry& registry);
}
namespace provider::databases {
platform::Status RegisterResources(core::Registry& registry);
}
namespace provider::hosting {
platform::Status RegisterResources(core::Registry& registry);
}
namespace provider::analytics {
platform::Status RegisterResources(core::Registry& registry);
}
namespace provider::observability {
platform::Status RegisterResources(core::Registry& registry);
}
namespace provider::security {
platform::Status RegisterResources(core::Registry& registry);
}
namespace provider::messaging_healthcare {
platform::Status RegisterResources(core::Registry& registry);
}
namespace provider::dns_build_scheduling {
platform::Status RegisterResources(core::Registry& registry);
}
namespace provider::datasources {
platform::Status RegisterResources(core::Registry& registry);
}

namespace provider::groups {

platform::Status RegisterResourceGroups(core::Registry& registry) {
  using Register = platform::Status (*)(core::Registry&);
  // Array order is call order: projects registers first and datasources last.
  static constexpr Register kGroups[] = {
      projects::RegisterResources,
      access::RegisterResources,
      clusters::RegisterResources,
      disks::RegisterResources,
      instances::RegisterResources,
      lb_backends::RegisterResources,
      network::RegisterResources,
      lb_global::RegisterResources,
      lb_regional::RegisterResources,
      storage::RegisterResources,
      databases::RegisterResources,
      hosting::RegisterResources,
      analytics::RegisterResources,
      observability::RegisterResources,
      security::RegisterResources,
      messaging_healthcare::RegisterResources,
      dns_build_scheduling::RegisterResources,
      datasources::RegisterResources,
  };
  // The loop stops at the first failure and undoes nothing. If clusters fails, projects and access
  // have already run on this registry, so a caller that gets an error may hold a partly filled
  // one.
  for (Register r : kGroups)
    if (r) TV_TRY_STATUS(r(registry));
  return platform::Ok();
}

const core::Registry& DefaultRegistry() {
  // The initializer of a function-level static runs once, even when several threads make the first
  // call together; later callers get the finished registry.
  static core::Registry* registry = [] {
    auto* r = new core::Registry();
    if (auto st = RegisterResourceGroups(*r); !st)
      platform::log::Fatalf("registering the provider's resource groups: %v", st.error());
    return r;
  }();
  return *registry;
}

std::shared_ptr<platform::vz::Provider> Provider(core::LoadEnv env) {
  // One pair of tables per process: a type built for one provider record is
  // the same record for every other.
  static const auto* tables = [] {
    // This p is local to the lambda. The pair holds its own copies of the two catalog members,
    // which the assignments below give to each new record.
    auto p = core::Provider(DefaultRegistry());
    return new std::pair(p->resource_catalog, p->data_source_catalog);
  }();
  // The environment belongs to this call's record alone, while the catalogs are common to all
  // records.
  auto p = core::providerWithoutTables(std::move(env));
  p->resource_catalog = tables->first;
  p->data_source_catalog = tables->second;
  return p;
}

}  // namespace provider::groups
