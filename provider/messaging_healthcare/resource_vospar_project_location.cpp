#include "provider/messaging_healthcare/resource_vospar_project_location.h"

#include "provider/core/common_operation.h"

namespace provider::messaging_healthcare {

namespace {

using core::F;
using core::Field;

constexpr Field kVosparProjectLocationFields[] = {
    {.key = "location_id",
     .flags = F::Required | F::ForceNew,
     .description = "The id of the project's default resource location, one of the cloud's resource locations."},
};

// Whole ids only: a pattern searched inside the id would take the project
// from anywhere in it ("folders/../projects/other").
constexpr std::string_view kVosparProjectLocationImport[] = {"^projects/(?P<project>[^/]+)$", "^(?P<project>[^/]+)$"};

}  // namespace

// Read from the project object: the first entry of its "resources" (the
// object itself when it has none). Set once, never deleted: a destroy only
// forgets it.
constexpr core::ResourceDescriptor kVosparProjectLocation{
    .type = "zentara_vospar_project_location",
    .service = "Vospar",
    .thing = "ProjectLocation",
    .fields = kVosparProjectLocationFields,
    .create_url = "{{VosparBasePath}}projects/{{project}}/defaultLocation:finalize",
    .read_url = "{{VosparBasePath}}projects/{{project}}",
    .id = "projects/{{project}}",
    .timeouts = {.create = 10, .update = 0, .delete_ = 4},
    .wait = {core::WaitKind::kNone},
    .create_wait = {core::WaitKind::kRest, &core::kVosparOperations},
    .import_patterns = kVosparProjectLocationImport,
    .undeletable = true,
    .nested = {.parent_url = "{{VosparBasePath}}projects/{{project}}", .list_key = "resources"},
};

}  // namespace provider::messaging_healthcare
