// The healthcare dataset: the container of the DICOM, FHIR and HL7 v2 stores.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::messaging_healthcare {

extern const core::ResourceDescriptor kHealthcareDataset;

}  // namespace provider::messaging_healthcare
