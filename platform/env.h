// The process environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform {

// The value of name, or nothing when it is unset.
std::optional<std::string> LookupEnv(const std::string& name);
// The value of name; empty when it is unset.
std::string Getenv(const std::string& name);
Status Setenv(const std::string& name, const std::string& value);
Status Unsetenv(const std::string& name);
// True when the value of name is exactly "true" or "1".
bool EnvSwitchOn(const std::string& name);

}  // namespace platform
