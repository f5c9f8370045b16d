/*
 * Describes the DICOM store resource, which lives under a dataset and takes its project and
 * location from the dataset's full name. Create, read and id templates start with that name, so no
 * project field is needed. Fields and answer checks come from the set shared by the healthcare
 * stores; the import hook splits a typed id into the dataset and the short name.
 */
#include "provider/messaging_healthcare/resource_healthcare_dicom_store.h"

#include "platform/vz/resource_data.h"
#include "provider/messaging_healthcare/healthcare_store.h"

namespace provider::messaging_healthcare {

namespace {

using nlohmann::json;

platform::Result<std::optional<json>> resourceHealthcareDicomStoreDecoder(platform::vz::ResourceData& d,
                                                                          const core::Config&, json response) {
  return decodeHealthcareObject("DicomStore", d, std::move(response), kHealthcareStoreChecks);
}

// A parse error returns before `d` is touched. The id itself is not rewritten, so the state keeps
// the form the user typed.
platform::Status resourceHealthcareDicomStoreImport(platform::vz::ResourceData& d, const core::Config& config) {
  TV_TRY(core::healthcareDicomStoreId id, core::parseHealthcareDicomStoreId(d.Id(), config));
  setHealthcareStoreFromId(d, id.DatasetId, id.Name);
  return platform::Ok();
}

constexpr core::Hooks kHealthcareDicomStoreHooks{
    .decoder = resourceHealthcareDicomStoreDecoder,
    .import = resourceHealthcareDicomStoreImport,
};

constexpr core::Field kHealthcareDicomStoreFields[] = {
    kHealthcareStoreDatasetField, kHealthcareStoreNameField,         kHealthcareStoreLabelsField,
    kHealthcareStoreNotificationField, kHealthcareSelfLinkField,
};

constexpr core::MaskRow kHealthcareDicomStoreMasks[] = {
    {"labels", "labels"},
    {"notification_config", "notificationConfig"},
};

}  // namespace

// With `create_reads_parent` the dataset is read before the create is sent.
constexpr core::ResourceDescriptor kHealthcareDicomStore{
    .type = "zentara_healthcare_dicom_store",
    .service = "Healthcare",
    .thing = "DicomStore",
    .fields = kHealthcareDicomStoreFields,
    .project = false,
    .create_url = "{{HealthcareBasePath}}{{dataset}}/dicomStores?dicomStoreId={{name}}",
    .read_url = "{{HealthcareBasePath}}{{dataset}}/dicomStores/{{name}}",
    .id = "{{dataset}}/dicomStores/{{name}}",
    .update = core::UpdateForm::kMaskFromChanges,
    .mask_table = kHealthcareDicomStoreMasks,
    .wait = {core::WaitKind::kNone},
    .import_form = core::ImportForm::kCustom,
    .create_reads_parent = true,
    .hooks = &kHealthcareDicomStoreHooks,
};

}  // namespace provider::messaging_healthcare
