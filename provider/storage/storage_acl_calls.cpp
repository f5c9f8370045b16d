/*
 * Wraps buckets.get, buckets.update, objects.get and objects.update in free functions that take a
 * StorageAccess, the configuration and storage client that Of resolves from the provider's meta.
 * Of has to succeed first, because the wrappers dereference both pointers unchecked. Reads hand
 * back the raw JSON answer, which a caller can edit and pass to the matching update; updates
 * reduce their answer to a status.
 */
#include "provider/storage/storage_acl_calls.h"

#include "provider/core/create_check.h"
#include "provider/core/generated_resource.h"
#include "provider/core/request.h"
#include "provider/storage/storage_calls.h"

namespace provider::storage {

platform::Result<StorageAccess> StorageAccess::Of(const platform::vz::Meta& meta) {
  StorageAccess s;
  // The configuration comes first because the client is looked up in it; an error in either step
  // returns before a half-filled value can escape.
  TV_TRY(s.config, core::ConfigOf(meta));
  TV_TRY(s.storage, storageClient(*s.config));
  return s;
}

std::string textField(const platform::vz::ResourceDataAccess& d, std::string_view key) {
  // A value of another kind also reads as "", so a caller cannot tell it from an unset field.
  platform::vz::Value v = d.Get(key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

namespace {

std::multimap<std::string, std::string> projection(bool full) {
  // An empty map sends no projection parameter at all, which leaves the choice to the service.
  if (!full) return {};
  return {{"projection", "full"}};
}

}  // namespace

platform::Result<nlohmann::json> getBucket(const StorageAccess& s, const std::string& bucket, bool full) {
  return s.storage->Call(s.ctx(), "buckets.get", {.path = {{"bucket", bucket}}, .query = projection(full)});
}

platform::Status refuseMissingBucket(const platform::vz::Meta& meta, const std::string& bucket,
                                     std::string_view refusal) {
  TV_TRY(StorageAccess s, StorageAccess::Of(meta));
  // Only existence matters here, so the access lists are not requested.
  return core::RefuseMissing(getBucket(s, bucket, false), refusal, "its bucket", bucket);
}

platform::Status updateBucket(const StorageAccess& s, const std::string& bucket, const nlohmann::json& record,
                              const std::multimap<std::string, std::string>& query) {
  TV_TRY_STATUS(s.storage->Call(s.ctx(), "buckets.update", {.path = {{"bucket", bucket}}, .query = query, .body = record}));
  return platform::Ok();
}

platform::Result<nlohmann::json> getObject(const StorageAccess& s, const std::string& bucket,
                                           const std::string& object, bool full) {
  return s.storage->Call(s.ctx(), "objects.get",
                         {.path = {{"bucket", bucket}, {"object", object}}, .query = projection(full)});
}

platform::Status updateObject(const StorageAccess& s, const std::string& bucket, const std::string& object,
                              const nlohmann::json& record, const std::multimap<std::string, std::string>& query) {
  TV_TRY_STATUS(s.storage->Call(s.ctx(), "objects.update",
                                {.path = {{"bucket", bucket}, {"object", object}}, .query = query, .body = record}));
  return platform::Ok();
}

platform::Status deletedIfGone(platform::Status st) {
  // Only an error with code 404 becomes success; other errors pass through unchanged.
  if (!st && core::isZentaraApiErrorWithCode(st.error(), 404)) return platform::Ok();
  return st;
}

}  // namespace provider::storage
