// The version that the cloud resource provider reports in its user agent. The
// program sets it at start-up, before the provider is built.
#pragma once

#include <string>

namespace platform {

void SetProviderVersion(std::string version);
std::string ProviderVersion();

}  // namespace platform
