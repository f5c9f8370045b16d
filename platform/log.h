// The leveled diagnostic log: info, warning, error and fatal lines with
// severity, time and source location, written to standard error (or a stream
// set with SetOutput). Info lines can be gated by verbosity: V(2).Infof(...).
// Fatalf writes its line and ends the process with status 255.
//
// Line form: "I1221 21:16:12.123456 file.cpp:42] message"
#pragma once

#include <functional>
#include <source_location>
#include <string>
#include <string_view>

#include "platform/format.h"

namespace platform::log {

enum class Severity { kInfo, kWarning, kError, kFatal };

// The verbosity set with -v (default 0).
int Verbosity();
void SetVerbosity(int v);

// Where lines go. The sink receives each whole line, with its line feed.
using Sink = std::function<void(std::string_view line)>;
void SetOutput(Sink sink);  // empty sink: back to standard error

// Writes one line of the given severity (the message gets a line feed when it
// has none). Fatal lines end the process with status 255.
void Write(Severity s, std::string_view message, const std::source_location& where);

// V(2).Infof("running %s", cmd): an info line written only at verbosity 2
// or more; the location is that of the V call.
struct Verbose {
  bool enabled;
  std::source_location where;
  template <class... Args>
  void Infof(std::string_view format, const Args&... args) const {
    if (enabled) Write(Severity::kInfo, Sprintf(format, args...), where);
  }
  explicit operator bool() const { return enabled; }
};
inline Verbose V(int level, std::source_location where = std::source_location::current()) {
  return Verbose{Verbosity() >= level, where};
}

// Format strings carry the caller's location: Infof("loaded %d", n).
struct FormatAt {
  std::string_view format;
  std::source_location where;
  template <class S>
  FormatAt(const S& f, std::source_location w = std::source_location::current())
      : format(f), where(w) {}
};

template <class... Args>
void Infof(FormatAt f, const Args&... args) { Write(Severity::kInfo, Sprintf(f.format, args...), f.where); }
template <class... Args>
void Warningf(FormatAt f, const Args&... args) { Write(Severity::kWarning, Sprintf(f.format, args...), f.where); }
template <class... Args>
void Errorf(FormatAt f, const Args&... args) { Write(Severity::kError, Sprintf(f.format, args...), f.where); }
template <class... Args>
[[noreturn]] void Fatalf(FormatAt f, const Args&... args) {
  Write(Severity::kFatal, Sprintf(f.format, args...), f.where);
  __builtin_unreachable();
}

// The plain process logger beside the leveled log: lines of the form
// "2026/12/21 21:16:12 message" (local time), on standard error or on the sink
// set with SetPlainOutput. The cloud resource provider's "[DEBUG]"-style lines
// go here.
void SetPlainOutput(Sink sink);  // empty sink: back to standard error
void PlainWrite(std::string_view message);
template <class... Args>
void Printf(std::string_view format, const Args&... args) {
  PlainWrite(Sprintf(format, args...));
}

}  // namespace platform::log
