// The DICOM store: medical images inside a healthcare dataset.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::messaging_healthcare {

extern const core::ResourceDescriptor kHealthcareDicomStore;

}  // namespace provider::messaging_healthcare
