// zentara_identity_platform_tenant: a separate pool of users and sign-in
// settings within a project's identity platform. The server names the
// tenant: `name` is the last segment of the answer's name, and the id
// "projects/{project}/tenants/{name}" is built from it. A create answered
// without a name fails and keeps no id.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::security {

extern const core::ResourceDescriptor kIdentityPlatformTenant;

}  // namespace provider::security
