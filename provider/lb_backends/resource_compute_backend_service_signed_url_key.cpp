/*
 * Defines the resource for a signed URL key that belongs to a backend service, by giving the
 * shared signed-URL-key field builder and descriptor macro this parent's field name, collection
 * and type names.
 */
#include "provider/lb_backends/resource_compute_backend_bucket_signed_url_key.h"

namespace provider::lb_backends {
namespace {

constexpr auto kServiceKeyFields = signedurlkey::KeyFields("backend_service", "backendServices",
                                                           "The backend service this signed URL key belongs.");

}  // namespace

constexpr core::ResourceDescriptor kComputeBackendServiceSignedUrlKey =
    TORVANE_SIGNED_URL_KEY("zentara_compute_backend_service_signed_url_key", "BackendServiceSignedUrlKey",
                           "backend_service", "backendServices", kServiceKeyFields);

}  // namespace provider::lb_backends
