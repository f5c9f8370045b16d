#include "provider/disks/resource_compute_snapshot.h"

#include <array>

#include <re2/re2.h>

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/core/field_helpers.h"
#include "provider/core/regexp.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/text.h"
#include "provider/core/utils.h"
#include "provider/disks/resource_compute_disk.h"

namespace provider::disks {

using core::F;
using core::Field;
using core::Flatten;
using core::Kind;
using nlohmann::json;
using platform::Result;
using platform::Sprintf;
using platform::vz::ResourceData;

namespace {

std::string SnapshotText(const json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

// The disk is kept by name: a configured link or relative path names the
// same disk when its last segment is the stored name and, completed with the
// snapshot's project and zone, it names the project and zone of the disk the
// service says the snapshot was taken of (a disk of the same name elsewhere
// is another disk). A part neither side knows is not compared.
bool compareDiskNameOrLink(const std::string&, const std::string& old, const std::string& neu,
                           const platform::vz::ResourceDataAccess* d) {
  if (core::GetResourceNameFromSelfLink(old) != core::GetResourceNameFromSelfLink(neu)) return false;
  const std::string link = d ? core::valueText(d->Get("source_disk_link")) : "";
  if (link.empty()) return true;
  using Parts = std::array<std::string, 2>;  // project, zone
  auto parts = [](const std::string& text) {
    static const re2::RE2& full = core::mustCompile("(?:^|/)projects/([^/]+)/zones/([^/]+)/disks/[^/]+$");
    static const re2::RE2& zonal = core::mustCompile("^zones/([^/]+)/disks/[^/]+$");
    Parts p;
    if (!re2::RE2::PartialMatch(text, full, &p[0], &p[1])) re2::RE2::FullMatch(text, zonal, &p[1]);
    return p;
  };
  Parts want = parts(link), got = parts(neu);
  const Parts own = {core::valueText(d->Get("project")),
                     std::string(core::lastPathSegment(core::valueText(d->Get("zone"))))};
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i].empty()) got[i] = own[i];
    if (!got[i].empty() && !want[i].empty() && got[i] != want[i]) return false;
  }
  return true;
}

// The disk's own createSnapshot verb: the disk's name, in the zone its link
// names, else in the snapshot's zone.
Result<std::string> resourceComputeSnapshotCreateUrl(ResourceData& d, const core::Config& c) {
  const std::string disk = SnapshotText(d.Get("source_disk"));
  std::string zone;
  if (size_t at = disk.find("zones/"); at != std::string::npos && (at == 0 || disk[at - 1] == '/')) {
    const size_t from = at + 6;
    zone = disk.substr(from, disk.find('/', from) - from);
  }
  if (zone.empty()) {
    TV_TRY(zone, core::getZone(d, c));
  }
  return Sprintf("{{ComputeBasePath}}projects/{{project}}/zones/%s/disks/%s/createSnapshot", zone,
                 core::GetResourceNameFromSelfLink(disk));
}

// The link of the source disk in v1 form; the raw key of the snapshot's key
// comes from the resource data (the cloud never returns it), an empty key
// object is no key.
Result<std::optional<json>> resourceComputeSnapshotDecoder(ResourceData& d, const core::Config&, json response) {
  if (!response.is_object()) return std::optional<json>(std::move(response));
  // The zone belongs to the create request: what the configuration gave stays.
  response.erase("zone");
  if (auto disk = response.find("sourceDisk"); disk != response.end() && disk->is_string())
    response["sourceDiskLink"] = core::ConvertSelfLinkToV1(disk->get<std::string>());
  if (auto key = response.find("snapshotEncryptionKey"); key != response.end()) {
    if (!key->is_object() || key->empty()) {
      response.erase(key);
    } else {
      json rebuilt = {{"rawKey", SnapshotText(d.Get("snapshot_encryption_key.0.raw_key"))}};
      if (auto sha = key->find("sha256"); sha != key->end()) rebuilt["sha256"] = *sha;
      *key = std::move(rebuilt);
    }
  }
  return std::optional<json>(std::move(response));
}

