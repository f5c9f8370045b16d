// The one place that knows every group of resource types. Each group of
// provider/<group>/ offers a registration function
//
//   namespace provider::<group> {
//   platform::Status RegisterResources(core::Registry& registry);
//   }
//
// that adds the builders of its resource types (and data sources) by name;
// when a group lands, its function is declared and called here.
#include "provider/core/batcher.h"
#include "provider/core/provider_tables.h"
#include "provider/projects/project_services.h"

namespace provider::projects {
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

namespace provider::core {

platform::Status RegisterResourceGroups(Registry& registry) {
  using Register = platform::Status (*)(Registry&);
  static constexpr Register kGroups[] = {
      projects::RegisterResources,
      access::RegisterResources,
      clusters::RegisterResources,
      disks::RegisterResources,
      instances::RegisterResources,
  };
  for (Register r : kGroups)
    if (r) TV_TRY_STATUS(r(registry));
  return platform::Ok();
}

}  // namespace provider::core

namespace provider::core {

ServiceUsageCalls DefaultServiceUsageCalls(const Config& config) { return projects::serviceUsageCallsFor(config); }

}  // namespace provider::core
