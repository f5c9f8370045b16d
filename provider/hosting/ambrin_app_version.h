// What the flexible and the standard app versions share: the blocks of
// their deployment and entry point and the manual scaling (field rows), the
// file manifest's expander, the import forms, the retry rule, and the
// destroy that the two switches steer (keep the version, delete the whole
// service, or delete the version).
#pragma once

#include <string_view>

#include "provider/core/generated_resource.h"
#include "provider/core/retry_transport.h"
#include "provider/core/self_link_helpers.h"

namespace provider::hosting {

// The file manifest as the service takes it: one member per file name
// ({"a": {"sha1Sum": "", "sourceUrl": "..."}}), the later of two items of one
// name winning; an absent set gives an empty object.
platform::Result<core::DescValue> expandAmbrinFlexibleAppVersionDeploymentFiles(const core::DescValue& v,
                                                                              platform::vz::ResourceData& d,
                                                                              const core::Config& config);
inline constexpr auto expandAmbrinStandardAppVersionDeploymentFiles = expandAmbrinFlexibleAppVersionDeploymentFiles;

// The delete of both types, run under the service's lock: with
// `noop_on_destroy` nothing is sent; with `delete_service_on_destroy` the
// whole service goes; otherwise the version. A 404 is success, without a
// wait. It always ends the engine's delete (the id is cleared).
platform::Status ambrinAppVersionDelete(platform::vz::ResourceData& d, const core::Config& config);

namespace appversion {

using core::F;
using core::Field;
using core::Kind;

inline constexpr Field kZipFields[] = {
    {.key = "source_url", .flags = F::Required, .description = "Address of the archive in object storage."},
    {.key = "files_count", .kind = Kind::kInt, .flags = F::Optional, .description = "Number of files in the archive."},
};

inline constexpr Field kFileFields[] = {
    {.key = "name", .flags = F::Required, .description = "File name (the key of the file in the manifest)."},
    {.key = "source_url", .flags = F::Required, .description = "Address of the file in object storage."},
    {.key = "sha1_sum", .flags = F::Optional, .description = "SHA-1 checksum of the file."},
};

inline constexpr Field kEntrypointFields[] = {
    {.key = "shell", .flags = F::Required, .description = "The shell command line that starts the application."},
};

inline constexpr Field kManualScalingFields[] = {
    {.key = "instances",
     .kind = Kind::kInt,
     .flags = F::Required,
     .description = "Number of instances assigned to the service at the start."},
};

inline constexpr std::string_view kImport[] = {
    "apps/(?P<project>[^/]+)/services/(?P<service>[^/]+)/versions/(?P<version_id>[^/]+)",
    "(?P<project>[^/]+)/(?P<service>[^/]+)/(?P<version_id>[^/]+)",
    "(?P<service>[^/]+)/(?P<version_id>[^/]+)",
};

inline constexpr core::RetryPredicateFn kRetry[] = {core::isAmbrinRetryableError};

inline constexpr core::Hooks kDestroyHooks{.pre_delete = ambrinAppVersionDelete};

// The rows every version has, in the places the types put them.
inline constexpr Field kService = {
    .key = "service",
    .flags = F::Required | F::ForceNew | F::UrlOnly,
    .suppress = core::compareSelfLinkOrResourceName,
    .description = "The service the version belongs to."};
inline constexpr Field kVersionId = {
    .key = "version_id",
    .flags = F::Required | F::ForceNew | F::InUpdate,
    .api = "id",
    .description = "Name of the version within the service: lower-case letters, digits and hyphens."};
inline constexpr Field kName = {
    .key = "name", .flags = F::OutputOnly, .description = "Full name of the version, as the service gives it."};
inline constexpr Field kNoopOnDestroy = {
    .key = "noop_on_destroy",
    .kind = Kind::kBool,
    .flags = F::Optional | F::StateOnly,
    .def = core::DefaultBool(false),
    .description = "Destroying the resource leaves the version in place."};
inline constexpr Field kDeleteServiceOnDestroy = {
    .key = "delete_service_on_destroy",
    .kind = Kind::kBool,
    .flags = F::Optional | F::StateOnly,
    .def = core::DefaultBool(false),
    .description = "Destroying the resource deletes the whole service instead of the version."};

}  // namespace appversion

}  // namespace provider::hosting
