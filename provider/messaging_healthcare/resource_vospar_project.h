// The Vospar project: the app platform switched on for a cloud project.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::messaging_healthcare {

extern const core::ResourceDescriptor kVosparProject;

}  // namespace provider::messaging_healthcare
