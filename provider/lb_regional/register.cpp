// The regional load-balancer front ends group's resource types.
#include "platform/error.h"
#include "provider/core/provider_tables.h"
#include "provider/lb_regional/resource_compute_forwarding_rule.h"
#include "provider/lb_regional/resource_compute_global_forwarding_rule.h"
#include "provider/lb_regional/resource_compute_managed_ssl_certificate.h"
#include "provider/lb_regional/resource_compute_region_ssl_certificate.h"
#include "provider/lb_regional/resource_compute_region_target_http_proxy.h"
#include "provider/lb_regional/resource_compute_region_target_https_proxy.h"
#include "provider/lb_regional/resource_compute_region_url_map.h"

namespace provider::lb_regional {

platform::Status RegisterResources(core::Registry& registry) {
  TV_TRY_STATUS(registry.AddGenerated(kComputeRegionTargetHttpProxy));
  TV_TRY_STATUS(registry.AddGenerated(kComputeRegionTargetHttpsProxy));
  TV_TRY_STATUS(registry.AddGenerated(kComputeRegionSslCertificate));
  TV_TRY_STATUS(registry.AddGenerated(kComputeManagedSslCertificate));
  TV_TRY_STATUS(registry.AddGenerated(kComputeRegionUrlMap));
  TV_TRY_STATUS(registry.AddGenerated(kComputeForwardingRule));
  TV_TRY_STATUS(registry.AddGenerated(kComputeGlobalForwardingRule));
  return platform::Ok();
}

}  // namespace provider::lb_regional
