// zentara_identity_platform_inbound_saml_config and its tenant twin
// zentara_identity_platform_tenant_inbound_saml_config: an outside SAML
// identity provider whose assertions a project's identity platform (or one
// tenant of it) accepts as the service provider. The user names the
// configuration ("saml.*"): the name goes in the body and as
// "?inboundSamlConfigId=", and a full resource name reads back as its last
// segment. `idp_config` and `sp_config` are blocks of one item; the
// certificates the platform generates for the service provider
// (`sp_config.sp_certificates`, computed) go back inside `spConfig` with
// every body that carries it.
#pragma once

#include "platform/error.h"
#include "platform/vz/types.h"
#include "provider/core/resource_descriptor.h"

namespace provider::security {

extern const core::ResourceDescriptor kIdentityPlatformInboundSamlConfig;
extern const core::ResourceDescriptor kIdentityPlatformTenantInboundSamlConfig;

// The `sp_config` block of either level as the `spConfig` object: its
// non-empty members, the stored `sp_certificates` among them; nothing for
// no block. A block that is no object, or a member of another kind, fails
// naming the member.
platform::Result<core::DescValue> expandIdentityPlatformInboundSamlConfigSpConfig(const core::DescValue& v,
                                                                                platform::vz::ResourceData& d,
                                                                                const core::Config& config);
// A certificate list (`idp_certificates`, `sp_certificates`) as the list of
// {x509Certificate} objects: null items skipped, an empty certificate an
// empty object that stays in the list.
platform::Result<core::DescValue> expandIdentityPlatformInboundSamlConfigCertificates(const core::DescValue& v,
                                                                                    std::string_view key);

}  // namespace provider::security
