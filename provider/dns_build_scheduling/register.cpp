// The DNS, build and scheduling group's resource types.
#include "provider/dns_build_scheduling/register.h"

#include "provider/core/provider_tables.h"
#include "provider/dns_build_scheduling/resource_dns_managed_zone.h"
#include "provider/dns_build_scheduling/resource_dns_policy.h"
#include "provider/dns_build_scheduling/resource_dns_record_set.h"

namespace provider::dns_build_scheduling {

platform::Status RegisterResources(core::Registry& registry) {
  TV_TRY_STATUS(registry.AddGenerated(kDNSManagedZone));
  TV_TRY_STATUS(registry.AddGenerated(kDNSPolicy));
  return registry.AddResource("zentara_dns_record_set", resourceDnsRecordSet);
}

}  // namespace provider::dns_build_scheduling
