/*
 * Turns healthcare ids, given as a full link or in a short form, into structs, and builds full
 * links from those structs. Each parser keeps a table of link collections, name pattern and error
 * texts and hands it to parseIdForms, which yields the parts in link order or an error. A store
 * holds its dataset, so its link extends the one datasetId() builds.
 */
#include "provider/core/healthcare_utils.h"

#include "platform/format.h"
#include "provider/core/config.h"
#include "provider/core/id_forms.h"

namespace provider::core {

namespace {

// The bounds are inclusive: a name of 256 characters passes, one of 257 gets the invalid-format
// error.
constexpr std::string_view kHealthcareName = "[a-zA-Z0-9_-]{1,256}";

IdForms storeForms(const std::string& collection, const std::string& kind, const std::string& nameVar) {
  return IdForms{
      {"datasets", collection},
      std::string(kHealthcareName),
      platform::Sprintf("Invalid %s id format, expecting `{projectId}/{locationId}/{datasetName}/{%s}` or "
                        "`{locationId}/{datasetName}/{%s}.`",
                        kind, nameVar, nameVar),
      platform::Sprintf(
          "The default project for the provider must be set when using the `{location}/{datasetName}/{%s}` id format.",
          nameVar),
  };
}

// Parses a store id into its dataset and name.
template <class Store>
platform::Result<Store> parseStore(const IdForms& forms, const std::string& id, const Config& config) {
  TV_TRY(auto p, parseIdForms(forms, id, config));
  // The parts fill the members by position, so this relies on DatasetId being declared before Name
  // in each store struct. With the default project `prov`, `us/ds/st` gives prov, us, ds for the
  // dataset and st for the store.
  return Store{{p[0], p[1], p[2]}, p[3]};
}

}  // namespace

std::string healthcareDatasetId::datasetId() const {
  return platform::Sprintf("projects/%s/locations/%s/datasets/%s", Project, Location, Name);
}
std::string healthcareFhirStoreId::fhirStoreId() const {
  return platform::Sprintf("%s/fhirStores/%s", DatasetId.datasetId(), Name);
}
std::string healthcareHl7V2StoreId::hl7V2StoreId() const {
  return platform::Sprintf("%s/hl7V2Stores/%s", DatasetId.datasetId(), Name);
}
std::string healthcareDicomStoreId::dicomStoreId() const {
  return platform::Sprintf("%s/dicomStores/%s", DatasetId.datasetId(), Name);
}

platform::Result<healthcareDatasetId> parseHealthcareDatasetId(const std::string& id, const Config& config) {
  // Built on the first call and reused afterwards, so nothing taken from config may go in here;
  // config is passed afresh with each parse.
  static const IdForms forms{
      {"datasets"},
      std::string(kHealthcareName),
      "Invalid Dataset id format, expecting `{projectId}/{locationId}/{datasetName}` or `{locationId}/{datasetName}.`",
      "The default project for the provider must be set when using the `{location}/{datasetName}` id format.",
  };
  TV_TRY(auto p, parseIdForms(forms, id, config));
  return healthcareDatasetId{p[0], p[1], p[2]};
}

platform::Result<healthcareFhirStoreId> parseHealthcareFhirStoreId(const std::string& id, const Config& config) {
  // Each parser has its own static table, since the collection and both error texts differ by
  // store kind.
  static const IdForms forms = storeForms("fhirStores", "FhirStore", "fhirStoreName");
  return parseStore<healthcareFhirStoreId>(forms, id, config);
}

platform::Result<healthcareHl7V2StoreId> parseHealthcareHl7V2StoreId(const std::string& id, const Config& config) {
  static const IdForms forms = storeForms("hl7V2Stores", "Hl7V2Store", "hl7V2StoreName");
  return parseStore<healthcareHl7V2StoreId>(forms, id, config);
}

platform::Result<healthcareDicomStoreId> parseHealthcareDicomStoreId(const std::string& id, const Config& config) {
  static const IdForms forms = storeForms("dicomStores", "DicomStore", "dicomStoreName");
  return parseStore<healthcareDicomStoreId>(forms, id, config);
}

}  // namespace provider::core
