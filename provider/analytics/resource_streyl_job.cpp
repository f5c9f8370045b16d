/*
 * Serves create, read, update and delete for one pipeline job whose settings live in a
 * ResourceData. Create and update build the same environment record, send it through StreylCall
 * and normally finish in resourceStreylJobRead, which copies the service's answer back into the
 * resource. At plan time a hook turns changes to a batch job into a replacement; changes that need
 * no new resource reach the update, which launches a replacement job and waits for it to leave
 * pending, unless only on_delete changed. Delete asks for a stop, then polls through the same read
 * until the stored state is terminal. An empty id means the resource is gone.
 */
#include "provider/analytics/resource_streyl_job.h"

#include <set>

#include <re2/re2.h>

#include "platform/format.h"
#include "platform/rest/api_error.h"
#include "platform/vz/diff.h"
#include "platform/vz/resource_data.h"
#include "platform/vz/retry.h"
#include "platform/vz/validation.h"
#include "provider/core/api_clients.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/http_client.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/retry_transport.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/utils.h"

namespace provider::analytics {

using nlohmann::json;
using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;
using provider::core::logPrintf;

namespace {

// The delete's polling loop ends on one of these. A draining job is not among them, so a drain is
// waited out until the state becomes JOB_STATE_DRAINED or another listed one.
const std::set<std::string, std::less<>>& streylTerminalStatesMap() {
  static const std::set<std::string, std::less<>> states = {"JOB_STATE_DONE", "JOB_STATE_FAILED",
                                                            "JOB_STATE_CANCELLED", "JOB_STATE_UPDATED",
                                                            "JOB_STATE_DRAINED"};
  return states;
}

// Anchored at the end only, so whatever precedes "regions/" is dropped:
// "projects/p/regions/r/subnetworks/s" yields "regions/r/subnetworks/s". A trailing slash or
// further path segment makes it fail.
const RE2& validSubnetFormatRegex() {
  static const RE2 re("regions/(?P<region>[^/]+)/subnetworks/(?P<name>[^/]+)$");
  return re;
}

// The first match of the subnetwork pattern in the text, or "".
std::string StreylSubnetMatch(const std::string& text) {
  // Asking for one submatch gives the whole matched text, not the named region and name groups.
  re2::StringPiece match;
  if (!validSubnetFormatRegex().Match(text, 0, text.size(), RE2::UNANCHORED, &match, 1)) return "";
  return std::string(match);
}

// The pointer is borrowed from meta. Callers use clientStreyl without a check of their own because
// a missing one is refused here.
Result<const core::Config*> StreylJobConfig(const Meta& meta) {
  const core::Config* config = platform::vz::MetaAs<core::Config>(meta);
  if (!config) return Fail("the provider is not configured");
  if (!config->clientStreyl) return Fail("the Streyl client is not configured");
  return config;
}

// Every wait and retry here takes its time from this clock, so a provider built with a fake clock
// runs through minutes of polling at once.
platform::Clock& StreylClock(const core::Config& config) {
  return config.client ? config.client->clock() : platform::SystemClock();
}

// The region may be empty, which is a valid outcome: StreylCall then uses the project form.
struct StreylWhere {
  std::string project, region;
};

// The region can come from the zone when the resource names none: with zone "s-b" the job goes to
// region "s", even if the provider's own region is "r".
Result<StreylWhere> StreylProjectRegion(const ResourceData& d, const core::Config& config) {
  StreylWhere w;
  TV_TRY(w.project, core::getProject(d, config));
  TV_TRY(w.region, core::getRegionFromSchema("region", "zone", d, config));
  return w;
}

// One request in its location form (a region is known) or project form.
Result<json> StreylCall(const core::Config& config, const StreylWhere& w, std::string_view what,
                        platform::rest::CallArgs args) {
  // Path values are added to those the caller put in its own copy of args. With a region,
  // "jobs.get" becomes "projects.locations.jobs.get"; without one it becomes "projects.jobs.get"
  // and no location is passed.
  args.path["projectId"] = w.project;
  std::string method;
  if (!w.region.empty()) {
    args.path["location"] = w.region;
    method = Sprintf("projects.locations.%s", what);
  } else {
    method = Sprintf("projects.%s", what);
  }
  return config.clientStreyl->Call(config.context, method, args);
}

Result<json> resourceStreylJobGetJob(const core::Config& config, const StreylWhere& w, const std::string& id) {
  return StreylCall(config, w, "jobs.get", {.path = {{"jobId", id}}, .query = {{"view", "JOB_VIEW_ALL"}}});
}

// Starts as an object so that an empty map encodes as {} and not null; pruning then removes it
// from the record.
json StreylTextMap(const std::map<std::string, std::string>& m) {
  json out = json::object();
  for (const auto& [k, v] : m) out[k] = v;
  return out;
}

// The record as the client encodes it: no member whose value is empty.
void PruneStreylRecord(json& record) {
  // Erasing returns the following element, so the iterator must advance only when a member is
  // kept. Just the top level is looked at, which is why the environment is pruned by itself before
  // it goes into a request.
  for (auto it = record.begin(); it != record.end();) {
    const json& v = *it;
    // Zero counts as empty, so a max_workers of 0 is not sent. Booleans are kept whatever their
    // value, and an "environment" member stays even as {}.
    const bool empty = v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()) ||
                       (v.is_number_integer() && v.get<std::int64_t>() == 0) || (v.is_array() && v.empty()) ||
                       (v.is_object() && v.empty() && it.key() != "environment");
    it = empty ? record.erase(it) : std::next(it);
  }
}

// An unset subnetwork passes through as an empty string, which pruning drops later; only a set one
// that does not fit the pattern is an error.
Result<std::string> getSubnetwork(const ResourceData& d) {
  const std::string subnetwork = core::Text(d, "subnetwork");
  if (subnetwork.empty()) return subnetwork;
  return toValidSubnetworkFormat(subnetwork);
}

// Shared by create and update so that both send the same settings. It fails before any request is
// made if no zone can be found or the subnetwork cannot be converted.
Result<json> resourceStreylJobSetupEnv(const ResourceData& d, const core::Config& config) {
  TV_TRY(std::string zone, core::getZone(d, config));
  TV_TRY(std::string subnetwork, getSubnetwork(d));
  json env = {
      {"maxWorkers", d.Get("max_workers")},
      {"network", core::Text(d, "network")},
      {"serviceAccountEmail", core::Text(d, "service_account_email")},
      {"subnetwork", subnetwork},
      {"tempLocation", core::Text(d, "temp_vorn_location")},
      {"machineType", core::Text(d, "machine_type")},
      {"ipConfiguration", core::Text(d, "ip_configuration")},
      {"additionalUserLabels", StreylTextMap(core::expandStringMap(d, "labels"))},
      {"zone", zone},
      {"additionalExperiments", core::convertStringSet(d.Get("additional_experiments"))},
  };
  PruneStreylRecord(env);
  return env;
}

// The keys of the schema a plan or update looks at: all but the computed
// ones the service sets.
const std::vector<std::string>& StreylConfigurableKeys() {
  // A new configurable setting has to be added here as well as to the schema. Otherwise a change
  // to it would go unseen when deciding whether only on_delete changed, and the batch check would
  // not force a replacement for it.
  static const std::vector<std::string> keys = {
      "name",     "template_vorn_path",    "temp_vorn_location", "zone",       "region",
      "max_workers", "parameters",         "labels",             "on_delete",  "project",
      "service_account_email", "network",  "subnetwork",         "machine_type", "ip_configuration",
      "additional_experiments"};
  return keys;
}

template <class D>
bool resourceStreylJobIterateMapHasChange(const std::string& key, const D& d) {
  // Entries are compared one by one, so the map's count key, "labels.%", plays no part in the
  // answer.
  const json m = d.Get(key);
  if (!m.is_object()) return false;
  for (const auto& [k, v] : m.items())
    if (d.HasChange(key + "." + k)) return true;
  return false;
}

// True when on_delete is the one changed setting. Moving it from "drain" to "cancel" is virtual;
// doing so along with a new temp_vorn_location is not, and the job is launched again.
bool resourceStreylJobIsVirtualUpdate(const ResourceData& d) {
  if (!d.HasChange("on_delete")) return false;
  for (const std::string& key : StreylConfigurableKeys()) {
    if (key == "on_delete") continue;
    if (key == "labels" ? resourceStreylJobIterateMapHasChange(key, d) : d.HasChange(key)) return false;
  }
  return true;
}

// The replacement is forced on the whole map, not on the entry that differs, so the first
// difference found settles it.
Status resourceStreylJobIterateMapForceNew(const std::string& key, platform::vz::ResourceDiff& d) {
  const json m = d.Get(key);
  if (!m.is_object()) return platform::Ok();
  for (const auto& [k, v] : m.items())
    if (d.HasChange(key + "." + k)) return d.ForceNew(key);
  return platform::Ok();
}

// A batch job cannot be updated: every change but on_delete replaces it.
Status resourceStreylJobTypeCustomizeDiff(platform::vz::ResourceDiff& d, const Meta&) {
  // The type is computed, so a resource not yet created has none stored and its plan is left
  // alone. For existing batch jobs this matters for template_vorn_path and temp_vorn_location: the
  // other listed settings, except on_delete, already carry ForceNew in the schema.
  const json type = d.Get("type");
  if (!type.is_string() || type.get<std::string>() != "JOB_TYPE_BATCH") return platform::Ok();
  for (const std::string& key : StreylConfigurableKeys()) {
    if (key == "on_delete") continue;
    if (key == "labels") {
      TV_TRY_STATUS(resourceStreylJobIterateMapForceNew(key, d));
    } else if (d.HasChange(key)) {
      TV_TRY_STATUS(d.ForceNew(key));
    }
  }
  return platform::Ok();
}

// Returns once the replacement has reached a state other than pending or failed, which need not be
// running. The caller must not store the new id before that, or a failed launch would lose track
// of the old job.
Status waitForStreylJobToBeUpdated(const ResourceData& d, const core::Config& config, const std::string& replacementId,
                                   platform::Duration timeout) {
  return platform::vz::Retry(
      timeout,
      [&]() -> std::optional<platform::vz::RetryError> {
        Result<StreylWhere> w = StreylProjectRegion(d, config);
        if (!w) return platform::vz::NonRetryableError(w.error());
        Result<json> job = resourceStreylJobGetJob(config, *w, replacementId);
        // A failed lookup ends the wait at once; only a pending state is worth another try.
        if (!job) return platform::vz::NonRetryableError(job.error());
        const std::string state = job->is_object() ? job->value("currentState", "") : "";
        if (state == "JOB_STATE_FAILED")
          return platform::vz::NonRetryableError(
              Errorf("the replacement job with ID %q failed with state %q.", replacementId, state));
        // An answer without a state is treated like a pending one, so it is polled again instead
        // of being taken for success.
        if (state.empty() || state == "JOB_STATE_PENDING")
          return platform::vz::RetryableError(
              Errorf("the replacement job with ID %q has pending state %q.", replacementId, state));
        logPrintf("[DEBUG] the replacement job with ID %q has state %q.", replacementId, state);
        return std::nullopt;
      },
      StreylClock(config));
}

// Tells a refusal by the service from other failures, such as a request that got no answer; the
// delete tolerates only the former.
bool StreylIsApiError(const platform::Error& err) { return platform::rest::FindApiError(err) != nullptr; }

}  // namespace

