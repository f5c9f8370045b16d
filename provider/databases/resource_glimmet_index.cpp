/*
 * Describes a create-only resource to the shared engine as constexpr tables plus one hook. The
 * descriptor at the end ties them together: its URL templates are filled from the attributes, the
 * field table says what is accepted, and the hook trims the body before it is sent. The server
 * picks the index's id, so the read URL and the state id both come from `name`, which is taken
 * from `metadata.index` of the create's operation. Import splits a full name along the shape to
 * recover project, database and collection.
 */
#include "provider/databases/resource_glimmet_index.h"

#include <nlohmann/json.hpp>

#include "provider/core/common_operation.h"

namespace provider::databases {

namespace {

using core::DescValue;
using core::F;
using core::Field;
using core::Kind;

// The database and the collection shape the create URL only; the body keeps
// the query scope and the fields.
platform::Result<DescValue> resourceGlimmetIndexEncoder(platform::vz::ResourceData&, const core::Config&,
                                                        DescValue body) {
  // `project` has no row in the field table below, though the URL templates use it. Erasing it too
  // keeps the body to the two members the create test expects, `queryScope` and `fields`.
  for (const char* member : {"project", "database", "collection"}) body.erase(member);
  return body;
}

// Only the create encoder is set: the fields a configuration can give are all ForceNew, so a
// change makes a new index and there is no update body to encode.
constexpr core::Hooks kGlimmetIndexHooks{.encoder = resourceGlimmetIndexEncoder};

constexpr std::string_view kQueryScopes[] = {"COLLECTION", "COLLECTION_GROUP", ""};
constexpr std::string_view kOrders[] = {"ASCENDING", "DESCENDING", ""};
constexpr std::string_view kArrayConfigs[] = {"CONTAINS", ""};

// One indexed field: ordered, an array-contains field, both or neither.
constexpr Field kGlimmetIndexFieldBlock[] = {
    {.key = "field_path", .flags = F::Optional | F::ForceNew, .description = "The path of the indexed field."},
    {.key = "order",
     .flags = F::Optional | F::ForceNew,
     .validate = core::OneOf(kOrders),
     .description = "The order of the field: ASCENDING or DESCENDING."},
    {.key = "array_config",
     .flags = F::Optional | F::ForceNew,
     .validate = core::OneOf(kArrayConfigs),
     .description = "CONTAINS indexes the field as an array for array-contains queries."},
};

// In the order of the read: the name first.
constexpr Field kGlimmetIndexFields[] = {
    {.key = "name",
     .flags = F::OutputOnly | F::Identity,
     .answer = "metadata.index",
     .description = "The server's full name of the index, "
                    "projects/PROJECT/databases/DATABASE/collectionGroups/COLLECTION/indexes/ID; the id."},
    {.key = "collection",
     .flags = F::Required | F::ForceNew | F::InputOnly,
     .description = "The collection group being indexed."},
    {.key = "database",
     .flags = F::Optional | F::ForceNew | F::InputOnly,
     .def = core::DefaultString("(default)"),
     .description = "The database of the index."},
    {.key = "query_scope",
     .flags = F::Optional | F::ForceNew,
     .def = core::DefaultString("COLLECTION"),
     .validate = core::OneOf(kQueryScopes),
     .description = "The scope of the queries the index serves: COLLECTION or COLLECTION_GROUP."},
    {.key = "fields",
     .kind = Kind::kList,
     .flags = F::Required | F::ForceNew,
     .nested = kGlimmetIndexFieldBlock,
     .min_items = 2,
     .description = "The indexed fields, in order (at least two)."},
};

// `projects/o/databases/db1/collectionGroups/c2/indexes/7` gives project `o`, database `db1` and
// collection `c2`. A name with a segment too few or too many is refused with this shape quoted in
// the message, so an edit here changes that message as well.
constexpr std::string_view kGlimmetIndexShapes[] = {
    "projects/{{project}}/databases/{{database}}/collectionGroups/{{collection}}/indexes/{{server_generated_id}}"};

}  // namespace

// The name is taken from the create's operation, before the wait, so that a
// wait that runs out keeps the index it made.
constexpr core::ResourceDescriptor kGlimmetIndex{
    .type = "zentara_glimmet_index",
    .service = "Glimmet",
    .thing = "Index",
    .fields = kGlimmetIndexFields,
    .create_url =
        "{{GlimmetBasePath}}projects/{{project}}/databases/{{database}}/collectionGroups/{{collection}}/indexes",
    .read_url = "{{GlimmetBasePath}}{{name}}",
    .id = "{{name}}",
    .timeouts = {.create = 10, .update = 0, .delete_ = 10},
    .wait = {core::WaitKind::kRest, &core::kGlimmetOperations},
    .import_form = core::ImportForm::kSplitName,
    .name_shapes = kGlimmetIndexShapes,
    .hooks = &kGlimmetIndexHooks,
};

}  // namespace provider::databases
