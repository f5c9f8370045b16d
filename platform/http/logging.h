// A layer that writes each request and its response (or error) in wire form,
// secrets masked, to a line sink, when the sink's switch is on.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/http/http.h"

namespace platform::http {

struct LoggingOptions {
  // Shown in each line: "<label> API Request Details: ...".
  std::string label;
  // Decides per request whether to log (null: always).
  std::function<bool()> enabled;
  // Receives each whole message (null: the diagnostic log's info lines).
  std::function<void(std::string_view)> sink;
};

TransportPtr NewLoggingTransport(LoggingOptions options, TransportPtr inner);

}  // namespace platform::http
