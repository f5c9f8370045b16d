// The framework's user-agent fragment and its debug-logging switch.
#pragma once

#include <string>
#include <string_view>

namespace platform::vz {

inline constexpr std::string_view kFrameworkVersion = "1.0.0";

// "Varozudaz/<host version> vz-framework/<framework version>", followed by
// one space and the value of VZ_APPEND_USER_AGENT (trimmed) when that holds
// more than blanks. An empty host version reads as "0.11+compatible".
std::string UserAgentString(std::string_view host_version);

// Whether VZ_LOG switches the framework's debug logging (request and
// response dumps) on: set and neither empty nor "0".
bool DebugLoggingEnabled();

}  // namespace platform::vz