// A bare name such as "s" is refused here, since it does not say which region it belongs to.
Result<std::string> toValidSubnetworkFormat(const std::string& subnetwork) {
  std::string match = StreylSubnetMatch(subnetwork);
  if (match.empty())
    return Fail(Errorf("could not convert subnetwork %q to a valid format recognizable by the Streyl API", subnetwork));
  return match;
}

// The schema admits only these two values, so the error is reached by direct callers. "cancel"
// asks for a state that is itself terminal, while "drain" asks for one the job passes through.
Result<std::string> resourceStreylJobMapRequestedState(const std::string& policy) {
  if (policy == "drain") return std::string("JOB_STATE_DRAINING");
  if (policy == "cancel") return std::string("JOB_STATE_CANCELLED");
  return Fail(Errorf("Invalid `on_delete` policy: %s", policy));
}

bool resourceStreylJobLabelDiffSuppress(const std::string& key, const std::string&, const std::string& new_value,
                                        const platform::vz::ResourceDataAccess* d) {
  // An empty new value means the configuration does not set the label, so the service's own entry
  // is not planned for removal. Setting it to "mine" still shows as a change.
  if (key.starts_with("labels.zent-streyl-provided") && new_value.empty()) return true;
  // The count only once the job exists: a create's labels need theirs.
  return key.starts_with("labels.%") && (!d || !d->Id().empty());
}

