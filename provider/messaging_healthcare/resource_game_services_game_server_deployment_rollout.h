// The rollout of a game server deployment: the config its game servers use
// by default, and per-realm overrides. Each deployment has exactly one
// rollout, which the service holds from the deployment's creation on, so
// this type never makes or removes the object: its create sets the
// rollout's contents (the update's PATCH, under the update time-out) and
// its delete clears the default config (a bodiless PATCH with the fixed
// mask "defaultGameServerConfig").
#pragma once

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "provider/core/resource_descriptor.h"

namespace provider::messaging_healthcare {

extern const core::ResourceDescriptor kGameServicesGameServerDeploymentRollout;

// The type's record: the engine's, with the create below.
std::shared_ptr<platform::vz::Resource> resourceGameServicesGameServerDeploymentRollout();

// Sets the id, then runs the engine's update on the new object (every
// configured field counts as changed). A failure before the service took
// the change, or an operation that finished with an error, clears the id;
// a wait that ran out, or a failed read-back, keeps it with the configured
// values, so that the next read adopts the rollout.
platform::Status resourceGameServicesGameServerDeploymentRolloutCreate(platform::vz::ResourceData& d,
                                                                        const platform::vz::Meta& meta);

}  // namespace provider::messaging_healthcare
