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
// generations; objects.list lists the live version of each name, or every
// version with versions=true, sorted by name and generation, one page of
// `SetPageSize` items (1000 by default); objects.delete removes the version
// its generation names (the live one without it).
//
//   auto cloud = FakeCloud::Start({.services = StorageCloud::Services()});
//   StorageCloud storage(**cloud);
//   storage.PutObject("b1", "a.txt");  // generation 1
//   ... run the provider against (*cloud)->URL() ...
//   EXPECT_EQ(storage.Versions("b1").size(), 0u);
#pragma once

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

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
  json PutObject(const std::string& bucket, const std::string& name, json extra = json::object()) {
    std::lock_guard l(state_->mu);
    json version = extra.is_object() ? std::move(extra) : json::object();
    version["name"] = name;
    version["bucket"] = bucket;
    version["generation"] = std::to_string(state_->nextGeneration++);
    state_->objects[bucket].push_back(version);
    return version;
  }
  // Every version held, sorted by name and generation.
  std::vector<json> Versions(const std::string& bucket) const {
    std::lock_guard l(state_->mu);
    return Sorted(state_->objects[bucket]);
  }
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
  };

  static long long GenerationOf(const json& version) {
    const std::string g = version.value("generation", "0");
    return std::stoll(g.empty() ? "0" : g);
  }
  static std::vector<json> Sorted(std::vector<json> versions) {
    std::stable_sort(versions.begin(), versions.end(), [](const json& a, const json& b) {
      const std::string an = a.value("name", ""), bn = b.value("name", "");
      return an != bn ? an < bn : GenerationOf(a) < GenerationOf(b);
    });
    return versions;
  }
  static Answer NotFound(const std::string& what) {
    return Answer::Error(404, "The resource '" + what + "' was not found", "notFound");
  }
  static std::string Query(const Recorded& r, const std::string& key) {
    auto it = r.query.find(key);
    return it == r.query.end() ? "" : it->second;
  }
  // The answer when the request's ifMetagenerationMatch differs from the
  // bucket's metageneration.
  static std::optional<Answer> PreconditionFailed(const Recorded& r, const json& bucket) {
    auto it = r.query.find("ifMetagenerationMatch");
    if (it == r.query.end() || it->second == bucket.value("metageneration", "")) return std::nullopt;
    return Answer::Error(412, "Precondition Failed", "conditionNotMet");
  }
  static void NextMetageneration(json& bucket) {
    bucket["metageneration"] = std::to_string(std::stoll(bucket.value("metageneration", "0")) + 1);
  }

  void Install() {
    auto state = state_;
    cloud_->Handle("buckets.insert", [state](const Recorded& r, FakeCloud& c) {
      json body = json::parse(r.body, nullptr, false);
      const std::string project = Query(r, "project");
      if (!body.is_object() || !body.contains("name") || !body["name"].is_string() || project.empty())
        return Answer::Error(400, "Invalid request: a bucket needs a name and a project", "invalid");
      const std::string name = body["name"];
      std::lock_guard rmw(state->buckets);
      if (c.Resource(BucketKey(name)))
        return Answer::Error(409, "You already own this bucket. Please select another name.", "conflict");
      std::string number;
      {
        std::lock_guard l(state->mu);
        auto [it, made] = state->projectNumbers.emplace(project, std::to_string(state->nextNumber));
        if (made) ++state->nextNumber;
        number = it->second;
      }
      c.Put("projects/" + number, {{"name", project}, {"id", number}});
      body["id"] = name;
      body["selfLink"] = c.URL() + BucketKey(name);
      body["projectNumber"] = number;
      body["metageneration"] = "1";
      body["timeCreated"] = "2023-11-14T22:13:20.000Z";
      if (!body.contains("location")) body["location"] = "US";
      if (!body.contains("storageClass")) body["storageClass"] = "STANDARD";
      if (body.contains("retentionPolicy") && body["retentionPolicy"].is_object())
        body["retentionPolicy"]["effectiveTime"] = "2023-11-14T22:13:20.000Z";
      c.Put(BucketKey(name), body);
      return Answer::JSON(body);
    });
    cloud_->Handle("buckets.patch", [state](const Recorded& r, FakeCloud& c) {
      json body = json::parse(r.body, nullptr, false);
      if (!body.is_object()) return Answer::Error(400, "Invalid JSON payload received.", "badRequest");
      const std::string name = r.params.contains("bucket") ? r.params.at("bucket") : "";
      std::lock_guard rmw(state->buckets);
      std::optional<json> bucket = c.Resource(BucketKey(name));
      if (!bucket) return NotFound(BucketKey(name));
      if (auto refused = PreconditionFailed(r, *bucket)) return *refused;
      for (const char* kept : {"id", "selfLink", "projectNumber", "metageneration", "name"}) body.erase(kept);
      bucket->merge_patch(body);
      NextMetageneration(*bucket);
      c.Put(BucketKey(name), *bucket);
      return Answer::JSON(*bucket);
    });
    cloud_->Handle("buckets.lockRetentionPolicy", [state](const Recorded& r, FakeCloud& c) {
      const std::string name = r.params.contains("bucket") ? r.params.at("bucket") : "";
      std::lock_guard rmw(state->buckets);
      std::optional<json> bucket = c.Resource(BucketKey(name));
      if (!bucket) return NotFound(BucketKey(name));
      if (!r.query.contains("ifMetagenerationMatch"))
        return Answer::Error(400, "Required parameter: ifMetagenerationMatch", "required");
      if (auto refused = PreconditionFailed(r, *bucket)) return *refused;
      if (!bucket->contains("retentionPolicy") || !(*bucket)["retentionPolicy"].is_object())
        return Answer::Error(400, "The bucket has no retention policy to lock.", "invalid");
      (*bucket)["retentionPolicy"]["isLocked"] = true;
      NextMetageneration(*bucket);
      c.Put(BucketKey(name), *bucket);
      return Answer::JSON(*bucket);
    });
    cloud_->Handle("buckets.delete", [state](const Recorded& r, FakeCloud& c) {
      const std::string name = r.params.contains("bucket") ? r.params.at("bucket") : "";
      std::lock_guard rmw(state->buckets);
      if (!c.Resource(BucketKey(name))) return NotFound(BucketKey(name));
      {
        std::lock_guard l(state->mu);
        if (!state->objects[name].empty())
          return Answer::Error(409, "The bucket you tried to delete is not empty.", "conflict");
      }
      c.Remove(BucketKey(name));
      Answer gone;
      gone.status = 204;
      return gone;
    });
    cloud_->Handle("objects.list", [state](const Recorded& r, FakeCloud& c) {
      const std::string name = r.params.contains("bucket") ? r.params.at("bucket") : "";
      if (!c.Resource(BucketKey(name))) return NotFound(BucketKey(name));
      std::lock_guard l(state->mu);
      std::vector<json> listed = Sorted(state->objects[name]);
      if (Query(r, "versions") != "true") {
        // The live version of each name: its last generation.
        std::vector<json> live;
        for (const json& v : listed) {
          if (!live.empty() && live.back().value("name", "") == v.value("name", ""))
            live.back() = v;
          else
            live.push_back(v);
        }
        listed = std::move(live);
      }
      json page = {{"kind", "storage#objects"}, {"items", json::array()}};
      for (std::size_t i = 0; i < listed.size() && i < state->pageSize; ++i) page["items"].push_back(listed[i]);
      if (listed.size() > state->pageSize) page["nextPageToken"] = listed[state->pageSize].value("name", "");
      return Answer::JSON(page);
    });
    cloud_->Handle("objects.delete", [state](const Recorded& r, FakeCloud& c) {
      const std::string bucket = r.params.contains("bucket") ? r.params.at("bucket") : "";
      const std::string object = r.params.contains("object") ? r.params.at("object") : "";
      if (!c.Resource(BucketKey(bucket))) return NotFound(BucketKey(bucket));
      std::chrono::milliseconds latency{0};
      {
        std::lock_guard l(state->mu);
        latency = state->deleteLatency;
        state->peakDeletes = std::max(state->peakDeletes, ++state->deleting);
      }
      if (latency.count() > 0) std::this_thread::sleep_for(latency);
      std::lock_guard l(state->mu);
      --state->deleting;
      std::vector<json>& versions = state->objects[bucket];
      const std::string generation = Query(r, "generation");
      auto found = versions.end();
      for (auto it = versions.begin(); it != versions.end(); ++it) {
        if (it->value("name", "") != object) continue;
        if (generation.empty() ? (found == versions.end() || GenerationOf(*it) > GenerationOf(*found))
                               : it->value("generation", "") == generation)
          found = it;
      }
      if (found == versions.end()) return NotFound(BucketKey(bucket) + "/o/" + object);
      versions.erase(found);
      Answer gone;
      gone.status = 204;
      return gone;
    });
  }

  FakeCloud* cloud_;
  std::shared_ptr<State> state_;
};

}  // namespace provider::storage::storagetest