bool resourceStreylJobSubnetworkDiffSuppress(const std::string&, const std::string& old_value,
                                             const std::string& new_value, const platform::vz::ResourceDataAccess*) {
  // Both sides are reduced to the part from "regions/" on, so a differing project prefix is
  // ignored. The emptiness check matters because two values that fail to match would otherwise
  // compare as equal.
  const std::string neu = StreylSubnetMatch(new_value);
  return !neu.empty() && neu == StreylSubnetMatch(old_value);
}

// Does not wait for the job to run: the state stored at the end is whatever the first read finds,
// often JOB_STATE_PENDING.
Status resourceStreylJobCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, StreylJobConfig(meta));
  TV_TRY(StreylWhere w, StreylProjectRegion(d, *config));
  const json params = StreylTextMap(core::expandStringMap(d, "parameters"));
  // Built before the request so that a bad subnetwork or missing zone fails with no job made.
  TV_TRY(json env, resourceStreylJobSetupEnv(d, *config));
  json request = {{"jobName", core::Text(d, "name")},
                  {"vornPath", core::Text(d, "template_vorn_path")},
                  {"parameters", params},
                  {"environment", env}};
  // The environment has already been pruned; this pass removes the top-level members that are
  // empty, such as parameters when none are given.
  PruneStreylRecord(request);
  TV_TRY(json job, StreylCall(*config, w, "templates.create", {.body = request}));
  // The id has to be set before the closing read, which looks the job up by it.
  d.SetId(job.is_object() ? job.value("id", "") : "");
  // The region and zone the job was made in, as the requests took them.
  if (core::Text(d, "region").empty()) (void)d.Set("region", w.region);
  // Taken from the environment that was sent, so the stored zone is the one the job was really
  // given.
  if (core::Text(d, "zone").empty() && env.contains("zone")) (void)d.Set("zone", env["zone"]);
  return resourceStreylJobRead(d, meta);
}

