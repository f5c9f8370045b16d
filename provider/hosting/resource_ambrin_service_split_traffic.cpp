/*
 * Describes the traffic split of a service as data for the resource engine: field tables, accepted
 * import ids and a descriptor tying them to URLs, lock and wait. The tables are defined first
 * because the descriptor refers to them.
 */
#include "provider/hosting/resource_ambrin_service_split_traffic.h"

#include "provider/hosting/ambrin_operation_wait.h"

namespace provider::hosting {

namespace {

using core::F;
using core::Field;
using core::Kind;

constexpr std::string_view kAmbrinServiceSplitTrafficShardBy[] = {"UNSPECIFIED", "COOKIE", "IP", "RANDOM", ""};

// An allocation of 0.7 for one version and 0.3 for another, for instance, adds up to 1.
constexpr Field kAmbrinServiceSplitTrafficSplitFields[] = {
    {.key = "allocations",
     .kind = Kind::kMap,
     .flags = F::Required,
     .description = "Version id to its share of the traffic, a decimal fraction; the shares sum to 1."},
    {.key = "shard_by",
     .flags = F::Optional,
     .validate = core::OneOf(kAmbrinServiceSplitTrafficShardBy),
     .description = "How a request is assigned to a version."},
};

// The service addresses the split: another one is another resource. The
// read gives back the service alone; the split and the migration switch
// keep what was written.
constexpr Field kAmbrinServiceSplitTrafficFields[] = {
    {.key = "service",
     .flags = F::Required | F::ForceNew,
     .api = "id",
     .description = "The service whose traffic is split."},
    {.key = "split",
     .kind = Kind::kList,
     .flags = F::Required | F::InputOnly,
     .nested = kAmbrinServiceSplitTrafficSplitFields,
     .max_items = 1,
     .mask = "split",
     .description = "The split."},
    {.key = "migrate_traffic",
     .kind = Kind::kBool,
     .flags = F::Optional | F::UrlOnly,
     .description = "Whether the service moves the traffic gradually."},
};

// A group cannot contain a slash, so it takes one path segment: "apps/p/services/s" and "p/s" both
// give project p and service s, while "s" gives the service alone.
constexpr std::string_view kAmbrinServiceSplitTrafficImport[] = {
    "apps/(?P<project>[^/]+)/services/(?P<service>[^/]+)",
    "(?P<project>[^/]+)/(?P<service>[^/]+)",
    "(?P<service>[^/]+)",
};

}  // namespace

// Create is a PATCH because the service already exists, and its URL fixes the mask to split. The
// update URL has none, since the mask is built from the changed fields. The lock key is the
// application, so writes to two of its services share one key.
constexpr core::ResourceDescriptor kAmbrinServiceSplitTraffic{
    .type = "zentara_ambrin_service_split_traffic",
    .service = "Ambrin",
    .thing = "ServiceSplitTraffic",
    .fields = kAmbrinServiceSplitTrafficFields,
    .create_url =
        "{{AmbrinBasePath}}apps/{{project}}/services/{{service}}?migrateTraffic={{migrate_traffic}}&updateMask=split",
    .read_url = "{{AmbrinBasePath}}apps/{{project}}/services/{{service}}",
    .update_url = "{{AmbrinBasePath}}apps/{{project}}/services/{{service}}?migrateTraffic={{migrate_traffic}}",
    .id = "apps/{{project}}/services/{{service}}",
    .create_method = "PATCH",
    .update = core::UpdateForm::kMaskFromChanges,
    .wait = {core::WaitKind::kCustom, nullptr, AmbrinWait},
    .lock = "apps/{{project}}",
    .import_patterns = kAmbrinServiceSplitTrafficImport,
    .undeletable = true,
};

}  // namespace provider::hosting
