/*
 * Checks that the healthcare id parsers accept the full link, the form with a project and the form
 * without one, and that the resulting ids print as full links. Refused ids are compared by their
 * whole error text, which tells a malformed id from a missing default project.
 */
#include "provider/core/healthcare_utils.h"

#include <gtest/gtest.h>

#include "provider/core/config.h"

namespace provider::core {
namespace {

TEST(HealthcareIdTest, DatasetForms) {
  Config c;
  // Differs from the `p` written in the ids, so a result shows whether its project came from the
  // id or from the config.
  c.Project = "prov";
  EXPECT_EQ(parseHealthcareDatasetId("p/us/ds", c)->datasetId(), "projects/p/locations/us/datasets/ds");
  EXPECT_EQ(parseHealthcareDatasetId("us/ds", c)->datasetId(), "projects/prov/locations/us/datasets/ds");
  EXPECT_EQ(parseHealthcareDatasetId("projects/p/locations/us/datasets/ds", c)->Project, "p");
  // The longest name allowed; the same name with one more character must fail.
  const std::string long_name(256, 'n');
  EXPECT_EQ(parseHealthcareDatasetId("p/us/" + long_name, c)->Name, long_name);
  EXPECT_EQ(parseHealthcareDatasetId("p/us/" + long_name + "n", c).error().Message(),
            "Invalid Dataset id format, expecting `{projectId}/{locationId}/{datasetName}` or "
            "`{locationId}/{datasetName}.`");
  // The id is well formed here, so the complaint is about the project that neither the id nor the
  // empty config gives.
  EXPECT_EQ(parseHealthcareDatasetId("us/ds", Config{}).error().Message(),
            "The default project for the provider must be set when using the `{location}/{datasetName}` id format.");
}

TEST(HealthcareIdTest, Stores) {
  Config c;
  c.Project = "prov";
  EXPECT_EQ(parseHealthcareFhirStoreId("p/us/ds/st", c)->fhirStoreId(),
            "projects/p/locations/us/datasets/ds/fhirStores/st");
  // Three parts carry no project, so `prov` is filled in and the first part is read as the
  // location.
  EXPECT_EQ(parseHealthcareHl7V2StoreId("us/ds/st", c)->hl7V2StoreId(),
            "projects/prov/locations/us/datasets/ds/hl7V2Stores/st");
  EXPECT_EQ(parseHealthcareDicomStoreId("projects/p/locations/us/datasets/ds/dicomStores/st", c)->dicomStoreId(),
            "projects/p/locations/us/datasets/ds/dicomStores/st");
  // A link of another store kind is no link of this one.
  EXPECT_EQ(parseHealthcareDicomStoreId("projects/p/locations/us/datasets/ds/fhirStores/st", c).error().Message(),
            "Invalid DicomStore id format, expecting `{projectId}/{locationId}/{datasetName}/{dicomStoreName}` or "
            "`{locationId}/{datasetName}/{dicomStoreName}.`");
  EXPECT_EQ(parseHealthcareFhirStoreId("us/ds/st", Config{}).error().Message(),
            "The default project for the provider must be set when using the `{location}/{datasetName}/{fhirStoreName}` "
            "id format.");
  // A single part fits no form, so the format error comes back even though a default project is
  // set.
  EXPECT_EQ(parseHealthcareHl7V2StoreId("x", c).error().Message(),
            "Invalid Hl7V2Store id format, expecting `{projectId}/{locationId}/{datasetName}/{hl7V2StoreName}` or "
            "`{locationId}/{datasetName}/{hl7V2StoreName}.`");
}

}  // namespace
}  // namespace provider::core
