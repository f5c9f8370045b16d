/*
 * Describes an inbound SAML configuration for a project and for a tenant, and turns its
 * service-provider block into the request's form. Two templates build the field rows at compile
 * time, one for the sp_config block and one for the whole resource, and the descriptors tie the
 * rows to URLs, ids and import patterns. The sp_config row names a custom expander, which in turn
 * calls the certificate expander for the stored certificates. Both expanders report a value of the
 * wrong kind as an error that names the member.
 */
#include "provider/security/resource_identity_platform_inbound_saml_config.h"

#include <array>

#include "provider/security/resource_identity_platform_tenant.h"

#include <nlohmann/json.hpp>


namespace provider::security {

using namespace core;

namespace {

// The same key as in the next table, but here the user sets it; the service provider's copy is
// read from the server and cannot be configured.
constexpr Field kInboundSamlConfigCertificateFields[] = {
    {.key = "x509_certificate", .flags = F::Optional, .description = "One X.509 certificate."},
};
constexpr Field kInboundSamlConfigSpCertificateFields[] = {
    {.key = "x509_certificate", .flags = F::OutputOnly, .description = "One X.509 certificate."},
};
constexpr Field kInboundSamlConfigIdpConfigFields[] = {
    {.key = "idp_entity_id", .flags = F::Required, .description = "The identity provider's SAML entity id."},
    {.key = "sso_url", .flags = F::Required, .description = "The URL to which authentication requests are sent."},
    {.key = "sign_request", .kind = Kind::kBool, .flags = F::Optional,
     .description = "Whether outgoing SAML requests are signed."},
    {.key = "idp_certificates", .kind = Kind::kList, .flags = F::Required,
     .nested = kInboundSamlConfigCertificateFields,
     .description = "The certificates that verify the signature of the identity provider's responses."},
};

// The service-provider block: the project level leaves its two settings
// optional, the tenant level requires them.
template <bool Tenant>
constexpr auto InboundSamlConfigSpConfigFields() {
  constexpr std::uint32_t setting = Tenant ? F::Required : F::Optional;
  return std::array<Field, 3>{{
      {.key = "sp_entity_id", .flags = setting, .description = "The service provider's SAML entity id."},
      {.key = "callback_uri", .flags = setting,
       .description = "The URI at which the identity provider's responses are received (https)."},
      {.key = "sp_certificates", .kind = Kind::kList, .flags = F::OutputOnly,
       .nested = kInboundSamlConfigSpCertificateFields,
       .description = "The certificates the platform generates for the service provider."},
  }};
}
// These tables must be named constants: the resource rows below keep a span over them, and a span
// in a constant has to point at static storage.
constexpr auto kInboundSamlConfigSpConfigFields = InboundSamlConfigSpConfigFields<false>();
constexpr auto kTenantInboundSamlConfigSpConfigFields = InboundSamlConfigSpConfigFields<true>();

// The rows of both levels, in the order of the request body: the tenant's
// add the `tenant` segment of the URLs.
template <bool Tenant>
constexpr auto InboundSamlConfigFields(std::span<const Field> sp_config) {
  // Five shared rows, and tenant as the sixth. The size must follow when a row is added: one too
  // many does not compile, one too few leaves a blank field at the end.
  std::array<Field, Tenant ? 6 : 5> rows{};
  std::size_t i = 0;
  // Unlike tenant, the name is not limited to the URLs and goes into the body as well. The server
  // may answer with projects/p/inboundSamlConfigs/saml.corp, which must be stored as saml.corp;
  // otherwise the difference would ask for a replacement, since the field forces one.
  rows[i++] = {.key = "name", .flags = F::Required | F::ForceNew, .flatten = CustomFlatten(flattenIdentityPlatformName),
               .description = "The configuration's id within its parent; it begins with \"saml.\"."};
  if constexpr (Tenant)
    rows[i++] = {.key = "tenant", .flags = F::Required | F::ForceNew | F::UrlOnly,
                 .description = "The name of the tenant the configuration belongs to."};
  rows[i++] = {.key = "display_name", .flags = F::Required, .description = "A human-friendly name."};
  rows[i++] = {.key = "enabled", .kind = Kind::kBool, .flags = F::Optional,
               .flatten = CustomFlatten(flattenIdentityPlatformFlag),
               .description = "Whether users may sign in with the provider."};
  rows[i++] = {.key = "idp_config", .kind = Kind::kList, .flags = F::Required,
               .nested = kInboundSamlConfigIdpConfigFields, .max_items = 1,
               .description = "The identity provider's side."};
  // A block that sets nothing is not sent, so the answer lacks it: the read
  // keeps it as configured.
  rows[i++] = {.key = "sp_config", .kind = Kind::kList, .flags = F::Required, .nested = sp_config, .max_items = 1,
               .expand = CustomExpand(expandIdentityPlatformInboundSamlConfigSpConfig),
               .flatten = {Flatten::Tag::kZeroFilled},
               .description = "The service provider's side."};
  return rows;
}

constexpr auto kInboundSamlConfigFields = InboundSamlConfigFields<false>(kInboundSamlConfigSpConfigFields);
constexpr auto kTenantInboundSamlConfigFields = InboundSamlConfigFields<true>(kTenantInboundSamlConfigSpConfigFields);

// The number of segments picks the pattern, as no group can match a slash: p/saml.corp is project
// and name, saml.corp is the name alone.
constexpr std::string_view kInboundSamlConfigImport[] = {
    "projects/(?P<project>[^/]+)/inboundSamlConfigs/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};
// Two segments are tenant and name here, so t-1/saml.corp leaves the project to the provider. A
// bare name matches nothing.
constexpr std::string_view kTenantInboundSamlConfigImport[] = {
    "projects/(?P<project>[^/]+)/tenants/(?P<tenant>[^/]+)/inboundSamlConfigs/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<tenant>[^/]+)/(?P<name>[^/]+)",
    "(?P<tenant>[^/]+)/(?P<name>[^/]+)",
};

// Prints the offending value as JSON after the member's name, so the message shows both what was
// expected to hold a value and what it held.
platform::Error InboundSamlConfigUnexpected(std::string_view key, const DescValue& v) {
  return platform::Errorf("%s: unexpected value %s", key, v.dump());
}

}  // namespace

// The key serves the error text alone. A null list gives an empty array, not null, so a caller can
// test the result with empty(). For example, [null, {"x509_certificate": ""}, {"x509_certificate":
// "A"}] becomes [{}, {"x509Certificate": "A"}].
platform::Result<DescValue> expandIdentityPlatformInboundSamlConfigCertificates(const DescValue& v,
                                                                              std::string_view key) {
  DescValue out = DescValue::array();
  if (v.is_null()) return out;
  if (!v.is_array()) return platform::Fail(InboundSamlConfigUnexpected(key, v));
  for (const DescValue& item : v) {
    if (item.is_null()) continue;
    if (!item.is_object()) return platform::Fail(InboundSamlConfigUnexpected(key, item));
    DescValue cert = DescValue::object();
    if (auto it = item.find("x509_certificate"); it != item.end() && !it->is_null()) {
      // The kind is checked before get_ref, which throws when the value is not a string.
      if (!it->is_string()) return platform::Fail(InboundSamlConfigUnexpected(key, *it));
      if (!it->get_ref<const std::string&>().empty()) cert["x509Certificate"] = *it;
    }
    // Reached for a missing, null or empty certificate too, so the positions of the remaining
    // items are kept apart from skipped nulls.
    out.push_back(std::move(cert));
  }
  return out;
}

// Two results mean different things: null says there is no block, while a block whose members are
// all unset gives an empty object. An entity id of "sp-1" with an empty callback URI gives
// {"spEntityId": "sp-1"}.
platform::Result<DescValue> expandIdentityPlatformInboundSamlConfigSpConfig(const DescValue& v,
                                                                          platform::vz::ResourceData&,
                                                                          const Config&) {
  // The emptiness test has to come before v[0], since indexing an empty constant array is
  // undefined. It also lets the next line index freely: an array that gets there has a first item.
  if (v.is_null() || (v.is_array() && (v.empty() || v[0].is_null()))) return DescValue(nullptr);
  if (!v.is_array() || !v[0].is_object()) return platform::Fail(InboundSamlConfigUnexpected("sp_config", v));
  const DescValue& item = v[0];
  DescValue out = DescValue::object();
  // Pairs each field's key with its name in the request. Both settings may be unset at the project
  // level, so missing, null and empty values are passed over without an error.
  for (auto [key, member] : {std::pair{"sp_entity_id", "spEntityId"}, std::pair{"callback_uri", "callbackUri"}}) {
    auto it = item.find(key);
    if (it == item.end() || it->is_null()) continue;
    if (!it->is_string()) return platform::Fail(InboundSamlConfigUnexpected(key, *it));
    if (!it->get_ref<const std::string&>().empty()) out[member] = *it;
  }
  // Null needs no test here, because the certificate expander turns it into an empty list, which
  // is then left out. A list holding one empty object is not empty and is still sent.
  if (auto it = item.find("sp_certificates"); it != item.end()) {
    TV_TRY(DescValue certs, expandIdentityPlatformInboundSamlConfigCertificates(*it, "sp_certificates"));
    if (!certs.empty()) out["spCertificates"] = std::move(certs);
  }
  return out;
}

// The name appears twice on create, as the query parameter and in the body; afterwards it is the
// last segment of the object's URL.
constexpr ResourceDescriptor kIdentityPlatformInboundSamlConfig{
    .type = "zentara_identity_platform_inbound_saml_config",
    .service = "IdentityPlatform",
    .thing = "InboundSamlConfig",
    .fields = kInboundSamlConfigFields,
    .create_url = "{{IdentityPlatformBasePath}}projects/{{project}}/inboundSamlConfigs?inboundSamlConfigId={{name}}",
    .read_url = "{{IdentityPlatformBasePath}}projects/{{project}}/inboundSamlConfigs/{{name}}",
    .id = "projects/{{project}}/inboundSamlConfigs/{{name}}",
    .update = UpdateForm::kMaskFromChanges,
    .import_patterns = kInboundSamlConfigImport,
};

// Differs from the project's form by the tenant in the URLs and the id, by the stricter sp_config
// rows, and by reading the parent tenant for a create.
constexpr ResourceDescriptor kIdentityPlatformTenantInboundSamlConfig{
    .type = "zentara_identity_platform_tenant_inbound_saml_config",
    .service = "IdentityPlatform",
    .thing = "TenantInboundSamlConfig",
    .fields = kTenantInboundSamlConfigFields,
    .create_url = "{{IdentityPlatformBasePath}}projects/{{project}}/tenants/{{tenant}}/inboundSamlConfigs"
                  "?inboundSamlConfigId={{name}}",
    .read_url = "{{IdentityPlatformBasePath}}projects/{{project}}/tenants/{{tenant}}/inboundSamlConfigs/{{name}}",
    .id = "projects/{{project}}/tenants/{{tenant}}/inboundSamlConfigs/{{name}}",
    .update = UpdateForm::kMaskFromChanges,
    .import_patterns = kTenantInboundSamlConfigImport,
    .create_reads_parent = true,
};

}  // namespace provider::security
