/*
 * Adds handlers for bucket notifications and transfer jobs to the loopback fake cloud. Each
 * handler checks the request, then reads or changes JSON resources in the fake's own store, which
 * is the only state apart from the id counters. The store keys tie the handlers together: what an
 * insert or create puts under a key is what the later get, patch or delete looks up. Notifications
 * also depend on the bucket entries under "b/", so a bucket must be in the store before an insert
 * can succeed.
 */
#include "provider/storage/notification_transfer_cloud_test.h"

#include <atomic>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/constants.h"
#include "provider/core/api_clients.h"

namespace provider::storage::storagetest {
namespace {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

std::string paramOfRequest(const Recorded& r, const char* name) {
  auto it = r.params.find(name);
  return it == r.params.end() ? "" : it->second;
}

std::string queryOfRequest(const Recorded& r, const char* key) {
  auto it = r.query.find(key);
  return it == r.query.end() ? "" : it->second;
}

// Must build the same key as the insert handler does, for example "b/b1/notificationConfigs/1";
// otherwise get and delete would answer 404 for a stored notification.
std::string notificationKey(const Recorded& r) {
  return "b/" + paramOfRequest(r, "bucket") + "/notificationConfigs/" + paramOfRequest(r, "notification");
}

std::string jobKey(const std::string& name) { return "v1/" + name; }

// One fixed time serves for creation, change and deletion, so answers are repeatable, but a patch
// cannot be recognized by a newer modification time.
constexpr const char* kTransferTime = "2026-01-02T03:04:05.000Z";

}  // namespace

void InstallNotifications(FakeCloud& cloud) {
  // The counter is owned by the handler that captures it, so it outlives this function, and each
  // call of InstallNotifications starts again at 1.
  auto next = std::make_shared<std::atomic<long long>>(1);
  cloud.Handle("notifications.insert", [next](const Recorded& r, FakeCloud& c) {
    const std::string bucket = paramOfRequest(r, "bucket");
    if (!c.Resource("b/" + bucket)) return Answer::Error(404, "The specified bucket does not exist.", "notFound");
    // With exceptions turned off, malformed text parses to a discarded value, which is not an
    // object and so ends in the 400 below.
    json body = json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.contains("topic") || !body.contains("payload_format"))
      return Answer::Error(400, "Invalid argument: a notification needs a topic and a payload format", "invalid");
    // The id is taken only after the checks, so a refused insert uses up no number.
    const std::string id = std::to_string((*next)++);
    const std::string key = "b/" + bucket + "/notificationConfigs/" + id;
    body["id"] = id;
    body["kind"] = "storage#notification";
    body["selfLink"] = c.URL() + key;
    const std::string topic = body["topic"].is_string() ? body["topic"].get<std::string>() : "";
    body["topic"] = "//pubsub." + std::string(platform::constants::ServiceHostSuffix) + "/" + topic;
    c.Put(key, body);
    return Answer::JSON(body);
  });
  cloud.Handle("notifications.get", [](const Recorded& r, FakeCloud& c) {
    std::optional<json> n = c.Resource(notificationKey(r));
    if (!n) return Answer::Error(404, "Not Found", "notFound");
    return Answer::JSON(*n);
  });
  cloud.Handle("notifications.delete", [](const Recorded& r, FakeCloud& c) {
    const std::string key = notificationKey(r);
    if (!c.Resource(key)) return Answer::Error(404, "Not Found", "notFound");
    c.Remove(key);
    Answer gone;
    gone.status = 204;
    return gone;
  });
}

std::vector<const platform::rest::Service*> TransferServices() { return {&core::api::StorageTransferV1::Service()}; }

void InstallTransferJobs(FakeCloud& cloud) {
  auto next = std::make_shared<std::atomic<long long>>(123);
  // The service keeps no access key.
  auto withoutKey = [](json job) {
    if (job.contains("transferSpec") && job["transferSpec"].is_object() &&
        job["transferSpec"].contains("awsS3DataSource") && job["transferSpec"]["awsS3DataSource"].is_object())
      job["transferSpec"]["awsS3DataSource"].erase("awsAccessKey");
    return job;
  };
  cloud.Handle("transferJobs.create", [next, withoutKey](const Recorded& r, FakeCloud& c) {
    json job = json::parse(r.body, nullptr, false);
    if (!job.is_object() || !job.contains("projectId") || !job["projectId"].is_string())
      return Answer::Error(400, "Invalid argument: a transfer job needs a projectId", "invalid");
    // The key is removed before the job is stored, so neither this answer nor a later get can
    // contain it.
    job = withoutKey(job);
    job["name"] = "transferJobs/" + std::to_string((*next)++);
    job["creationTime"] = kTransferTime;
    job["lastModificationTime"] = kTransferTime;
    if (!job.contains("status")) job["status"] = "ENABLED";
    // The first job is stored as "v1/transferJobs/123"; get and patch rebuild that key from the
    // jobName parameter.
    c.Put(jobKey(job["name"]), job);
    return Answer::JSON(job);
  });
  cloud.Handle("transferJobs.get", [](const Recorded& r, FakeCloud& c) {
    std::optional<json> job = c.Resource(jobKey(paramOfRequest(r, "jobName")));
    if (!job) return Answer::Error(404, "Transfer job not found", "notFound");
    // A request without the parameter compares as "", which does not match a job created with a
    // non-empty projectId.
    if (queryOfRequest(r, "projectId") != job->value("projectId", ""))
      return Answer::Error(400, "Invalid argument: projectId does not match the job", "invalid");
    return Answer::JSON(*job);
  });
  cloud.Handle("transferJobs.patch", [withoutKey](const Recorded& r, FakeCloud& c) {
    const std::string key = jobKey(paramOfRequest(r, "jobName"));
    std::optional<json> job = c.Resource(key);
    if (!job) return Answer::Error(404, "Transfer job not found", "notFound");
    json body = json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.contains("transferJob") || !body["transferJob"].is_object() ||
        body.value("projectId", "") != job->value("projectId", ""))
      return Answer::Error(400, "Invalid argument: a patch needs the job's projectId and a transferJob", "invalid");
    const json update = withoutKey(body["transferJob"]);
    const std::string mask = body.value("updateTransferJobFieldMask", "");
    std::size_t start = 0;
    // The bound is inclusive so that an empty mask still makes one pass and is refused as an
    // unknown name. For "status,schedule" (15 characters) start goes 0, 7, 16, and 16 ends the
    // loop.
    while (start <= mask.size()) {
      std::size_t comma = mask.find(',', start);
      const std::string field = mask.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      start = comma == std::string::npos ? mask.size() + 1 : comma + 1;
      const std::string member = field == "transfer_spec" ? "transferSpec" : field;
      // Returning from the middle of the loop leaves the stored job as it was, since the fields
      // before this one changed only the local copy.
      if (member != "description" && member != "status" && member != "schedule" && member != "transferSpec")
        return Answer::Error(400, "Invalid argument: the field mask names " + field, "invalid");
      // The mask decides, not the body: a member sent but not named in the mask is ignored.
      if (update.contains(member))
        (*job)[member] = update[member];
      else
        job->erase(member);
    }
    (*job)["lastModificationTime"] = kTransferTime;
    // A deleted job stays in the store, so a later get still answers it, with its status and
    // deletion time.
    if (job->value("status", "") == "DELETED") (*job)["deletionTime"] = kTransferTime;
    c.Put(key, *job);
    return Answer::JSON(*job);
  });
}

}  // namespace provider::storage::storagetest
