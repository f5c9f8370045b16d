// The zonal and the regional persistent disk: one description, switched by
// the disk's location kind, with the rows and the few hooks of each kind in
// its own unit (resource_compute_disk.cpp, resource_compute_region_disk.cpp).
// Only the labels and the size change in place; a smaller size, like every
// other change, replaces the disk, and a delete first detaches the disk from
// every instance that uses it.
#pragma once

#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/diff.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"
#include "provider/core/resource_descriptor.h"

namespace provider::core {
struct Config;
}

namespace provider::disks {

extern const core::ResourceDescriptor kComputeDisk;
extern const core::ResourceDescriptor kComputeRegionDisk;

// The force-new condition on a disk size (a change condition of the
// framework's force-new-if-change step): true when both sizes are known and
// the planned one is smaller. The sql instance guards its disk size with it.
bool isDiskShrinkage(const platform::vz::Value& old_value, const platform::vz::Value& new_value,
                     const platform::vz::Meta& meta);

// ---- What both disks share ----

enum class DiskLocation { kZonal, kRegional };

// The custom diff of both disks: a smaller `size` replaces the disk.
platform::Status diskSizeCustomDiff(platform::vz::ResourceDiff& d, const core::Config* config);

// A key block of the disk: the answer's member and the field holding it.
struct DiskKeyBlock {
  std::string_view member;  // "diskEncryptionKey"
  std::string_view field;   // "disk_encryption_key"
};
// Every key block of the answer that is present is rebuilt: the raw key
// from the resource data (the API never returns one), the answer's digest,
// and the KMS key name cut before "/cryptoKeyVersions" (a key version reads
// as its crypto key).
void refillDiskKeyBlocks(platform::vz::ResourceData& d, nlohmann::json& response,
                         std::span<const DiskKeyBlock> blocks);

// Before the delete: reads the disk (a 404 clears the id: the delete ends),
// reads every user instance, then detaches each attachment of this disk,
// waiting 4 minutes for each. `label` is the read's not-found label
// ("ComputeDisk").
platform::Status detachDiskFromUsers(platform::vz::ResourceData& d, const core::Config& config,
                                     std::string_view readUrl, std::string_view label);

// The labels group of the disks, images and snapshots: setLabels at `url`
// with the fingerprint, labels left out when all were removed.
inline constexpr std::string_view kDiskLabelFields[] = {"label_fingerprint", "labels"};
constexpr core::UpdateGroup SetLabelsGroup(std::string_view url) {
  return {.fields = kDiskLabelFields, .url = url, .omit_emptied = true};
}

// Rows both kinds share, in the engine's form.
inline constexpr std::string_view kDiskSizeFields[] = {"size"};

inline constexpr core::UpdateGroup kZonalDiskGroups[] = {
    SetLabelsGroup("{{ComputeBasePath}}projects/{{project}}/zones/{{zone}}/disks/{{name}}/setLabels"),
    {.fields = kDiskSizeFields, .url = "{{ComputeBasePath}}projects/{{project}}/zones/{{zone}}/disks/{{name}}/resize"},
};
inline constexpr core::UpdateGroup kRegionalDiskGroups[] = {
    SetLabelsGroup("{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/disks/{{name}}/setLabels"),
    {.fields = kDiskSizeFields,
     .url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/disks/{{name}}/resize"},
};
inline constexpr std::string_view kZonalDiskImport[] = {
    "projects/(?P<project>[^/]+)/zones/(?P<zone>[^/]+)/disks/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<zone>[^/]+)/(?P<name>[^/]+)",
    "(?P<zone>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};
inline constexpr std::string_view kRegionalDiskImport[] = {
    "projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/disks/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

// The description of a disk of either kind over its rows and hooks.
constexpr core::ResourceDescriptor DiskDescriptor(DiskLocation where, std::span<const core::Field> fields,
                                                  const core::Hooks* hooks) {
  const bool zonal = where == DiskLocation::kZonal;
  return {
      .type = zonal ? "zentara_compute_disk" : "zentara_compute_region_disk",
      .service = "Compute",
      .thing = zonal ? "Disk" : "RegionDisk",
      .fields = fields,
      .create_url = zonal ? "{{ComputeBasePath}}projects/{{project}}/zones/{{zone}}/disks"
                          : "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/disks",
      .read_url = zonal ? "{{ComputeBasePath}}projects/{{project}}/zones/{{zone}}/disks/{{name}}"
                        : "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/disks/{{name}}",
      .id = zonal ? "projects/{{project}}/zones/{{zone}}/disks/{{name}}"
                  : "projects/{{project}}/regions/{{region}}/disks/{{name}}",
      .update = core::UpdateForm::kGroups,
      .groups = zonal ? std::span<const core::UpdateGroup>(kZonalDiskGroups)
                      : std::span<const core::UpdateGroup>(kRegionalDiskGroups),
      .timeouts = {5, 4, 4},
      .wait = {core::WaitKind::kCompute},
      .import_patterns = zonal ? std::span<const std::string_view>(kZonalDiskImport)
                               : std::span<const std::string_view>(kRegionalDiskImport),
      .hooks = hooks,
  };
}

}  // namespace provider::disks
