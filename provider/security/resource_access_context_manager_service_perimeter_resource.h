// zentara_access_context_manager_service_perimeter_resource: one project in
// the enforced list (`status.resources`) of an existing service perimeter.
// The entry has no address of its own: every step reads the whole
// perimeter, and create and delete write its complete new list back with a
// PATCH masked "status.resources", under the perimeter's lock (its full
// name, which the perimeter type holds as well).
#pragma once

#include "platform/error.h"
#include "platform/vz/types.h"
#include "provider/core/resource_descriptor.h"

namespace provider::security {

extern const core::ResourceDescriptor kAccessContextManagerServicePerimeterResource;

// "accessPolicies/{policy}/servicePerimeters/{perimeter}/{resource}": the
// perimeter's full name and the project (which holds "/" itself); the id
// stays the import text.
platform::Status resourceAccessContextManagerServicePerimeterResourceImport(platform::vz::ResourceData& d,
                                                                           const core::Config& config);

}  // namespace provider::security
