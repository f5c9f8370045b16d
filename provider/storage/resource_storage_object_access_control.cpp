#include "provider/storage/resource_storage_bucket_access_control.h"

#include "platform/http/url.h"
#include "platform/vz/resource_data.h"
#include "provider/core/import.h"
#include "provider/core/request.h"

namespace provider::storage {
namespace {

using namespace accesscontrol;

constexpr Field kStorageObjectAccessControlFields[] = {
    AccessControlBucket(true),
    kAccessControlDomain,
    kAccessControlEmail,
    kAccessControlEntity,
    kAccessControlEntityId,
    kAccessControlGeneration,
    {.key = "object", .flags = F::Required | F::ForceNew, .description = "The name of the object to apply the access control to."},
    kAccessControlProjectTeam,
    kAccessControlObjectRole,
};
// Bucket names and grantees hold no "/": the first part of the id is the
// bucket, the last the grantee, and all between them the object, which may
// be in a folder ("photos/2024/a.jpg/allUsers").
constexpr std::string_view kStorageObjectAccessControlImport[] = {
    "(?P<bucket>[^/]+)/(?P<object>.+)/(?P<entity>[^/]+)"};

constexpr std::string_view kStorageObjectAccessControlId = "{{bucket}}/{{~object}}/{{entity}}";

// The id's parts by the one pattern, the object taken whole: it goes into
// every URL escaped, so a name the paths of other types may not hold ("#",
// "?", blanks) is an object's name like any other here. An id is outside
// input: a "." or ".." folder in it is refused as in every other import.
platform::Status resourceStorageObjectAccessControlImport(platform::vz::ResourceData& d, const core::Config& config) {
  const std::vector<std::string> patterns(std::begin(kStorageObjectAccessControlImport),
                                          std::end(kStorageObjectAccessControlImport));
  core::NoteImportForms(patterns, d.Id());
  auto groups = core::findImportIdGroups(patterns, d.Id());
  if (!groups)
    return platform::Fail(
        platform::Errorf("Import id %q doesn't match any of the accepted formats: %v", d.Id(), patterns));
  const std::string& object = groups->at("object");
  for (std::size_t b = 0; b <= object.size();) {
    std::size_t e = std::min(object.find('/', b), object.size());
    if (e > b) {
      TV_TRY_STATUS(platform::http::CheckPathValue("object", std::string_view(object).substr(b, e - b),
                                                   platform::http::PathPlacement::kEscapedSegment));
    }
    b = e + 1;
  }
  for (const char* key : {"bucket", "object", "entity"}) TV_TRY_STATUS(d.Set(key, groups->at(key)));
  auto id = core::replaceVars(d, &config, std::string(kStorageObjectAccessControlId));
  if (!id) return platform::Fail(platform::Errorf("Error constructing id: %w", id.error()));
  d.SetId(*id);
  return platform::Ok();
}

constexpr core::Hooks kStorageObjectAccessControlHooks{.import = resourceStorageObjectAccessControlImport};

}  // namespace

constexpr core::ResourceDescriptor kStorageObjectAccessControl = EntryDescriptor({
    .type = "zentara_storage_object_access_control",
    .thing = "ObjectAccessControl",
    .fields = kStorageObjectAccessControlFields,
    .list_url = "{{StorageBasePath}}b/{{%bucket}}/o/{{%object}}/acl",
    .entry_url = "{{StorageBasePath}}b/{{%bucket}}/o/{{%object}}/acl/{{%entity}}",
    .id = kStorageObjectAccessControlId,
    .lock = "storage/buckets/{{bucket}}/objects/{{~object}}",
    .import_pattern = kStorageObjectAccessControlImport,
    .import_form = core::ImportForm::kCustom,
    .hooks = &kStorageObjectAccessControlHooks,
});

}  // namespace provider::storage
