// Instance metadata: the key/value texts handed to virtual machines, per
// instance and per project (its common instance metadata). A metadata record
// is the compute API's JSON form, alike in v1 and beta:
//
//   {"fingerprint": "abc=", "items": [{"key": "k", "value": "v"}, ...]}
//
// An empty item list and an empty fingerprint are left out. Every write must
// carry the fingerprint last read; MetadataRetryWrapper repeats a write that
// the API refused for an outdated one.
#pragma once

#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/types.h"

namespace provider::disks {

// How often a metadata write refused for its fingerprint is tried in all.
inline constexpr int kMetadataRetries = 10;

// The instance's metadata record from `metadata`, `metadata_startup_script`
// (sent as the item "startup-script") and `metadata_fingerprint`. An empty
// map without a script gives a record with neither items nor fingerprint.
platform::Result<nlohmann::json> resourceInstanceMetadata(const platform::vz::ResourceDataAccess& d);

// One item per entry, in key order.
nlohmann::json expandComputeMetadata(const std::map<std::string, std::string>& m);

// Items to a map: a key given twice keeps its last value, an item without a
// value gives "". A record that is absent (null) or holds no items gives an
// empty map. flattenMetadata gives the framework's map value (an object of
// texts), flattenMetadataBeta a plain map.
platform::vz::Value flattenMetadata(const nlohmann::json& metadata);
std::map<std::string, std::string> flattenMetadataBeta(const nlohmann::json& metadata);

// Runs update until it succeeds, fails otherwise than with a fingerprint
// mismatch (that error is returned unchanged), or has met kMetadataRetries
// mismatches ("Failed to update metadata after 10 retries"). Each run must
// read the current fingerprint itself and return the write's API error as
// it is.
platform::Status MetadataRetryWrapper(const std::function<platform::Status()>& update);

}  // namespace provider::disks
