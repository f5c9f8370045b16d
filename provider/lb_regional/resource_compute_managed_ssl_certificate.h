// The cloud-managed SSL certificate (zentara_compute_managed_ssl_certificate):
// type "MANAGED" for a list of domains, no key material. It lives in the
// global certificate collection beside the uploaded ones and shares their
// names and ids. Every configurable field replaces it; its create waits 6
// minutes and its delete 30.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "platform/error.h"
#include "provider/core/resource_descriptor.h"

namespace provider::lb_regional {

extern const core::ResourceDescriptor kComputeManagedSslCertificate;

// `certificate_id` may be written in a configuration but is never sent: the
// service assigns it and the read overwrites it.
platform::Result<nlohmann::json> expandComputeManagedSslCertificateCertificateId(const nlohmann::json& v,
                                                                                 platform::vz::ResourceData& d,
                                                                                 const core::Config& config);

}  // namespace provider::lb_regional
