/*
 * Describes a built-in sign-in provider's configuration as two compile-time resource descriptors,
 * one for a project and one for a tenant. Both get their field rows from one template, whose flag
 * adds the tenant row. The descriptors join those rows with URL templates, an id template and
 * import patterns, and the placeholders in the templates are filled from fields of the same name.
 * There is no request code here: the resource engine works from these tables.
 */
#include "provider/security/resource_identity_platform_default_supported_idp_config.h"

#include <array>

#include "provider/security/resource_identity_platform_tenant.h"

namespace provider::security {

using namespace core;

namespace {

// The rows of both levels: the tenant's add the `tenant` segment of the URLs.
template <bool Tenant>
constexpr auto DefaultSupportedIdpConfigFields() {
  // The size has to match the rows filled in below: five shared ones, and tenant as the sixth. A
  // row too many fails to compile, because the function runs in a constant expression; a row too
  // few would leave a blank field at the end.
  std::array<Field, Tenant ? 6 : 5> rows{};
  std::size_t i = 0;
  // The id is part of the object's URL, so a new value means another object and forces a
  // replacement.
  rows[i++] = {.key = "idp_id", .flags = F::Required | F::ForceNew | F::UrlOnly,
               .description = "The id of the built-in identity provider, its domain name."};
  if constexpr (Tenant)
    rows[i++] = {.key = "tenant", .flags = F::Required | F::ForceNew | F::UrlOnly,
                 .description = "The name of the tenant the configuration belongs to."};
  rows[i++] = {.key = "client_id", .flags = F::Required, .description = "The OAuth client id at the provider."};
  rows[i++] = {.key = "client_secret", .flags = F::Required | F::Sensitive,
               .description = "The OAuth client secret at the provider."};
  // A false flag is left out of the body, so an answer can lack the member; the flag's own flatten
  // decides what a read then stores.
  rows[i++] = {.key = "enabled", .kind = Kind::kBool, .flags = F::Optional,
               .flatten = CustomFlatten(flattenIdentityPlatformFlag),
               .description = "Whether users may sign in with the provider."};
  rows[i++] = {.key = "name", .flags = F::OutputOnly | F::Identity,
               .description = "The configuration's resource name, as the server gives it."};
  return rows;
}

constexpr auto kDefaultSupportedIdpConfigFields = DefaultSupportedIdpConfigFields<false>();
constexpr auto kTenantDefaultSupportedIdpConfigFields = DefaultSupportedIdpConfigFields<true>();

// A group cannot match a slash, so the number of segments picks the pattern: p/corp.example gives
// project and idp_id, while corp.example gives idp_id alone and leaves the project to the
// provider.
constexpr std::string_view kDefaultSupportedIdpConfigImport[] = {
    "projects/(?P<project>[^/]+)/defaultSupportedIdpConfigs/(?P<idp_id>[^/]+)",
    "(?P<project>[^/]+)/(?P<idp_id>[^/]+)",
    "(?P<idp_id>[^/]+)",
};
// Two segments mean tenant and idp_id here, not project and idp_id. One segment matches nothing,
// as no default could supply the tenant.
constexpr std::string_view kTenantDefaultSupportedIdpConfigImport[] = {
    "projects/(?P<project>[^/]+)/tenants/(?P<tenant>[^/]+)/defaultSupportedIdpConfigs/(?P<idp_id>[^/]+)",
    "(?P<project>[^/]+)/(?P<tenant>[^/]+)/(?P<idp_id>[^/]+)",
    "(?P<tenant>[^/]+)/(?P<idp_id>[^/]+)",
};

}  // namespace

// The header's extern declaration gives this constant external linkage; without that include it
// would be local to this source file.
constexpr ResourceDescriptor kIdentityPlatformDefaultSupportedIdpConfig{
    .type = "zentara_identity_platform_default_supported_idp_config",
    .service = "IdentityPlatform",
    .thing = "DefaultSupportedIdpConfig",
    .fields = kDefaultSupportedIdpConfigFields,
    .create_url = "{{IdentityPlatformBasePath}}projects/{{project}}/defaultSupportedIdpConfigs?idpId={{idp_id}}",
    .read_url = "{{IdentityPlatformBasePath}}projects/{{project}}/defaultSupportedIdpConfigs/{{idp_id}}",
    .id = "projects/{{project}}/defaultSupportedIdpConfigs/{{idp_id}}",
    .update = UpdateForm::kMaskFromChanges,
    .import_patterns = kDefaultSupportedIdpConfigImport,
};

// The URLs and the id carry the tenant as well, and create_reads_parent is set at this level
// alone, where the parent is a tenant that may itself be absent.
constexpr ResourceDescriptor kIdentityPlatformTenantDefaultSupportedIdpConfig{
    .type = "zentara_identity_platform_tenant_default_supported_idp_config",
    .service = "IdentityPlatform",
    .thing = "TenantDefaultSupportedIdpConfig",
    .fields = kTenantDefaultSupportedIdpConfigFields,
    .create_url = "{{IdentityPlatformBasePath}}projects/{{project}}/tenants/{{tenant}}/defaultSupportedIdpConfigs"
                  "?idpId={{idp_id}}",
    .read_url = "{{IdentityPlatformBasePath}}projects/{{project}}/tenants/{{tenant}}/defaultSupportedIdpConfigs/"
                "{{idp_id}}",
    .id = "projects/{{project}}/tenants/{{tenant}}/defaultSupportedIdpConfigs/{{idp_id}}",
    .update = UpdateForm::kMaskFromChanges,
    .import_patterns = kTenantDefaultSupportedIdpConfigImport,
    .create_reads_parent = true,
};

}  // namespace provider::security
