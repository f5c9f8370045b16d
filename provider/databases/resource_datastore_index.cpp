/*
 * Describes a create-only resource purely as constant data, which the core engine turns into
 * requests and state. The configured fields go to the create URL, and the finished operation's
 * response supplies index_id, which then completes both the read URL and the resource id. Since
 * each configurable field forces a new resource, there is no update URL and the update timeout is
 * 0.
 */
#include "provider/databases/resource_datastore_index.h"

#include "provider/core/common_operation.h"

namespace provider::databases {

namespace {

using core::F;
using core::Field;
using core::Kind;

// A configuration that leaves ancestor out gets the field's default, so one with only kind "Task"
// sends ancestor "NONE" as well.
constexpr std::string_view kAncestors[] = {"NONE", "ALL_ANCESTORS", ""};
// Direction has no default, unlike ancestor, so each property entry must name one of these.
constexpr std::string_view kDirections[] = {"ASCENDING", "DESCENDING"};

// Changing either member of one entry replaces the whole index. Order counts too: a then b is a
// different list from b then a.
constexpr Field kDatastoreIndexProperties[] = {
    {.key = "name", .flags = F::Required | F::ForceNew, .description = "The property name to index."},
    {.key = "direction",
     .flags = F::Required | F::ForceNew,
     .validate = core::OneOf(kDirections),
     .description = "The direction the index sorts the property in: ASCENDING or DESCENDING."},
};

// In the order of the read.
constexpr Field kDatastoreIndexFields[] = {
    {.key = "index_id", .flags = F::OutputOnly | F::FromOperation, .description = "The index id the service assigned."},
    {.key = "kind", .flags = F::Required | F::ForceNew, .description = "The entity kind the index applies to."},
    {.key = "ancestor",
     .flags = F::Optional | F::ForceNew,
     .def = core::DefaultString("NONE"),
     .validate = core::OneOf(kAncestors),
     .description = "Whether the index includes the entities' ancestors: NONE or ALL_ANCESTORS."},
    {.key = "properties",
     .kind = Kind::kList,
     .flags = F::Optional | F::ForceNew,
     .nested = kDatastoreIndexProperties,
     .min_items = 1,
     .description = "The indexed properties, in the order of the index."},
};

// The group names must match the placeholders in the URL and id templates. "projects/p/indexes/x",
// "p/x" and "x" all give index_id "x"; the last form has no project group, so the project must
// come from elsewhere.
constexpr std::string_view kDatastoreIndexImport[] = {
    "projects/(?P<project>[^/]+)/indexes/(?P<index_id>[^/]+)",
    "(?P<project>[^/]+)/(?P<index_id>[^/]+)",
    "(?P<index_id>[^/]+)",
};

}  // namespace

// The id is complete only once the operation has given the index id: a wait
// that fails before leaves no id.
constexpr core::ResourceDescriptor kDatastoreIndex{
    .type = "zentara_datastore_index",
    .service = "Datastore",
    .thing = "Index",
    .fields = kDatastoreIndexFields,
    .create_url = "{{DatastoreBasePath}}projects/{{project}}/indexes",
    .read_url = "{{DatastoreBasePath}}projects/{{project}}/indexes/{{index_id}}",
    .id = "projects/{{project}}/indexes/{{index_id}}",
    .timeouts = {.create = 20, .update = 0, .delete_ = 10},
    .wait = {core::WaitKind::kRest, &core::kDatastoreOperations},
    .create_wait = {core::WaitKind::kRestWithResponse, &core::kDatastoreOperations},
    .import_patterns = kDatastoreIndexImport,
};

}  // namespace provider::databases
