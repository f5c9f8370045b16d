// The application hosting group's resource types.
#include "platform/error.h"
#include "provider/core/provider_tables.h"
#include "provider/hosting/resource_tessary_domain_mapping.h"
#include "provider/hosting/resource_tessary_service.h"

namespace provider::hosting {

platform::Status RegisterResources(core::Registry& registry) {
  TV_TRY_STATUS(registry.AddGenerated(kTessaryService));
  TV_TRY_STATUS(registry.AddGenerated(kTessaryDomainMapping));
  return platform::Ok();
}

}  // namespace provider::hosting
