/*
 * Describes the regional uploaded certificate with field rows shared with other load balancer
 * resources; what is its own are the regional URLs, the id and the import patterns. A change to a
 * shared row therefore reaches the other resources that use it.
 */
#include "provider/lb_regional/resource_compute_region_ssl_certificate.h"

#include "provider/lb_global/resource_compute_ssl_certificate.h"
#include "provider/lb_global/target_proxy_fields.h"

namespace provider::lb_regional {

using namespace core;
namespace proxyfields = lb_global::proxyfields;
namespace sslcertfields = lb_global::sslcertfields;

namespace {

constexpr Field kRegionSslCertificateFields[] = {
    sslcertfields::kCertificate,
    sslcertfields::kPrivateKey,
    proxyfields::kCreationTimestamp,
    proxyfields::kDescription,
    sslcertfields::kCertificateId,
    sslcertfields::kName,
    sslcertfields::kNamePrefix,
    proxyfields::kRegion,
    proxyfields::kSelfLink,
};
// Two segments mean region and name here, so "r1/c1" takes its project from the provider; a
// project can be given only along with a region.
constexpr std::string_view kRegionSslCertificateImport[] = {
    "projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/sslCertificates/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

// There is no update form: a change of region, for one, replaces the certificate.
constexpr ResourceDescriptor kComputeRegionSslCertificate{
    .type = "zentara_compute_region_ssl_certificate",
    .service = "Compute",
    .thing = "RegionSslCertificate",
    .fields = kRegionSslCertificateFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/sslCertificates",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/sslCertificates/{{name}}",
    .id = "projects/{{project}}/regions/{{region}}/sslCertificates/{{name}}",
    .timeouts = {.create = 4, .update = 0, .delete_ = 4},
    .wait = {WaitKind::kCompute},
    .import_patterns = kRegionSslCertificateImport,
};

}  // namespace provider::lb_regional
