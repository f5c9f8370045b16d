// The global load-balancer front ends group's resource types.
#include "platform/error.h"
#include "provider/core/provider_tables.h"
#include "provider/lb_global/resource_compute_security_policy.h"
#include "provider/lb_global/resource_compute_ssl_certificate.h"
#include "provider/lb_global/resource_compute_ssl_policy.h"
#include "provider/lb_global/resource_compute_target_http_proxy.h"
#include "provider/lb_global/resource_compute_target_https_proxy.h"
#include "provider/lb_global/resource_compute_target_pool.h"
#include "provider/lb_global/resource_compute_url_map.h"
#include "provider/lb_global/resource_compute_target_instance.h"
#include "provider/lb_global/resource_compute_target_ssl_proxy.h"
#include "provider/lb_global/resource_compute_target_tcp_proxy.h"

namespace provider::lb_global {

// Hands this group's resource types to the registry one after another and returns Ok once the last
// is in. TV_TRY_STATUS returns the first failed status, so a type that cannot be added keeps the
// ones listed after it from being tried. Types built from a descriptor go through AddGenerated,
// which takes the descriptor alone.
platform::Status RegisterResources(core::Registry& registry) {
  TV_TRY_STATUS(registry.AddGenerated(kComputeTargetHttpProxy));
  TV_TRY_STATUS(registry.AddGenerated(kComputeTargetHttpsProxy));
  TV_TRY_STATUS(registry.AddGenerated(kComputeSslCertificate));
  TV_TRY_STATUS(registry.AddGenerated(kComputeSslPolicy));
  // AddResource takes the type name and a function that builds the resource, because the policy
  // and the target pool have hand-written methods.
  TV_TRY_STATUS(registry.AddResource("zentara_compute_security_policy", resourceComputeSecurityPolicy));
  TV_TRY_STATUS(registry.AddResource("zentara_compute_target_pool", resourceComputeTargetPool));
  TV_TRY_STATUS(registry.AddGenerated(kComputeUrlMap));
  TV_TRY_STATUS(registry.AddGenerated(kComputeTargetSslProxy));
  TV_TRY_STATUS(registry.AddGenerated(kComputeTargetTcpProxy));
  TV_TRY_STATUS(registry.AddGenerated(kComputeTargetInstance));
  return platform::Ok();
}

}  // namespace provider::lb_global
