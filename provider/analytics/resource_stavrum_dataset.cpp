/*
 * Declares the dataset resource as tables of fields, URLs and hooks, which a shared engine turns
 * into requests. Values pass through the validators before a request goes out. The decoder filters
 * each answer's access list on the way into the state, and the update encoder adds the filtered
 * entries back on the way out. Both rely on stavrumDatasetAccessEntryIsForeign, so what the one
 * hides the other restores. The update encoder's read and the PUT that follows must stay under one
 * lock, or a grant made between them would be lost.
 */
#include "provider/analytics/resource_stavrum_dataset.h"

#include <string_view>

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/core/config.h"
#include "provider/core/request.h"
#include "provider/core/utils.h"

namespace provider::analytics {

namespace {

using core::F;
using core::Field;
using core::Kind;
using nlohmann::json;

// All three parts are required because the view usually lives in another dataset, so nothing can
// be filled in from this one. The wire names are the camel-case forms of the keys: dataset_id
// travels as datasetId.
constexpr Field kStavrumDatasetAccessViewFields[] = {
    {.key = "dataset_id", .flags = F::Required, .description = "The dataset of the view."},
    {.key = "project_id", .flags = F::Required, .description = "The project of the view's dataset."},
    {.key = "table_id", .flags = F::Required, .description = "The view's table id."},
};

// One entry of the access list; nothing checks that it names exactly one
// member.
constexpr Field kStavrumDatasetAccessBlockFields[] = {
    {.key = "domain", .flags = F::Optional, .description = "A domain whose signed-in users get the role."},
    {.key = "group_by_email", .flags = F::Optional, .description = "A group's e-mail address."},
    {.key = "role", .flags = F::Optional, .description = "The role granted."},
    {.key = "special_group", .flags = F::Optional, .description = "A special group (\"projectOwners\", ...)."},
    {.key = "user_by_email", .flags = F::Optional, .description = "A user's e-mail address."},
    {.key = "view",
     .kind = Kind::kList,
     .flags = F::Optional,
     .nested = kStavrumDatasetAccessViewFields,
     .max_items = 1,
     .description = "A view of another dataset whose queries may read this one."},
};

constexpr Field kStavrumDatasetEncryptionFields[] = {
    {.key = "kms_key_name", .flags = F::Required, .description = "The key that protects new tables."},
};

// An answer without a location reads as "US", the same value as the field's default. Location
// forces a new dataset, so a null kept in the state would differ from the default and plan a
// replacement.
json flattenStavrumDatasetLocation(const json& v, platform::vz::ResourceData&, const core::Config&) {
  if (v.is_null()) return "US";
  return v;
}

// A new dataset id is another dataset: the old one's id and the new one's
// URLs would otherwise disagree, and the PUT would overwrite the dataset the
// new value names.
constexpr Field kStavrumDatasetFields[] = {
    {.key = "access",
     .kind = Kind::kSet,
     .flags = F::Optional | F::Computed,
     .nested = kStavrumDatasetAccessBlockFields,
     .description = "The dataset's access list."},
    {.key = "creation_time", .kind = Kind::kInt, .flags = F::OutputOnly},
    {.key = "dataset_id",
     .flags = F::Required | F::ForceNew,
     .api = "datasetReference.datasetId",
     .validate = core::Validator(validateDatasetId),
     .description = "The dataset's id within its project."},
    {.key = "default_table_expiration_ms",
     .kind = Kind::kInt,
     .flags = F::Optional,
     .validate = core::Validator(validateDefaultTableExpirationMs),
     .description = "The lifetime of new tables, in milliseconds."},
    {.key = "default_partition_expiration_ms",
     .kind = Kind::kInt,
     .flags = F::Optional,
     .description = "The lifetime of partitions of new partitioned tables, in milliseconds."},
    {.key = "description", .flags = F::Optional},
    {.key = "etag", .flags = F::OutputOnly},
    {.key = "friendly_name", .flags = F::Optional},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional},
    {.key = "last_modified_time", .kind = Kind::kInt, .flags = F::OutputOnly},
    {.key = "location",
     .flags = F::Optional | F::ForceNew,
     .def = core::DefaultString("US"),
     .flatten = core::CustomFlatten(flattenStavrumDatasetLocation),
     .description = "The dataset's regional or multi-regional location."},
    {.key = "default_encryption_configuration",
     .kind = Kind::kList,
     .flags = F::Optional,
     .nested = kStavrumDatasetEncryptionFields,
     .max_items = 1},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {core::Flatten::Tag::kSelfLink}},
    // Sent as the delete's "deleteContents" query parameter.
    {.key = "delete_contents_on_destroy",
     .kind = Kind::kBool,
     .flags = F::Optional | F::StateOnly,
     .def = core::DefaultBool(false),
     .description = "Whether destroying the dataset deletes its tables too."},
};

// The project may be left out, and no group can span a slash. "projects/p/datasets/d", "p/d" and,
// where the default project is p, plain "d" all lead to the id projects/p/datasets/d.
constexpr std::string_view kStavrumDatasetImport[] = {
    "projects/(?P<project>[^/]+)/datasets/(?P<dataset_id>[^/]+)",
    "(?P<project>[^/]+)/(?P<dataset_id>[^/]+)",
    "(?P<dataset_id>[^/]+)",
};

// Shared by the descriptor and the update encoder, so that the list merged into a PUT comes from
// the same address as the ordinary read.
constexpr std::string_view kStavrumDatasetReadUrl = "{{StavrumBasePath}}projects/{{project}}/datasets/{{dataset_id}}";

