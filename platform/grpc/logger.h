// The gRPC library writes its own diagnostics through a process-wide log
// function. ReplaceLogger swaps it for one that drops the library's debug and
// informational lines and hands each error line, as "ERROR: <message>\n", to
// the sink (normally the run's standard-error stream); the library's own
// verbosity is set to errors only, whatever GRPC_VERBOSITY says. The sink may
// be called from the library's threads, one line at a time.
#pragma once

#include <functional>
#include <string_view>

namespace platform::grpc {

using LogSink = std::function<void(std::string_view line)>;

// Installs the replacement; a later call replaces the sink. An empty sink
// drops every line.
void ReplaceLogger(LogSink sink);

}  // namespace platform::grpc
