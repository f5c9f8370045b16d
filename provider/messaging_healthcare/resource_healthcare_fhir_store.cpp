/*
 * Describes the FHIR store resource: the shared store fields plus a version and four flags. A
 * change either goes out as a patch, if the mask table has a row for the field, or replaces the
 * store, if the field is ForceNew. Answers pass the check table and the shared decoder before the
 * fields are flattened into the state. Import goes the other way, from a typed id to the dataset
 * and name that the URL templates need.
 */
#include "provider/messaging_healthcare/resource_healthcare_fhir_store.h"

#include "platform/vz/resource_data.h"
#include "provider/messaging_healthcare/healthcare_store.h"

namespace provider::messaging_healthcare {

namespace {

using core::F;
using core::Kind;
using nlohmann::json;

// A dotted row checks a member inside the object, so the topic has its own row beside the one for
// notificationConfig. The version is checked for being text, not for being one of the accepted
// versions.
constexpr core::MemberCheck kHealthcareFhirStoreChecks[] = {
    {"labels", core::Want::kTextMap},
    {"notificationConfig", core::Want::kObject},
    {"notificationConfig.pubsubTopic", core::Want::kText},
    {"version", core::Want::kText},
    {"enableUpdateCreate", core::Want::kBool},
    {"disableReferentialIntegrity", core::Want::kBool},
    {"disableResourceVersioning", core::Want::kBool},
    {"enableHistoryImport", core::Want::kBool},
};

platform::Result<std::optional<json>> resourceHealthcareFhirStoreDecoder(platform::vz::ResourceData& d,
                                                                         const core::Config&, json response) {
  return decodeHealthcareObject("FhirStore", d, std::move(response), kHealthcareFhirStoreChecks);
}

// An id that does not parse leaves through TV_TRY before the dataset or the name is set, so a
// failed import writes neither.
platform::Status resourceHealthcareFhirStoreImport(platform::vz::ResourceData& d, const core::Config& config) {
  TV_TRY(core::healthcareFhirStoreId id, core::parseHealthcareFhirStoreId(d.Id(), config));
  setHealthcareStoreFromId(d, id.DatasetId, id.Name);
  return platform::Ok();
}

constexpr core::Hooks kHealthcareFhirStoreHooks{
    .decoder = resourceHealthcareFhirStoreDecoder,
    .import = resourceHealthcareFhirStoreImport,
};

// The comparison is exact: R4 is accepted and r4 is refused before a request is sent.
constexpr std::string_view kHealthcareFhirStoreVersions[] = {"DSTU2", "STU3", "R4", ""};

// A flag set to false is left out of the create body, just like an unset one, and the plan after
// the create must still be empty. That is why the four flags share one custom flatten.
// `enable_update_create` is the one flag without ForceNew, and a change to another flag or to the
// version plans a new store.
constexpr core::Field kHealthcareFhirStoreFields[] = {
    kHealthcareStoreDatasetField,
    kHealthcareStoreNameField,
    {.key = "version",
     .flags = F::Optional | F::ForceNew,
     .def = core::DefaultString("STU3"),
     .validate = core::OneOf(kHealthcareFhirStoreVersions),
     .description = "The FHIR version of the store: DSTU2, STU3 or R4."},
    {.key = "enable_update_create",
     .kind = Kind::kBool,
     .flags = F::Optional,
     .flatten = core::CustomFlatten(flattenHealthcareFlag),
     .description = "Whether a client may create a resource under an id of its own through an update."},
    {.key = "disable_referential_integrity",
     .kind = Kind::kBool,
     .flags = F::Optional | F::ForceNew,
     .flatten = core::CustomFlatten(flattenHealthcareFlag),
     .description = "Whether the service skips its check of references between resources."},
    {.key = "disable_resource_versioning",
     .kind = Kind::kBool,
     .flags = F::Optional | F::ForceNew,
     .flatten = core::CustomFlatten(flattenHealthcareFlag),
     .description = "Whether the service keeps no earlier versions of resources."},
    {.key = "enable_history_import",
     .kind = Kind::kBool,
     .flags = F::Optional | F::ForceNew,
     .flatten = core::CustomFlatten(flattenHealthcareFlag),
     .description = "Whether a bulk import may insert earlier versions of resources."},
    kHealthcareStoreLabelsField,
    kHealthcareStoreNotificationField,
    kHealthcareSelfLinkField,
};

// Row order is the order in updateMask: changing the flag and the topic together gives
// enableUpdateCreate,notificationConfig. A field that loses ForceNew needs a row here, since the
// mask is built from this table.
constexpr core::MaskRow kHealthcareFhirStoreMasks[] = {
    {"enable_update_create", "enableUpdateCreate"},
    {"labels", "labels"},
    {"notification_config", "notificationConfig"},
};

}  // namespace

// The create URL passes the short name as a query parameter, while the read URL and the id append
// it to the dataset's full name. For dataset projects/p1/locations/l1/datasets/d1 and name s1 the
// id ends in /datasets/d1/fhirStores/s1.
constexpr core::ResourceDescriptor kHealthcareFhirStore{
    .type = "zentara_healthcare_fhir_store",
    .service = "Healthcare",
    .thing = "FhirStore",
    .fields = kHealthcareFhirStoreFields,
    .project = false,
    .create_url = "{{HealthcareBasePath}}{{dataset}}/fhirStores?fhirStoreId={{name}}",
    .read_url = "{{HealthcareBasePath}}{{dataset}}/fhirStores/{{name}}",
    .id = "{{dataset}}/fhirStores/{{name}}",
    .update = core::UpdateForm::kMaskFromChanges,
    .mask_table = kHealthcareFhirStoreMasks,
    .wait = {core::WaitKind::kNone},
    .import_form = core::ImportForm::kCustom,
    .create_reads_parent = true,
    .hooks = &kHealthcareFhirStoreHooks,
};

}  // namespace provider::messaging_healthcare
