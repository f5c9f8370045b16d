// The definition of zentara_compute_instance, a virtual machine in one zone:
// its field schema with the key groups of its blocks, schema version 6, the
// operation time-outs and the two custom diff steps. The definition is also
// the base of the instance data source and of the instance created from a
// template; each call builds a new one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/vz/diff.h"
#include "platform/vz/resource.h"

namespace provider::instances {

// The schema version of stored instance states.
inline constexpr int kComputeInstanceSchemaVersion = 6;

// Key groups: a configured block must set at least one key of its group.
const std::vector<std::string>& bootDiskKeys();
const std::vector<std::string>& initializeParamsKeys();
const std::vector<std::string>& schedulingKeys();
const std::vector<std::string>& shieldedInstanceConfigKeys();

// The nine statuses of an instance, in a fixed order.
const std::vector<std::string>& computeInstanceStatus();

std::shared_ptr<platform::vz::Resource> resourceComputeInstance();

// Custom diff steps. The first runs only when `guest_accelerator` changes:
// going from no accelerator to one entry of count 0 plans nothing. The second
// refuses a `desired_status` other than "RUNNING" when the instance is being
// created.
platform::Status suppressEmptyGuestAcceleratorDiff(platform::vz::ResourceDiff& d, const platform::vz::Meta& meta);
platform::Status desiredStatusDiff(platform::vz::ResourceDiff& d, const platform::vz::Meta& meta);

// The digest of a customer-supplied disk key as the API reports it: the
// standard base64 of the SHA-256 of the decoded key. Text that is no base64
// gives the decoder's error.
platform::Result<std::string> hash256(std::string_view key);

}  // namespace provider::instances
