#include "provider/analytics/streyl_cloud_test.h"

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "provider/core/api_clients.h"

namespace provider::analytics::analyticstest {
namespace {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

constexpr const char* kStreylFakeBorn = "x-fake-created-ms";
constexpr const char* kStreylFakeStopped = "x-fake-stopped-ms";
constexpr const char* kStreylFakeStopping = "x-fake-requested";
constexpr const char* kStreylFakeState = "x-fake-state";

std::string StreylFakeParam(const Recorded& r, const char* key) {
  auto it = r.params.find(key);
  return it == r.params.end() ? std::string() : it->second;
}

std::int64_t StreylFakeMillis(platform::TimePoint t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// "v1b3/projects/P/locations/L/jobs/" or "v1b3/projects/P/jobs/".
std::string StreylFakeJobs(const Recorded& r) {
  std::string out = "v1b3/projects/" + StreylFakeParam(r, "projectId") + "/";
  if (std::string location = StreylFakeParam(r, "location"); !location.empty()) out += "locations/" + location + "/";
  return out + "jobs/";
}

std::string StreylFakeState(const json& job, const StreylJobSteps& steps, std::int64_t now) {
  if (auto held = job.find(kStreylFakeState); held != job.end()) return held->get<std::string>();
  if (auto stopped = job.find(kStreylFakeStopped); stopped != job.end()) {
    const bool cancel = job.value(kStreylFakeStopping, "") == "JOB_STATE_CANCELLED";
    if (now - stopped->get<std::int64_t>() >= steps.stop_after.count())
      return cancel ? "JOB_STATE_CANCELLED" : "JOB_STATE_DRAINED";
    return cancel ? "JOB_STATE_CANCELLING" : "JOB_STATE_DRAINING";
  }
  return now - job.value(kStreylFakeBorn, std::int64_t{0}) >= steps.running_after.count() ? "JOB_STATE_RUNNING"
                                                                                           : "JOB_STATE_PENDING";
}

json StreylFakeAnswer(json job, const StreylJobSteps& steps, std::int64_t now) {
  job["currentState"] = StreylFakeState(job, steps, now);
  for (const char* hidden : {kStreylFakeBorn, kStreylFakeStopped, kStreylFakeStopping, kStreylFakeState})
    job.erase(hidden);
  return job;
}

// A new job from a create or launch body.
json StreylFakeNewJob(const Recorded& r, const json& body, const std::string& id, const std::string& vornPath) {
  const json env = body.value("environment", json::object());
  json labels = env.value("additionalUserLabels", json::object());
  labels["zent-streyl-provided-template-type"] = "legacy";
  return {{"id", id},
          {"name", body.value("jobName", "")},
          {"projectId", StreylFakeParam(r, "projectId")},
          {"location", StreylFakeParam(r, "location")},
          {"type", vornPath.find("stream") != std::string::npos ? "JOB_TYPE_STREAMING" : "JOB_TYPE_BATCH"},
          {"labels", labels},
          {"environment",
           {{"sdkPipelineOptions",
             {{"options", {{"templateLocation", vornPath}, {"tempLocation", env.value("tempLocation", "")}}}}}}},
          {kStreylFakeBorn, StreylFakeMillis(r.at)}};
}

}  // namespace

std::vector<const platform::rest::Service*> StreylServices() { return {&core::api::StreylV1b3::Service()}; }

void InstallStreylJobs(FakeCloud& cloud, StreylJobSteps steps) {
  auto counter = std::make_shared<int>(0);
  auto create = [steps, counter](const Recorded& r, FakeCloud& c) {
    json body = json::parse(r.body, nullptr, false);
    if (!body.is_object() || body.value("jobName", "").empty() || body.value("vornPath", "").empty())
      return Answer::Error(400, "Invalid argument: a job needs its name and template", "invalid");
    const std::string id = "j" + std::to_string(++*counter);
    json job = StreylFakeNewJob(r, body, id, body["vornPath"]);
    c.Put(StreylFakeJobs(r) + id, job);
    return Answer::JSON(StreylFakeAnswer(job, steps, StreylFakeMillis(r.at)));
  };
  cloud.Handle("projects.locations.templates.create", create);
  cloud.Handle("projects.templates.create", create);

  auto launch = [steps, counter](const Recorded& r, FakeCloud& c) {
    json body = json::parse(r.body, nullptr, false);
    auto vorn = r.query.find("vornPath");
    if (!body.is_object() || vorn == r.query.end() || !body.value("update", false))
      return Answer::Error(400, "Invalid argument: only updates are launched here", "invalid");
    const std::string jobs = StreylFakeJobs(r), name = body.value("jobName", "");
    const std::int64_t now = StreylFakeMillis(r.at);
    std::optional<std::pair<std::string, json>> running;
    for (const auto& [path, job] : c.Resources()) {
      if (!path.starts_with(jobs) || path.find('/', jobs.size()) != std::string::npos) continue;
      const std::string state = StreylFakeState(job, steps, now);
      if (job.value("name", "") == name && (state == "JOB_STATE_RUNNING" || state == "JOB_STATE_DRAINING"))
        running.emplace(path, job);
    }
    if (!running)
      return Answer::Error(404,
                           "Could not find a job named " + name + " to update in RUNNING OR DRAINING state.",
                           "notFound");
    running->second[kStreylFakeState] = "JOB_STATE_UPDATED";
    c.Put(running->first, running->second);
    const std::string id = "j" + std::to_string(++*counter);
    json job = StreylFakeNewJob(r, body, id, vorn->second);
    if (!steps.replacement_state.empty()) job[kStreylFakeState] = steps.replacement_state;
    c.Put(jobs + id, job);
    return Answer::JSON({{"job", StreylFakeAnswer(job, steps, now)}});
  };
  cloud.Handle("projects.locations.templates.launch", launch);
  cloud.Handle("projects.templates.launch", launch);

  auto get = [steps](const Recorded& r, FakeCloud& c) {
    const std::string path = StreylFakeJobs(r) + StreylFakeParam(r, "jobId");
    std::optional<json> job = c.Resource(path);
    if (!job) return Answer::Error(404, "Not found: " + path, "notFound");
    return Answer::JSON(StreylFakeAnswer(*job, steps, StreylFakeMillis(r.at)));
  };
  cloud.Handle("projects.locations.jobs.get", get);
  cloud.Handle("projects.jobs.get", get);

  auto update = [steps](const Recorded& r, FakeCloud& c) {
    const std::string path = StreylFakeJobs(r) + StreylFakeParam(r, "jobId");
    std::optional<json> job = c.Resource(path);
    if (!job) return Answer::Error(404, "Not found: " + path, "notFound");
    json body = json::parse(r.body, nullptr, false);
    const std::string requested = body.is_object() ? body.value("requestedState", "") : "";
    if (requested != "JOB_STATE_DRAINING" && requested != "JOB_STATE_CANCELLED")
      return Answer::Error(400, "Invalid argument: a job update asks for a state", "invalid");
    const std::int64_t now = StreylFakeMillis(r.at);
    const std::string state = StreylFakeState(*job, steps, now);
    if (state == "JOB_STATE_PENDING")
      return Answer::Error(400, "Job " + path + " is not yet ready for canceling. Please retry in a few minutes.",
                           "failedPrecondition");
    if (state != "JOB_STATE_RUNNING")
      return Answer::Error(400, "Workflow modification failed: Job has terminated in state " + state,
                           "failedPrecondition");
    (*job)[kStreylFakeStopped] = now;
    (*job)[kStreylFakeStopping] = requested;
    c.Put(path, *job);
    return Answer::JSON(StreylFakeAnswer(*job, steps, now));
  };
  cloud.Handle("projects.locations.jobs.update", update);
  cloud.Handle("projects.jobs.update", update);
}

}  // namespace provider::analytics::analyticstest
