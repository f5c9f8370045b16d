/*
 * Describes the image resource as constant tables: its fields, the one update request, the
 * accepted import ids and the URL templates. The descriptor at the end ties them together for the
 * shared engine, so there is no code here that sends a request. The tables depend on one another
 * by name: the placeholders in the URLs and the id are the names the import patterns capture.
 */
#include "provider/disks/resource_compute_image.h"

#include "platform/vz/resource_data.h"
#include "provider/core/self_link_helpers.h"
#include "provider/disks/resource_compute_disk.h"

namespace provider::disks {

using core::F;
using core::Field;
using core::Flatten;
using core::Kind;
using nlohmann::json;

namespace {

// The archive an image was made from is never read back: what the
// configuration gave stays.
constexpr std::string_view kFeatureTypes[] = {"MULTI_IP_SUBNET", "SECURE_BOOT", "UEFI_COMPATIBLE",
                                              "VIRTIO_SCSI_MULTIQUEUE", "WINDOWS"};
constexpr std::string_view kContainerTypes[] = {"TAR"};

constexpr Field kGuestOsFeatureFields[] = {
    {.key = "type", .flags = F::Required | F::ForceNew, .validate = core::OneOf(kFeatureTypes)},
};
// The state's "sha1" goes by another name in the API, sha1Checksum. A block that gives only a
// source is still sent with containerType TAR, from the default.
constexpr Field kRawDiskFields[] = {
    {.key = "container_type", .flags = F::Optional | F::ForceNew, .def = core::DefaultString("TAR"),
     .validate = core::OneOf(kContainerTypes)},
    {.key = "sha1", .flags = F::Optional | F::ForceNew, .api = "sha1Checksum"},
    {.key = "source", .flags = F::Required | F::ForceNew},
};

// Among the fields a user can set, labels alone lacks ForceNew, so a change to any other makes a
// new image. Computed marks those the service may fill in when the configuration is silent.
// Licenses and the source disk are kept as links but compared by name too, so "my-license" matches
// its full link.
constexpr Field kImageFields[] = {
    {.key = "archive_size_bytes", .kind = Kind::kInt, .flags = F::OutputOnly},
    {.key = "creation_timestamp", .flags = F::OutputOnly},
    {.key = "description", .flags = F::Optional | F::ForceNew},
    {.key = "disk_size_gb", .kind = Kind::kInt, .flags = F::Optional | F::Computed | F::ForceNew},
    {.key = "family", .flags = F::Optional | F::ForceNew},
    {.key = "guest_os_features", .kind = Kind::kSet, .flags = F::Optional | F::Computed | F::ForceNew,
     .nested = kGuestOsFeatureFields},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional},
    {.key = "label_fingerprint", .flags = F::OutputOnly},
    {.key = "licenses", .kind = Kind::kList, .flags = F::Optional | F::Computed | F::ForceNew | F::Unordered,
     .suppress = core::compareSelfLinkOrResourceName, .expand = core::GlobalRef("licenses"),
     .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "name", .flags = F::Required | F::ForceNew},
    // The service keeps no record of the archive an image was made from.
    {.key = "raw_disk", .kind = Kind::kList, .flags = F::Optional | F::ForceNew | F::InputOnly,
     .nested = kRawDiskFields, .max_items = 1},
    {.key = "source_disk", .flags = F::Optional | F::ForceNew, .suppress = core::compareSelfLinkOrResourceName,
     .expand = core::ZonalRef("disks"), .flatten = {Flatten::Tag::kSelfLink}, .source = "{{ComputeBasePath}}"},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kSelfLink}},
};

constexpr core::UpdateGroup kImageGroups[] = {
    SetLabelsGroup("{{ComputeBasePath}}projects/{{project}}/global/images/{{name}}/setLabels"),
};
// The forms run from the most to the least specific: "projects/o/global/images/i2" names
// everything, "o/i2" the project and name, and "i2" only the name, leaving the project to the
// provider's default.
constexpr std::string_view kImageImport[] = {
    "projects/(?P<project>[^/]+)/global/images/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

// A constexpr at namespace scope would normally be private to this file; the extern declaration in
// the included header is what lets others link to it.
constexpr core::ResourceDescriptor kComputeImage{
    .type = "zentara_compute_image",
    .service = "Compute",
    .thing = "Image",
    .fields = kImageFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/images",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/images/{{name}}",
    .id = "projects/{{project}}/global/images/{{name}}",
    .update = core::UpdateForm::kGroups,
    .groups = kImageGroups,
    .timeouts = {6, 6, 6},
    .wait = {core::WaitKind::kCompute},
    .import_patterns = kImageImport,
};

}  // namespace provider::disks
