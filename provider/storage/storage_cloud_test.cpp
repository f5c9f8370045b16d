/*
 * Simulates the storage service on top of a FakeCloud by registering handlers for the bucket,
 * object and access-list methods. Bucket records live in the cloud's own store under BucketKey,
 * while object versions, project numbers and counters live in the shared State. Handlers that
 * change a bucket hold state->buckets from their read to their write, and state->mu guards the
 * object versions and counters; where both are needed, buckets is taken first. Records are stored
 * whole, and Projected trims the access lists from an answer on its way out. Install moves seeded
 * objects into State before it registers the handlers.
 */
#include "provider/storage/storage_cloud_test.h"

#include <algorithm>
#include <charconv>
#include <thread>

#include <re2/re2.h>

#include "platform/timefmt.h"

namespace provider::storage::storagetest {
namespace {

// A decimal member ("0" when absent or not decimal).
long long Decimal(const json& object, const char* member) {
  // Counters and generations are held as JSON strings, so the default is text too; a member of
  // another JSON kind would throw here. When no digits lead the text, from_chars leaves v at 0.
  const std::string text = object.value(member, "0");
  long long v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

// Generations must compare as numbers: as text, "10" would sort before "9".
long long GenerationOf(const json& version) { return Decimal(version, "generation"); }

std::vector<json> Sorted(std::vector<json> versions) {
  // Orders by name, then by rising generation. The listing of live versions depends on this, since
  // it takes the last entry of each run of equal names.
  std::stable_sort(versions.begin(), versions.end(), [](const json& a, const json& b) {
    const std::string an = a.value("name", ""), bn = b.value("name", "");
    return an != bn ? an < bn : GenerationOf(a) < GenerationOf(b);
  });
  return versions;
}

// Whether the service takes `name` as a bucket's: lower-case letters,
// digits, "-", "_" and ".", beginning and ending with a letter or a digit,
// at most 63 characters, or up to 222 when dots part it into components of
// at most 63. The service's least length, 3, is not checked: the tests'
// buckets have shorter names.
bool IsBucketName(const std::string& name) {
  // Compiled once and shared by later calls. The optional group lets a single letter or digit
  // pass, while a longer name must also end in one.
  static const RE2 shape("[a-z0-9]([a-z0-9._-]*[a-z0-9])?");
  if (!RE2::FullMatch(name, shape)) return false;
  if (name.find('.') == std::string::npos) return name.size() <= 63;
  if (name.size() > 222) return false;
  // Measures each part between dots, with the end of the name closing the last one. For "a.bc" the
  // parts are 0 to 1 and 2 to 4, then from becomes 5 and the loop ends. A part of 64 characters is
  // refused even when the whole name is within 222.
  for (size_t from = 0; from <= name.size();) {
    size_t dot = name.find('.', from);
    if (dot == std::string::npos) dot = name.size();
    if (dot - from > 63) return false;
    from = dot + 1;
  }
  return true;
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
  // An empty result means the request may go on: either it set no condition, or the condition
  // holds. The two values are compared as text, so "3" matches only "3".
  if (it == r.query.end() || it->second == bucket.value("metageneration", "")) return std::nullopt;
  return Answer::Error(412, "Precondition Failed", "conditionNotMet");
}

// "1" becomes "2", and a record without the member starts at "1". Callers run this just before
// they store the record.
void NextMetageneration(json& bucket) { bucket["metageneration"] = std::to_string(Decimal(bucket, "metageneration") + 1); }

std::string Param(const Recorded& r, const char* name) { return r.params.contains(name) ? r.params.at(name) : ""; }

Answer NoContent() {
  Answer gone;
  gone.status = 204;
  return gone;
}

// The access lists are part of an answer only with the full projection.
json Projected(json resource, const Recorded& r) {
  // The resource is taken by value, so the members are erased from the answer only and the stored
  // record keeps its lists.
  if (Query(r, "projection") != "full")
    for (const char* member : {"acl", "defaultObjectAcl", "owner"}) resource.erase(member);
  return resource;
}

json Entry(const std::string& role, const std::string& entity) { return {{"entity", entity}, {"role", role}}; }

// The entries of a predefined list: of a bucket's own list, of its default
// object list, or of an object's list (which starts with its owner's
// "OWNER" entry); nothing for an unknown name.
enum class ListKind { kBucket, kDefaultObject, kObject };
std::optional<json> Predefined(const std::string& name, ListKind kind, const std::string& number,
                               const std::string& owner = "") {
  // The number is the project's, so these entities name the project that holds the bucket.
  const std::string owners = "project-owners-" + number;
  json project = json::array({Entry("OWNER", owners), Entry("OWNER", "project-editors-" + number),
                              Entry("READER", "project-viewers-" + number)});
  json out = json::array();
  // Each kind starts from its own base: a bucket's list from the project owners, an object's from
  // its owner, a default object list from nothing. "private" is that base alone, hence an empty
  // list for default objects.
  if (kind == ListKind::kBucket) out.push_back(Entry("OWNER", owners));
  if (kind == ListKind::kObject) out.push_back(Entry("OWNER", owner));
  if (name == "private") return out;
  if (name == "projectPrivate") {
    // The project's three entries already include the owners, so a bucket gets them alone;
    // appending them to the base would list the owners twice. An object gets four entries, its
    // owner's and these three.
    if (kind == ListKind::kBucket) return project;
    for (const json& e : project) out.push_back(e);
    return out;
  }
  // One entry is added to the base. Some names fit only some kinds: publicReadWrite is for buckets
  // alone, and the two bucketOwner names are for object and default object lists. A name used with
  // the wrong kind is treated as unknown, which callers answer with 400.
  if (name == "authenticatedRead") out.push_back(Entry("READER", "allAuthenticatedUsers"));
  else if (name == "publicRead") out.push_back(Entry("READER", "allUsers"));
  else if (name == "publicReadWrite" && kind == ListKind::kBucket) out.push_back(Entry("WRITER", "allUsers"));
  else if (name == "bucketOwnerRead" && kind != ListKind::kBucket) out.push_back(Entry("READER", owners));
  else if (name == "bucketOwnerFullControl" && kind != ListKind::kBucket) out.push_back(Entry("OWNER", owners));
  else return std::nullopt;
  return out;
}

Answer UnknownPredefined(const std::string& name) {
  return Answer::Error(400, "Invalid argument: unknown predefined list \"" + name + "\"", "invalid");
}

// Inserts or replaces the entry of the body's entity in `list`; the entry
// as stored, or nothing when the body lacks an entity or a role.
std::optional<json> Upsert(json& list, const std::string& body) {
  // With exceptions turned off, malformed text parses to a discarded value that is not an object,
  // so bad JSON fails the check below instead of throwing. The other handlers parse request bodies
  // the same way.
  json entry = json::parse(body, nullptr, false);
  if (!entry.is_object() || !entry.contains("entity") || !entry.contains("role") || !entry["entity"].is_string() ||
      !entry["role"].is_string() || entry["entity"].get<std::string>().empty())
    return std::nullopt;
  // Only the entity and the role are kept; other members of the body are dropped.
  json stored = Entry(entry["role"], entry["entity"]);
  // A list that is absent arrives here as null and becomes an empty array.
  if (!list.is_array()) list = json::array();
  for (json& e : list)
    if (json(e.value("entity", "")) == stored["entity"]) {
      // Replacing in place keeps the entry's position and avoids a second entry for the same
      // entity.
      e = stored;
      return stored;
    }
  list.push_back(stored);
  return stored;
}

// Removes the entry of `entity`; false when there is none.
bool Erase(json& list, const std::string& entity) {
  // A bucket without a list passes null here, which counts as having no such entry.
  if (!list.is_array()) return false;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->value("entity", "") == entity) {
      // Erasing invalidates the iterator, so the loop has to end here.
      list.erase(it);
      return true;
    }
  return false;
}

}  // namespace

// The live version is the one with the highest generation of that name, or null when there is
// none. The caller must hold mu, and the pointer is good only until the bucket's vector gains or
// loses an element. Looking up an unknown bucket adds an empty vector for it.
json* StorageCloud::State::Live(const std::string& bucket, const std::string& object) {
  json* live = nullptr;
  for (json& v : objects[bucket])
    if (v.value("name", "") == object && (!live || GenerationOf(v) > GenerationOf(*live))) live = &v;
  return live;
}

// Fills in the times of a new version. A timeCreated or retentionExpirationTime given by the
// caller stays, which lets a seed or a test set its own, but updated is always now.
void StorageCloud::Dated(const std::optional<json>& bucket, json& version, platform::TimePoint now) {
  const std::string created = platform::FormatRFC3339Nano(now, 0);
  if (!version.contains("timeCreated")) version["timeCreated"] = created;
  version["updated"] = created;
  const json* policy = bucket && bucket->contains("retentionPolicy") ? &(*bucket)["retentionPolicy"] : nullptr;
  // Without a bucket or a retention policy there is nothing to hold the object, so no expiration
  // is set.
  if (!policy || !policy->is_object() || version.contains("retentionExpirationTime")) return;
  // The period is a decimal string of seconds: "3600" gives an expiration one hour after now,
  // while "0" or a missing period gives none.
  const long long seconds = Decimal(*policy, "retentionPeriod");
  if (seconds > 0)
    version["retentionExpirationTime"] = platform::FormatRFC3339Nano(now + std::chrono::seconds(seconds), 0);
}

json StorageCloud::PutObject(const std::string& bucket, const std::string& name, json extra) {
  json version = extra.is_object() ? std::move(extra) : json::object();
  // Runs before mu is taken, because it reads the bucket from the cloud's store. The bucket may be
  // absent; the version then simply gets no expiration.
  Dated(cloud_->Resource(BucketKey(bucket)), version, cloud_->Now());
  std::lock_guard l(state_->mu);
  // The owner has to be settled first, since the default list is derived from it: without either,
  // the version gets one OWNER entry for user-uploader.
  if (!version.contains("owner")) version["owner"] = {{"entity", "user-uploader"}};
  if (!version.contains("acl")) version["acl"] = json::array({Entry("OWNER", version["owner"].value("entity", ""))});
  // The name, bucket and generation replace whatever extra carried. The counter is shared by all
  // buckets and only rises, so a version put later under the same name becomes the live one.
  version["name"] = name;
  version["bucket"] = bucket;
  version["generation"] = std::to_string(state_->nextGeneration++);
  state_->objects[bucket].push_back(version);
  return version;
}

std::vector<json> StorageCloud::Versions(const std::string& bucket) const {
  std::lock_guard l(state_->mu);
  // Sorted works on its own copy, so the stored order stays as it was and the result can be used
  // after the lock is released.
  return Sorted(state_->objects[bucket]);
}

void StorageCloud::Install() {
  // Objects the store already holds at "b/BUCKET/o/NAME" (a standalone
  // fake's seeds) become their first versions.
  for (const auto& [path, object] : cloud_->Resources()) {
    if (!path.starts_with("b/")) continue;
    // For "b/pics/o/a/b.txt" the separator is at 6, which gives the bucket "pics" and the object
    // "a/b.txt"; slashes in the object name are kept.
    const std::size_t o = path.find("/o/", 2);
    // Skips paths with no object part, with an empty bucket, or with another segment before "/o/":
    // in "b/x/acl/o/y" the first slash after the bucket is at 3 but "/o/" is at 7.
    if (o == std::string::npos || o == 2 || path.find('/', 2) != o) continue;
    PutObject(path.substr(2, o - 2), path.substr(o + 3), object);
    // From here on the object lives only in State, where the object handlers look for it.
    cloud_->Remove(path);
  }
  InstallBuckets();
  InstallObjects();
  InstallAccessLists();
  InstallUploads();
}

void StorageCloud::InstallBuckets() {
  // The handlers capture this copy instead of the StorageCloud itself, and through it they share
  // the same locks and versions.
  auto state = state_;
  cloud_->Handle("buckets.insert", [state](const Recorded& r, FakeCloud& c) {
    json body = json::parse(r.body, nullptr, false);
    const std::string project = Query(r, "project");
    if (!body.is_object() || !body.contains("name") || !body["name"].is_string() || project.empty())
      return Answer::Error(400, "Invalid request: a bucket needs a name and a project", "invalid");
    const std::string name = body["name"];
    if (!IsBucketName(name)) return Answer::Error(400, "Invalid bucket name: '" + name + "'", "invalid");
    // Held from the existence check to the Put, so two inserts of the same name cannot both find
    // it free.
    std::lock_guard rmw(state->buckets);
    if (c.Resource(BucketKey(name)))
      return Answer::Error(409, "You already own this bucket. Please select another name.", "conflict");
    std::string number;
    {
      std::lock_guard l(state->mu);
      // A project keeps one number: emplace adds it only the first time, and the counter moves on
      // only then. A second bucket in the same project therefore names the same owners in its
      // lists. The scope releases mu before the cloud's store is written.
      auto [it, made] = state->projectNumbers.emplace(project, std::to_string(state->nextNumber));
      if (made) ++state->nextNumber;
      number = it->second;
    }
    c.Put("projects/" + number, {{"name", project}, {"id", number}});
    // From here the record gains what the service sets, replacing any values the body sent for
    // these members.
    body["id"] = name;
    body["selfLink"] = c.URL() + BucketKey(name);
    body["projectNumber"] = number;
    // Counting starts at "1" and rises with each update, patch or retention lock, so a client can
    // make its next write conditional on the value it read.
    body["metageneration"] = "1";
    body["timeCreated"] = "2023-11-14T22:13:20.000Z";
    if (!body.contains("location")) body["location"] = "US";
    if (!body.contains("storageClass")) body["storageClass"] = "STANDARD";
    if (body.contains("retentionPolicy") && body["retentionPolicy"].is_object())
      body["retentionPolicy"]["effectiveTime"] = "2023-11-14T22:13:20.000Z";
    // A new bucket's lists are the project's.
    if (!body.contains("acl")) body["acl"] = *Predefined("projectPrivate", ListKind::kBucket, number);
    // The name projectPrivate is known for both kinds, so the dereferenced result always holds a
    // list.
    if (!body.contains("defaultObjectAcl"))
      body["defaultObjectAcl"] = *Predefined("projectPrivate", ListKind::kDefaultObject, number);
    body["owner"] = {{"entity", "project-owners-" + number}};
    c.Put(BucketKey(name), body);
    return Answer::JSON(Projected(body, r));
  });
  // A single read of the store with no write after it, so the buckets lock is not needed.
  cloud_->Handle("buckets.get", [](const Recorded& r, FakeCloud& c) {
    const std::string name = Param(r, "bucket");
    std::optional<json> bucket = c.Resource(BucketKey(name));
    if (!bucket) return NotFound(BucketKey(name));
    return Answer::JSON(Projected(*bucket, r));
  });
  cloud_->Handle("buckets.update", [state](const Recorded& r, FakeCloud& c) {
    json body = json::parse(r.body, nullptr, false);
    if (!body.is_object()) return Answer::Error(400, "Invalid JSON payload received.", "badRequest");
    const std::string name = Param(r, "bucket");
    std::lock_guard rmw(state->buckets);
    std::optional<json> bucket = c.Resource(BucketKey(name));
    if (!bucket) return NotFound(BucketKey(name));
    // Checked under the same lock as the write, so no other bucket change can slip in between the
    // comparison and the Put.
    if (auto refused = PreconditionFailed(r, *bucket)) return *refused;
    // The body replaces the bucket but for what the service sets; lists it
    // leaves out stay as they are.
    for (const char* set : {"id", "selfLink", "projectNumber", "metageneration", "name", "timeCreated", "owner"})
      if (bucket->contains(set)) body[set] = (*bucket)[set];
    // A record read without the full projection has no lists; without this step, writing it back
    // would wipe them.
    for (const char* list : {"acl", "defaultObjectAcl"})
      if (!body.contains(list) && bucket->contains(list)) body[list] = (*bucket)[list];
    const std::string number = bucket->value("projectNumber", "");
    // Applied after the lists are carried over, so a predefined list wins over both the body's and
    // the stored one.
    if (const std::string acl = Query(r, "predefinedAcl"); !acl.empty()) {
      std::optional<json> entries = Predefined(acl, ListKind::kBucket, number);
      // Returning before the Put leaves the stored bucket untouched.
      if (!entries) return UnknownPredefined(acl);
      body["acl"] = *entries;
    }
    if (const std::string acl = Query(r, "predefinedDefaultObjectAcl"); !acl.empty()) {
      std::optional<json> entries = Predefined(acl, ListKind::kDefaultObject, number);
      if (!entries) return UnknownPredefined(acl);
      body["defaultObjectAcl"] = *entries;
    }
    // The body now carries the stored count, so this goes up from the bucket's own value: stored
    // "4" becomes "5", whatever the client sent.
    NextMetageneration(body);
    c.Put(BucketKey(name), body);
    return Answer::JSON(Projected(body, r));
  });
  cloud_->Handle("buckets.patch", [state](const Recorded& r, FakeCloud& c) {
    json body = json::parse(r.body, nullptr, false);
    if (!body.is_object()) return Answer::Error(400, "Invalid JSON payload received.", "badRequest");
    const std::string name = r.params.contains("bucket") ? r.params.at("bucket") : "";
    std::lock_guard rmw(state->buckets);
    std::optional<json> bucket = c.Resource(BucketKey(name));
    if (!bucket) return NotFound(BucketKey(name));
    if (auto refused = PreconditionFailed(r, *bucket)) return *refused;
    // Members the service sets are taken out of the patch first, so the merge can neither change
    // nor remove them.
    for (const char* kept : {"id", "selfLink", "projectNumber", "metageneration", "name"}) body.erase(kept);
    // Follows JSON merge patch rules: null removes a member, an absent one stays, nested objects
    // merge and arrays are replaced whole. The patch {"labels":{"a":null}} removes label a and
    // keeps the others.
    bucket->merge_patch(body);
    NextMetageneration(*bucket);
    c.Put(BucketKey(name), *bucket);
    return Answer::JSON(Projected(*bucket, r));
  });
  cloud_->Handle("buckets.lockRetentionPolicy", [state](const Recorded& r, FakeCloud& c) {
    const std::string name = r.params.contains("bucket") ? r.params.at("bucket") : "";
    std::lock_guard rmw(state->buckets);
    std::optional<json> bucket = c.Resource(BucketKey(name));
    if (!bucket) return NotFound(BucketKey(name));
    // Update and patch treat the condition as optional, but locking requires it. This has to be
    // tested separately, because PreconditionFailed lets a request without the parameter pass.
    if (!r.query.contains("ifMetagenerationMatch"))
      return Answer::Error(400, "Required parameter: ifMetagenerationMatch", "required");
    if (auto refused = PreconditionFailed(r, *bucket)) return *refused;
    // A policy set to null or to another kind counts as none.
    if (!bucket->contains("retentionPolicy") || !(*bucket)["retentionPolicy"].is_object())
      return Answer::Error(400, "The bucket has no retention policy to lock.", "invalid");
    (*bucket)["retentionPolicy"]["isLocked"] = true;
    NextMetageneration(*bucket);
    c.Put(BucketKey(name), *bucket);
    return Answer::JSON(Projected(*bucket, r));
  });
  cloud_->Handle("buckets.delete", [state](const Recorded& r, FakeCloud& c) {
    const std::string name = r.params.contains("bucket") ? r.params.at("bucket") : "";
    std::lock_guard rmw(state->buckets);
    if (!c.Resource(BucketKey(name))) return NotFound(BucketKey(name));
    {
      std::lock_guard l(state->mu);
      // Every stored version counts, not just live ones, so a bucket that holds only older
      // generations is still refused. Taking mu inside buckets follows the same order as
      // buckets.insert.
      if (!state->objects[name].empty())
        return Answer::Error(409, "The bucket you tried to delete is not empty.", "conflict");
    }
    c.Remove(BucketKey(name));
    Answer gone;
    gone.status = 204;
    return gone;
  });
}

void StorageCloud::InstallObjects() {
  auto state = state_;
  cloud_->Handle("objects.list", [state](const Recorded& r, FakeCloud& c) {
    const std::string name = r.params.contains("bucket") ? r.params.at("bucket") : "";
    if (!c.Resource(BucketKey(name))) return NotFound(BucketKey(name));
    std::lock_guard l(state->mu);
    std::vector<json> listed = Sorted(state->objects[name]);
    if (Query(r, "versions") != "true") {
      // The live version of each name: its last generation.
      std::vector<json> live;
      // Equal names are adjacent with rising generations, so overwriting the last kept entry
      // leaves the highest. Generations a1, a3, b2 come out as a3, b2.
      for (const json& v : listed) {
        if (!live.empty() && live.back().value("name", "") == v.value("name", ""))
          live.back() = v;
        else
          live.push_back(v);
      }
      listed = std::move(live);
    }
    json page = {{"kind", "storage#objects"}, {"items", json::array()}};
    for (std::size_t i = 0; i < listed.size() && i < state->pageSize; ++i)
      page["items"].push_back(Projected(listed[i], r));
    if (listed.size() > state->pageSize) page["nextPageToken"] = listed[state->pageSize].value("name", "");
    return Answer::JSON(page);
  });
  cloud_->Handle("objects.delete", [state](const Recorded& r, FakeCloud& c) {
    const std::string bucket = r.params.contains("bucket") ? r.params.at("bucket") : "";
    const std::string object = r.params.contains("object") ? r.params.at("object") : "";
    if (!c.Resource(BucketKey(bucket))) return NotFound(BucketKey(bucket));
    // Copied out under the lock so that the wait happens without it; sleeping with mu held would
    // make deletes run one at a time.
    std::chrono::milliseconds latency{0};
    {
      std::lock_guard l(state->mu);
      latency = state->deleteLatency;
      // Counts this delete before comparing, so three deletes waiting together give a peak of 3.
      state->peakDeletes = std::max(state->peakDeletes, ++state->deleting);
    }
    if (latency.count() > 0) std::this_thread::sleep_for(latency);
    // The versions are looked up only now, after the wait, since other requests may have changed
    // them meanwhile.
    std::lock_guard l(state->mu);
    // Done before any of the returns below, so a delete answered 404 or 403 also leaves the count.
    --state->deleting;
    std::vector<json>& versions = state->objects[bucket];
    const std::string generation = Query(r, "generation");
    auto found = versions.end();
    for (auto it = versions.begin(); it != versions.end(); ++it) {
      if (it->value("name", "") != object) continue;
      // Without a generation the highest of that name is chosen; with one, only the version whose
      // generation text is equal.
      if (generation.empty() ? (found == versions.end() || GenerationOf(*it) > GenerationOf(*found))
                             : it->value("generation", "") == generation)
        found = it;
    }
    if (found == versions.end()) return NotFound(BucketKey(bucket) + "/o/" + object);
    // A version without an expiration is not held. One that has it can be deleted from that exact
    // instant on, since only a later time refuses.
    if (const std::string until = found->value("retentionExpirationTime", ""); !until.empty()) {
      auto expires = platform::ParseRFC3339(until);
      if (expires && expires->Instant() > c.Now())
        return Answer::Error(403,
                             "Object '" + bucket + "/" + object +
                                 "' is subject to bucket's retention policy and cannot be deleted, overwritten or "
                                 "archived until " + until,
                             "retentionPolicyNotMet");
    }
    // Removes a single version. If generations 1 and 3 exist and 3 goes, generation 1 becomes the
    // live one.
    versions.erase(found);
    return NoContent();
  });
  cloud_->Handle("objects.get", [state](const Recorded& r, FakeCloud& c) {
    const std::string bucket = Param(r, "bucket"), object = Param(r, "object");
    if (!c.Resource(BucketKey(bucket))) return NotFound(BucketKey(bucket));
    std::lock_guard l(state->mu);
    // The pointer leads into State, so the answer is built while mu is still held.
    json* live = state->Live(bucket, object);
    if (!live) return NotFound(BucketKey(bucket) + "/o/" + object);
    return Answer::JSON(Projected(*live, r));
  });
  cloud_->Handle("objects.update", [state](const Recorded& r, FakeCloud& c) {
    json body = json::parse(r.body, nullptr, false);
    if (!body.is_object()) return Answer::Error(400, "Invalid JSON payload received.", "badRequest");
    const std::string bucket = Param(r, "bucket"), object = Param(r, "object");
    // Read before mu is taken, and kept because a predefined list needs the bucket's project
    // number.
    std::optional<json> b = c.Resource(BucketKey(bucket));
    if (!b) return NotFound(BucketKey(bucket));
    std::lock_guard l(state->mu);
    json* live = state->Live(bucket, object);
    if (!live) return NotFound(BucketKey(bucket) + "/o/" + object);
    // These identify the version and its owner, so the body cannot change them. Keeping the
    // generation also keeps the version's place among the others.
    for (const char* set : {"name", "bucket", "generation", "owner"})
      if (live->contains(set)) body[set] = (*live)[set];
    // As with buckets, a body without a list leaves the stored one in place.
    if (!body.contains("acl") && live->contains("acl")) body["acl"] = (*live)["acl"];
    if (const std::string acl = Query(r, "predefinedAcl"); !acl.empty()) {
      // The owner was copied from the stored version above, and PutObject gives every version one.
      // For user-uploader, bucketOwnerRead yields that owner as OWNER and the project owners as
      // READER.
      std::optional<json> entries = Predefined(acl, ListKind::kObject, b->value("projectNumber", ""),
                                               body["owner"].value("entity", ""));
      if (!entries) return UnknownPredefined(acl);
      body["acl"] = *entries;
    }
    // Counts up from the value in the body, or starts at "1" when there is none. The live version
    // is then overwritten in place, so an update adds no generation.
    NextMetageneration(body);
    *live = body;
    return Answer::JSON(Projected(body, r));
  });
}

void StorageCloud::InstallAccessLists() {
  auto state = state_;
  cloud_->Handle("bucketAccessControls.list", [](const Recorded& r, FakeCloud& c) {
    const std::string name = Param(r, "bucket");
    std::optional<json> bucket = c.Resource(BucketKey(name));
    if (!bucket) return NotFound(BucketKey(name));
    // A bucket without a list answers with an empty array, not with null.
    return Answer::JSON({{"kind", "storage#bucketAccessControls"}, {"items", bucket->value("acl", json::array())}});
  });
  cloud_->Handle("bucketAccessControls.insert", [state](const Recorded& r, FakeCloud& c) {
    const std::string name = Param(r, "bucket");
    // Two inserts that read the same list at once would each write back only their own entry; the
    // lock keeps both.
    std::lock_guard rmw(state->buckets);
    std::optional<json> bucket = c.Resource(BucketKey(name));
    if (!bucket) return NotFound(BucketKey(name));
    // Works on a copy of the bucket, so a refused body changes nothing in the store until the Put
    // below.
    std::optional<json> stored = Upsert((*bucket)["acl"], r.body);
    if (!stored) return Answer::Error(400, "Required: an entity and a role", "required");
    c.Put(BucketKey(name), *bucket);
    return Answer::JSON(*stored);
  });
  cloud_->Handle("bucketAccessControls.delete", [state](const Recorded& r, FakeCloud& c) {
    const std::string name = Param(r, "bucket"), entity = Param(r, "entity");
    std::lock_guard rmw(state->buckets);
    std::optional<json> bucket = c.Resource(BucketKey(name));
    if (!bucket) return NotFound(BucketKey(name));
    // An entity with no entry is answered 404, and nothing is written.
    if (!Erase((*bucket)["acl"], entity)) return NotFound(BucketKey(name) + "/acl/" + entity);
    c.Put(BucketKey(name), *bucket);
    return NoContent();
  });
  // The object's entries: of its live version.
  auto onObject = [state](const Recorded& r, FakeCloud& c, const std::function<Answer(json& acl)>& f) {
    // Shared by the four object handlers: it finds the live version, then runs f on its list with
    // mu held. Because f edits the stored list directly, no write back is needed as it is for
    // buckets, and f must not take mu itself.
    const std::string bucket = Param(r, "bucket"), object = Param(r, "object");
    if (!c.Resource(BucketKey(bucket))) return NotFound(BucketKey(bucket));
    std::lock_guard l(state->mu);
    json* live = state->Live(bucket, object);
    if (!live) return NotFound(BucketKey(bucket) + "/o/" + object);
    // Gives f an array even when the version has no list, so it can loop over it or append without
    // a check.
    if (!(*live)["acl"].is_array()) (*live)["acl"] = json::array();
    return f((*live)["acl"]);
  };
  cloud_->Handle("objectAccessControls.list", [onObject](const Recorded& r, FakeCloud& c) {
    return onObject(r, c, [](json& acl) {
      return Answer::JSON({{"kind", "storage#objectAccessControls"}, {"items", acl}});
    });
  });
  cloud_->Handle("objectAccessControls.insert", [onObject](const Recorded& r, FakeCloud& c) {
    // Capturing by reference is fine here, since onObject calls the function before it returns.
    return onObject(r, c, [&](json& acl) {
      std::optional<json> stored = Upsert(acl, r.body);
      if (!stored) return Answer::Error(400, "Required: an entity and a role", "required");
      return Answer::JSON(*stored);
    });
  });
  cloud_->Handle("objectAccessControls.update", [onObject](const Recorded& r, FakeCloud& c) {
    return onObject(r, c, [&](json& acl) {
      const std::string entity = Param(r, "entity");
      json body = json::parse(r.body, nullptr, false);
      bool held = false;
      // Unlike insert, update does not create an entry: the entity addressed has to be in the list
      // already, or the answer is 404.
      for (const json& e : acl) held = held || e.value("entity", "") == entity;
      if (!held) return NotFound("acl/" + entity);
      // The kind is tested first because value throws on anything but an object. Requiring the
      // same entity keeps Upsert from changing or adding an entry other than the one addressed.
      if (!body.is_object() || body.value("entity", "") != entity)
        return Answer::Error(400, "The entity of the body differs from the entity addressed", "invalid");
      // The entity is known to be in the list, so this replaces its entry; a body without a role
      // is still refused.
      std::optional<json> stored = Upsert(acl, r.body);
      if (!stored) return Answer::Error(400, "Required: an entity and a role", "required");
      return Answer::JSON(*stored);
    });
  });
  cloud_->Handle("objectAccessControls.delete", [onObject](const Recorded& r, FakeCloud& c) {
    return onObject(r, c, [&](json& acl) {
      const std::string entity = Param(r, "entity");
      // Erase reports whether it found the entry, so deleting the same entity twice answers 204
      // and then 404.
      if (!Erase(acl, entity)) return NotFound("acl/" + entity);
      return NoContent();
    });
  });
}

}  // namespace provider::storage::storagetest
