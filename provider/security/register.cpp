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
#include "provider/security/resource_kms_crypto_key.h"
#include "provider/security/resource_kms_key_ring.h"
#include "provider/security/resource_kms_secret_ciphertext.h"
#include "provider/security/resource_secret_manager_secret.h"
#include "provider/security/resource_secret_manager_secret_version.h"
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
  for (const core::ResourceDescriptor* d : {&kKMSKeyRing, &kKMSCryptoKey, &kKMSSecretCiphertext, &kSecretManagerSecret,
                                            &kSecretManagerSecretVersion})
    TV_TRY_STATUS(registry.AddGenerated(*d));
  TV_TRY_STATUS(registry.AddDataSource("zentara_kms_key_ring", dataSourceZentaraKmsKeyRing));
  TV_TRY_STATUS(registry.AddDataSource("zentara_kms_crypto_key", dataSourceZentaraKmsCryptoKey));
  return platform::Ok();
}

}  // namespace provider::security
