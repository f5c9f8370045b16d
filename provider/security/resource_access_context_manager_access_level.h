// zentara_access_context_manager_access_level: a named set of conditions on
// where a request comes from (addresses, members, regions, devices, other
// levels) inside an access policy. The user names the level in full,
// "accessPolicies/{policy_id}/accessLevels/{short_name}"; `parent` (the
// policy) only builds the create URL and is never sent or read back, so an
// import derives it from the name.
#pragma once

#include "platform/error.h"
#include "platform/vz/types.h"
#include "provider/core/resource_descriptor.h"

namespace provider::security {

extern const core::ResourceDescriptor kAccessContextManagerAccessLevel;

// Keeps `parent` out of the request body: it is part of the create URL only.
platform::Result<core::DescValue> resourceAccessContextManagerAccessLevelEncoder(platform::vz::ResourceData& d,
                                                                               const core::Config& config,
                                                                               core::DescValue body);
// An absent or empty combining function reads as the service's "AND".
core::DescValue flattenAccessContextManagerAccessLevelBasicCombiningFunction(const core::DescValue& v,
                                                                           platform::vz::ResourceData& d,
                                                                           const core::Config& config);

// The import of a level or a perimeter: the whole text is `name`, whose
// first two segments are `parent`; a text without "/" fails with
// `parseError`. The id stays the import text.
platform::Status importAccessContextManagerChildName(platform::vz::ResourceData& d, const core::Config& config,
                                                     std::string_view parseError);

}  // namespace provider::security
