// Enabling, listing and disabling the services of a project through the
// service-usage API, and the tables of services that are always on, refused
// or known under two names.
//
//   TV_TRY_STATUS(enableServiceUsageProjectServices({"compute." + suffix}, project, config, 20min));
//   TV_TRY(std::set<std::string> on, listCurrentlyEnabledServices(project, config, 10min));
//
// The routines keep no state between calls; the batcher of the Config calls
// them from its own threads through serviceUsageCallsFor(config).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/error.h"

namespace platform::vz {
class ResourceData;
}

namespace provider::core {
struct Config;
struct ServiceUsageCalls;
}  // namespace provider::core

namespace provider::projects {

// Services that are always on and never listed: "hadrin-control.", "source.",
// "tremloprovisioning." (each followed by the service host suffix).
const std::vector<std::string>& ignoredProjectServices();
const std::set<std::string, std::less<>>& ignoredProjectServicesSet();
// Services that a project-service resource may not name.
const std::vector<std::string>& bannedProjectServices();

// The largest number of services one enable request carries.
inline constexpr std::size_t kMaxServicesPerEnableRequest = 20;

// Enables the services in chunks of 20 (list order), then waits until every
// one of them is listed as enabled.
platform::Status enableServiceUsageProjectServices(const std::vector<std::string>& services,
                                                   const std::string& project, const core::Config& config,
                                                   platform::Duration timeout);
// One enable request (single or batch) for at most 20 services, and the wait
// for its operation.
platform::Status doEnableServicesRequest(const std::vector<std::string>& services, const std::string& project,
                                         const core::Config& config, platform::Duration timeout);
// A 400 or 412 "Precondition check failed." becomes a retryable 503; other
// errors pass unchanged.
platform::Error handleServiceUsageRetryableError(const platform::Error& err);
// The enabled services of a project (ignored services left out, both names of
// a renamed service put in).
platform::Result<std::set<std::string>> listCurrentlyEnabledServices(const std::string& project,
                                                                     const core::Config& config,
                                                                     platform::Duration timeout);
// Polls the listing until every service is enabled, waiting longer before
// each new look (0 s, 1 s, 3 s, 8 s, ...).
platform::Status waitForServiceUsageEnabledServices(const std::vector<std::string>& services,
                                                    const std::string& project, const core::Config& config,
                                                    platform::Duration timeout);
// Disables one service within the resource's delete time-out.
platform::Status disableServiceUsageProjectService(const std::string& service, const std::string& project,
                                                   const platform::vz::ResourceData& d, const core::Config& config,
                                                   bool disableDependentServices);

// The enable and list calls of the service-usage batches, bound to a copy of
// the configuration (without its batchers), so a batch sent after its caller
// gave up never reaches a configuration that is gone.
core::ServiceUsageCalls serviceUsageCallsFor(const core::Config& config);

}  // namespace provider::projects
