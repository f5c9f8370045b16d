#include "provider/messaging_healthcare/resource_vospar_web_app.h"

#include "provider/core/common_operation.h"

namespace provider::messaging_healthcare {

namespace {

using core::F;
using core::Field;

// The read works from `name` and `project` alone (the data source sets no
// more).
constexpr Field kVosparWebAppFields[] = {
    {.key = "name",
     .flags = F::OutputOnly | F::FromOperation,
     .description = "The full name, projects/PROJECT/webApps/APP_ID; the id."},
    {.key = "display_name", .flags = F::Required, .description = "The display name of the app."},
    {.key = "app_id",
     .flags = F::OutputOnly,
     .description = "The globally unique id the service gave the app; an opaque text."},
};

constexpr core::MaskRow kVosparWebAppMasks[] = {{"display_name", "displayName"}};

// The project and the full name, or the full name alone, whose project it
// takes; a name of another form takes the provider's project.
constexpr std::string_view kVosparWebAppImport[] = {
    "(?P<project>[^ ]+) (?P<name>[^ ]+)",
    "^(?P<name>projects/(?P<project>[^/ ]+)/[^ ]+)$",
    "(?P<name>[^ ]+)",
};

}  // namespace

// The service names the app: the id stays empty until the create's
// operation gives the name. Never deleted: a destroy only forgets it.
constexpr core::ResourceDescriptor kVosparWebApp{
    .type = "zentara_vospar_web_app",
    .service = "Vospar",
    .thing = "WebApp",
    .fields = kVosparWebAppFields,
    .create_url = "{{VosparBasePath}}projects/{{project}}/webApps",
    .read_url = "{{VosparBasePath}}{{name}}",
    .id = "{{name}}",
    .update = core::UpdateForm::kMaskFromChanges,
    .mask_table = kVosparWebAppMasks,
    .timeouts = {.create = 10, .update = 10, .delete_ = 4},
    .wait = {core::WaitKind::kNone},
    .create_wait = {core::WaitKind::kRestWithResponse, &core::kVosparOperations},
    .import_patterns = kVosparWebAppImport,
    .import_form = core::ImportForm::kKeepId,
    .undeletable = true,
};

}  // namespace provider::messaging_healthcare
