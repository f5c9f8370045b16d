// The one place that knows every group of resource types. Each group of
// provider/<group>/ offers a registration function
//
//   namespace provider::<group> {
//   platform::Status RegisterResources(core::Registry& registry);
//   }
//
// that adds the builders of its resource types (and data sources) by name;
// when a group lands, its function is declared and called here.
#include "provider/core/provider_tables.h"

namespace provider::core {

platform::Status RegisterResourceGroups(Registry& registry) {
  using Register = platform::Status (*)(Registry&);
  static constexpr Register kGroups[] = {
      nullptr,  // no group registers anything yet
  };
  for (Register r : kGroups)
    if (r) TV_TRY_STATUS(r(registry));
  return platform::Ok();
}

}  // namespace provider::core