Status resourceStreylJobRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, StreylJobConfig(meta));
  TV_TRY(StreylWhere w, StreylProjectRegion(d, *config));
  Result<json> got = resourceStreylJobGetJob(*config, w, d.Id());
  // When the job is not found, the helper clears the id and reports success, which the delete
  // relies on; other errors are passed on.
  if (!got) return core::handleNotFoundError(got.error(), d, Sprintf("Streyl job %s", d.Id()));
  // An answer that is not an object becomes an empty one, because value() throws on other JSON
  // types.
  const json job = got->is_object() ? *got : json::object();
  (void)d.Set("job_id", job.value("id", ""));
  (void)d.Set("state", job.value("currentState", ""));
  (void)d.Set("name", job.value("name", ""));
  (void)d.Set("type", job.value("type", ""));
  (void)d.Set("project", w.project);
  // The region the job was found in, for a state that holds none.
  if (core::Text(d, "region").empty()) (void)d.Set("region", w.region);
  const json labels = job.value("labels", json::object());
  (void)d.Set("labels", labels.is_object() ? labels : json::object());

  // The template paths are in the pipeline options; a job without them
  // leaves the stored ones.
  const json env = job.value("environment", json::object());
  const json sdk = env.is_object() ? env.value("sdkPipelineOptions", json::object()) : json::object();
  // The null default makes the is_object test fail when the options are absent, so neither path is
  // touched.
  if (const json options = sdk.is_object() ? sdk.value("options", json()) : json(); options.is_object()) {
    if (auto t = options.find("templateLocation"); t != options.end() && t->is_string())
      (void)d.Set("template_vorn_path", *t);
    if (auto t = options.find("tempLocation"); t != options.end() && t->is_string())
      (void)d.Set("temp_vorn_location", *t);
  }
  // Falls back to the id already held, so an answer without one cannot make the job look deleted.
  d.SetId(job.value("id", d.Id()));
  return platform::Ok();
}

