/*
 * Small shared helpers that read fields and answers leniently and sort out 404s. The readers turn
 * an absent or wrongly typed value into "" or false, so a caller cannot tell these from a value
 * that is really empty or false.
 */
#include "provider/projects/typed_calls.h"

#include "provider/core/request.h"

namespace provider::projects {

platform::Clock& ClockOf(const core::Config& config) {
  // A configuration without an HTTP client falls back to real time; a test's fake clock arrives
  // only through the client.
  return config.client ? config.client->clock() : platform::SystemClock();
}

platform::Result<const core::api::IamV1*> IamClient(const core::Config& config) {
  return Client(config.clientIAM, "IAM");
}

std::string Text(const platform::vz::ResourceData& d, std::string_view key) {
  platform::vz::Value v = d.Get(key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

bool Flag(const platform::vz::ResourceData& d, std::string_view key) {
  platform::vz::Value v = d.Get(key);
  return v.is_boolean() && v.get<bool>();
}

std::string Member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return "";
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string TrimPrefix(std::string s, std::string_view prefix) {
  if (s.starts_with(prefix)) s.erase(0, prefix.size());
  return s;
}

std::string NumberText(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  // Unsigned is tested first because is_number_integer also holds for unsigned values, and one
  // above the int64 range would come out negative.
  if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  return "";
}

bool GoneOnDelete(const platform::Error& err) { return core::isZentaraApiErrorWithCode(err, 404); }

platform::Result<std::optional<nlohmann::json>> GoneOnRead(platform::Result<nlohmann::json> got) {
  if (got) return std::optional<nlohmann::json>(std::move(*got));
  // An empty optional is a success, so callers must check the value as well as the result.
  if (core::isZentaraApiErrorWithCode(got.error(), 404)) return std::optional<nlohmann::json>();
  return platform::Fail(got.error());
}

}  // namespace provider::projects
