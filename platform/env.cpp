/*
 * Wraps the C environment calls so that unset stays distinct from empty, and a failed change comes
 * back as a Status with the errno text.
 */
#include "platform/env.h"

#include <cerrno>
#include <cstdlib>

#include "platform/fs/fd.h"

namespace platform {

std::optional<std::string> LookupEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  // Copied, because a later setenv may invalidate the pointer from getenv.
  return std::string(v);
}

std::string Getenv(const std::string& name) { return LookupEnv(name).value_or(""); }

Status Setenv(const std::string& name, const std::string& value) {
  // The 1 makes setenv replace an existing value.
  if (::setenv(name.c_str(), value.c_str(), 1) != 0) return Fail(Errorf("setenv: %s", fs::ErrnoText(errno)));
  return Ok();
}

Status Unsetenv(const std::string& name) {
  if (::unsetenv(name.c_str()) != 0) return Fail(Errorf("unsetenv: %s", fs::ErrnoText(errno)));
  return Ok();
}

bool EnvSwitchOn(const std::string& name) {
  auto v = LookupEnv(name);
  return v && (*v == "true" || *v == "1");
}

}  // namespace platform
