// The definition of zentara_compute_instance, a virtual machine in one zone:
// its field schema with the key groups of its blocks, schema version 6, the
// operation time-outs and the two custom diff steps. The definition is also
// the base of the instance data source and of the instance created from a
// template; each call builds a new one.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

namespace provider::core {
struct Config;
}

namespace provider::instances {

// The operations of the instance. Reads and inserts go through the beta
// client, the zone, the boot disk and the deletion through v1.
platform::Status resourceComputeInstanceCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceComputeInstanceRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
// Brings the instance in line with a changed configuration in place, one
// block of fields after another in partial-state mode; the changes that need
// a stopped instance stop it once.
platform::Status resourceComputeInstanceUpdate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceComputeInstanceDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceComputeInstanceImportState(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

// Sends the start of the instance (startWithEncryptionKey when configured
// disks carry keys) and returns its operation without waiting.
platform::Result<nlohmann::json> startInstanceOperation(platform::vz::ResourceData& d, const core::Config& config);

// The instance the resource data names; none (and the id cleared) when the
// API answers 404.
platform::Result<std::optional<nlohmann::json>> getInstance(const core::Config& config,
                                                            platform::vz::ResourceDataAccess& d);
platform::Result<nlohmann::json> getDisk(const std::string& disk, const platform::vz::ResourceDataAccess& d,
                                         const core::Config& config);

// The instance record of the configuration, and its parts.
platform::Result<nlohmann::json> expandComputeInstance(const std::string& project,
                                                       const platform::vz::ResourceDataAccess& d,
                                                       const core::Config& config);
platform::Result<nlohmann::json> expandBootDisk(const platform::vz::ResourceDataAccess& d,
                                                const core::Config& config, const std::string& project);
platform::Result<nlohmann::json> expandScratchDisks(const platform::vz::ResourceDataAccess& d,
                                                    const core::Config& config, const std::string& project);
platform::Result<nlohmann::json> expandAttachedDisk(const nlohmann::json& diskConfig,
                                                    const platform::vz::ResourceDataAccess& d,
                                                    const core::Config& config);
platform::Result<std::optional<nlohmann::json>> expandInstanceGuestAccelerators(
    const platform::vz::ResourceDataAccess& d, const core::Config& config);

// `boot_disk` from the instance's boot-disk record: the disk itself is read
// for `initialize_params`; when it cannot be, the configured ones stay.
platform::vz::Value flattenBootDisk(const platform::vz::ResourceDataAccess& d, const nlohmann::json& disk,
                                    const core::Config& config);

// Waits for `desired_status` when one is set: polls the instance (first
// after 5 s) within the update time-out, at least one minute.
platform::Status waitUntilInstanceHasDesiredStatus(const core::Config& config, platform::vz::ResourceData& d);

}  // namespace provider::instances