// The read leaves out the entries the block cannot hold: read as their role
// alone, they would be sent back so and lose their member.
platform::Result<std::optional<json>> resourceStavrumDatasetDecoder(platform::vz::ResourceData&, const core::Config&,
                                                                    json response) {
  // An answer without an access array passes through untouched; only a real list is filtered.
  if (auto it = response.find("access"); it != response.end() && it->is_array()) {
    // The kept entries are moved, not copied, and stay in the order of the answer. From [{role,
    // specialGroup}, {role, iamMember}] only the first remains.
    json kept = json::array();
    for (json& entry : *it)
      if (!stavrumDatasetAccessEntryIsForeign(entry)) kept.push_back(std::move(entry));
    *it = std::move(kept);
  }
  return std::optional<json>(std::move(response));
}

// The update replaces the whole access list, so it always sends one ([]
// when empty), carrying the entries of the dataset's current list that the
// block cannot hold (granted by access entry resources) unchanged. It runs
// under the lock those resources take.
platform::Result<json> resourceStavrumDatasetUpdateEncoder(platform::vz::ResourceData& d, const core::Config& config,
                                                           json body) {
  TV_TRY(std::string project, core::getProject(d, config));
  TV_TRY(std::string url, core::replaceVars(d, &config, std::string(kStavrumDatasetReadUrl)));
  // This must be a fresh read: the state cannot supply the foreign entries, because the decoder
  // removed them. A failed read ends the update here, since a PUT without them would revoke those
  // grants.
  auto current = core::sendRequest(config, "GET", project, url, std::nullopt);
  if (!current) return platform::Fail(platform::Errorf("Error reading Dataset %q: %w", d.Id(), current.error()));
  // Indexing adds a null member when the body has no access key, and the next line turns it into
  // []. The reference stays valid through the loop because nothing else in the body changes.
  json& access = body["access"];
  if (!access.is_array()) access = json::array();
  if (current->is_object())
    if (auto it = current->find("access"); it != current->end() && it->is_array())
      for (const json& entry : *it)
        if (stavrumDatasetAccessEntryIsForeign(entry)) access.push_back(entry);
  // The configured entries come first and the foreign ones after them. No foreign entry can appear
  // twice, because the block has no field that could have produced one.
  return body;
}

// The encoder is set for updates only. A create has no earlier list to preserve, so it needs no
// extra read and sends no access key when none is configured.
constexpr core::Hooks kStavrumDatasetHooks{
    .update_encoder = resourceStavrumDatasetUpdateEncoder,
    .decoder = resourceStavrumDatasetDecoder,
};

}  // namespace

// The lock is the bare dataset id because the access entry resource builds its key in the same
// way; changing one template alone would let the two overwrite each other's lists. The delete URL
// takes its flag from a field kept only in the state, which is why that field needs a default.
constexpr core::ResourceDescriptor kStavrumDataset{
    .type = "zentara_stavrum_dataset",
    .service = "Stavrum",
    .thing = "Dataset",
    .fields = kStavrumDatasetFields,
    .create_url = "{{StavrumBasePath}}projects/{{project}}/datasets",
    .read_url = kStavrumDatasetReadUrl,
    .delete_url = "{{StavrumBasePath}}projects/{{project}}/datasets/{{dataset_id}}"
                  "?deleteContents={{delete_contents_on_destroy}}",
    .id = "projects/{{project}}/datasets/{{dataset_id}}",
    .update_method = "PUT",
    .update = core::UpdateForm::kWholeObject,
    .wait = {core::WaitKind::kNone},
    .lock = "{{dataset_id}}",
    .import_patterns = kStavrumDatasetImport,
    .hooks = &kStavrumDatasetHooks,
};

// An entry is foreign as soon as one member name falls outside the known six, whatever the others
// are: {role, iamMember} is foreign, {role, userByEmail} is not. A field added to the access block
// needs its wire name here too, or its entries would be hidden from the state and sent back a
// second time.
bool stavrumDatasetAccessEntryIsForeign(const json& entry) {
  static constexpr std::string_view kKnown[] = {"role",        "domain",      "groupByEmail",
                                                "specialGroup", "userByEmail", "view"};
  // A value that is not an object has no member names to judge, so it counts as the block's own.
  if (!entry.is_object()) return false;
  for (const auto& [member, value] : entry.items()) {
    bool known = false;
    for (std::string_view k : kKnown) known = known || member == k;
    if (!known) return true;
  }
  // Reached by {} and by an entry with only a role as well, since neither holds an unknown name.
  return false;
}

// The two checks are independent, so 1,025 hyphens give two errors. A value that is not a string
// gives none here.
platform::vz::Diagnostics validateDatasetId(const json& v, const std::string& key) {
  platform::vz::Diagnostics out;
  if (!v.is_string()) return out;
  const std::string& id = v.get_ref<const std::string&>();
  // Starting from "not empty" makes "" fail with the letters message, although the loop never runs
  // for it.
  bool plain = !id.empty();
  for (char ch : id)
    plain = plain && ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_');
  if (!plain)
    out.errors.push_back(platform::Error(
        platform::Sprintf("%q must contain only letters (a-z, A-Z), numbers (0-9), or underscores (_)", key)));
  // The limit is inclusive: 1,024 passes and 1,025 fails.
  if (id.size() > 1024)
    out.errors.push_back(platform::Error(platform::Sprintf("%q cannot be greater than 1,024 characters", key)));
  return out;
}

// The bound is 60 * 60 * 1000 = 3600000 and is itself allowed; 3599999 is refused. Values that are
// not numbers pass without an error.
platform::vz::Diagnostics validateDefaultTableExpirationMs(const json& v, const std::string& key) {
  platform::vz::Diagnostics out;
  if (v.is_number() && v.get<double>() < 3600000)
    out.errors.push_back(
        platform::Error(platform::Sprintf("%q cannot be shorter than 3600000 milliseconds (one hour)", key)));
  return out;
}

}  // namespace provider::analytics
