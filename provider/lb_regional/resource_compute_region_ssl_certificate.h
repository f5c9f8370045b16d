// The regional uploaded SSL certificate
// (zentara_compute_region_ssl_certificate): the global certificate's twin in
// one region, for the regional HTTPS proxies. The same rows and name rule,
// plus `region` in every URL and the id.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::lb_regional {

extern const core::ResourceDescriptor kComputeRegionSslCertificate;

}  // namespace provider::lb_regional
