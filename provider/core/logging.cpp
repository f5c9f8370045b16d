#include "provider/core/logging.h"

#include <cstdlib>
#include <source_location>
#include <string>

#include "platform/log.h"

namespace provider::core {

int LogLevelVerbosity(std::string_view line) {
  if (line.starts_with("[ERROR]") || line.starts_with("[WARN]")) return 1;
  if (line.starts_with("[INFO]")) return 2;
  if (line.starts_with("[DEBUG]")) return 3;
  return 4;
}

int LogLevelRank(std::string_view line) {
  if (line.starts_with("[ERROR]")) return 4;
  if (line.starts_with("[WARN]")) return 3;
  if (line.starts_with("[INFO]")) return 2;
  if (line.starts_with("[DEBUG]")) return 1;
  return 0;
}

int VzLogLevelRank() {
  const char* v = std::getenv("VZ_LOG");
  if (!v || !*v) return -1;
  std::string level(v);
  for (char& c : level)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (level == "ERROR") return 4;
  if (level == "WARN") return 3;
  if (level == "INFO") return 2;
  if (level == "DEBUG") return 1;
  return 0;
}

bool LogLevelEnabled(std::string_view line) {
  int wanted = VzLogLevelRank();
  int rank = LogLevelRank(line);
  if (wanted >= 0) return rank >= wanted;
  if (rank <= 1) return false;
  return platform::log::Verbosity() >= LogLevelVerbosity(line);
}

void WriteLogLine(std::string_view line) {
  platform::log::Severity s = platform::log::Severity::kInfo;
  if (line.starts_with("[ERROR]")) s = platform::log::Severity::kError;
  else if (line.starts_with("[WARN]")) s = platform::log::Severity::kWarning;
  platform::log::Write(s, line, std::source_location::current());
}

}  // namespace provider::core