// The disk as a zonal reference, sent as its relative link. Its own
// comparison above says which texts name the disk.
Result<json> expandSourceDisk(const json& v, ResourceData& d, const core::Config& c) {
  auto parsed = core::parseZonalFieldValue("disks", SnapshotText(v), "project", "zone", d, c, true);
  if (!parsed) return platform::Fail(platform::Errorf("Invalid value for source_disk: %w", parsed.error()));
  return json(parsed->RelativeLink());
}

constexpr core::Hooks kSnapshotHooks{.decoder = resourceComputeSnapshotDecoder,
                                     .create_url = resourceComputeSnapshotCreateUrl};

constexpr Field kSnapshotKeyFields[] = {
    {.key = "raw_key", .flags = F::Required | F::ForceNew | F::Sensitive},
    {.key = "sha256", .flags = F::OutputOnly},
};
constexpr Field kSourceDiskKeyFields[] = {
    {.key = "raw_key", .flags = F::Optional | F::ForceNew | F::Sensitive},
};

constexpr Field kSnapshotFields[] = {
    {.key = "creation_timestamp", .flags = F::OutputOnly},
    {.key = "snapshot_id", .kind = Kind::kInt, .flags = F::OutputOnly, .api = "id"},
    {.key = "disk_size_gb", .kind = Kind::kInt, .flags = F::OutputOnly},
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "description", .flags = F::Optional | F::ForceNew},
    {.key = "storage_bytes", .kind = Kind::kInt, .flags = F::OutputOnly},
    {.key = "licenses", .kind = Kind::kList, .flags = F::OutputOnly, .suppress = core::compareSelfLinkOrResourceName,
     .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional},
    {.key = "label_fingerprint", .flags = F::OutputOnly},
    {.key = "source_disk", .flags = F::Required | F::ForceNew, .suppress = compareDiskNameOrLink,
     .expand = core::CustomExpand(expandSourceDisk), .flatten = {Flatten::Tag::kName}},
    // The source disk's zone: the snapshot's answer never names it.
    {.key = "zone", .flags = F::Optional | F::Computed | F::ForceNew | F::InputOnly,
     .suppress = core::compareSelfLinkOrResourceName, .expand = core::GlobalRef("zones")},
    {.key = "snapshot_encryption_key", .kind = Kind::kList, .flags = F::Optional | F::ForceNew,
     .nested = kSnapshotKeyFields, .max_items = 1},
    {.key = "source_disk_encryption_key", .kind = Kind::kList, .flags = F::Optional | F::ForceNew | F::KeepIfAbsent,
     .nested = kSourceDiskKeyFields, .max_items = 1},
    {.key = "source_disk_link", .flags = F::OutputOnly},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kSelfLink}},
};

constexpr core::UpdateGroup kSnapshotGroups[] = {
    SetLabelsGroup("{{ComputeBasePath}}projects/{{project}}/global/snapshots/{{name}}/setLabels"),
};
constexpr std::string_view kSnapshotImport[] = {
    "projects/(?P<project>[^/]+)/global/snapshots/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

constexpr core::ResourceDescriptor kComputeSnapshot{
    .type = "zentara_compute_snapshot",
    .service = "Compute",
    .thing = "Snapshot",
    .fields = kSnapshotFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/zones/{{zone}}/disks/{{source_disk}}/createSnapshot",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/snapshots/{{name}}",
    .id = "projects/{{project}}/global/snapshots/{{name}}",
    .update = core::UpdateForm::kGroups,
    .groups = kSnapshotGroups,
    .timeouts = {5, 5, 5},
    .wait = {core::WaitKind::kCompute},
    .import_patterns = kSnapshotImport,
    .create_reads_parent = true,
    .hooks = &kSnapshotHooks,
};

}  // namespace provider::disks
