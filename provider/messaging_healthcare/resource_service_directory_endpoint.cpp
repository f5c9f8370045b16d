/*
 * Describes the service-directory endpoint as constant tables for the core engine, plus an import
 * function of its own. A create goes to a URL built from the parent service's full name and the
 * endpoint's id; from then on the full name serves as id and as read URL. An import has to work
 * backwards from a typed name to those fields, which it does by matching the name against a list
 * of shapes.
 */
#include "provider/messaging_healthcare/resource_service_directory_endpoint.h"

#include "provider/core/validation.h"
#include "provider/messaging_healthcare/service_directory.h"

namespace provider::messaging_healthcare {

namespace {

using core::F;
using core::Field;
using core::Kind;

// The service shapes the create URL only, yet the endpoint lives there: a
// new service is a new endpoint.
constexpr Field kServiceDirectoryEndpointFields[] = {
    {.key = "endpoint_id",
     .flags = F::Required | F::ForceNew | F::UrlOnly,
     .validate = core::Validator(validateServiceDirectoryId),
     .description = "The endpoint's own id: 2 to 63 lower-case letters, digits and hyphens, a letter first."},
    {.key = "service",
     .flags = F::Required | F::ForceNew | F::UrlOnly,
     .description = "The full name of the service, projects/PROJECT/locations/LOCATION/namespaces/NAMESPACE_ID/"
                    "services/SERVICE_ID."},
    {.key = "name",
     .flags = F::OutputOnly | F::Identity,
     .description = "The full name, SERVICE/endpoints/ENDPOINT_ID; the id."},
    {.key = "address",
     .flags = F::Optional,
     .validate = core::Validator(core::validateIpAddress),
     .description = "The IPv4 or IPv6 address of the endpoint."},
    {.key = "port",
     .kind = Kind::kInt,
     .flags = F::Optional,
     .validate = core::IntBetween(0, 65535),
     .description = "The port of the endpoint; 0 when unset."},
    {.key = "metadata",
     .kind = Kind::kMap,
     .flags = F::Optional,
     .description = "Key-value data for the service's clients."},
};

// The fields that can change in place. The endpoint's id and its service have no row, because a
// change to either replaces the endpoint.
constexpr core::MaskRow kServiceDirectoryEndpointMasks[] = {
    {"address", "address"}, {"port", "port"}, {"metadata", "metadata"}};

// The shapes have 10, 5 and 4 parts, so the number of parts tells them apart. "l/n/s/e" fits the
// last, which has no project, and the provider's project fills the gap.
constexpr std::string_view kServiceDirectoryEndpointShapes[] = {
    "projects/{{project}}/locations/{{location}}/namespaces/{{namespace_id}}/services/{{service_id}}/endpoints/"
    "{{endpoint_id}}",
    "{{project}}/{{location}}/{{namespace_id}}/{{service_id}}/{{endpoint_id}}",
    "{{location}}/{{namespace_id}}/{{service_id}}/{{endpoint_id}}",
};

// The header declares the function, so it can be named here ahead of its definition; the
// descriptor's custom import form goes with this hook.
constexpr core::Hooks kServiceDirectoryEndpointHooks{.import = resourceServiceDirectoryEndpointImport};

}  // namespace

// Hands the work to the shared service-directory import, giving it this type's shapes and the
// field for the parent.
platform::Status resourceServiceDirectoryEndpointImport(platform::vz::ResourceData& d, const core::Config& config) {
  // "service" names the field that takes the parent's full name: importing "p/l/n/s/e" sets it to
  // "projects/p/locations/l/namespaces/n/services/s".
  return importServiceDirectoryName(d, config, kServiceDirectoryEndpointShapes, "service");
}

// No project of its own: requests name no billing project.
constexpr core::ResourceDescriptor kServiceDirectoryEndpoint{
    .type = "zentara_service_directory_endpoint",
    .service = "ServiceDirectory",
    .thing = "Endpoint",
    .fields = kServiceDirectoryEndpointFields,
    .project = false,
    .create_url = "{{ServiceDirectoryBasePath}}{{service}}/endpoints?endpointId={{endpoint_id}}",
    .read_url = "{{ServiceDirectoryBasePath}}{{name}}",
    .id = "{{name}}",
    .update = core::UpdateForm::kMaskFromChanges,
    .mask_table = kServiceDirectoryEndpointMasks,
    .wait = {core::WaitKind::kNone},
    .import_form = core::ImportForm::kCustom,
    .create_reads_parent = true,
    .hooks = &kServiceDirectoryEndpointHooks,
};

}  // namespace provider::messaging_healthcare
