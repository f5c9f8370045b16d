// zentara_identity_platform_tenant: a separate pool of users and sign-in
// settings within a project's identity platform. The server names the
// tenant: `name` is the last segment of the answer's name, and the id
// "projects/{project}/tenants/{name}" is built from it. A create answered
// without a name fails and keeps no id.
#pragma once

#include "platform/vz/types.h"
#include "provider/core/resource_descriptor.h"

namespace provider::security {

extern const core::ResourceDescriptor kIdentityPlatformTenant;

// The identity platform's switches (`enabled`, the tenant's flags): the
// service leaves a false one out of its answers, so an absent member reads
// false and a configured false plans nothing. Any other value goes on as it
// came (the store refuses what is no boolean).
// The name of a configuration or a tenant: the last path segment of the
// answer's text, nothing for none. A name that is no text fails the read
// naming the member (the engine turns the throw into "Error reading %s:
// member \"name\" of the answer: unexpected value: ...").
core::DescValue flattenIdentityPlatformName(const core::DescValue& v, platform::vz::ResourceData& d,
                                            const core::Config& config);
core::DescValue flattenIdentityPlatformFlag(const core::DescValue& v, platform::vz::ResourceData& d,
                                            const core::Config& config);

}  // namespace provider::security
