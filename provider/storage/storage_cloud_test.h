// Test support: the loopback fake cloud serving what the bucket resource
// talks to, on top of the fake's method-table store.
//
// Buckets are kept in the store at "b/NAME" with the members the service
// sets: id, selfLink, projectNumber (one per project, whose compute project
// record "projects/NUMBER" is stored too), metageneration (1 on insert, one
// more on every patch and lock; a patch or lock whose ifMetagenerationMatch
// differs is refused with 412), a retention policy's effectiveTime, and
// the lock (lockRetentionPolicy sets isLocked). A patch merges its body, null
// members and map keys removing what they name. Deleting a bucket that still
// holds an object version is refused with 409 "...not empty".
//
// Objects are kept apart, by bucket, as versions with increasing
// generations, each with its timeCreated and updated and, in a bucket with a
// retention policy, the retentionExpirationTime its period gives;
// objects.list lists the live version of each name, or every version with
// versions=true, sorted by name and generation, one page of `SetPageSize`
// items (1000 by default); objects.delete removes the version its
// generation names (the live one without it), refused with 403 while its
// retention lasts; objects.get and
// objects.update (a PUT that replaces all but the name, generation, owner
// and, when left out, the access list) address the live version. Objects
// the fake's store holds at "b/BUCKET/o/NAME" when the handlers are
// installed become their first versions.
//
// Uploads (objects.insert at "/upload/storage/v1/b/BUCKET/o", see
// storage_upload_cloud_test.cpp): "uploadType=multipart" takes a
// multipart/related body of the record and the media; "uploadType=resumable"
// opens a session (its Location) whose chunk PUTs ("Content-Range: bytes
// A-B/TOTAL", "/*" while the total is open) answer 308 with the Range held
// until the total has come. A new version keeps the bytes (Media) and
// answers md5Hash, crc32c (base64), size, selfLink, the media type as
// contentType unless the record names one, and the bucket's storage class
// unless the record names one.
//
// Access lists: a bucket's own list ("acl"), its default object list
// ("defaultObjectAcl") and its "owner" are kept in the bucket, those of an
// object ("acl", "owner", by default "user-uploader") in its version; answers
// show them only with projection=full. A new bucket gets the project's
// lists (owners and editors "OWNER", viewers "READER"). buckets.update (a PUT
// under the same precondition as a patch) replaces all but what the service
// sets, keeps a list the body leaves out and applies predefinedAcl and
// predefinedDefaultObjectAcl (an unknown name answers 400). The entry calls
// (bucketAccessControls list, insert, delete; objectAccessControls list,
// insert, update, delete) insert or replace the entry of an entity and
// answer 404 for an entity that has none.
//
//   auto cloud = FakeCloud::Start({.services = StorageCloud::Services()});
//   StorageCloud storage(**cloud);
//   storage.PutObject("b1", "a.txt");  // generation 1
//   ... run the provider against (*cloud)->URL() ...
//   EXPECT_EQ(storage.Versions("b1").size(), 0u);
//
// The handlers are in storage_cloud_test.cpp, compiled into this group's
// test program and into the fake cloud's stand-in sets.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "provider/core/api_clients.h"
#include "testing/fakecloud/fakecloud.h"

namespace provider::storage::storagetest {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

class StorageCloud {
 public:
  // The method tables the fake routes by.
  static std::vector<const platform::rest::Service*> Services() {
    return {&core::api::StorageV1::Service(), &core::api::ComputeV1::Service()};
  }

  explicit StorageCloud(FakeCloud& cloud) : cloud_(&cloud), state_(std::make_shared<State>()) { Install(); }

  static std::string BucketKey(const std::string& name) { return "b/" + name; }
  std::optional<json> Bucket(const std::string& name) const { return cloud_->Resource(BucketKey(name)); }

  // A new version of the object (the next generation); `extra` members
  // (such as retentionExpirationTime) are kept in it.
  json PutObject(const std::string& bucket, const std::string& name, json extra = json::object());
  // Every version held, sorted by name and generation.
  std::vector<json> Versions(const std::string& bucket) const;
  void RemoveObjects(const std::string& bucket) {
    std::lock_guard l(state_->mu);
    state_->objects.erase(bucket);
  }
  void SetPageSize(std::size_t n) {
    std::lock_guard l(state_->mu);
    state_->pageSize = n;
  }
  // Each object deletion takes this long to answer (real time).
  void SetDeleteLatency(std::chrono::milliseconds latency) {
    std::lock_guard l(state_->mu);
    state_->deleteLatency = latency;
  }
  // The most object deletions that were in progress at once.
  int PeakDeletes() const {
    std::lock_guard l(state_->mu);
    return state_->peakDeletes;
  }
  // The uploaded bytes of the object's live version.
  std::optional<std::string> Media(const std::string& bucket, const std::string& name) const;
  // The next chunk of a resumable session keeps only its first `keep` bytes;
  // its answer names the range held, from which the client goes on.
  void ShortenNextChunk(std::size_t keep);

 private:
  struct State {
    mutable std::mutex mu;
    // Read-modify-write of buckets in the store.
    std::mutex buckets;
    std::map<std::string, std::vector<json>> objects;
    std::map<std::string, std::string> projectNumbers;
    long long nextNumber = 200000000001;
    long long nextGeneration = 1;
    std::size_t pageSize = 1000;
    std::chrono::milliseconds deleteLatency{0};
    int deleting = 0, peakDeletes = 0;

    // The live version of an object (its last generation), or null; under `mu`.
    json* Live(const std::string& bucket, const std::string& object);
  };

  // A new version's times: created and updated now, and under the bucket's
  // retention policy kept until the policy's period has passed since then.
  static void Dated(const std::optional<json>& bucket, json& version, platform::TimePoint now);

  void Install();
  void InstallBuckets();
  void InstallObjects();
  void InstallAccessLists();
  struct Uploads;
  void InstallUploads();

  FakeCloud* cloud_;
  std::shared_ptr<State> state_;
  std::shared_ptr<Uploads> uploads_;
};

}  // namespace provider::storage::storagetest
