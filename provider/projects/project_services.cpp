/*
 * Turns a project's services on and off through the service-usage API and reads back which ones
 * are on. An enable splits its list into chunks, sends each chunk as one request, waits for that
 * request's operation, and after the last chunk polls the listing until the requested names
 * appear. The listing drops ignored services and adds the second name of a renamed one, so that
 * polling depends on both tables. Temporary conditions are expressed as 503 errors, which
 * core::retryTimeDuration answers with another attempt. serviceUsageCallsFor hands the enable and
 * list routines to the batcher, bound to a private copy of the configuration.
 */
#include "provider/projects/project_services.h"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "platform/constants.h"
#include "platform/format.h"
#include "platform/rest/api_error.h"
#include "platform/vz/resource_data.h"
#include "provider/core/answer.h"
#include "provider/core/api_clients.h"
#include "provider/core/batcher.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/http_client.h"
#include "provider/core/logging.h"
#include "provider/core/package_values.h"
#include "provider/core/retry_transport.h"
#include "provider/core/text.h"
#include "provider/projects/typed_calls.h"

namespace provider::projects {

using nlohmann::json;
using platform::Duration;
using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using provider::core::logPrintf;

namespace {

std::string ServiceName(std::string_view word) {
  return Sprintf("%s.%s", word, platform::constants::ServiceHostSuffix);
}

// The service-usage client, or the error that it was never configured.
Result<const core::api::ServiceUsageV1*> ServiceUsageClient(const core::Config& config) {
  if (!config.clientServiceUsage) return Fail("the service-usage client is not configured");
  // The pointer is borrowed: the configuration keeps ownership and has to outlive each use of the
  // client.
  return config.clientServiceUsage.get();
}

platform::Error ApiError503(std::string message) {
  return platform::rest::NewApiError(platform::rest::ApiError{.code = 503, .message = std::move(message)});
}

// No time limit is passed in here, so the timeout given to an enable bounds the sending of the
// request and the later listing, but is not handed to this wait.
Status WaitForOperation(const core::Config& config, const json& op, const std::string& project,
                        std::string_view activity) {
  core::OperationEnv env = core::RequestOperationEnvFor(config);
  return core::serviceUsageOperationWait(env, op, project, activity);
}

}  // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<std::string>& ignoredProjectServices() {
  static const std::vector<std::string> names{ServiceName("hadrin-control"), ServiceName("source"),
                                              ServiceName("tremloprovisioning")};
  return names;
}

// Filled from the vector above so that the two cannot drift apart. The std::less<> comparator lets
// a lookup take a string_view without building a string.
const std::set<std::string, std::less<>>& ignoredProjectServicesSet() {
  static const std::set<std::string, std::less<>> names(ignoredProjectServices().begin(),
                                                         ignoredProjectServices().end());
  return names;
}

const std::vector<std::string>& bannedProjectServices() {
  static const std::vector<std::string> names{ServiceName("stavrum-json")};
  return names;
}

namespace {
// Built with the provider's other start-up values.
[[maybe_unused]] const bool kTablesBuilt = (ignoredProjectServicesSet(), bannedProjectServices(), true);
}  // namespace

// The timeout applies afresh to each chunk and to the final check, so the whole call can take
// longer than it. A failing chunk ends the call, while the chunks before it stay enabled. An empty
// list sends no enable request but still reads the listing once.
Status enableServiceUsageProjectServices(const std::vector<std::string>& services, const std::string& project,
                                         const core::Config& config, Duration timeout) {
  for (std::size_t i = 0; i < services.size(); i += kMaxServicesPerEnableRequest) {
    // The last chunk is cut to what is left: 45 services give the ranges 0-20, 20-40 and 40-45.
    std::size_t end = std::min(services.size(), i + kMaxServicesPerEnableRequest);
    std::vector<std::string> chunk(services.begin() + static_cast<std::ptrdiff_t>(i),
                                   services.begin() + static_cast<std::ptrdiff_t>(end));
    TV_TRY_STATUS(doEnableServicesRequest(chunk, project, config, timeout));
    logPrintf("[DEBUG] Finished enabling next batch of %d project services: %+v", chunk.size(), chunk);
  }
  logPrintf("[DEBUG] Verifying that all services are enabled");
  return waitForServiceUsageEnabledServices(services, project, config, timeout);
}

