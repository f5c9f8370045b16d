// zentara_compute_instance_template: a global, unchangeable description of a
// virtual machine (machine type, disks, interfaces, metadata, scheduling,
// service account, accelerators, shielded-VM settings, display, labels,
// tags) from which instances and group managers make machines. There is no
// update: every settable field replaces the template.
//
// Hand-written on the typed compute clients: insert and get through beta,
// delete through v1, each operation waited for a fixed 4 minutes. The disk
// list is built, read back in the configured order and checked at plan by
// the functions below; states stored under schema version 0 (top-level
// `automatic_restart` and `on_host_maintenance`) are moved into the
// scheduling block.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/diff.h"
#include "platform/vz/flat_state.h"
#include "platform/vz/resource.h"
#include "platform/vz/types.h"

namespace provider::core {
struct Config;
}

namespace provider::instances {

// The schema version of stored template states.
inline constexpr int kComputeInstanceTemplateSchemaVersion = 1;
// The longest `name_prefix`: the unique suffix adds 26 characters to reach
// the 63 a name may have.
inline constexpr size_t kInstanceTemplateNamePrefixMax = 37;
// Every operation of a template is waited for this long.
inline constexpr int kInstanceTemplateWaitMinutes = 4;

// Key groups: a configured block must set at least one key of its group.
const std::vector<std::string>& schedulingInstTemplateKeys();
const std::vector<std::string>& shieldedInstanceTemplateConfigKeys();

// "%q cannot be longer than 37 characters, name is limited to 63".
platform::vz::Diagnostics validateNamePrefix(const platform::vz::Value& v, const std::string& key);

std::shared_ptr<platform::vz::Resource> resourceComputeInstanceTemplate();

platform::Status resourceComputeInstanceTemplateCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceComputeInstanceTemplateRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceComputeInstanceTemplateDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceComputeInstanceTemplateImportState(platform::vz::ResourceData& d,
                                                            const platform::vz::Meta& meta);

// ---- Disks ----

// The attached-disk records of `disk`, in order. Every disk starts as a
// PERSISTENT, READ_WRITE, SCSI disk; the first is always the boot disk. A
// disk with `source` takes none of the fields that describe a new disk.
platform::Result<nlohmann::json> buildDisks(const platform::vz::ResourceDataAccess& d, const core::Config& config);

// One disk block from the server's attached-disk record; `source_image` as a
// relative reference in `defaultProject`.
platform::Result<platform::vz::Value> flattenDisk(const nlohmann::json& disk, const std::string& defaultProject);
// The server's disks as blocks, in the order of the disk list the resource
// data holds (reorderDisks).
platform::Result<platform::vz::Value> flattenDisks(const nlohmann::json& disks,
                                                   const platform::vz::ResourceDataAccess& d,
                                                   const std::string& defaultProject);

// What identifies a disk that nothing else does.
struct diskCharacteristics {
  std::string mode;
  std::string diskType;
  std::string diskSizeGb;  // the size as decimal text; "" when the map has none
  bool autoDelete = false;
  std::string sourceImage;
  bool operator==(const diskCharacteristics&) const = default;
};
diskCharacteristics diskCharacteristicsFromMap(const platform::vz::Value& m);

// The server's disks (flattened, in the server's order) put into the order
// of the held list: the boot disk first, then each disk into the slot of the
// held disk with its device name, the next scratch disk of its interface,
// its source, its disk name or, failing all, equal characteristics. Disks
// that match nothing go after the others. Lists of different lengths come
// back in the server's order.
platform::vz::Value reorderDisks(const platform::vz::Value& configuredDisks, const platform::vz::Value& apiDisks);

// ---- Other parts of the create request ----

// One record per `guest_accelerator` block with a non-zero count, its type
// as configured. No blocks: null.
nlohmann::json expandInstanceTemplateGuestAccelerators(const platform::vz::ResourceDataAccess& d,
                                                       const core::Config& config);
// No block: {onHostMaintenance: "MIGRATE"}. A preemptible block without a
// maintenance policy gets "TERMINATE".
platform::Result<nlohmann::json> expandResourceComputeInstanceTemplateScheduling(
    const platform::vz::ResourceDataAccess& d, const platform::vz::Meta& meta);

// ---- Plan checks (run together, their errors joined) ----

// The part of a plan that the scratch-disk rules read.
class VarozudazResourceDiff {
 public:
  virtual ~VarozudazResourceDiff() = default;
  virtual platform::Status Clear(std::string_view key) = 0;
  virtual platform::vz::Value Get(std::string_view key) const = 0;
  virtual std::pair<platform::vz::Value, platform::vz::Value> GetChange(std::string_view key) const = 0;
};

// A source image changed to another form of the same image plans nothing.
platform::Status resourceComputeInstanceTemplateSourceImageCustomizeDiff(platform::vz::ResourceDiff& d,
                                                                         const platform::vz::Meta& meta);
// Scratch disks are exactly local-ssd of 375 GB, and local-ssd disks scratch.
platform::Status resourceComputeInstanceTemplateScratchDiskCustomizeDiff(platform::vz::ResourceDiff& d,
                                                                         const platform::vz::Meta& meta);
platform::Status resourceComputeInstanceTemplateScratchDiskCustomizeDiffFunc(VarozudazResourceDiff& d);
// Only the first disk may be the boot disk.
platform::Status resourceComputeInstanceTemplateBootDiskCustomizeDiff(platform::vz::ResourceDiff& d,
                                                                      const platform::vz::Meta& meta);

// ---- Stored states of version 0 ----

platform::Result<platform::vz::InstanceState> resourceComputeInstanceTemplateMigrateState(
    int version, platform::vz::InstanceState state, const platform::vz::Meta& meta);
platform::Result<platform::vz::InstanceState> migrateComputeInstanceTemplateStateV0toV1(
    platform::vz::InstanceState state);

}  // namespace provider::instances
