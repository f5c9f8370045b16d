// Polling a condition once a second with a progress line.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/context.h"
#include "platform/error.h"

namespace cli::poll {

struct Options {
  std::string Description;      // "waiting for operation" when empty
  platform::Duration Timeout{};  // 10 minutes when zero
};

// The test: (done, error).
using Test = std::function<platform::Result<bool>()>;
// Where the progress line goes (standard output by default).
using Output = std::function<void(std::string_view)>;

// How a wait sleeps and where its progress line goes. A run context may
// carry one (ctx.WithValue(Environment{...}); tests do); the For that takes
// no clock uses it, else the system clock and standard output.
struct Environment {
  platform::Clock* clock = nullptr;
  Output out = nullptr;
};

// Calls the test once a second until it reports done or an error, or the
// time limit passes ("timeout %s"). While it waits, the line
// "DESCRIPTION ..." is rewritten in place; a wait that needed more than one
// attempt ends with "DESCRIPTION: done" and a line feed. The context is not
// consulted for cancellation.
platform::Status For(const platform::Context& ctx, const Options& options, const Test& test);
// The clock and the progress output of the Environment that ctx carries,
// else the system clock and standard output.
platform::Clock& ClockOf(const platform::Context& ctx);
Output OutputOf(const platform::Context& ctx);
platform::Status For(const platform::Context& ctx, const Options& options, const Test& test, platform::Clock& clock,
                     const Output& out);

// The progress line: each Show replaces the text shown before.
class StatusLine {
 public:
  explicit StatusLine(Output out) : out_(std::move(out)) {}
  void Show(const std::string& text);
  void End() { out_("\n"); }

 private:
  Output out_;
  std::size_t last_ = 0;
};

// Writes to the process's standard output and flushes.
void WriteStdout(std::string_view text);

}  // namespace cli::poll
