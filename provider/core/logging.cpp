#include "provider/core/logging.h"

#include <source_location>

#include "platform/log.h"

namespace provider::core {

int LogLevelVerbosity(std::string_view line) {
  if (line.starts_with("[ERROR]") || line.starts_with("[WARN]")) return 1;
  if (line.starts_with("[INFO]")) return 2;
  if (line.starts_with("[DEBUG]")) return 3;
  return 4;
}

bool LogLevelEnabled(std::string_view line) { return platform::log::Verbosity() >= LogLevelVerbosity(line); }

void WriteLogLine(std::string_view line) {
  platform::log::Severity s = platform::log::Severity::kInfo;
  if (line.starts_with("[ERROR]")) s = platform::log::Severity::kError;
  else if (line.starts_with("[WARN]")) s = platform::log::Severity::kWarning;
  platform::log::Write(s, line, std::source_location::current());
}

}  // namespace provider::core