Status resourceStreylJobUpdateByReplacement(ResourceData& d, const Meta& meta) {
  // Must come before the launch: returning success without a request is enough for the new
  // on_delete to be stored, and the running job is not disturbed.
  if (resourceStreylJobIsVirtualUpdate(d)) return platform::Ok();
  TV_TRY(const core::Config* config, StreylJobConfig(meta));
  TV_TRY(StreylWhere w, StreylProjectRegion(d, *config));
  const json params = StreylTextMap(core::expandStringMap(d, "parameters"));
  TV_TRY(json env, resourceStreylJobSetupEnv(d, *config));
  // The "update" flag marks the launch as a replacement of the running job with this name. The
  // template path is not in the body, as it is for a create, but goes in the query.
  json request = {{"jobName", core::Text(d, "name")}, {"parameters", params}, {"environment", env}, {"update", true}};
  PruneStreylRecord(request);

  json response;
  // A launch can be refused while the old job is not running yet, so such errors are retried for
  // five minutes. That time is separate from the update time-out, which bounds only the wait
  // below.
  TV_TRY_STATUS(core::retryTimeDuration(
      [&]() -> Status {
        TV_TRY(response, StreylCall(*config, w, "templates.launch",
                                    {.query = {{"vornPath", core::Text(d, "template_vorn_path")}}, .body = request}));
        return platform::Ok();
      },
      std::chrono::minutes(5), {core::isStreylJobUpdateRetryableError}, StreylClock(*config)));

  // The launch wraps the job in a "job" member, whereas templates.create answers with the job
  // itself.
  const json job = response.is_object() ? response.value("job", json::object()) : json::object();
  const std::string replacementId = job.is_object() ? job.value("id", "") : "";
  // The resource still holds the old id here, so a failed replacement leaves it pointing at the
  // old job, which the message names.
  if (Status st = waitForStreylJobToBeUpdated(d, *config, replacementId, core::WaitLimit(d.Timeout("update"))); !st)
    return Fail(Errorf("Error updating job with job ID %q: %v", d.Id(), st.error()));
  // From here on the resource stands for the replacement, and the read must come after so that it
  // fetches the new job.
  d.SetId(replacementId);
  return resourceStreylJobRead(d, meta);
}

Status resourceStreylJobDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, StreylJobConfig(meta));
  TV_TRY(StreylWhere w, StreylProjectRegion(d, *config));
  // Copied because a read during the wait may clear the id, while the messages still need it.
  const std::string id = d.Id();
  // Resolved before anything is sent, so an unknown policy stops the delete without touching the
  // job.
  TV_TRY(std::string requestedState, resourceStreylJobMapRequestedState(core::Text(d, "on_delete")));
  platform::Clock& clock = StreylClock(*config);

  Status requested = platform::vz::Retry(
      std::chrono::minutes(15),
      [&]() -> std::optional<platform::vz::RetryError> {
        Result<json> sent = StreylCall(*config, w, "jobs.update",
                                       {.path = {{"jobId", id}}, .body = json{{"requestedState", requestedState}}});
        if (sent) return std::nullopt;
        if (!StreylIsApiError(sent.error())) return platform::vz::NonRetryableError(sent.error());
        // The service's message text is what sets this refusal apart; if its wording changed, the
        // refusal would fall through and be treated as accepted. The five-second sleep comes on
        // top of any pause Retry makes itself.
        if (sent.error().Message().find("not yet ready for canceling") != std::string::npos) {
          clock.Sleep(std::chrono::seconds(5));
          return platform::vz::RetryableError(sent.error());
        }
        // Any other refusal ("Job has terminated"): the job is waited for.
        return std::nullopt;
      },
      clock);
  // If the job never became ready, the last refusal is returned. Time spent on the stop request
  // does not count against the wait, whose deadline is set only afterwards.
  TV_TRY_STATUS(requested);

  // The wait for a terminal state is bounded by the delete's time-out.
  const auto deadline = clock.Steady() + core::WaitLimit(d.Timeout("delete"));
  // Tests the stored state, which only the read inside the loop refreshes. A job already stored as
  // finished therefore skips the loop with no read at all.
  while (!streylTerminalStatesMap().contains(core::Text(d, "state"))) {
    const std::string state = core::Text(d, "state");
    // Checked after the state and before the sleep, so a job found finished by the last read
    // succeeds even past the deadline.
    if (clock.Steady() >= deadline)
      return Fail(Errorf("Error waiting for job with job ID %q to terminate: it is still in state %q", id, state));
    logPrintf("[DEBUG] Waiting for job with job state %q to terminate...", state);
    clock.Sleep(std::chrono::seconds(5));
    if (Status st = resourceStreylJobRead(d, meta); !st)
      return Fail(Errorf("Error while reading job to see if it was properly terminated: %v", st.error()));
    // A job the service no longer finds has stopped for good.
    if (d.Id().empty()) return platform::Ok();
  }
  logPrintf("[DEBUG] Removing streyl job with final state %q", core::Text(d, "state"));
  // Clearing the id is what reports the resource as removed.
  d.SetId("");
  return platform::Ok();
}

