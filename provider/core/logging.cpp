/*
 * Decides from the level tag in a line's text whether the line is written and at which severity.
 * LogLevelEnabled weighs the tag's rank against VZ_LOG or, when that gives no level, the log's
 * verbosity. WriteLogLine does no filtering of its own, so callers ask LogLevelEnabled first. A
 * per-thread flag held by QuietLogLines overrides both settings and also silences
 * PrintToStandardOutput.
 */
#include "provider/core/logging.h"

#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string>
#include <string_view>

#include "platform/log.h"

namespace provider::core {

namespace {

// The level tag a line starts with, after any line breaks or blanks before
// it; "[WARNING]" is a warning like "[WARN]".
std::string_view LevelTag(std::string_view line) {
  size_t at = line.find_first_not_of(" \t\r\n");
  if (at == std::string_view::npos) return {};
  line.remove_prefix(at);
  for (std::string_view tag : {"[ERROR]", "[WARN]", "[INFO]", "[DEBUG]"})
    if (line.starts_with(tag)) return tag;
  if (line.starts_with("[WARNING]")) return "[WARN]";
  return {};
}

}  // namespace

int LogLevelVerbosity(std::string_view line) {
  std::string_view tag = LevelTag(line);
  if (tag == "[ERROR]" || tag == "[WARN]") return 1;
  if (tag == "[INFO]") return 2;
  if (tag == "[DEBUG]") return 3;
  return 4;
}

int LogLevelRank(std::string_view line) {
  std::string_view tag = LevelTag(line);
  if (tag == "[ERROR]") return 4;
  if (tag == "[WARN]") return 3;
  if (tag == "[INFO]") return 2;
  if (tag == "[DEBUG]") return 1;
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
  // Any other value, such as "1", gives the lowest rank, so the comparison in LogLevelEnabled lets
  // lines of every level through.
  return 0;
}

namespace {
thread_local bool quiet = false;
}  // namespace

// Keeps the earlier value, so that when guards nest, the end of the inner one puts back true and
// the thread stays quiet until the outer one ends.
QuietLogLines::QuietLogLines() : outer_(quiet) { quiet = true; }
QuietLogLines::~QuietLogLines() { quiet = outer_; }

void PrintToStandardOutput(std::string_view text) {
  if (quiet) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

bool LogLevelEnabled(std::string_view line) {
  int wanted = VzLogLevelRank();
  int rank = LogLevelRank(line);
  if (quiet) return false;
  // With VZ_LOG=warn, wanted is 3: "[WARN]" (3) passes and "[INFO]" (2) does not, whatever the
  // verbosity.
  if (wanted >= 0) return rank >= wanted;
  if (rank <= 1) return false;
  return platform::log::Verbosity() >= LogLevelVerbosity(line);
}

void WriteLogLine(std::string_view line) {
  platform::log::Severity s = platform::log::Severity::kInfo;
  if (std::string_view tag = LevelTag(line); tag == "[ERROR]") s = platform::log::Severity::kError;
  else if (tag == "[WARN]") s = platform::log::Severity::kWarning;
  platform::log::Write(s, line, std::source_location::current());
}

}  // namespace provider::core
