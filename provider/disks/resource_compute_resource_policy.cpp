/*
 * Describes the policy to the engine purely as data: nested field tables, lists of paths that tie
 * fields together, and one descriptor. A policy holds a snapshot schedule or a placement block,
 * and each names the other as a conflict. Within a schedule exactly one kind must be given, and
 * the snapshot properties and the placement block each need at least one of their listed fields.
 * Since each argument forces a new policy, the descriptor has no update step.
 */
#include "provider/disks/resource_compute_resource_policy.h"

#include "provider/core/self_link_helpers.h"
#include "provider/core/validation.h"

namespace provider::disks {

using core::F;
using core::Field;
using core::Flatten;
using core::Kind;

namespace {

// The paths are written from the root of the resource, with a 0 for each enclosing block, as those
// blocks are lists of at most one element. Renaming or moving a block means changing its path here
// as well.
constexpr std::string_view kScheduleKinds[] = {
    "snapshot_schedule_policy.0.schedule.0.hourly_schedule",
    "snapshot_schedule_policy.0.schedule.0.daily_schedule",
    "snapshot_schedule_policy.0.schedule.0.weekly_schedule",
};
constexpr std::string_view kSnapshotProperties[] = {
    "snapshot_schedule_policy.0.snapshot_properties.0.labels",
    "snapshot_schedule_policy.0.snapshot_properties.0.storage_locations",
    "snapshot_schedule_policy.0.snapshot_properties.0.guest_flush",
};
// Collocation is not in this list, so a placement block with only "COLLOCATED" is refused until
// one of the two counts is added.
constexpr std::string_view kPlacementCounts[] = {
    "group_placement_policy.0.vm_count",
    "group_placement_policy.0.availability_domain_count",
};
// The conflict is declared from both sides, so a config with both blocks gets an error on each of
// them.
constexpr std::string_view kConflictsWithPlacement[] = {"group_placement_policy"};
constexpr std::string_view kConflictsWithSchedule[] = {"snapshot_schedule_policy"};
constexpr std::string_view kDays[] = {"MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY", "SUNDAY"};
constexpr std::string_view kOnSourceDiskDelete[] = {"KEEP_AUTO_SNAPSHOTS", "APPLY_RETENTION_POLICY", ""};
constexpr std::string_view kCollocation[] = {"COLLOCATED", ""};

// The start time must be a whole hour: "23:00" passes, while "24:00" and "07:30" are refused. The
// daily schedule uses the same validator.
constexpr Field kHourlyFields[] = {
    {.key = "hours_in_cycle", .kind = Kind::kInt, .flags = F::Required | F::ForceNew},
    {.key = "start_time", .flags = F::Required | F::ForceNew, .validate = core::Validator(core::validateHourlyOnly)},
};
constexpr Field kDailyFields[] = {
    {.key = "days_in_cycle", .kind = Kind::kInt, .flags = F::Required | F::ForceNew},
    {.key = "start_time", .flags = F::Required | F::ForceNew, .validate = core::Validator(core::validateHourlyOnly)},
};
// Day and time together make up one entry, so the same day may appear twice with different times.
// Day names are accepted in upper case only.
constexpr Field kDayOfWeekFields[] = {
    {.key = "start_time", .flags = F::Required | F::ForceNew},
    {.key = "day", .flags = F::Required | F::ForceNew, .validate = core::OneOf(kDays)},
};
// Being a set, this drops repeats: MONDAY at 04:00 given twice and MONDAY at 05:00 once are sent
// as two entries.
constexpr Field kWeeklyFields[] = {
    {.key = "day_of_weeks", .kind = Kind::kSet, .flags = F::Required | F::ForceNew, .nested = kDayOfWeekFields,
     .min_items = 1, .max_items = 7},
};
// All three blocks name the same group, so giving none of them is reported on each one. A new kind
// of schedule needs its path in kScheduleKinds as well as a field here.
constexpr Field kScheduleFields[] = {
    {.key = "hourly_schedule", .kind = Kind::kList, .flags = F::Optional | F::ForceNew, .nested = kHourlyFields,
     .max_items = 1, .exactly_one_of = kScheduleKinds},
    {.key = "daily_schedule", .kind = Kind::kList, .flags = F::Optional | F::ForceNew, .nested = kDailyFields,
     .max_items = 1, .exactly_one_of = kScheduleKinds},
    {.key = "weekly_schedule", .kind = Kind::kList, .flags = F::Optional | F::ForceNew, .nested = kWeeklyFields,
     .max_items = 1, .exactly_one_of = kScheduleKinds},
};
// A block with only max_retention_days = 10 is still sent with onSourceDiskDelete set to
// "KEEP_AUTO_SNAPSHOTS", from the default.
constexpr Field kRetentionFields[] = {
    {.key = "max_retention_days", .kind = Kind::kInt, .flags = F::Required | F::ForceNew},
    {.key = "on_source_disk_delete", .flags = F::Optional | F::ForceNew,
     .def = core::DefaultString("KEEP_AUTO_SNAPSHOTS"), .validate = core::OneOf(kOnSourceDiskDelete)},
};
// Each field is optional alone, but the shared list means that an empty snapshot_properties block
// is refused.
constexpr Field kSnapshotPropertiesFields[] = {
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional | F::ForceNew, .at_least_one_of = kSnapshotProperties},
    {.key = "storage_locations", .kind = Kind::kSet, .flags = F::Optional | F::ForceNew,
     .at_least_one_of = kSnapshotProperties},
    {.key = "guest_flush", .kind = Kind::kBool, .flags = F::Optional | F::ForceNew,
     .at_least_one_of = kSnapshotProperties},
};
// The schedule is required, so a retention policy or snapshot properties cannot be given without
// one.
constexpr Field kSnapshotScheduleFields[] = {
    {.key = "schedule", .kind = Kind::kList, .flags = F::Required | F::ForceNew, .nested = kScheduleFields,
     .max_items = 1},
    {.key = "retention_policy", .kind = Kind::kList, .flags = F::Optional | F::ForceNew, .nested = kRetentionFields,
     .max_items = 1},
    {.key = "snapshot_properties", .kind = Kind::kList, .flags = F::Optional | F::ForceNew,
     .nested = kSnapshotPropertiesFields, .max_items = 1},
};
constexpr Field kGroupPlacementFields[] = {
    {.key = "vm_count", .kind = Kind::kInt, .flags = F::Optional | F::ForceNew, .at_least_one_of = kPlacementCounts},
    {.key = "availability_domain_count", .kind = Kind::kInt, .flags = F::Optional | F::ForceNew,
     .at_least_one_of = kPlacementCounts},
    {.key = "collocation", .flags = F::Optional | F::ForceNew, .validate = core::OneOf(kCollocation)},
};

// Each field that can be set, here and in the nested tables, carries F::ForceNew. A new one must
// do so too, because the descriptor offers no request that could carry a change in place.
constexpr Field kResourcePolicyFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "snapshot_schedule_policy", .kind = Kind::kList, .flags = F::Optional | F::ForceNew,
     .nested = kSnapshotScheduleFields, .max_items = 1, .conflicts = kConflictsWithPlacement},
    {.key = "group_placement_policy", .kind = Kind::kList, .flags = F::Optional | F::ForceNew,
     .nested = kGroupPlacementFields, .max_items = 1, .conflicts = kConflictsWithSchedule},
    {.key = "region", .flags = F::Optional | F::Computed | F::ForceNew,
     .suppress = core::compareSelfLinkOrResourceName, .expand = core::GlobalRef("regions"),
     .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kSelfLink}},
};
// "north1/weekly" leaves out the project and "weekly" the region too; what is missing comes from
// the provider's defaults.
constexpr std::string_view kResourcePolicyImport[] = {
    "projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/resourcePolicies/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

// The update timeout is 0 because no update is ever run; create and delete have their own limits.
// The header's extern declaration is what makes this constexpr object visible to other files.
constexpr core::ResourceDescriptor kComputeResourcePolicy{
    .type = "zentara_compute_resource_policy",
    .service = "Compute",
    .thing = "ResourcePolicy",
    .fields = kResourcePolicyFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/resourcePolicies",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/resourcePolicies/{{name}}",
    .id = "projects/{{project}}/regions/{{region}}/resourcePolicies/{{name}}",
    .timeouts = {.create = 4, .update = 0, .delete_ = 4},
    .wait = {core::WaitKind::kCompute},
    .import_patterns = kResourcePolicyImport,
};

}  // namespace provider::disks