platform::Error handleServiceUsageRetryableError(const platform::Error& err) {
  const platform::rest::ApiError* api = platform::rest::FindApiError(err);
  // The code alone is not enough, because a 400 usually means a malformed request that no retry
  // would cure; only this exact message marks a passing state.
  if (api && (api->code == 400 || api->code == 412) && api->message == "Precondition check failed.")
    return ApiError503("api returned \"precondition failed\" while enabling service");
  return err;
}

Status doEnableServicesRequest(const std::vector<std::string>& services, const std::string& project,
                               const core::Config& config, Duration timeout) {
  TV_TRY(const core::api::ServiceUsageV1* client, ServiceUsageClient(config));
  // Declared outside the attempt so that the operation from the successful send is still there for
  // the wait below.
  json op;
  Status sent = core::retryTimeDuration(
      [&]() -> Status {
        Result<json> r;
        // A single service goes through services.enable, with its name in the path and an empty
        // body; the batch call names the project as parent and carries the services in the body.
        if (services.size() == 1) {
          r = client->Call(config.context, "services.enable",
                           {.path = {{"name", Sprintf("projects/%s/services/%s", project, services.front())}},
                            .body = json::object()});
        } else {
          r = client->Call(config.context, "services.batchEnable",
                           {.path = {{"parent", Sprintf("projects/%s", project)}},
                            .body = json{{"serviceIds", services}}});
        }
        if (!r) return Fail(handleServiceUsageRetryableError(r.error()));
        op = std::move(*r);
        return platform::Ok();
      },
      timeout, {}, ClockOf(config));
  if (!sent) return Fail(Errorf("failed to send enable services request: %w", sent.error()));
  // The wait sits outside the retry, so an operation that fails is reported to the caller and does
  // not cause a second enable request.
  return WaitForOperation(config, op, project, Sprintf("Enable Project %q Services: %+v", project, services));
}

namespace {
// The members of a page of enabled services that the list takes.
constexpr core::MemberCheck kServicesPageMembers[] = {{"services[].name", core::Want::kText}};
}  // namespace

Result<std::set<std::string>> listCurrentlyEnabledServices(const std::string& project, const core::Config& config,
                                                           Duration timeout) {
  TV_TRY(const core::api::ServiceUsageV1* client, ServiceUsageClient(config));
  logPrintf("[DEBUG] Listing enabled services for project %s", project);
  const auto& renamed = core::renamedServicesByOldAndNewServiceNames();
  // Shared by all attempts: names found by a failed attempt stay.
  std::set<std::string> enabled;
  Status listed = core::retryTimeDuration(
      [&]() -> Status {
        // The field mask has to include nextPageToken: without it the answer would carry no token,
        // and the listing would end after the first page.
        return client->rest().Pages(
            config.context, "services.list",
            {.path = {{"parent", Sprintf("projects/%s", project)}},
             .query = {{"fields", "services/name,nextPageToken"}, {"filter", "state:ENABLED"}}},
            [&](const json& page) -> Status {
              TV_TRY_STATUS(core::CheckAnswer("ListServicesResponse", page, kServicesPageMembers));
              auto it = page.find("services");
              // A page without services is not an error; it adds nothing and the paging goes on.
              if (it == page.end() || !it->is_array()) return platform::Ok();
              for (const json& svc : *it) {
                // Services are listed by full name, so "projects/123/services/compute.S" is
                // reduced to "compute.S", the form in which callers name them.
                std::string name(core::lastPathSegment(svc.value("name", std::string())));
                if (ignoredProjectServicesSet().contains(name)) continue;
                enabled.insert(name);
                // A caller may know a renamed service by its other name, so both go into the set
                // and a check for either one succeeds.
                if (auto alias = renamed.find(name); alias != renamed.end()) {
                  logPrintf("[DEBUG] Adding service alias for %s to enabled services: %s", name, alias->second);
                  enabled.insert(alias->second);
                }
              }
              return platform::Ok();
            });
      },
      timeout, {}, ClockOf(config));
  if (!listed) return Fail(Errorf("Failed to list enabled services for project %s: %w", project, listed.error()));
  return enabled;
}

