/*
 * Describes a reservation to the engine as field tables and one descriptor, with two small
 * functions where the tables are not enough. The tables nest from accelerators and local disks up
 * through the instance properties to the specific_reservation block. The count inside that block
 * is the one argument that can change in place: its update group sends it to the resize URL, with
 * the body cut down by an encoder. A change to another argument replaces the reservation.
 */
#include "provider/disks/resource_compute_reservation.h"

#include "platform/vz/resource_data.h"
#include "provider/core/self_link_helpers.h"

namespace provider::disks {

using core::F;
using core::Field;
using core::Flatten;
using core::Kind;
using nlohmann::json;

namespace {

// The API leaves a false flag out of its answers.
json flattenAbsentAsFalse(const json& v, platform::vz::ResourceData&, const core::Config&) {
  // Without this, a missing flag would be read back as null and not as the declared default of
  // false. A value that is present passes through unchanged.
  return v.is_null() ? json(false) : v;
}

constexpr std::string_view kInterfaces[] = {"SCSI", "NVME", ""};

constexpr Field kAcceleratorFields[] = {
    {.key = "accelerator_type", .flags = F::Required | F::ForceNew},
    {.key = "accelerator_count", .kind = Kind::kInt, .flags = F::Required | F::ForceNew},
};
// A block that gives only a size of 375 is sent with "SCSI" as its interface, because the default
// is filled in first.
constexpr Field kLocalSsdFields[] = {
    {.key = "interface", .flags = F::Optional | F::ForceNew, .def = core::DefaultString("SCSI"),
     .validate = core::OneOf(kInterfaces)},
    {.key = "disk_size_gb", .kind = Kind::kInt, .flags = F::Required | F::ForceNew},
};
// The order of local_ssds carries no meaning, so reordering them is no change; guest_accelerators
// are compared in order.
constexpr Field kInstancePropertiesFields[] = {
    {.key = "machine_type", .flags = F::Required | F::ForceNew},
    {.key = "min_cpu_platform", .flags = F::Optional | F::Computed | F::ForceNew},
    {.key = "guest_accelerators", .kind = Kind::kList, .flags = F::Optional | F::ForceNew,
     .nested = kAcceleratorFields},
    {.key = "local_ssds", .kind = Kind::kList, .flags = F::Optional | F::ForceNew | F::Unordered, .nested = kLocalSsdFields},
};
// The count has no F::ForceNew, which is what lets it reach the resize; it must be at least 1. The
// instance properties beside it do force a new reservation.
constexpr Field kSpecificReservationFields[] = {
    {.key = "count", .kind = Kind::kInt, .flags = F::Required, .validate = core::IntAtLeast(1)},
    {.key = "in_use_count", .kind = Kind::kInt, .flags = F::OutputOnly},
    {.key = "instance_properties", .kind = Kind::kList, .flags = F::Required | F::ForceNew,
     .nested = kInstancePropertiesFields, .max_items = 1},
};

// specific_reservation itself must stay without F::ForceNew, or a change of count would replace
// the reservation before the resize could be used.
constexpr Field kReservationFields[] = {
    {.key = "creation_timestamp", .flags = F::OutputOnly},
    {.key = "description", .flags = F::Optional | F::ForceNew},
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "commitment", .flags = F::OutputOnly},
    {.key = "specific_reservation_required", .kind = Kind::kBool, .flags = F::Optional | F::ForceNew,
     .def = core::DefaultBool(false), .flatten = core::CustomFlatten(flattenAbsentAsFalse)},
    {.key = "status", .flags = F::OutputOnly},
    {.key = "specific_reservation", .kind = Kind::kList, .flags = F::Required,
     .nested = kSpecificReservationFields, .max_items = 1},
    {.key = "zone", .flags = F::Required | F::ForceNew, .suppress = core::compareSelfLinkOrResourceName,
     .expand = core::GlobalRef("zones"), .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kSelfLink}},
};

// The resize verb takes the block's count alone.
platform::Result<json> resourceComputeReservationUpdateEncoder(platform::vz::ResourceData&, const core::Config&,
                                                               json body) {
  json count = nullptr;
  // A body holding {"specificReservation": {"count": 5, ...}} becomes {"specificSkuCount": 5}. If
  // the block or its count is absent, the number is sent as null.
  if (auto sr = body.find("specificReservation"); sr != body.end() && sr->is_object())
    if (auto c = sr->find("count"); c != sr->end()) count = *c;
  return json{{"specificSkuCount", count}};
}

// The group watches the whole block by its top-level name, but as the rest of the block is
// read-only or forces a new reservation, only a new count leads here.
constexpr std::string_view kCountGroup[] = {"specific_reservation"};
constexpr core::UpdateGroup kReservationGroups[] = {
    {.fields = kCountGroup,
     .url = "{{ComputeBasePath}}projects/{{project}}/zones/{{zone}}/reservations/{{name}}/resize",
     .encoder = resourceComputeReservationUpdateEncoder},
};
// The forms run from the fullest to the shortest, and no part may hold a slash. A form that leaves
// out the project or zone takes it from the provider, so "bare" can become
// "projects/p/zones/north1-a/reservations/bare".
constexpr std::string_view kReservationImport[] = {
    "projects/(?P<project>[^/]+)/zones/(?P<zone>[^/]+)/reservations/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<zone>[^/]+)/(?P<name>[^/]+)",
    "(?P<zone>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

// The header's extern declaration gives this object external linkage; a constexpr without it would
// be private to this file.
constexpr core::ResourceDescriptor kComputeReservation{
    .type = "zentara_compute_reservation",
    .service = "Compute",
    .thing = "Reservation",
    .fields = kReservationFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/zones/{{zone}}/reservations",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/zones/{{zone}}/reservations/{{name}}",
    .id = "projects/{{project}}/zones/{{zone}}/reservations/{{name}}",
    .update = core::UpdateForm::kGroups,
    .groups = kReservationGroups,
    .timeouts = {4, 4, 4},
    .wait = {core::WaitKind::kCompute},
    .import_patterns = kReservationImport,
};

}  // namespace provider::disks
