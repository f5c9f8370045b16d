/*
 * Describes the key ring as constant data, from which both the resource and the data source are
 * built. The URL templates are filled from the fields; an encoder hook replaces the create body,
 * and a second hook sets the data source's id before its read.
 */
#include "provider/security/resource_kms_key_ring.h"

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/core/generated_resource.h"
#include "provider/core/utils.h"

namespace provider::security {

using namespace core;
using platform::Result;

namespace {

// Both inputs force a new key ring, so there is no update to describe. `self_link` reads the
// service's "name" member, because the field called `name` holds the short name the user gave.
constexpr Field kKMSKeyRingFields[] = {
    {.key = "location", .flags = F::Required | F::ForceNew | F::UrlOnly,
     .description = "The location of the key ring, such as \"us-central1\" or \"global\"."},
    {.key = "name", .flags = F::Required | F::ForceNew | F::UrlOnly,
     .description = "The key ring's short name, unique within its project and location."},
    {.key = "self_link", .flags = F::OutputOnly, .api = "name",
     .description = "The key ring's full name, projects/{project}/locations/{location}/keyRings/{name}."},
};

// A segment cannot contain a slash, so the number of parts tells the forms apart. "other/l/k" sets
// project other; "l/k" leaves the project to the provider's default.
constexpr std::string_view kKMSKeyRingImport[] = {
    "projects/(?P<project>[^/]+)/locations/(?P<location>[^/]+)/keyRings/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<location>[^/]+)/(?P<name>[^/]+)",
    "(?P<location>[^/]+)/(?P<name>[^/]+)",
};

// The create names the key ring in its query and sends no body at all.
Result<DescValue> resourceKMSKeyRingEncoder(platform::vz::ResourceData&, const Config&, DescValue) {
  // The null replaces the value passed in; the location and the name are already in the create
  // URL.
  return DescValue(nullptr);
}

constexpr Hooks kKMSKeyRingHooks{.encoder = resourceKMSKeyRingEncoder};

constexpr std::string_view kKMSKeyRingDataRequired[] = {"name", "location"};
constexpr std::string_view kKMSKeyRingDataOptional[] = {"project"};

// The lookup's id is the short "project/location/name" form.
platform::Status dataSourceZentaraKmsKeyRingLocate(platform::vz::ResourceData& d, const Config& config) {
  // A project that cannot be determined ends the lookup here, before an id is set.
  TV_TRY(std::string project, getProject(d, config));
  d.SetId(platform::Sprintf("%s/%s/%s", project, Text(d, "location"), Text(d, "name")));
  return platform::Ok();
}

}  // namespace

// The id template spells the same text as the service's full name, so id and `self_link` agree.
// The create URL differs from the read URL in that the name goes in the query, not the path.
constexpr ResourceDescriptor kKMSKeyRing{
    .type = "zentara_kms_key_ring",
    .service = "KMS",
    .thing = "KeyRing",
    .fields = kKMSKeyRingFields,
    .create_url = "{{KMSBasePath}}projects/{{project}}/locations/{{location}}/keyRings?keyRingId={{name}}",
    .read_url = "{{KMSBasePath}}projects/{{project}}/locations/{{location}}/keyRings/{{name}}",
    .id = "projects/{{project}}/locations/{{location}}/keyRings/{{name}}",
    .timeouts = {.create = 4, .update = 0, .delete_ = 4},
    .import_patterns = kKMSKeyRingImport,
    .undeletable = true,
    .hooks = &kKMSKeyRingHooks,
};

ResourcePtr dataSourceZentaraKmsKeyRing() {
  // Reuses the resource's descriptor, so a change to its fields or its read URL changes the lookup
  // too.
  return BuildGeneratedDataSource(kKMSKeyRing, {.required = kKMSKeyRingDataRequired,
                                                .optional = kKMSKeyRingDataOptional,
                                                .before_read = dataSourceZentaraKmsKeyRingLocate});
}

}  // namespace provider::security
