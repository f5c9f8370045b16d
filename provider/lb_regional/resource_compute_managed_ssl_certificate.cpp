/*
 * Describes the managed certificate as constant tables tied together by
 * kComputeManagedSslCertificate. The domains sit in a single "managed" block that is sent as one
 * object, while the service's number, the alternative names and the expiry come back through the
 * read. A custom diff hook and one expander add two rules that the field flags do not state.
 */
#include "provider/lb_regional/resource_compute_managed_ssl_certificate.h"

#include <nlohmann/json.hpp>

#include "provider/core/generated_resource.h"
#include "provider/core/validation.h"
#include "provider/lb_global/target_proxy_fields.h"

namespace provider::lb_regional {

using namespace core;
namespace proxyfields = lb_global::proxyfields;

namespace {

// An empty type passes the check; a missing one becomes "MANAGED" through the default.
constexpr std::string_view kTypes[] = {"MANAGED", ""};
// Each domain also matches the stored one written with final dots.
constexpr Field kManagedFields[] = {
    {.key = "domains", .kind = Kind::kList, .flags = F::Required | F::ForceNew, .max_items = 100,
     .suppress = absoluteDomainSuppress},
};
constexpr Field kManagedSslCertificateFields[] = {
    proxyfields::kCreationTimestamp,
    proxyfields::kDescription,
    // The service's number, never sent: a 0 is none it gives.
    {.key = "certificate_id", .kind = Kind::kInt, .flags = F::Optional | F::Computed | F::ForceNew, .api = "id",
     .validate = IntAtLeast(1), .expand = CustomExpand(expandComputeManagedSslCertificateCertificateId)},
    {.key = "name", .flags = F::Optional | F::ForceNew},
    // An answer without the object, or with an empty one, clears the block;
    // members other than the domains are not kept.
    {.key = "managed", .kind = Kind::kList, .flags = F::Optional | F::ForceNew, .nested = kManagedFields,
     .max_items = 1},
    {.key = "type", .flags = F::Optional | F::ForceNew, .def = DefaultString("MANAGED"), .validate = OneOf(kTypes)},
    {.key = "subject_alternative_names", .kind = Kind::kList, .flags = F::OutputOnly},
    {.key = "expire_time", .flags = F::OutputOnly},
    proxyfields::kSelfLink,
};
// "p1/m1" is project and name; "m1" leaves the project to the provider.
constexpr std::string_view kManagedSslCertificateImport[] = {
    "projects/(?P<project>[^/]+)/global/sslCertificates/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

// The name is Optional in the table, yet the object is read by it; this hook makes a plan without
// one fail with "required field is not set".
constexpr Hooks kManagedSslCertificateHooks{.custom_diff = NameNamesTheObject};

}  // namespace

// There is no update form and there are no groups: a changed setting replaces the certificate, so
// the update timeout of 0 has no call to bound.
constexpr ResourceDescriptor kComputeManagedSslCertificate{
    .type = "zentara_compute_managed_ssl_certificate",
    .service = "Compute",
    .thing = "ManagedSslCertificate",
    .fields = kManagedSslCertificateFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/sslCertificates",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/sslCertificates/{{name}}",
    .id = "projects/{{project}}/global/sslCertificates/{{name}}",
    .timeouts = {.create = 6, .update = 0, .delete_ = 30},
    .wait = {WaitKind::kCompute},
    .import_patterns = kManagedSslCertificateImport,
    .hooks = &kManagedSslCertificateHooks,
};

// Ignores its arguments and returns null whatever is configured. The null keeps the member out of
// the create body: with certificate_id = 77, no "id" is sent.
platform::Result<nlohmann::json> expandComputeManagedSslCertificateCertificateId(const nlohmann::json&,
                                                                                 platform::vz::ResourceData&,
                                                                                 const Config&) {
  return nlohmann::json(nullptr);
}

}  // namespace provider::lb_regional
