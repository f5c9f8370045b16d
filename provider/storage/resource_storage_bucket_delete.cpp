// Deleting a bucket: the objects go first, every version of each, deleted in
// parallel one listing page at a time; then the bucket. And the retention
// lock that create and update call.
#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "provider/core/logging.h"
#include "platform/rest/api_error.h"
#include "platform/rest/pages.h"
#include "platform/timefmt.h"
#include "platform/vz/retry.h"
#include "platform/worker_pool.h"
#include "provider/core/generated_resource.h"
#include "provider/core/request.h"
#include "provider/storage/block_values.h"
#include "provider/storage/resource_storage_bucket.h"
#include "provider/storage/storage_calls.h"

namespace provider::storage {

using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;

namespace {

// One pass's object deletions share the failure slot; the one stored last
// is reported.
class FailureSlot {
 public:
  void Store(platform::Error err) {
    std::lock_guard l(mu_);
    err_ = std::move(err);
  }
  std::optional<platform::Error> Get() const {
    std::lock_guard l(mu_);
    return err_;
  }

 private:
  mutable std::mutex mu_;
  std::optional<platform::Error> err_;
};

// Logical processors less one, at least one.
int deletionWorkers() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - 1); }

// The refusals of one pass, before anything is deleted.
Status refuseDeletion(const ResourceData& d, const core::Config& config, const std::string& bucket,
                      const std::vector<Object>& objects) {
  const Value policy = d.Get("retention_policy");
  const Value* retention = firstBlock(policy);
  if (retention && boolOf(*retention, "is_locked")) {
    const platform::TimePoint now = clockOf(config).Now();
    for (const Object& o : objects) {
      TV_TRY(platform::ParsedTime expires, platform::ParseRFC3339(o.RetentionExpirationTime));
      if (expires.Instant() > now) {
        platform::Error err(Sprintf("Bucket '%s' contains objects that have not met the retention period yet and "
                                    "cannot be deleted.",
                                    bucket));
        core::logPrintf("Error! %s : %s\n\n", bucket, err);
        return Fail(err);
      }
    }
  }
  if (const Value force = d.Get("force_destroy"); !force.is_boolean() || !force.get<bool>()) {
    platform::Error err("Error trying to delete a bucket containing objects without `force_destroy` set to true");
    core::logPrintf("Error! %s : %s\n\n", bucket, err);
    return Fail(err);
  }
  return platform::Ok();
}

bool isNotEmptyConflict(const platform::Error& err) {
  const platform::rest::ApiError* api = platform::rest::FindApiError(err);
  return api && api->code == 409 &&
         (api->body.find("not empty") != std::string::npos || api->message.find("not empty") != std::string::npos);
}

}  // namespace

Status resourceStorageBucketDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(const core::api::StorageV1* storage, storageClient(*config));
  const Value name = d.Get("name");
  const std::string bucket = name.is_string() ? name.get<std::string>() : "";

  std::optional<platform::Error> listError;
  FailureSlot deleteObjectError;
  // Every version of every object, first page only: the next pass lists
  // again from the start. The passes count as pages of one list, so that a
  // listing that never empties ends at the page bound.
  int pass = 0;
  TV_TRY_STATUS(platform::rest::FollowPages(
      "the objects of bucket " + bucket, [&](const std::string&) -> Result<std::string> {
        if (deleteObjectError.Get()) return std::string();
        Result<nlohmann::json> page = storage->Call(config->context, "objects.list",
                                                    {.path = {{"bucket", bucket}}, .query = {{"versions", "true"}}});
        Result<Objects> listed =
            page ? decodeAnswer<Objects>(*page, "objects.list") : Result<Objects>(Fail(page.error()));
        if (!listed) {
          core::logPrintf("Error listing contents of bucket %s: %v", bucket, listed.error());
          listError = listed.error();
          return std::string();
        }
        if (listed->Items.empty()) return std::string();
        TV_TRY_STATUS(refuseDeletion(d, *config, bucket, listed->Items));

        platform::WorkerPool pool(deletionWorkers());
        for (const Object& o : listed->Items) {
          pool.Submit([&, o] {
            // A name the service would never give ("", ".", "..") would move
            // the request to another path once the URL is normalised: not
            // sent.
            if (o.Name.empty() || o.Name == "." || o.Name == "..") {
              deleteObjectError.Store(platform::Error(
                  Sprintf("the listing of bucket %s names the object %q, which cannot be named in a request path",
                          bucket, o.Name)));
              return;
            }
            Result<nlohmann::json> deleted = storage->Call(
                config->context, "objects.delete",
                {.path = {{"bucket", bucket}, {"object", o.Name}},
                 .query = {{"generation", std::to_string(o.Generation)}}});
            // A version that is already gone counts as deleted.
            if (!deleted && !core::isZentaraApiErrorWithCode(deleted.error(), 404)) {
              deleteObjectError.Store(deleted.error());
              core::logPrintf("[ERR] Failed to delete storage object %s: %s", o.Name, deleted.error());
            }
          });
        }
        pool.StopWait();
        return deleteObjectError.Get() ? std::string() : std::to_string(++pass);
      }));

  Status removed = platform::vz::Retry(
      std::chrono::minutes(1),
      [&]() -> std::optional<platform::vz::RetryError> {
        Result<nlohmann::json> r = storage->Call(config->context, "buckets.delete", {.path = {{"bucket", bucket}}});
        if (r) return std::nullopt;
        if (core::isZentaraApiErrorWithCode(r.error(), 429)) return platform::vz::RetryableError(r.error());
        return platform::vz::NonRetryableError(r.error());
      },
      clockOf(*config));
  if (!removed) {
    const platform::Error& err = removed.error();
    if (isNotEmptyConflict(err) && listError)
      return Fail(Errorf("could not delete non-empty bucket due to error when listing contents: %w", *listError));
    if (std::optional<platform::Error> failed = deleteObjectError.Get(); isNotEmptyConflict(err) && failed)
      return Fail(Errorf("could not delete non-empty bucket due to error when deleting contents: %w", *failed));
    // A bucket that is already gone counts as deleted.
    if (!core::isZentaraApiErrorWithCode(err, 404)) {
      core::logPrintf("Error deleting bucket %s: %v", bucket, err);
      return Fail(err);
    }
  }
  d.SetId("");
  return platform::Ok();
}

Status lockRetentionPolicy(const platform::Context& ctx, const core::api::StorageV1& storage,
                           const std::string& bucket, std::int64_t metageneration) {
  Result<nlohmann::json> locked =
      storage.Call(ctx, "buckets.lockRetentionPolicy",
                   {.path = {{"bucket", bucket}}, .query = {{"ifMetagenerationMatch", std::to_string(metageneration)}}});
  if (!locked) return Fail(locked.error());
  return platform::Ok();
}

bool isPolicyLocked(const Value& oldValue, const Value& newValue) {
  if (oldValue.is_null() || newValue.is_null()) return false;
  return oldValue.is_boolean() && oldValue.get<bool>() && newValue.is_boolean() && !newValue.get<bool>();
}

}  // namespace provider::storage
