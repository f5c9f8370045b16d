// Plug-in mode: when the cloud's command-line tool starts the program as a
// plug-in (VANTER_AUTH_PLUGIN set), it hands over a JSON configuration on
// standard input: {"auth_token": "..."}.
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "platform/error.h"
#include "platform/format.h"

namespace cli::vanterbridge {

struct jsonConfig {
  std::string AuthToken;  // JSON key "auth_token"
  static constexpr const char* kGoType = "vanterbridge.jsonConfig";
  auto GoFields() const { return std::make_tuple(platform::Field("AuthToken", AuthToken)); }
};

// The plug-in state, set once by Init.
bool runningAsPlugin();
const std::string& outputMode();
const jsonConfig& config();

// Reads the environment and, in plug-in mode, standard input. An unreadable
// or invalid configuration ends the process with status 255.
platform::Status Init();

// Decodes the configuration: a JSON object (or null); the member
// "auth_token", matched without regard to letter case, must be text; other
// members are ignored.
platform::Result<jsonConfig> ParseConfig(std::string_view text);

// The configuration as the log shows it: the token masked.
jsonConfig Redacted(const jsonConfig& c);

}  // namespace cli::vanterbridge
