// Child processes, started argument by argument (never through a shell).
//
//   Command c{.name = "kubectl", .args = {"apply", "-f", "-"}, .stdin_text = yaml};
//   Result<Output> out = Run(ctx, c);
//   if (!out) {
//     if (out.error().Find<NotFound>()) ...            // no such program on PATH
//     if (const ExitError* x = out.error().Find<ExitError>()) use(x->stderr_text);
//   }
//
// The program is looked up on PATH (of the child's environment when one is
// given) unless its name holds a '/'. Its standard output and error are
// captured, read concurrently so that neither pipe can fill up, and may be
// copied live to sinks as they arrive. Cancelling the context (or passing its
// deadline) kills the child.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace platform {
class Context;
class Clock;
}  // namespace platform

namespace platform::process {

// Receives output as it arrives, in chunks (not necessarily whole lines).
using Sink = std::function<void(std::string_view chunk)>;

struct Command {
  std::string name{};             // program: a path, or a name looked up on PATH
  std::vector<std::string> args{};  // arguments after argv[0], passed verbatim
  // The child's environment as NAME=VALUE entries; unset: this process's own.
  std::optional<std::vector<std::string>> env{};
  std::string dir{};                      // working directory; empty: ours
  std::optional<std::string> stdin_text{};  // written to its standard input; unset: /dev/null
  Sink stdout_sink{};                     // optional live copies
  Sink stderr_sink{};
  Clock* clock = nullptr;  // for the context's deadline; null: the system clock
};

struct Output {
  std::string stdout_text{};
  std::string stderr_text{};
};

// Payload of the error for a program that cannot be found (or is not an
// executable file). The error's message is
//   exec: "NAME": executable file not found in $PATH
struct NotFound {
  std::string name;
};

// Payload of the error for a child that ended unsuccessfully: message
// "exit status N", or "signal: NAME" when a signal ended it.
struct ExitError {
  int exit_code = -1;  // -1 when a signal ended it
  int signal = 0;
  std::string stdout_text{};
  std::string stderr_text{};
};

// Payload of the error for a child killed because its context ended.
struct Cancelled {};

// Finds an executable for name: as given when it holds a '/', else on the PATH
// of env (NAME=VALUE entries; null: this process's environment).
Result<std::string> LookPath(std::string_view name, const std::vector<std::string>* env = nullptr);

// Runs the command to its end and returns what it wrote.
Result<Output> Run(const Context& ctx, const Command& cmd);

// This process's environment as NAME=VALUE entries.
std::vector<std::string> Environ();

}  // namespace platform::process
