#include "platform/grpc/logger.h"

#include <grpc/support/log.h>

#include <mutex>
#include <string>

namespace platform::grpc {
namespace {

struct LoggerState {
  std::mutex mu;
  LogSink sink;
};

// Never destroyed: the library may still log from its threads while the
// process exits.
LoggerState& State() {
  static LoggerState* state = new LoggerState;
  return *state;
}

void LogFunction(gpr_log_func_args* args) {
  if (args->severity != GPR_LOG_SEVERITY_ERROR) return;
  std::string line = "ERROR: ";
  line += args->message ? args->message : "";
  if (line.back() != '\n') line += '\n';
  LoggerState& s = State();
  std::lock_guard lock(s.mu);
  if (s.sink) s.sink(line);
}

}  // namespace

void ReplaceLogger(LogSink sink) {
  {
    LoggerState& s = State();
    std::lock_guard lock(s.mu);
    s.sink = std::move(sink);
  }
  // Set before the library initialises, so that its reading of
  // GRPC_VERBOSITY leaves this level alone.
  gpr_set_log_verbosity(GPR_LOG_SEVERITY_ERROR);
  gpr_set_log_function(LogFunction);
}

}  // namespace platform::grpc
