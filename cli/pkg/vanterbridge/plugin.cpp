#include "cli/pkg/vanterbridge/plugin.h"

#include <cctype>
#include <nlohmann/json.hpp>

#include "platform/env.h"
#include "platform/fs/fd.h"
#include "platform/log.h"

namespace cli::vanterbridge {
namespace {

struct State {
  bool running_as_plugin = false;
  std::string output_mode;
  jsonConfig config;
};
State& TheState() {
  static State* s = new State;
  return *s;
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

const char* JsonKind(const nlohmann::ordered_json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::array: return "array";
    case nlohmann::json::value_t::boolean: return "bool";
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::object: return "object";
    case nlohmann::json::value_t::null: return "null";
    default: return "number";
  }
}

}  // namespace

bool runningAsPlugin() { return TheState().running_as_plugin; }
const std::string& outputMode() { return TheState().output_mode; }
const jsonConfig& config() { return TheState().config; }

platform::Result<jsonConfig> ParseConfig(std::string_view text) {
  nlohmann::ordered_json j;
  try {
    j = nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // The library's text starts with its own tag in brackets and ends with the
    // text it last read, which may be part of the token: both are dropped.
    std::string what = e.what();
    if (auto pos = what.find("] "); what.starts_with("[") && pos != std::string::npos) what = what.substr(pos + 2);
    if (auto pos = what.find("; last read:"); pos != std::string::npos) what.erase(pos);
    return platform::Fail(platform::Error(what));
  }
  jsonConfig c;
  if (j.is_null()) return c;
  if (!j.is_object())
    return platform::Fail(platform::Errorf("json: cannot unmarshal %s into the plugin configuration", JsonKind(j)));
  // Keys are matched without regard to case; the last match wins.
  const nlohmann::ordered_json* token = nullptr;
  for (auto it = j.begin(); it != j.end(); ++it)
    if (EqualFold(it.key(), "auth_token")) token = &it.value();
  if (token && !token->is_null()) {
    if (!token->is_string())
      return platform::Fail(platform::Errorf(
          "json: cannot unmarshal %s into field auth_token of type string", JsonKind(*token)));
    c.AuthToken = token->get<std::string>();
  }
  return c;
}

jsonConfig Redacted(const jsonConfig& c) {
  jsonConfig r = c;
  if (!r.AuthToken.empty()) r.AuthToken = "<redacted>";
  return r;
}

platform::Status Init() {
  State& s = TheState();
  s.running_as_plugin = !platform::Getenv("VANTER_AUTH_PLUGIN").empty();
  s.output_mode = platform::Getenv("VANTER_OUTPUT");
  if (!s.running_as_plugin) return platform::Ok();
  auto input = platform::fs::ReadAll(0, "/dev/stdin");
  if (!input) platform::log::Fatalf("failed to read plugin configuration: %v", input.error());
  if (input->empty()) {
    platform::log::V(4).Infof("running as plugin; no configuration supplied");
    return platform::Ok();
  }
  auto parsed = ParseConfig(*input);
  if (!parsed) platform::log::Fatalf("failed to parse plugin configuration: %v", parsed.error());
  s.config = *parsed;
  platform::log::V(4).Infof("running as plugin; configuration: %+v", Redacted(s.config));
  return platform::Ok();
}

}  // namespace cli::vanterbridge
