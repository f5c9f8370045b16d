/*
 * Teaches the fake cloud to serve clusters and jobs. Cluster handlers change the stored record at
 * once and answer with an operation. Jobs work by time instead: a submit stores the job with its
 * submit time, a cancel adds the time of the cancel, and the state is worked out from those times
 * and the configured steps whenever a handler needs it, so a job moves on without being written
 * again. The times come from the requests, not from a clock read in the handlers.
 */
#include "provider/analytics/hadrin_cloud_test.h"

#include <string>

#include <nlohmann/json.hpp>

#include "platform/timefmt.h"
#include "provider/core/api_clients.h"

namespace provider::analytics::analyticstest {
namespace {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

std::string HadrinFakeParam(const Recorded& r, const char* key) {
  auto it = r.params.find(key);
  return it == r.params.end() ? std::string() : it->second;
}

// "worker_config" -> "workerConfig"; "secondary_worker_config" is the
// record's "secondaryWorkerConfig".
std::string HadrinFakeCamel(const std::string& snake) {
  // An underscore is dropped and raises the next letter; several in a row act as one, and a name
  // without any comes back unchanged.
  std::string out;
  bool up = false;
  for (char c : snake) {
    if (c == '_') {
      up = true;
      continue;
    }
    out += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    up = false;
  }
  return out;
}

// Writes body's member at the dotted mask path into target, or clears it.
void ApplyHadrinFakeMaskPath(json& target, const json& body, const std::string& path) {
  // The mask uses snake case and the stored record camel case, so each part is converted:
  // "config.worker_config.num_instances" leads to config, workerConfig, numInstances.
  std::vector<std::string> parts;
  for (std::size_t from = 0;;) {
    std::size_t dot = path.find('.', from);
    parts.push_back(HadrinFakeCamel(path.substr(from, dot == std::string::npos ? std::string::npos : dot - from)));
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  const json* from = &body;
  for (const std::string& p : parts) from = from && from->is_object() && from->contains(p) ? &(*from)[p] : nullptr;
  json* at = &target;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // With nothing to write, a missing parent ends the work, so clearing a member adds no empty
    // objects on the way.
    if (!at->is_object() || !at->contains(parts[i])) {
      if (!from) return;
      (*at)[parts[i]] = json::object();
    }
    at = &(*at)[parts[i]];
  }
  if (from) {
    (*at)[parts.back()] = *from;
  } else if (at->is_object()) {
    at->erase(parts.back());
  }
}

// Two instances of cluster "c" with suffix "w" are named "c-w-0" and "c-w-1"; a group without a
// count gets an empty list, and a group the request left out is null here and stays so.
void NameHadrinFakeInstances(json& group, const std::string& cluster, const char* suffix) {
  if (!group.is_object()) return;
  json names = json::array();
  for (std::int64_t i = 0; i < group.value("numInstances", std::int64_t{0}); ++i)
    names.push_back(cluster + "-" + suffix + "-" + std::to_string(i));
  group["instanceNames"] = std::move(names);
}

json HadrinFakeOperation(FakeCloud& c, const std::string& project, const std::string& region, json cluster) {
  return c.NewOperation("projects/" + project + "/regions/" + region + "/operations", std::move(cluster));
}

// Jobs.

constexpr const char* kHadrinFakeSince = "x-fake-submitted-ms";
// Set by the cancel handler alone, so its presence marks a cancelled job. Like the submit time it
// is kept in the stored job and taken out of answers.
constexpr const char* kHadrinFakeCancelled = "x-fake-cancelled-ms";

std::int64_t HadrinFakeMillis(platform::TimePoint t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Cancel refuses a job in one of these states, while delete accepts no other.
bool HadrinFakeJobFinal(const std::string& state) {
  return state == "DONE" || state == "ERROR" || state == "CANCELLED" || state == "ATTEMPT_FAILURE";
}

std::string HadrinFakeJobPath(const Recorded& r, const std::string& job) {
  return "v1/projects/" + HadrinFakeParam(r, "projectId") + "/regions/" + HadrinFakeParam(r, "region") + "/jobs/" +
         job;
}

// The state the job has reached at `now` and when it entered it.
std::pair<std::string, std::int64_t> HadrinFakeJobState(const json& job, const HadrinJobSteps& steps,
                                                        std::int64_t now) {
  // The last step whose offset has passed wins, so steps must be listed in rising order. With
  // PENDING at 0, RUNNING at 1000 and DONE at 5000, a job submitted at 10000 is RUNNING since
  // 11000 when asked at 13000. The first state holds even before its own offset, and an empty list
  // means DONE from the submit on.
  const std::int64_t since = job.value(kHadrinFakeSince, std::int64_t{0});
  std::pair<std::string, std::int64_t> reached{steps.states.empty() ? "DONE" : steps.states.front().first, since};
  for (const auto& [state, at] : steps.states)
    if (now - since >= at.count()) reached = {state, since + at.count()};
  // A cancel overrides the steps. Cancelled at 4000 with a delay of 2000, the job is
  // CANCEL_PENDING since 4000 when asked at 5000, and CANCELLED since 6000 from then on.
  if (auto c = job.find(kHadrinFakeCancelled); c != job.end()) {
    const std::int64_t cancelled = c->get<std::int64_t>();
    reached = now - cancelled >= steps.cancel_after.count()
                  ? std::pair<std::string, std::int64_t>{"CANCELLED", cancelled + steps.cancel_after.count()}
                  : std::pair<std::string, std::int64_t>{"CANCEL_PENDING", cancelled};
  }
  return reached;
}

// The job as the service shows it at `now`.
json HadrinFakeJobAnswer(json job, const HadrinJobSteps& steps, std::int64_t now) {
  auto [state, since] = HadrinFakeJobState(job, steps, now);
  // The job is this function's own copy, so the stored one keeps its times.
  job.erase(kHadrinFakeSince);
  job.erase(kHadrinFakeCancelled);
  job["status"] = {{"state", state},
                   {"stateStartTime", platform::FormatRFC3339Nano(platform::TimePoint(std::chrono::milliseconds(since)), 0)}};
  if (state == "ERROR") job["status"]["details"] = "Job failed with message [driver exited with code 1]";
  return job;
}

}  // namespace

std::vector<const platform::rest::Service*> HadrinServices() {
  return {&core::api::HadrinV1beta2::Service(), &core::api::HadrinV1::Service()};
}

void InstallHadrinClusters(FakeCloud& cloud) {
  cloud.Handle("projects.regions.clusters.create", [](const Recorded& r, FakeCloud& c) {
    json body = json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.contains("clusterName") || !body["clusterName"].is_string())
      return Answer::Error(400, "Invalid argument: a cluster needs its name", "invalid");
    const std::string project = HadrinFakeParam(r, "projectId"), region = HadrinFakeParam(r, "region");
    const std::string name = body["clusterName"];
    const std::string path = "v1beta2/projects/" + project + "/regions/" + region + "/clusters/" + name;
    if (c.Resource(path)) return Answer::Error(409, "Already exists: " + path, "alreadyExists");
    body["status"] = {{"state", "RUNNING"}};
    json& config = body["config"];
    if (!config.is_object()) config = json::object();
    config["configBucket"] = config.value("configBucket", "hadrin-staging-" + project);
    NameHadrinFakeInstances(config["masterConfig"], name, "m");
    NameHadrinFakeInstances(config["workerConfig"], name, "w");
    // Indexing the groups above added nulls for those the request left out; they are removed so
    // the record does not show groups nobody asked for.
    for (const char* group : {"masterConfig", "workerConfig"})
      if (config[group].is_null()) config.erase(group);
    c.Put(path, body);
    return Answer::JSON(HadrinFakeOperation(c, project, region, body));
  });
  cloud.Handle("projects.regions.clusters.patch", [](const Recorded& r, FakeCloud& c) {
    const std::string project = HadrinFakeParam(r, "projectId"), region = HadrinFakeParam(r, "region");
    const std::string path =
        "v1beta2/projects/" + project + "/regions/" + region + "/clusters/" + HadrinFakeParam(r, "clusterName");
    std::optional<json> held = c.Resource(path);
    if (!held) return Answer::Error(404, "Not found: " + path, "notFound");
    json body = json::parse(r.body, nullptr, false);
    if (!body.is_object()) return Answer::Error(400, "Invalid JSON payload received.", "badRequest");
    auto mask = r.query.find("updateMask");
    if (mask == r.query.end() || mask->second.empty())
      return Answer::Error(400, "Invalid argument: an update needs its updateMask", "invalid");
    // Takes the mask apart at its commas, applying the paths in order to the local copy; the Put
    // after the last one stores them together.
    for (std::size_t from = 0;;) {
      std::size_t comma = mask->second.find(',', from);
      ApplyHadrinFakeMaskPath(*held, body,
                              mask->second.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    c.Put(path, *held);
    return Answer::JSON(HadrinFakeOperation(c, project, region, *held));
  });
}

void InstallHadrinJobs(FakeCloud& cloud, HadrinJobSteps steps) {
  // Shared through a pointer because a lambda's copies are const; the count lasts as long as the
  // handler does.
  auto counter = std::make_shared<int>(0);
  cloud.Handle("projects.regions.jobs.submit", [steps, counter](const Recorded& r, FakeCloud& c) {
    json body = json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.contains("job") || !body["job"].is_object())
      return Answer::Error(400, "Invalid argument: a submit needs its job", "invalid");
    json job = body["job"];
    const std::string cluster = job.value("placement", json::object()).value("clusterName", "");
    if (cluster.empty()) return Answer::Error(400, "Invalid argument: a job needs its cluster", "invalid");
    json& ref = job["reference"];
    if (!ref.is_object()) ref = json::object();
    ref["projectId"] = HadrinFakeParam(r, "projectId");
    // Only a job without an id uses up a number: the first is "job-1".
    if (ref.value("jobId", "").empty()) ref["jobId"] = "job-" + std::to_string(++*counter);
    const std::string path = HadrinFakeJobPath(r, ref["jobId"]);
    if (c.Resource(path)) return Answer::Error(409, "Already exists: " + path, "alreadyExists");
    job["placement"]["clusterUuid"] = "uuid-" + cluster;
    const std::string output = "brim://hadrin-staging/jobs/" + ref["jobId"].get<std::string>();
    job["driverControlFilesUri"] = output + "/";
    job["driverOutputResourceUri"] = output + "/driveroutput";
    // The starting point for every later state; without it the job would count from the epoch and
    // be past its steps.
    job[kHadrinFakeSince] = HadrinFakeMillis(r.at);
    c.Put(path, job);
    json answer = HadrinFakeJobAnswer(job, steps, HadrinFakeMillis(r.at));
    // The submit answers with the first state even when later steps are due at once, say DONE at
    // offset 0; the next get shows that one.
    if (!steps.states.empty()) answer["status"]["state"] = steps.states.front().first;
    return Answer::JSON(answer);
  });
  cloud.Handle("projects.regions.jobs.get", [steps](const Recorded& r, FakeCloud& c) {
    const std::string path = HadrinFakeJobPath(r, HadrinFakeParam(r, "jobId"));
    std::optional<json> job = c.Resource(path);
    if (!job) return Answer::Error(404, "Not found: " + path, "notFound");
    return Answer::JSON(HadrinFakeJobAnswer(*job, steps, HadrinFakeMillis(r.at)));
  });
  cloud.Handle("projects.regions.jobs.cancel", [steps](const Recorded& r, FakeCloud& c) {
    const std::string path = HadrinFakeJobPath(r, HadrinFakeParam(r, "jobId"));
    std::optional<json> job = c.Resource(path);
    if (!job) return Answer::Error(404, "Not found: " + path, "notFound");
    const std::int64_t now = HadrinFakeMillis(r.at);
    const std::string state = HadrinFakeJobState(*job, steps, now).first;
    // The state is worked out first, so a job that ran to its end before the cancel is refused, as
    // is a second cancel.
    if (HadrinFakeJobFinal(state) || state == "CANCEL_PENDING")
      return Answer::Error(400, "Job " + path + " is not in an active state: " + state, "failedPrecondition");
    (*job)[kHadrinFakeCancelled] = now;
    c.Put(path, *job);
    return Answer::JSON(HadrinFakeJobAnswer(*job, steps, now));
  });
  cloud.Handle("projects.regions.jobs.delete", [steps](const Recorded& r, FakeCloud& c) {
    const std::string path = HadrinFakeJobPath(r, HadrinFakeParam(r, "jobId"));
    std::optional<json> job = c.Resource(path);
    if (!job) return Answer::Error(404, "Not found: " + path, "notFound");
    const std::string state = HadrinFakeJobState(*job, steps, HadrinFakeMillis(r.at)).first;
    // A job still running, or waiting for its cancel to finish, must reach a final state before it
    // can be removed.
    if (!HadrinFakeJobFinal(state))
      return Answer::Error(400, "Job " + path + " is in state " + state + " and cannot be deleted", "failedPrecondition");
    c.Remove(path);
    return Answer::JSON(json::object());
  });
}

}  // namespace provider::analytics::analyticstest
