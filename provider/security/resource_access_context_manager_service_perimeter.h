// zentara_access_context_manager_service_perimeter: a service perimeter of an
// access policy: the projects inside it, the access levels through which
// requests from outside may enter and the services it restricts, as the
// enforced configuration (`status`) and an optional dry-run one (`spec`).
// The user names it in full,
// "accessPolicies/{policy_id}/servicePerimeters/{short_name}"; `parent` only
// builds the create URL. Its changes hold the lock of its full name, which
// the perimeter's member entries hold too.
#pragma once

#include "platform/error.h"
#include "platform/vz/types.h"
#include "provider/core/resource_descriptor.h"

namespace provider::security {

extern const core::ResourceDescriptor kAccessContextManagerServicePerimeter;

// A missing or empty perimeter type reads as "PERIMETER_TYPE_REGULAR".
core::DescValue flattenAccessContextManagerServicePerimeterPerimeterType(const core::DescValue& v,
                                                                       platform::vz::ResourceData& d,
                                                                       const core::Config& config);

}  // namespace provider::security
