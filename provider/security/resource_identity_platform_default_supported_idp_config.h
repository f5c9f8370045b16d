// zentara_identity_platform_default_supported_idp_config and its tenant twin
// zentara_identity_platform_tenant_default_supported_idp_config: one of the
// identity platform's built-in sign-in providers switched on for a project
// (or for one tenant of it), with the OAuth client the platform uses towards
// that provider. The provider's id (`idp_id`) names the object in the URLs
// only ("?idpId=" on create); `name` is the server's resource name, stored
// as it comes. `client_secret` is masked in every logged body and dump.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::security {

extern const core::ResourceDescriptor kIdentityPlatformDefaultSupportedIdpConfig;
extern const core::ResourceDescriptor kIdentityPlatformTenantDefaultSupportedIdpConfig;

}  // namespace provider::security
