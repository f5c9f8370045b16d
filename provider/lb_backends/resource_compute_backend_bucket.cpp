/*
 * Describes the backend bucket type purely as constant data: a field table, the accepted import
 * forms, and a descriptor tying them to URL templates. There is no request code here; the core
 * engine works from the descriptor.
 */
#include "provider/lb_backends/resource_compute_backend_bucket.h"

namespace provider::lb_backends {
namespace {

using core::F;
using core::Field;
using core::Kind;

// The one member is required: a 0 is the user's setting and goes out too.
constexpr Field kBucketCdnPolicyFields[] = {
    {.key = "signed_url_cache_max_age_sec", .kind = Kind::kInt, .flags = F::Required | F::AlwaysSent},
};
// The name pattern allows 1 to 63 characters: a letter, up to 61 in the middle and a closing
// letter or digit. So "a" passes and "a-" does not.
constexpr Field kBackendBucketFields[] = {
    {.key = "bucket_name", .flags = F::Required},
    // A policy of a zero age is answered as no policy: the one written stays.
    {.key = "cdn_policy", .kind = Kind::kList, .flags = F::Optional | F::Computed | F::KeepIfAbsent,
     .nested = kBucketCdnPolicyFields,
     .max_items = 1},
    {.key = "description", .flags = F::Optional},
    {.key = "enable_cdn", .kind = Kind::kBool, .flags = F::Optional},
    {.key = "name", .flags = F::Required | F::ForceNew,
     .validate = core::Regexp("^(?:[a-z](?:[-a-z0-9]{0,61}[a-z0-9])?)$")},
    {.key = "creation_timestamp", .flags = F::OutputOnly},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {core::Flatten::Tag::kSelfLink}},
};
// No part may contain a slash, so "p/b" reads as project p and name b, while a lone "b" carries no
// project.
constexpr std::string_view kBackendBucketImport[] = {
    "projects/(?P<project>[^/]+)/global/backendBuckets/(?P<name>[^/]+)", "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)"};

}  // namespace

// The included header's extern declaration gives this constant external linkage; constexpr alone
// would keep it private to this file.
constexpr core::ResourceDescriptor kComputeBackendBucket{
    .type = "zentara_compute_backend_bucket",
    .service = "Compute",
    .thing = "BackendBucket",
    .fields = kBackendBucketFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/backendBuckets",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/backendBuckets/{{name}}",
    .id = "projects/{{project}}/global/backendBuckets/{{name}}",
    .update_method = "PUT",
    .update = core::UpdateForm::kWholeObject,
    .timeouts = {4, 4, 4},
    .wait = {core::WaitKind::kCompute},
    .import_patterns = kBackendBucketImport,
};

}  // namespace provider::lb_backends
