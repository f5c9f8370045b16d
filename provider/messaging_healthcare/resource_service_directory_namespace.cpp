/*
 * Describes the service-directory namespace as constant tables for the core engine, with no hooks
 * of its own. The create URL is built from project, location and namespace id; the full name then
 * serves as id and read URL. Only the labels can change in place, and an import splits a typed
 * name by the shapes listed here.
 */
#include "provider/messaging_healthcare/resource_service_directory_namespace.h"

#include "provider/messaging_healthcare/service_directory.h"

namespace provider::messaging_healthcare {

namespace {

using core::F;
using core::Field;
using core::Kind;

// The location shapes the create URL only, yet the object lives there: a
// new location is a new namespace.
constexpr Field kServiceDirectoryNamespaceFields[] = {
    {.key = "location",
     .flags = F::Required | F::ForceNew | F::UrlOnly,
     .description = "The location of the namespace."},
    {.key = "namespace_id",
     .flags = F::Required | F::ForceNew | F::UrlOnly,
     .validate = core::Validator(validateServiceDirectoryId),
     .description = "The namespace's own id: 2 to 63 lower-case letters, digits and hyphens, a letter first."},
    {.key = "name",
     .flags = F::OutputOnly | F::Identity,
     .description = "The full name, projects/PROJECT/locations/LOCATION/namespaces/NAMESPACE_ID; the id."},
    {.key = "labels",
     .kind = Kind::kMap,
     .flags = F::Optional,
     .description = "User labels of the namespace."},
};

// Labels are the only thing an update can send; a change to either of the other settable fields
// replaces the namespace.
constexpr core::MaskRow kServiceDirectoryNamespaceMasks[] = {{"labels", "labels"}};

// Shapes of 6, 3 and 2 parts. "l/n" gives location l and namespace n, and the project then comes
// from the provider. A failed import quotes these texts in its message.
constexpr std::string_view kServiceDirectoryNamespaceShapes[] = {
    "projects/{{project}}/locations/{{location}}/namespaces/{{namespace_id}}",
    "{{project}}/{{location}}/{{namespace_id}}",
    "{{location}}/{{namespace_id}}",
};

}  // namespace

// Needs the header's extern declaration to be visible outside this file, as constexpr alone would
// give it internal linkage.
constexpr core::ResourceDescriptor kServiceDirectoryNamespace{
    .type = "zentara_service_directory_namespace",
    .service = "ServiceDirectory",
    .thing = "Namespace",
    .fields = kServiceDirectoryNamespaceFields,
    .create_url =
        "{{ServiceDirectoryBasePath}}projects/{{project}}/locations/{{location}}/namespaces?namespaceId={{namespace_id}}",
    .read_url = "{{ServiceDirectoryBasePath}}{{name}}",
    .id = "{{name}}",
    .update = core::UpdateForm::kMaskFromChanges,
    .mask_table = kServiceDirectoryNamespaceMasks,
    .wait = {core::WaitKind::kNone},
    .import_form = core::ImportForm::kSplitName,
    .name_shapes = kServiceDirectoryNamespaceShapes,
};

}  // namespace provider::messaging_healthcare
