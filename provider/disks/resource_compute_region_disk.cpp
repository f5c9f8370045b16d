// The regional disk: replicated in two zones of one region, made empty or
// from a snapshot; no source image, no resource policies.
#include "provider/core/field_helpers.h"
#include "provider/core/logging.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/utils.h"
#include "provider/disks/resource_compute_disk.h"

namespace provider::disks {

using core::F;
using core::Field;
using core::Flatten;
using core::Kind;
using nlohmann::json;
using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Status;
using platform::vz::ResourceData;

namespace {

// Both key blocks of the disk share this table, so a change here reaches the disk's own key and
// the source snapshot's key alike. A caller sets raw_key or kms_key_name, and either one forces a
// new disk when it changes; sha256 is only ever read back.
constexpr Field kRegionalKeyFields[] = {
    {.key = "raw_key", .flags = F::Optional | F::ForceNew | F::Sensitive},
    {.key = "kms_key_name", .flags = F::Optional | F::ForceNew},
    {.key = "sha256", .flags = F::OutputOnly},
};

// Only labels and size can be set without F::ForceNew, so a change to another argument replaces
// the disk. Size goes to the API as sizeGb, and diskSizeCustomDiff decides whether a new size can
// be taken in place. The zones are unordered with a minimum and maximum of 2, so swapping the two
// is no change, while one or three are refused.
constexpr Field kRegionDiskFields[] = {
    {.key = "label_fingerprint", .flags = F::OutputOnly},
    {.key = "creation_timestamp", .flags = F::OutputOnly},
    {.key = "description", .flags = F::Optional | F::ForceNew},
    {.key = "last_attach_timestamp", .flags = F::OutputOnly},
    {.key = "last_detach_timestamp", .flags = F::OutputOnly},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional},
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "size", .kind = Kind::kInt, .flags = F::Optional | F::Computed, .api = "sizeGb"},
    {.key = "users", .kind = Kind::kList, .flags = F::OutputOnly, .suppress = core::compareSelfLinkOrResourceName,
     .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "physical_block_size_bytes", .kind = Kind::kInt, .flags = F::Optional | F::Computed | F::ForceNew},
    {.key = "replica_zones", .kind = Kind::kList, .flags = F::Required | F::ForceNew | F::Unordered, .min_items = 2, .max_items = 2,
     .suppress = core::compareSelfLinkOrResourceName, .expand = core::GlobalRef("zones"),
     .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "type", .flags = F::Optional | F::ForceNew, .def = core::DefaultString("pd-standard"),
     .suppress = core::compareSelfLinkOrResourceName, .expand = core::RegionalRef("diskTypes"),
     .flatten = {Flatten::Tag::kName}},
    {.key = "region", .flags = F::Optional | F::Computed | F::ForceNew, .suppress = core::compareSelfLinkOrResourceName,
     .expand = core::GlobalRef("regions"), .flatten = {Flatten::Tag::kName}},
    {.key = "disk_encryption_key", .kind = Kind::kList, .flags = F::Optional | F::ForceNew,
     .nested = kRegionalKeyFields, .max_items = 1},
    {.key = "snapshot", .flags = F::Optional | F::ForceNew, .api = "sourceSnapshot",
     .suppress = core::compareSelfLinkOrResourceName, .expand = core::GlobalRef("snapshots"),
     .flatten = {Flatten::Tag::kSelfLink}, .source = "{{ComputeBasePath}}"},
    {.key = "source_snapshot_encryption_key", .kind = Kind::kList, .flags = F::Optional | F::ForceNew,
     .nested = kRegionalKeyFields, .max_items = 1},
    {.key = "source_snapshot_id", .flags = F::OutputOnly},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kSelfLink}},
};

// Each pair gives the API's name first and the state's key second. A key block added to the field
// table needs a pair here too, or the decoder will not refill it.
constexpr DiskKeyBlock kRegionalKeyBlocks[] = {
    {"diskEncryptionKey", "disk_encryption_key"},
    {"sourceSnapshotEncryptionKey", "source_snapshot_encryption_key"},
};

// Replaces the disk type in the request with a link relative to the API root: "pd-standard" in
// project p and region north1 becomes "projects/p/regions/north1/diskTypes/pd-standard". With no
// type set, the body passes through unchanged.
Result<json> resourceComputeRegionDiskEncoder(ResourceData& d, const core::Config& config, json body) {
  // The project is looked up only for its error; a missing one stops the request even when there
  // is no type to resolve.
  if (auto project = core::getProject(d, config); !project) return Fail(project.error());
  const json type = d.Get("type");
  if (std::string text = type.is_string() ? type.get<std::string>() : ""; !text.empty()) {
    core::logPrintf("[DEBUG] Loading disk type: %s", text);
    auto parsed = core::parseRegionalFieldValue("diskTypes", text, "project", "region", "zone", d, config, false);
    // %w keeps the parser's error wrapped inside the message that names the offending type.
    if (!parsed) return Fail(Errorf("Error loading disk type '%s': %w", text, parsed.error()));
    body["type"] = parsed->RelativeLink();
  }
  return body;
}

// The key blocks must be refilled before the response is moved into the result. The optional
// returned here holds a value in every case.
Result<std::optional<json>> resourceComputeRegionDiskDecoder(ResourceData& d, const core::Config&, json response) {
  refillDiskKeyBlocks(d, response, kRegionalKeyBlocks);
  return std::optional<json>(std::move(response));
}

// Runs before the delete request and detaches the disk from the instances that use it. A failed
// detach is returned as it is.
Status resourceComputeRegionDiskPreDelete(ResourceData& d, const core::Config& config) {
  return detachDiskFromUsers(d, config, kComputeRegionDisk.read_url, "ComputeRegionDisk");
}

// The size rule is shared code from the disk header: going from 100 to 150 is a resize, while
// going from 100 to 10 asks for a new disk.
constexpr core::Hooks kRegionDiskHooks{.encoder = resourceComputeRegionDiskEncoder,
                                       .decoder = resourceComputeRegionDiskDecoder,
                                       .pre_delete = resourceComputeRegionDiskPreDelete,
                                       .custom_diff = diskSizeCustomDiff};

}  // namespace

// The descriptor keeps a pointer to the hooks, so they must stay an object of static lifetime, as
// the constexpr at namespace scope makes them.
constexpr core::ResourceDescriptor kComputeRegionDisk =
    DiskDescriptor(DiskLocation::kRegional, kRegionDiskFields, &kRegionDiskHooks);

}  // namespace provider::disks
