// zentara_security_scanner_scan_config: a web security scan of a project:
// the URLs the scanner starts from and leaves out, the account it signs in
// with, its user agent, rate, schedule and target platforms, and whether
// its findings go to Skeld. The server names it; changes are masked
// PATCHes. The accounts' passwords are kept as configured (the service's
// copy is never read), masked in every log line and dump, and a password
// change replaces the scan.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace platform::vz {
class ResourceData;
}

namespace provider::core {
struct Config;
}

namespace provider::security {

extern const core::ResourceDescriptor kSecurityScannerScanConfig;

core::DescValue flattenSecurityScannerScanConfigAuthenticationZentaraAccountPassword(const core::DescValue& v,
                                                                                   platform::vz::ResourceData& d,
                                                                                   const core::Config& config);
core::DescValue flattenSecurityScannerScanConfigAuthenticationCustomAccountPassword(const core::DescValue& v,
                                                                                  platform::vz::ResourceData& d,
                                                                                  const core::Config& config);

}  // namespace provider::security
