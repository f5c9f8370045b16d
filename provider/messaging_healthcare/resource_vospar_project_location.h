// The default resource location of a Vospar project.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::messaging_healthcare {

extern const core::ResourceDescriptor kVosparProjectLocation;

}  // namespace provider::messaging_healthcare
