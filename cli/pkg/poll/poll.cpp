/*
 * Polls a test on a clock and keeps one progress line up to date while it waits. The short For
 * takes clock and output from the context's Environment and hands over to the long one, which
 * draws through StatusLine.
 */
#include "cli/pkg/poll/poll.h"

#include <cstdio>

namespace cli::poll {

void WriteStdout(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// The old text is covered with last_ spaces before the new one is written, so a shorter line
// leaves no tail. last_ counts bytes.
void StatusLine::Show(const std::string& text) {
  std::string line = "\r";
  line.append(last_, ' ');
  line += "\r";
  line += text;
  out_(line);
  last_ = text.size();
}

// The Environment holds a bare pointer, so its clock must outlive the use of this reference.
platform::Clock& ClockOf(const platform::Context& ctx) {
  const Environment* env = ctx.Value<Environment>();
  return env && env->clock ? *env->clock : platform::SystemClock();
}

Output OutputOf(const platform::Context& ctx) {
  const Environment* env = ctx.Value<Environment>();
  return env && env->out ? env->out : Output(WriteStdout);
}

platform::Status For(const platform::Context& ctx, const Options& options, const Test& test) {
  return For(ctx, options, test, ClockOf(ctx), OutputOf(ctx));
}

platform::Status For(const platform::Context&, const Options& options, const Test& test, platform::Clock& clock,
                     const Output& out) {
  using namespace std::chrono_literals;
  platform::Duration timeout = options.Timeout == platform::Duration::zero() ? platform::Duration(10min) : options.Timeout;
  std::string description = options.Description.empty() ? "waiting for operation" : options.Description;
  platform::TimePoint limit = clock.Now() + std::chrono::duration_cast<platform::TimePoint::duration>(timeout);
  StatusLine status(out);
  bool waited = false;
  std::string dots;
  // A test still runs when the clock stands exactly at the limit: a timeout of 6 seconds allows
  // attempts at 0 to 6, seven in all. A negative timeout allows none.
  while (!(clock.Now() > limit)) {
    platform::Result<bool> r = test();
    if (!r || *r) {
      if (waited) {
        status.Show(description + ": done");
        status.End();
      }
      if (!r) return platform::Fail(r.error());
      return platform::Ok();
    }
    waited = true;
    dots = dots.size() >= 5 ? "." : dots + ".";
    status.Show(description + " " + dots);
    clock.Sleep(1s);
  }
  return platform::Fail(platform::Errorf("timeout %s", description));
}

}  // namespace cli::poll
