/*
 * Converts instance metadata between the resource's fields, plain maps and the API's item list,
 * and repeats writes that lose a fingerprint race. Going out, the map and the startup script are
 * merged in one sorted map before they become items; coming back, both flatten functions share one
 * tolerant walk over the items. The retry loop keeps no metadata itself, so the callback has to
 * read and write afresh on each run.
 */
#include "provider/disks/metadata.h"

#include "platform/format.h"
#include "platform/rest/api_error.h"
#include "provider/core/logging.h"
#include "provider/core/retry_transport.h"
#include "provider/core/text.h"

namespace provider::disks {

using nlohmann::json;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;

namespace {

constexpr std::string_view kStartupScriptKey = "startup-script";

// A fingerprint mismatch of the error itself: the API error it carries, not
// one that it wraps.
bool IsOwnFingerprintError(const platform::Error& err) {
  // An API error inside a "writing: ..." wrapper carries no such payload at the top, so it is not
  // retried even if its text is a fingerprint mismatch.
  if (!err.Payload<platform::rest::ApiError>()) return false;
  return core::isFingerprintError(err).first;
}

// Entries of the wrong shape or without a text key are skipped, not reported. Items are passed on
// in array order, which is why the later of two equal keys wins in the callers' maps.
template <class Put>
void EachItem(const json& metadata, Put put) {
  if (!metadata.is_object()) return;
  auto items = metadata.find("items");
  if (items == metadata.end() || !items->is_array()) return;
  for (const json& item : *items) {
    if (!item.is_object()) continue;
    auto key = item.find("key");
    if (key == item.end() || !key->is_string()) continue;
    auto value = item.find("value");
    put(key->get<std::string>(), value == item.end() || value->is_null() ? std::string() : core::valueText(*value));
  }
}

}  // namespace

Result<json> resourceInstanceMetadata(const platform::vz::ResourceDataAccess& d) {
  std::map<std::string, std::string> m;
  const platform::vz::Value md = d.Get("metadata");
  if (md.is_object())
    for (const auto& [k, v] : md.items()) m[k] = v.is_null() ? std::string() : core::valueText(v);

  auto [script, hasScript] = d.GetOk("metadata_startup_script");
  if (hasScript && script.is_string() && !script.get<std::string>().empty()) {
    // The key's presence decides, not its value: a script equal to the map's text is refused as
    // well. An empty script never gets here and leaves the map's entry alone.
    if (m.contains(std::string(kStartupScriptKey)))
      return Fail("Cannot provide both metadata_startup_script and metadata.startup-script.");
    m[std::string(kStartupScriptKey)] = script.get<std::string>();
  }

  json record = json::object();
  // Returns before the fingerprint is looked at, so a known fingerprint without items still gives
  // {}.
  if (m.empty()) return record;
  record["items"] = expandComputeMetadata(m);
  const platform::vz::Value fp = d.Get("metadata_fingerprint");
  if (fp.is_string() && !fp.get<std::string>().empty()) record["fingerprint"] = fp;
  return record;
}

json expandComputeMetadata(const std::map<std::string, std::string>& m) {
  json items = json::array();
  for (const auto& [k, v] : m) items.push_back({{"key", k}, {"value", v}});
  return items;
}

platform::vz::Value flattenMetadata(const json& metadata) {
  platform::vz::Value out = platform::vz::Value::object();
  EachItem(metadata, [&](const std::string& k, std::string v) { out[k] = std::move(v); });
  return out;
}

std::map<std::string, std::string> flattenMetadataBeta(const json& metadata) {
  std::map<std::string, std::string> out;
  EachItem(metadata, [&](const std::string& k, std::string v) { out[k] = std::move(v); });
  return out;
}

Status MetadataRetryWrapper(const std::function<Status()>& update) {
  // The limit counts runs, not repeats: nine mismatches followed by a success still succeed on the
  // tenth run. There is no pause between runs.
  for (int attempt = 0; attempt < kMetadataRetries; ++attempt) {
    Status s = update();
    if (s) return platform::Ok();
    if (!IsOwnFingerprintError(s.error())) return s;
    core::logPrintf("[DEBUG] Dismissed an error as retryable as a fingerprint mismatch: %s", s.error());
  }
  return Fail(Sprintf("Failed to update metadata after %d retries", kMetadataRetries));
}

}  // namespace provider::disks
