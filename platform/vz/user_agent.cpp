/*
 * Builds the user-agent fragment and reads the logging switch from the environment at each call,
 * so a changed variable takes effect at the next one.
 */
#include "platform/vz/user_agent.h"

#include <cstdlib>

#include "platform/format.h"

namespace platform::vz {

namespace {
std::string_view Trim(std::string_view s) {
  const char* blanks = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(blanks);
  // Both positions are inclusive: "  ab " gives b = 2 and e = 3, hence a length of 2.
  return s.substr(b, e - b + 1);
}
}  // namespace

std::string UserAgentString(std::string_view host_version) {
  if (host_version.empty()) host_version = "0.11+compatible";
  std::string ua = Sprintf("Varozudaz/%s vz-framework/%s", host_version, kFrameworkVersion);
  if (const char* extra = std::getenv("VZ_APPEND_USER_AGENT")) {
    std::string_view t = Trim(extra);
    if (!t.empty()) {
      ua += ' ';
      ua.append(t);
    }
  }
  return ua;
}

bool DebugLoggingEnabled() {
  const char* v = std::getenv("VZ_LOG");
  return v && *v && std::string_view(v) != "0";
}

}  // namespace platform::vz
