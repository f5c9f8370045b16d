/*
 * Describes the same resource at two levels, under a project and under a tenant, as constant data
 * built from one field template. Each descriptor joins its field rows to URL templates whose
 * placeholders carry field names, so a renamed key has to change in the rows, the URLs and the
 * import patterns together. The flatten functions are shared with the tenant resource, which makes
 * names and flags read alike in both.
 */
#include "provider/security/resource_identity_platform_oauth_idp_config.h"

#include <array>

#include "provider/security/resource_identity_platform_tenant.h"

namespace provider::security {

using namespace core;

namespace {

// The rows of both levels, in the order of the request body: the tenant's
// add the `tenant` segment of the URLs and require a display name.
template <bool Tenant>
constexpr auto OauthIdpConfigFields() {
  // The size must match the rows written below: six common ones, plus `tenant` for the tenant
  // level. A row added without raising it writes past the end, which fails to compile because the
  // tables are constexpr; a size too large would leave an empty field at the end.
  std::array<Field, Tenant ? 7 : 6> rows{};
  std::size_t i = 0;
  rows[i++] = {.key = "name", .flags = F::Required | F::ForceNew, .flatten = CustomFlatten(flattenIdentityPlatformName),
               .description = "The configuration's id within its parent; it begins with \"oidc.\"."};
  // UrlOnly keeps the tenant out of the request body, and ForceNew is needed because it is part of
  // the object's path.
  if constexpr (Tenant)
    rows[i++] = {.key = "tenant", .flags = F::Required | F::ForceNew | F::UrlOnly,
                 .description = "The name of the tenant the configuration belongs to."};
  rows[i++] = {.key = "display_name", .flags = Tenant ? F::Required : F::Optional,
               .description = "A human-friendly name of the configuration."};
  rows[i++] = {.key = "enabled", .kind = Kind::kBool, .flags = F::Optional,
               .flatten = CustomFlatten(flattenIdentityPlatformFlag),
               .description = "Whether users may sign in with the provider."};
  rows[i++] = {.key = "issuer", .flags = F::Required, .description = "The OpenID Connect issuer of the provider."};
  rows[i++] = {.key = "client_id", .flags = F::Required, .description = "The OAuth client id at the provider."};
  rows[i++] = {.key = "client_secret", .flags = F::Optional | F::Sensitive,
               .description = "The OAuth client secret at the provider; it enables the code flow."};
  return rows;
}

constexpr auto kOauthIdpConfigFields = OauthIdpConfigFields<false>();
constexpr auto kTenantOauthIdpConfigFields = OauthIdpConfigFields<true>();

// No group admits a slash, so the number of segments tells the forms apart: "p/oidc.corp" gives
// project p and name oidc.corp.
constexpr std::string_view kOauthIdpConfigImport[] = {
    "projects/(?P<project>[^/]+)/oauthIdpConfigs/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};
// A bare name is not accepted here, since nothing in it would tell the tenant; "t-1/oidc.corp" is
// the shortest form.
constexpr std::string_view kTenantOauthIdpConfigImport[] = {
    "projects/(?P<project>[^/]+)/tenants/(?P<tenant>[^/]+)/oauthIdpConfigs/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<tenant>[^/]+)/(?P<name>[^/]+)",
    "(?P<tenant>[^/]+)/(?P<name>[^/]+)",
};

}  // namespace

// The header's extern declaration gives this constexpr object external linkage; without that
// include it would be local to this source.
constexpr ResourceDescriptor kIdentityPlatformOauthIdpConfig{
    .type = "zentara_identity_platform_oauth_idp_config",
    .service = "IdentityPlatform",
    .thing = "OauthIdpConfig",
    .fields = kOauthIdpConfigFields,
    .create_url = "{{IdentityPlatformBasePath}}projects/{{project}}/oauthIdpConfigs?oauthIdpConfigId={{name}}",
    .read_url = "{{IdentityPlatformBasePath}}projects/{{project}}/oauthIdpConfigs/{{name}}",
    .id = "projects/{{project}}/oauthIdpConfigs/{{name}}",
    .update = UpdateForm::kMaskFromChanges,
    .import_patterns = kOauthIdpConfigImport,
};

constexpr ResourceDescriptor kIdentityPlatformTenantOauthIdpConfig{
    .type = "zentara_identity_platform_tenant_oauth_idp_config",
    .service = "IdentityPlatform",
    .thing = "TenantOauthIdpConfig",
    .fields = kTenantOauthIdpConfigFields,
    .create_url = "{{IdentityPlatformBasePath}}projects/{{project}}/tenants/{{tenant}}/oauthIdpConfigs"
                  "?oauthIdpConfigId={{name}}",
    .read_url = "{{IdentityPlatformBasePath}}projects/{{project}}/tenants/{{tenant}}/oauthIdpConfigs/{{name}}",
    .id = "projects/{{project}}/tenants/{{tenant}}/oauthIdpConfigs/{{name}}",
    .update = UpdateForm::kMaskFromChanges,
    .import_patterns = kTenantOauthIdpConfigImport,
    .create_reads_parent = true,
};

}  // namespace provider::security
