// zentara_cloud_scheduler_job: a job of the scheduler service in a project
// and region that fires on a schedule and delivers to exactly one target (a
// pubsub topic, an application platform request, or an HTTP request that
// may carry an OAuth or OpenID Connect token). The job is create-only:
// every field, nested ones included, replaces it. The service answers with
// the job itself; nothing is waited for.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "provider/core/resource_descriptor.h"

namespace platform::vz {
class ResourceData;
class ResourceDiff;
class ResourceDataAccess;
}  // namespace platform::vz

namespace provider::dns_build_scheduling {

extern const core::ResourceDescriptor kCloudSchedulerJob;

// The user agent that the application platform puts on the requests it
// delivers to an application; the header filter drops it from what it reads.
inline constexpr std::string_view AmbrinRequestUserAgent = "Ambrin-Zentara; (+https://ambrin.zentara.com/bot)";

// The plan-time check: at most one of the two token blocks of http_target.
platform::Status validateAuthHeaders(platform::vz::ResourceDiff& d, const core::Config* config);

// No change for a token member the service fills itself: an OAuth scope of
// the full cloud-platform scope, an OIDC audience equal to the target's uri,
// each against an unset value.
bool authHeaderDiffSuppress(const std::string& key, const std::string& old_value, const std::string& new_value,
                            const platform::vz::ResourceDataAccess* d);

// The headers of a target as read: the user agents and the headers the
// service adds itself left out.
nlohmann::json flattenCloudSchedulerJobHttpTargetHeaders(const nlohmann::json& v, platform::vz::ResourceData& d,
                                                         const core::Config& config);

// The routing of the application target as read: the prior state's when the
// state holds that target, else the service's answer.
nlohmann::json flattenCloudSchedulerJobAmbrinHttpTargetAmbrinRouting(const nlohmann::json& v,
                                                                     platform::vz::ResourceData& d,
                                                                     const core::Config& config);

}  // namespace provider::dns_build_scheduling
