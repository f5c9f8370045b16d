/*
 * Describes the tenant resource as constant data and defines the two flatten functions that the
 * OAuth configurations use too. A create posts to the collection, the server's answer supplies the
 * name, and that name completes the id and the read URL. On reads, the flatten functions turn the
 * answer's members into the values kept in the state.
 */
#include "provider/security/resource_identity_platform_tenant.h"

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "provider/core/text.h"

namespace provider::security {

using namespace core;

namespace {

// `name` is output only: it cannot be configured, and the URLs below take it from what the server
// gave.
constexpr Field kIdentityPlatformTenantFields[] = {
    {.key = "display_name", .flags = F::Required, .description = "A human-friendly name of the tenant."},
    {.key = "allow_password_signup", .kind = Kind::kBool, .flags = F::Optional, .flatten = CustomFlatten(flattenIdentityPlatformFlag),
     .description = "Whether users may sign in with an e-mail address and a password."},
    {.key = "enable_email_link_signin", .kind = Kind::kBool, .flags = F::Optional, .flatten = CustomFlatten(flattenIdentityPlatformFlag),
     .description = "Whether users may sign in through a link sent by e-mail."},
    {.key = "disable_auth", .kind = Kind::kBool, .flags = F::Optional, .flatten = CustomFlatten(flattenIdentityPlatformFlag),
     .description = "When true, the tenant's users cannot sign in and its administrators cannot manage them."},
    {.key = "name", .flags = F::OutputOnly, .flatten = CustomFlatten(flattenIdentityPlatformName),
     .description = "The tenant's id, given by the server: the last segment of its resource name."},
};

constexpr std::string_view kIdentityPlatformTenantImport[] = {
    "projects/(?P<project>[^/]+)/tenants/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

// The null test comes first so that a missing name passes through and is not reported as a wrong
// type. "projects/p/tenants/t-1" gives "t-1".
DescValue flattenIdentityPlatformName(const DescValue& v, platform::vz::ResourceData&, const Config&) {
  if (v.is_null()) return v;
  if (!v.is_string()) throw std::invalid_argument("the name is " + std::string(v.type_name()) + ", not a text");
  return std::string(lastPathSegment(v.get_ref<const std::string&>()));
}

// Only null becomes false; true, false and values of other types are returned unchanged.
DescValue flattenIdentityPlatformFlag(const DescValue& v, platform::vz::ResourceData&, const Config&) {
  return v.is_null() ? DescValue(false) : v;
}

// The create URL has no {{name}}, since the name is unknown until the answer arrives;
// `server_name` tells which member holds it and which field receives it.
constexpr ResourceDescriptor kIdentityPlatformTenant{
    .type = "zentara_identity_platform_tenant",
    .service = "IdentityPlatform",
    .thing = "Tenant",
    .fields = kIdentityPlatformTenantFields,
    .create_url = "{{IdentityPlatformBasePath}}projects/{{project}}/tenants",
    .read_url = "{{IdentityPlatformBasePath}}projects/{{project}}/tenants/{{name}}",
    .id = "projects/{{project}}/tenants/{{name}}",
    .update = UpdateForm::kMaskFromChanges,
    .import_patterns = kIdentityPlatformTenantImport,
    .server_name = {.member = "name", .field = "name", .id_from_template = true},
};

}  // namespace provider::security
