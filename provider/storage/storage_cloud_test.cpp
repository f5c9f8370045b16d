#include "provider/storage/storage_cloud_test.h"

#include <algorithm>
#include <charconv>
#include <thread>

namespace provider::storage::storagetest {
namespace {

// A decimal member ("0" when absent or not decimal).
long long Decimal(const json& object, const char* member) {
  const std::string text = object.value(member, "0");
  long long v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

long long GenerationOf(const json& version) { return Decimal(version, "generation"); }

std::vector<json> Sorted(std::vector<json> versions) {
  std::stable_sort(versions.begin(), versions.end(), [](const json& a, const json& b) {
    const std::string an = a.value("name", ""), bn = b.value("name", "");
    return an != bn ? an < bn : GenerationOf(a) < GenerationOf(b);
  });
  return versions;
}

Answer NotFound(const std::string& what) {
  return Answer::Error(404, "The resource '" + what + "' was not found", "notFound");
}

std::string Query(const Recorded& r, const std::string& key) {
  auto it = r.query.find(key);
  return it == r.query.end() ? "" : it->second;
}

// The answer when the request's ifMetagenerationMatch differs from the
// bucket's metageneration.
std::optional<Answer> PreconditionFailed(const Recorded& r, const json& bucket) {
  auto it = r.query.find("ifMetagenerationMatch");
  if (it == r.query.end() || it->second == bucket.value("metageneration", "")) return std::nullopt;
  return Answer::Error(412, "Precondition Failed", "conditionNotMet");
}

void NextMetageneration(json& bucket) { bucket["metageneration"] = std::to_string(Decimal(bucket, "metageneration") + 1); }

}  // namespace

json StorageCloud::PutObject(const std::string& bucket, const std::string& name, json extra) {
  std::lock_guard l(state_->mu);
  json version = extra.is_object() ? std::move(extra) : json::object();
  version["name"] = name;
  version["bucket"] = bucket;
  version["generation"] = std::to_string(state_->nextGeneration++);
  state_->objects[bucket].push_back(version);
  return version;
}

std::vector<json> StorageCloud::Versions(const std::string& bucket) const {
  std::lock_guard l(state_->mu);
  return Sorted(state_->objects[bucket]);
}

void StorageCloud::Install() {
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

}  // namespace provider::storage::storagetest
