// zentara_identity_platform_oauth_idp_config and its tenant twin
// zentara_identity_platform_tenant_oauth_idp_config: an OpenID Connect
// issuer through which users sign in, registered with a project's identity
// platform (or with one tenant of it). The user names the configuration
// ("oidc.*"); the name goes in the body and as "?oauthIdpConfigId=", and a
// full resource name in an answer reads back as its last segment.
// `client_secret` is masked in every logged body and dump.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::security {

extern const core::ResourceDescriptor kIdentityPlatformOauthIdpConfig;
extern const core::ResourceDescriptor kIdentityPlatformTenantOauthIdpConfig;

}  // namespace provider::security
