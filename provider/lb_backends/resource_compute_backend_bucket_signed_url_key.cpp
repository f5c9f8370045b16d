/*
 * Instantiates the shared signed URL key description for backend buckets.
 */
#include "provider/lb_backends/resource_compute_backend_bucket_signed_url_key.h"

namespace provider::lb_backends {
namespace {

constexpr auto kBucketKeyFields = signedurlkey::KeyFields("backend_bucket", "backendBuckets",
                                                          "The backend bucket this signed URL key belongs.");

}  // namespace

// The macro joins the parent and collection words to neighbouring string literals, so both must be
// literals, not constants.
constexpr core::ResourceDescriptor kComputeBackendBucketSignedUrlKey =
    TORVANE_SIGNED_URL_KEY("zentara_compute_backend_bucket_signed_url_key", "BackendBucketSignedUrlKey",
                           "backend_bucket", "backendBuckets", kBucketKeyFields);

}  // namespace provider::lb_backends
