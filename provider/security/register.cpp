// The security and identity group's resource types.
#include "provider/security/register.h"

#include "provider/security/resource_access_context_manager_access_level.h"
#include "provider/security/resource_access_context_manager_access_policy.h"
#include "provider/security/resource_access_context_manager_service_perimeter.h"
#include "provider/security/resource_access_context_manager_service_perimeter_resource.h"

namespace provider::security {

// Adds the descriptors in the order of the list, which is the order the registry test expects
// back. A failing AddGenerated ends the loop and its status goes to the caller, so types later in
// the list are not added.
platform::Status RegisterResources(core::Registry& registry) {
  for (const core::ResourceDescriptor* d :
       {&kAccessContextManagerAccessPolicy, &kAccessContextManagerAccessLevel, &kAccessContextManagerServicePerimeter,
        &kAccessContextManagerServicePerimeterResource})
    TV_TRY_STATUS(registry.AddGenerated(*d));
  return platform::Ok();
}

}  // namespace provider::security
