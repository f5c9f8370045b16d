/*
 * Describes the dataset resource as constant tables and one hook, joined in a single descriptor
 * that the engine works from. The descriptor's templates turn field values into request paths and
 * the stored id, and the mask table names what an update may change in place. An answer from the
 * service passes through the decoder, which checks it against the table of expected kinds before
 * it reaches the state.
 */
#include "provider/messaging_healthcare/resource_healthcare_dataset.h"

#include "provider/messaging_healthcare/healthcare_store.h"

namespace provider::messaging_healthcare {

namespace {

using core::F;
using core::Field;
using nlohmann::json;

// `name` has no row here, yet an answer without it still fails the read.
constexpr core::MemberCheck kHealthcareDatasetChecks[] = {{"timeZone", core::Want::kText}};

// The full name into `self_link`; the short name stays.
platform::Result<std::optional<json>> resourceHealthcareDatasetDecoder(platform::vz::ResourceData& d,
                                                                       const core::Config&, json response) {
  return decodeHealthcareObject("Dataset", d, std::move(response), kHealthcareDatasetChecks);
}

constexpr core::Hooks kHealthcareDatasetHooks{.decoder = resourceHealthcareDatasetDecoder};

// `location` is UrlOnly: with name d1 and location l1 the create body is {"name": "d1"} and l1
// appears in the path. `time_zone` is Computed as well as Optional, so the service's own value is
// kept without a difference in the plan when the configuration sets none.
constexpr Field kHealthcareDatasetFields[] = {
    {.key = "location",
     .flags = F::Required | F::ForceNew | F::UrlOnly,
     .description = "The location that holds the dataset."},
    {.key = "name",
     .flags = F::Required | F::ForceNew,
     .description = "The dataset's name."},
    {.key = "time_zone",
     .flags = F::Optional | F::Computed,
     .description = "The time zone of times in messages that name none, such as America/New_York; UTC when "
                    "empty."},
    kHealthcareSelfLinkField,
};

// The other settable fields are ForceNew, so `time_zone` alone needs a row; a change to it sends
// updateMask=timeZone.
constexpr core::MaskRow kHealthcareDatasetMasks[] = {{"time_zone", "timeZone"}};

// A part cannot span a slash, so l1/d1 has no project part and takes the provider's project.
constexpr std::string_view kHealthcareDatasetImport[] = {
    "projects/(?P<project>[^/]+)/locations/(?P<location>[^/]+)/datasets/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<location>[^/]+)/(?P<name>[^/]+)",
    "(?P<location>[^/]+)/(?P<name>[^/]+)",
};

}  // namespace

constexpr core::ResourceDescriptor kHealthcareDataset{
    .type = "zentara_healthcare_dataset",
    .service = "Healthcare",
    .thing = "Dataset",
    .fields = kHealthcareDatasetFields,
    .create_url = "{{HealthcareBasePath}}projects/{{project}}/locations/{{location}}/datasets?datasetId={{name}}",
    .read_url = "{{HealthcareBasePath}}projects/{{project}}/locations/{{location}}/datasets/{{name}}",
    .id = "projects/{{project}}/locations/{{location}}/datasets/{{name}}",
    .update = core::UpdateForm::kMaskFromChanges,
    .mask_table = kHealthcareDatasetMasks,
    .wait = {core::WaitKind::kNone},
    .import_patterns = kHealthcareDatasetImport,
    .hooks = &kHealthcareDatasetHooks,
};

}  // namespace provider::messaging_healthcare