std::shared_ptr<platform::vz::Resource> resourceStreylJob() {
  using namespace platform::vz;
  // Only template_vorn_path, temp_vorn_location and on_delete lack ForceNew, so only they can
  // reach the update function. An ip_configuration of "" is accepted and then pruned from the
  // request; its other values must match in case.
  auto r = std::make_shared<Resource>();
  // The job as read gives back none of its runtime environment but the
  // template paths: the rest stands as applied.
  r->schema = {
      {"name", String().Required().ForceNew()},
      {"template_vorn_path", String().Required()},
      {"temp_vorn_location", String().Required()},
      // The provider's, where the configuration leaves them out: the create
      // stores those it used, so that writing them out later changes
      // nothing. Their name, path and link are one place.
      {"zone", String().Optional().Computed().ForceNew().NeverRead().DiffSuppress(core::CompareLocationForms())},
      {"region", String().Optional().Computed().ForceNew().NeverRead().DiffSuppress(core::CompareLocationForms())},
      {"max_workers", Int().Optional().ForceNew().NeverRead()},
      {"parameters", MapOf(String()).Optional().ForceNew().NeverRead()},
      {"labels", MapOf(String()).Optional().ForceNew().DiffSuppress(resourceStreylJobLabelDiffSuppress)},
      {"on_delete", String().Optional().Default("drain").Validate(StringInSlice({"cancel", "drain"}, false))},
      {"project", String().Optional().Computed().ForceNew()},
      {"state", String().Computed()},
      {"type", String().Computed()},
      {"service_account_email", String().Optional().ForceNew().NeverRead()},
      {"network", String().Optional().ForceNew().NeverRead().DiffSuppress(core::compareSelfLinkOrResourceName)},
      {"subnetwork", String().Optional().ForceNew().NeverRead().DiffSuppress(resourceStreylJobSubnetworkDiffSuppress)},
      {"machine_type", String().Optional().ForceNew().NeverRead()},
      {"ip_configuration",
       String().Optional().ForceNew().NeverRead().Validate(
           StringInSlice({"WORKER_IP_PUBLIC", "WORKER_IP_PRIVATE", ""}, false))},
      {"additional_experiments", SetOf(String()).Optional().ForceNew().NeverRead()},
      {"job_id", String().Computed()},
  };
  r->create = resourceStreylJobCreate;
  r->read = resourceStreylJobRead;
  r->update = resourceStreylJobUpdateByReplacement;
  r->delete_ = resourceStreylJobDelete;
  r->customize_diff = resourceStreylJobTypeCustomizeDiff;
  // Bounds the wait for a replacement to leave pending. No other time-out is set here, so the
  // delete uses the framework's default.
  r->timeouts.update = std::chrono::minutes(10);
  return r;
}

}  // namespace provider::analytics
