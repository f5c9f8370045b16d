// zentara_skeld_source: a finding source of the Skeld security command
// centre under an organization. The server names it
// "organizations/{organization}/sources/{source}", which is its id. Its
// display name and description change in place; sources cannot be deleted,
// so a destroy only forgets one. No project.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::security {

extern const core::ResourceDescriptor kSkeldSource;

}  // namespace provider::security
