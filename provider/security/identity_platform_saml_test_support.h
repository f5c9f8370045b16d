// Tests only: the two levels of the inbound SAML configuration and the
// configuration their tests share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "provider/security/identity_platform_test_support.h"
#include "provider/security/resource_identity_platform_inbound_saml_config.h"

namespace provider::security::idptest {

struct SamlLevel {
  const core::ResourceDescriptor* desc;
  std::string object;  // the configuration's path below the fake's root
  json extra;          // what the level adds to the configuration
  json sp_config;      // the service-provider block the level's tests configure
};

inline std::vector<SamlLevel> SamlLevels() {
  return {
      // The project level may leave the service provider's settings out.
      {&kIdentityPlatformInboundSamlConfig, "v2/projects/p/inboundSamlConfigs/saml.corp", json::object(),
       json::array({json::object()})},
      {&kIdentityPlatformTenantInboundSamlConfig, "v2/projects/p/tenants/t-1/inboundSamlConfigs/saml.corp",
       {{"tenant", "t-1"}},
       json::array({{{"sp_entity_id", "sp-1"}, {"callback_uri", "https://cb.example"}}})},
  };
}

inline json SamlConfig(const SamlLevel& l, std::string_view cert = "CERT-A") {
  json c = {{"name", "saml.corp"},
            {"display_name", "Corp"},
            {"enabled", false},
            {"idp_config", json::array({{{"idp_entity_id", "idp-1"},
                                         {"sso_url", "https://sso.example"},
                                         {"sign_request", false},
                                         {"idp_certificates", json::array({{{"x509_certificate", cert}}})}}})},
            {"sp_config", l.sp_config}};
  c.update(l.extra);
  return c;
}

}  // namespace provider::security::idptest