// Ignored services never enter the listing, so callers must leave them out of the list: waiting
// for one would go on until the time runs out. Names given twice do no harm.
Status waitForServiceUsageEnabledServices(const std::vector<std::string>& services, const std::string& project,
                                          const core::Config& config, Duration timeout) {
  platform::Clock& clock = ClockOf(config);
  Duration delay{0};
  Duration interval = std::chrono::seconds(1);
  // Kept outside the attempts because the final error names the services that the last completed
  // look did not find.
  std::vector<std::string> missing;
  Status waited = core::retryTimeDuration(
      [&]() -> Status {
        // The listing retries on its own with the same timeout, inside the retry of this function.
        TV_TRY(std::set<std::string> enabled, listCurrentlyEnabledServices(project, config, timeout));
        missing.clear();
        for (const std::string& s : services)
          if (!enabled.contains(s)) missing.push_back(s);
        if (missing.empty()) return platform::Ok();
        logPrintf("[DEBUG] waiting %v before reading project %s services...", delay, project);
        // The pause comes after a look that found something missing. The first pass sleeps 0 s and
        // sets delay 1, interval 2; the second sleeps 1 s and sets 3 and 5; the third sleeps 3 s
        // and sets 8 and 13.
        clock.Sleep(delay);
        delay += interval;
        interval = delay + interval;
        return Fail(ApiError503(Sprintf(
            "The service(s) %q are still being enabled for project %s. This isn't a real API error, this is just "
            "eventual consistency.",
            missing, project)));
      },
      timeout, {}, clock);
  if (waited) return platform::Ok();
  return Fail(waited.error().Wrapping(
      platform::Error(Sprintf("failed to enable some service(s) %q for project %s", missing, project))));
}

Status disableServiceUsageProjectService(const std::string& service, const std::string& project,
                                         const platform::vz::ResourceData& d, const core::Config& config,
                                         bool disableDependentServices) {
  TV_TRY(const core::api::ServiceUsageV1* client, ServiceUsageClient(config));
  // Unlike an enable, the request and the wait for its operation form one attempt, so a retryable
  // failure of the operation sends the disable again.
  Status done = core::retryTimeDuration(
      [&]() -> Status {
        json body = json::object();
        if (disableDependentServices) body["disableDependentServices"] = true;
        TV_TRY(json op, client->Call(config.context, "services.disable",
                                     {.path = {{"name", Sprintf("projects/%s/services/%s", project, service)}},
                                      .body = body}));
        return WaitForOperation(config, op, project, "api to disable");
      },
      d.Timeout("delete"), {}, ClockOf(config));
  if (!done) return Fail(Errorf("Error disabling service %q for project %q: %v", service, project, done.error()));
  return platform::Ok();
}

// Both calls share one copy of the configuration, which lives as long as either of them is held.
core::ServiceUsageCalls serviceUsageCallsFor(const core::Config& config) {
  auto snapshot = std::make_shared<core::Config>(config);
  // The calls end up inside a batcher, so their copy of the configuration must not bring batchers
  // along with it.
  snapshot->requestBatcherServiceUsage.reset();
  snapshot->requestBatcherIam.reset();
  core::ServiceUsageCalls calls;
  calls.enable = [snapshot](const std::vector<std::string>& services, const std::string& project,
                            Duration timeout) { return enableServiceUsageProjectServices(services, project, *snapshot, timeout); };
  calls.list = [snapshot](const std::string& project, Duration timeout) {
    return listCurrentlyEnabledServices(project, *snapshot, timeout);
  };
  for (const auto& [name, other] : core::renamedServicesByOldAndNewServiceNames()) calls.renamed.emplace(name, other);
  return calls;
}

}  // namespace provider::projects
