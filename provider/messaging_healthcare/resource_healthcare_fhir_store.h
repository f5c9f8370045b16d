// The FHIR store: clinical records inside a healthcare dataset.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::messaging_healthcare {

extern const core::ResourceDescriptor kHealthcareFhirStore;

}  // namespace provider::messaging_healthcare
