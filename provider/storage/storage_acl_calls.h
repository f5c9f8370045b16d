// The calls the whole-list access types share: reading a bucket or an object
// and writing it back unchanged but for a predefined list or the default
// object list. The record written back is the answer of the read as it came,
// every member the service sent included, so a write that replaces the whole
// record never drops what the typed records do not model.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "platform/vz/types.h"
#include "provider/core/api_clients.h"
#include "provider/core/config.h"

namespace provider::storage {

// The configuration and the storage client of an operation.
struct StorageAccess {
  const core::Config* config = nullptr;
  const core::api::StorageV1* storage = nullptr;
  static platform::Result<StorageAccess> Of(const platform::vz::Meta& meta);
  const platform::Context& ctx() const { return config->context; }
};

// A text field of the resource data ("" when unset).
std::string textField(const platform::vz::ResourceDataAccess& d, std::string_view key);

// buckets.get, with projection=full when `full`.
platform::Result<nlohmann::json> getBucket(const StorageAccess& s, const std::string& bucket, bool full);
// The plan's read of the bucket a create writes into (an object, a
// notification configuration), as the bucket's own read sends it: one that
// is not there is refused ("REFUSAL: its bucket "BUCKET" does not exist:
// ..."), before a replacement deletes the object it replaces.
platform::Status refuseMissingBucket(const platform::vz::Meta& meta, const std::string& bucket,
                                     std::string_view refusal);
// buckets.update of `record` (a buckets.get answer) with the query parameters.
platform::Status updateBucket(const StorageAccess& s, const std::string& bucket, const nlohmann::json& record,
                              const std::multimap<std::string, std::string>& query);
// objects.get, with projection=full when `full`.
platform::Result<nlohmann::json> getObject(const StorageAccess& s, const std::string& bucket,
                                           const std::string& object, bool full);
// objects.update of `record` (an objects.get answer) with the query parameters.
platform::Status updateObject(const StorageAccess& s, const std::string& bucket, const std::string& object,
                              const nlohmann::json& record, const std::multimap<std::string, std::string>& query);

// A DELETE answered 404 found nothing left to delete: success.
platform::Status deletedIfGone(platform::Status st);

}  // namespace provider::storage
