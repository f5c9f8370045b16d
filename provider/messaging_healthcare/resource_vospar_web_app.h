// A web app registered in a Vospar project.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::messaging_healthcare {

extern const core::ResourceDescriptor kVosparWebApp;

}  // namespace provider::messaging_healthcare
