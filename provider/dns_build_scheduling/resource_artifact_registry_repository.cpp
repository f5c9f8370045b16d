/*
 * Describes the repository resource as a table of fields, URLs and wait kinds, plus three hooks
 * that keep `name` and `repository_id` in step. The create request uses `repository_id`, while the
 * read URL uses `name`, so `name` must be filled before anything addresses the object. The encoder
 * fills it ahead of the create, the post-create hook fills it again if the operation left it
 * empty, and the import goes the other way, from `name` to `repository_id`.
 */
#include "provider/dns_build_scheduling/resource_artifact_registry_repository.h"

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/core/common_operation.h"
#include "provider/core/import.h"
#include "provider/core/request.h"

namespace provider::dns_build_scheduling {

using namespace core;
using nlohmann::json;
using platform::Status;

namespace {

constexpr std::string_view kArtifactRegistryRepositoryId =
    "projects/{{project}}/locations/{{location}}/repositories/{{repository_id}}";
constexpr std::string_view kArtifactRegistryRepositoryFormats[] = {"DOCKER"};
// `repository_id` and `location` are marked UrlOnly and stay out of the body: a minimal create
// sends just the format. `name` is cut to its last segment, so a reported
// "projects/p/locations/l1/repositories/repo1" is stored as "repo1".
constexpr Field kArtifactRegistryRepositoryFields[] = {
    {.key = "format", .flags = F::Required | F::ForceNew, .validate = OneOf(kArtifactRegistryRepositoryFormats)},
    {.key = "repository_id", .flags = F::Required | F::ForceNew | F::UrlOnly},
    {.key = "description", .flags = F::Optional},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional},
    {.key = "location", .flags = F::Optional | F::Computed | F::ForceNew | F::UrlOnly},
    {.key = "name", .flags = F::OutputOnly | F::FromOperation, .flatten = {Flatten::Tag::kName}},
    {.key = "create_time", .flags = F::OutputOnly},
    {.key = "update_time", .flags = F::OutputOnly},
};
// The last segment is captured as `name`, not `repository_id`, which is why the import hook has to
// copy it. The two-segment form has no project and leaves it to the provider's settings.
constexpr std::string_view kArtifactRegistryRepositoryImport[] = {
    "projects/(?P<project>[^/]+)/locations/(?P<location>[^/]+)/repositories/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<location>[^/]+)/(?P<name>[^/]+)",
    "(?P<location>[^/]+)/(?P<name>[^/]+)",
};
constexpr Hooks kArtifactRegistryRepositoryHooks{
    .encoder = resourceArtifactRegistryRepositoryEncoder,
    .post_create = resourceArtifactRegistryRepositoryPostCreate,
    .import = resourceArtifactRegistryRepositoryImport,
};

// An unset or non-string value reads as empty text, where a direct `get<std::string>` would throw.
std::string ArtifactRegistryRepositoryText(const json& v) {
  return v.is_string() ? v.get<std::string>() : std::string();
}

}  // namespace

platform::Result<json> resourceArtifactRegistryRepositoryEncoder(platform::vz::ResourceData& d, const Config&,
                                                                 json body) {
  // Until the operation reports the name, the repository is addressed by the
  // identifier it is created under (the same last segment): a create whose
  // wait runs out keeps an object that reads and deletes can reach.
  if (ArtifactRegistryRepositoryText(d.Get("name")).empty()) TV_TRY_STATUS(d.Set("name", d.Get("repository_id")));
  // The body goes on unchanged; the hook is there for what it stores in `d`.
  return body;
}

// The encoder's value may not survive the wait, since `name` is also taken from the operation's
// response. With `name` empty the read URL would end at "repositories/" and address the
// collection.
Status resourceArtifactRegistryRepositoryPostCreate(platform::vz::ResourceData& d, const Config&) {
  if (!ArtifactRegistryRepositoryText(d.Get("name")).empty()) return platform::Ok();
  return d.Set("name", d.Get("repository_id"));
}

// The order matters: parsing sets `name`, the copy sets `repository_id`, and the id template then
// reads `repository_id`. For "p/l1/repo1" the id becomes
// "projects/p/locations/l1/repositories/repo1".
Status resourceArtifactRegistryRepositoryImport(platform::vz::ResourceData& d, const Config& config) {
  std::vector<std::string> patterns(std::begin(kArtifactRegistryRepositoryImport),
                                    std::end(kArtifactRegistryRepositoryImport));
  TV_TRY_STATUS(parseImportId(patterns, d, config));
  TV_TRY_STATUS(d.Set("repository_id", d.Get("name")));
  auto id = replaceVars(d, &config, std::string(kArtifactRegistryRepositoryId));
  if (!id) return platform::Fail(platform::Errorf("Error constructing id: %w", id.error()));
  d.SetId(*id);
  return platform::Ok();
}

// The create wait differs from the general one because it also takes the operation's response,
// where the reported name comes from. Updates send the whole object, so unchanged members go out
// along with the changed one.
constexpr ResourceDescriptor kArtifactRegistryRepository{
    .type = "zentara_artifact_registry_repository",
    .service = "ArtifactRegistry",
    .thing = "Repository",
    .fields = kArtifactRegistryRepositoryFields,
    .create_url = "{{ArtifactRegistryBasePath}}projects/{{project}}/locations/{{location}}/"
                  "repositories?repository_id={{repository_id}}",
    .read_url = "{{ArtifactRegistryBasePath}}projects/{{project}}/locations/{{location}}/repositories/{{name}}",
    .id = kArtifactRegistryRepositoryId,
    .update_method = "PUT",
    .update = UpdateForm::kWholeObject,
    .wait = {WaitKind::kRest, &kArtifactRegistryOperations},
    .create_wait = {WaitKind::kRestWithResponse, &kArtifactRegistryOperations},
    .import_patterns = kArtifactRegistryRepositoryImport,
    .import_form = ImportForm::kCustom,
    .hooks = &kArtifactRegistryRepositoryHooks,
};

}  // namespace provider::dns_build_scheduling
