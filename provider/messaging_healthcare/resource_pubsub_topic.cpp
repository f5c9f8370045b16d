/*
 * Describes the topic resource as constant data for the core engine: field tables, a mask table,
 * URL templates and hooks, joined by one descriptor at the end. A configured name passes through
 * the expander, and the create encoder then takes it out of the body, since the URL already
 * carries it. An update body is wrapped by the second encoder, while the mask table supplies the
 * API paths of what changed. The hooks keep no state, so each works from its arguments alone.
 */
#include "provider/messaging_healthcare/resource_pubsub_topic.h"

#include <nlohmann/json.hpp>

#include "provider/core/retry_transport.h"
#include "provider/core/self_link_helpers.h"

namespace provider::messaging_healthcare {

namespace {

using core::F;
using core::Field;
using core::Kind;
using nlohmann::json;
using platform::Result;

// A configured link or relative name sends its last segment.
Result<json> expandPubsubTopicName(const json& v, platform::vz::ResourceData&, const core::Config&) {
  // Checked first because get_ref throws on a value of another type; a non-string goes through
  // unchanged.
  if (!v.is_string()) return v;
  const std::string& s = v.get_ref<const std::string&>();
  // "projects/p/topics/t" has its last slash at index 17, so substr(18) gives "t". A bare "t" has
  // no slash and is sent whole; a trailing slash would leave an empty name.
  const size_t slash = s.rfind('/');
  return json(slash == std::string::npos ? s : s.substr(slash + 1));
}

// The name travels in the URL alone: the body holds at most the key, the
// labels and the storage policy.
Result<json> resourcePubsubTopicEncoder(platform::vz::ResourceData&, const core::Config&, json body) {
  // Erasing by key throws on anything but an object, hence the guard; erasing a name that is
  // absent does nothing.
  if (body.is_object()) body.erase("name");
  return body;
}

// An update carries the changed members under "topic".
Result<json> resourcePubsubTopicUpdateEncoder(platform::vz::ResourceData&, const core::Config&, json body) {
  // The inner pair begins with a string, so the JSON library builds an object, not an array:
  // {"labels": ...} becomes {"topic": {"labels": ...}}.
  return json{{"topic", std::move(body)}};
}

constexpr core::Hooks kPubsubTopicHooks{
    .encoder = resourcePubsubTopicEncoder,
    .update_encoder = resourcePubsubTopicUpdateEncoder,
};

constexpr Field kPubsubTopicStoragePolicyFields[] = {
    {.key = "allowed_persistence_regions",
     .kind = Kind::kList,
     .flags = F::Required,
     .min_items = 1,  // a policy of no regions is no policy the service takes
     .description = "The regions where published messages may be stored."},
};

// The name and the key are ForceNew, so a change to either replaces the topic. Labels and the
// storage policy change in place, and those two have rows in the mask table below; keep the two
// tables in step when adding a field.
constexpr Field kPubsubTopicFields[] = {
    {.key = "name",
     .flags = F::Required | F::ForceNew,
     .suppress = core::compareSelfLinkOrResourceName,
     .expand = core::CustomExpand(expandPubsubTopicName),
     .flatten = {core::Flatten::Tag::kName},
     .description = "The topic's name."},
    {.key = "kms_key_name",
     .flags = F::Optional | F::ForceNew,
     .description = "The key-management key that protects the topic's messages.",
     .source = "{{KMSBasePath}}"},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional, .description = "Labels of the topic."},
    {.key = "message_storage_policy",
     .kind = Kind::kList,
     .flags = F::Optional | F::Computed,
     .nested = kPubsubTopicStoragePolicyFields,
     .max_items = 1,
     .description = "Where published messages may be stored; without it, anywhere."},
};

// Left the key in the configuration, right its path in updateMask. The two differ in spelling for
// the storage policy: changing both fields sends "labels,messageStoragePolicy".
constexpr core::MaskRow kPubsubTopicMasks[] = {
    {"labels", "labels"},
    {"message_storage_policy", "messageStoragePolicy"},
};

constexpr core::RetryPredicateFn kPubsubTopicRetry[] = {core::pubsubTopicProjectNotReady};

// "p/t" yields project p and name t; "t" yields the name alone, so the project has to come from
// the provider's configuration.
constexpr std::string_view kPubsubTopicImport[] = {
    "projects/(?P<project>[^/]+)/topics/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

// The header's extern declaration gives this constant external linkage; without that include,
// constexpr would make it local to this file.
constexpr core::ResourceDescriptor kPubsubTopic{
    .type = "zentara_pubsub_topic",
    .service = "Pubsub",
    .thing = "Topic",
    .fields = kPubsubTopicFields,
    .create_url = "{{PubsubBasePath}}projects/{{project}}/topics/{{name}}",
    .read_url = "{{PubsubBasePath}}projects/{{project}}/topics/{{name}}",
    .id = "projects/{{project}}/topics/{{name}}",
    .create_method = "PUT",
    .update = core::UpdateForm::kMaskFromChanges,
    .mask_table = kPubsubTopicMasks,
    .timeouts = {.create = 6, .update = 6, .delete_ = 4},
    .wait = {core::WaitKind::kNone},
    .create_wait = {core::WaitKind::kExistence},
    .retry = kPubsubTopicRetry,
    .import_patterns = kPubsubTopicImport,
    .hooks = &kPubsubTopicHooks,
};

}  // namespace provider::messaging_healthcare
