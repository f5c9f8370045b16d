// The provider's diagnostic lines. Each text starts with its level tag
// (after line breaks, if any), "[ERROR]", "[WARN]" or "[WARNING]", "[INFO]",
// "[DEBUG]" or "[TRACE]", and is written to the diagnostic log at a
// verbosity that rises with the detail of the level:
// errors and warnings from -v=1, information from -v=2, debug lines from
// -v=3, trace lines (and untagged ones) from -v=4.
//
// VZ_LOG, the framework's log switch, filters by level: when it names a
// level ("TRACE", "DEBUG", "INFO", "WARN", "ERROR"; any other value means
// TRACE), lines of that level and above are written whatever the verbosity
// and lines below it are not. When it is unset or empty, "[DEBUG]" and
// "[TRACE]" lines are never written.
#pragma once

#include <string_view>

#include "platform/format.h"

namespace provider::core {

// The verbosity from which a line with this level tag is written.
int LogLevelVerbosity(std::string_view line);
// Writes a finished line (already checked against the verbosity).
void WriteLogLine(std::string_view line);
bool LogLevelEnabled(std::string_view line);
// The rank of a line's level tag (TRACE 0 .. ERROR 4; untagged lines rank as
// TRACE), and the rank that VZ_LOG asks for (-1 when it is unset or empty).
int LogLevelRank(std::string_view line);
int VzLogLevelRank();

// While one is alive on a thread, none of its lines is written, nor its
// text on standard output: the plan's run of a create's first steps leaves
// them to the apply that makes the object.
class QuietLogLines {
 public:
  QuietLogLines();
  ~QuietLogLines();
  QuietLogLines(const QuietLogLines&) = delete;
  QuietLogLines& operator=(const QuietLogLines&) = delete;

 private:
  bool outer_;
};

// Writes `text` to standard output as it is, flushed: the failure texts a
// few creates print there. Nothing under QuietLogLines.
void PrintToStandardOutput(std::string_view text);

template <class... Args>
void logPrintf(std::string_view format, const Args&... args) {
  if (!LogLevelEnabled(format)) return;
  WriteLogLine(platform::Sprintf(format, args...));
}

}  // namespace provider::core
