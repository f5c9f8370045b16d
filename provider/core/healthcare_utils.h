// Ids of healthcare datasets and their FHIR, HL7 v2 and DICOM stores.
#pragma once

#include <string>

#include "platform/error.h"

namespace provider::core {

struct Config;

struct healthcareDatasetId {
  std::string Project, Location, Name;
  // "projects/{project}/locations/{location}/datasets/{name}"
  std::string datasetId() const;
};

struct healthcareFhirStoreId {
  healthcareDatasetId DatasetId;
  std::string Name;
  std::string fhirStoreId() const;  // the dataset's link, "/fhirStores/", the name
};

struct healthcareHl7V2StoreId {
  healthcareDatasetId DatasetId;
  std::string Name;
  std::string hl7V2StoreId() const;  // the dataset's link, "/hl7V2Stores/", the name
};

struct healthcareDicomStoreId {
  healthcareDatasetId DatasetId;
  std::string Name;
  std::string dicomStoreId() const;  // the dataset's link, "/dicomStores/", the name
};

platform::Result<healthcareDatasetId> parseHealthcareDatasetId(const std::string& id, const Config& config);
platform::Result<healthcareFhirStoreId> parseHealthcareFhirStoreId(const std::string& id, const Config& config);
platform::Result<healthcareHl7V2StoreId> parseHealthcareHl7V2StoreId(const std::string& id, const Config& config);
platform::Result<healthcareDicomStoreId> parseHealthcareDicomStoreId(const std::string& id, const Config& config);

}  // namespace provider::core
