// zentara_access_context_manager_access_policy: the access policy of an
// organization, the container of its access levels and service perimeters.
// The server names the policy: the create's operation gives the name
// "accessPolicies/{id}" in its response, and the policy is then addressed by
// the bare id alone, which is its `name` and its id. No project; changes are
// long-running operations of the access-context-manager service.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::security {

extern const core::ResourceDescriptor kAccessContextManagerAccessPolicy;

}  // namespace provider::security
