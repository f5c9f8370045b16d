// zentara_cloudbuild_trigger: a build trigger of a project, a rule that
// starts a build when a source change matches it. The service answers every
// write with the trigger itself and assigns its id, which the create takes
// from the answer. An update PATCHes the whole trigger, with its id; a plan
// whose step timeouts add up to more than the build's timeout is refused.
#pragma once

#include "platform/error.h"
#include "provider/core/resource_descriptor.h"

namespace platform::vz {
class ResourceData;
class ResourceDiff;
}  // namespace platform::vz

namespace provider::dns_build_scheduling {

extern const core::ResourceDescriptor kCloudBuildTrigger;

// The plan check: the build's timeout and every non-empty step timeout must
// parse as durations, and the steps' sum may not exceed the build's.
platform::Status stepTimeoutCustomizeDiff(platform::vz::ResourceDiff& d, const core::Config* config);

// The update body gets the trigger's id under "id".
platform::Result<nlohmann::json> resourceCloudBuildTriggerUpdateEncoder(platform::vz::ResourceData& d,
                                                                         const core::Config& config,
                                                                         nlohmann::json body);

}  // namespace provider::dns_build_scheduling
