// The security and identity group's resource types.
#include "provider/security/register.h"

#include "provider/security/resource_access_context_manager_access_level.h"
#include "provider/security/resource_access_context_manager_access_policy.h"
#include "provider/security/resource_access_context_manager_service_perimeter.h"
#include "provider/security/resource_access_context_manager_service_perimeter_resource.h"
#include "provider/security/resource_identity_platform_default_supported_idp_config.h"
#include "provider/security/resource_identity_platform_inbound_saml_config.h"
#include "provider/security/resource_identity_platform_oauth_idp_config.h"
#include "provider/security/resource_identity_platform_tenant.h"
#include "provider/security/resource_binary_authorization_attestor.h"
#include "provider/security/resource_binary_authorization_policy.h"
#include "provider/security/resource_ozra_brand.h"
#include "provider/security/resource_ozra_client.h"
#include "provider/security/resource_security_scanner_scan_config.h"
#include "provider/security/resource_skeld_source.h"

namespace provider::security {

platform::Status RegisterResources(core::Registry& registry) {
  for (const core::ResourceDescriptor* d :
       {&kAccessContextManagerAccessPolicy, &kAccessContextManagerAccessLevel, &kAccessContextManagerServicePerimeter,
        &kAccessContextManagerServicePerimeterResource, &kBinaryAuthorizationAttestor, &kBinaryAuthorizationPolicy,
        &kOzraBrand, &kOzraClient, &kSkeldSource, &kSecurityScannerScanConfig})
    TV_TRY_STATUS(registry.AddGenerated(*d));
  for (const core::ResourceDescriptor* d :
       {&kIdentityPlatformDefaultSupportedIdpConfig, &kIdentityPlatformTenantDefaultSupportedIdpConfig,
        &kIdentityPlatformInboundSamlConfig, &kIdentityPlatformTenantInboundSamlConfig,
        &kIdentityPlatformOauthIdpConfig, &kIdentityPlatformTenantOauthIdpConfig, &kIdentityPlatformTenant})
    TV_TRY_STATUS(registry.AddGenerated(*d));
  return platform::Ok();
}

}  // namespace provider::security
