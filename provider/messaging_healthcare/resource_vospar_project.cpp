#include "provider/messaging_healthcare/resource_vospar_project.h"

#include "provider/core/common_operation.h"

namespace provider::messaging_healthcare {

namespace {

using core::F;
using core::Field;

// Nothing is sent: the create is the platform's verb on the project.
constexpr Field kVosparProjectFields[] = {
    {.key = "project_number",
     .flags = F::OutputOnly,
     .description = "The number of the cloud project on which Vospar is switched on."},
    {.key = "display_name", .flags = F::OutputOnly, .description = "The display name of the cloud project."},
};

// Whole ids only: a pattern searched inside the id would take the project
// from anywhere in it ("folders/../projects/other").
constexpr std::string_view kVosparProjectImport[] = {"^projects/(?P<project>[^/]+)$", "^(?P<project>[^/]+)$"};

}  // namespace

// The platform cannot be switched off again: a destroy only forgets it.
constexpr core::ResourceDescriptor kVosparProject{
    .type = "zentara_vospar_project",
    .service = "Vospar",
    .thing = "Project",
    .fields = kVosparProjectFields,
    .create_url = "{{VosparBasePath}}projects/{{project}}:addVospar",
    .read_url = "{{VosparBasePath}}projects/{{project}}",
    .id = "projects/{{project}}",
    .timeouts = {.create = 10, .update = 0, .delete_ = 4},
    .wait = {core::WaitKind::kNone},
    .create_wait = {core::WaitKind::kRest, &core::kVosparOperations},
    .import_patterns = kVosparProjectImport,
    .undeletable = true,
};

}  // namespace provider::messaging_healthcare
