#include "provider/messaging_healthcare/resource_service_directory_service.h"

#include "provider/messaging_healthcare/service_directory.h"

namespace provider::messaging_healthcare {

namespace {

using core::F;
using core::Field;
using core::Kind;

// The namespace shapes the create URL only, yet the service lives there: a
// new namespace is a new service.
constexpr Field kServiceDirectoryServiceFields[] = {
    // The URLs take the namespace as it is written: another text (its name
    // alone, "{location}/{namespace}") would name another path, so the plan
    // refuses it before a replacement removes the service.
    {.key = "namespace",
     .flags = F::Required | F::ForceNew | F::UrlOnly,
     .validate = core::Regexp("^(?:.*/)?projects/[^/]+/locations/[^/]+/namespaces/[^/]+$"),
     .description = "The full name of the namespace, projects/PROJECT/locations/LOCATION/namespaces/NAMESPACE_ID."},
    {.key = "service_id",
     .flags = F::Required | F::ForceNew | F::UrlOnly,
     .validate = core::Validator(validateServiceDirectoryId),
     .description = "The service's own id: 2 to 63 lower-case letters, digits and hyphens, a letter first."},
    {.key = "name",
     .flags = F::OutputOnly | F::Identity,
     .description = "The full name, NAMESPACE/services/SERVICE_ID; the id."},
    {.key = "metadata",
     .kind = Kind::kMap,
     .flags = F::Optional,
     .description = "Key-value data for the service's clients."},
};

constexpr core::MaskRow kServiceDirectoryServiceMasks[] = {{"metadata", "metadata"}};

constexpr std::string_view kServiceDirectoryServiceShapes[] = {
    "projects/{{project}}/locations/{{location}}/namespaces/{{namespace_id}}/services/{{service_id}}",
    "{{project}}/{{location}}/{{namespace_id}}/{{service_id}}",
    "{{location}}/{{namespace_id}}/{{service_id}}",
};

constexpr core::Hooks kServiceDirectoryServiceHooks{.import = resourceServiceDirectoryServiceImport};

}  // namespace

platform::Status resourceServiceDirectoryServiceImport(platform::vz::ResourceData& d, const core::Config& config) {
  return importServiceDirectoryName(d, config, kServiceDirectoryServiceShapes, "namespace");
}

// No project of its own: requests name no billing project.
constexpr core::ResourceDescriptor kServiceDirectoryService{
    .type = "zentara_service_directory_service",
    .service = "ServiceDirectory",
    .thing = "Service",
    .fields = kServiceDirectoryServiceFields,
    .project = false,
    .create_url = "{{ServiceDirectoryBasePath}}{{namespace}}/services?serviceId={{service_id}}",
    .read_url = "{{ServiceDirectoryBasePath}}{{name}}",
    .id = "{{name}}",
    .update = core::UpdateForm::kMaskFromChanges,
    .mask_table = kServiceDirectoryServiceMasks,
    .wait = {core::WaitKind::kNone},
    .import_form = core::ImportForm::kCustom,
    .create_reads_parent = true,
    .hooks = &kServiceDirectoryServiceHooks,
};

}  // namespace provider::messaging_healthcare
