/*
 * Describes the repository resource as constant data for the shared engine in provider/core, plus
 * the few conversions that data cannot express. On the way out the expand functions turn
 * configured values into the service's form and the encoder reshapes the body of an update; on the
 * way back the flatten functions turn the answer into state. The two directions have to agree: a
 * value that reads back differently from the configuration is a planned change unless its field
 * suppresses the difference.
 */
#include "provider/projects/resource_sourcerepo_repository.h"

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/core/config.h"
#include "provider/core/pubsub_utils.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/utils.h"

namespace provider::projects {

namespace {

using core::F;
using core::Field;
using core::Kind;
using nlohmann::json;
using platform::Result;
using platform::vz::ResourceData;

// A topic as its full name: a full name passes, a link gives its full name,
// "{project}/{topic}" names the project's topic, and a bare name is placed
// in the resource's project.
Result<json> expandSourceRepoRepositoryPubsubConfigsTopic(const json& v, ResourceData& d, const core::Config& c) {
  std::string topic = v.is_string() ? v.get<std::string>() : "";
  // The project is resolved before the topic's form is looked at, so a failure here also stops a
  // topic given by its full name. In project p, "t2" becomes "projects/p/topics/t2" and "q/t1"
  // becomes "projects/q/topics/t1".
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, c));
  return json(core::pubsubTopicFullName(project, topic));
}

// The set of configs as the service keeps them: an object keyed by the full
// topic name.
Result<json> expandSourceRepoRepositoryPubsubConfigs(const json& v, ResourceData& d, const core::Config& c) {
  json out = json::object();
  // No blocks give an empty object, not null: the patch that removes the last config then carries
  // "pubsubConfigs": {}, which clears the stored ones.
  if (!v.is_array()) return out;
  for (const json& block : v) {
    if (!block.is_object()) continue;
    TV_TRY(json topic, expandSourceRepoRepositoryPubsubConfigsTopic(block.value("topic", json()), d, c));
    // Blocks that name one topic in two forms meet at one key: in project p, "t2" and
    // "projects/p/topics/t2" give a single entry, and the later block wins.
    out[topic.get<std::string>()] = {{"messageFormat", block.value("message_format", json())},
                                     {"serviceAccountEmail", block.value("service_account_email", json())}};
  }
  return out;
}

// Turns the keyed object back into a list of blocks with the key as the topic, so the state gets
// full names whatever form was configured. An entry that is not an object still gives a block,
// with null for the other two members. An empty object gives an empty list, anything but an object
// gives null.
json flattenSourceRepoRepositoryPubsubConfigs(const json& v, ResourceData&, const core::Config&) {
  if (!v.is_object()) return nullptr;
  json out = json::array();
  for (auto it = v.begin(); it != v.end(); ++it) {
    const json& entry = *it;
    out.push_back({{"topic", it.key()},
                   {"message_format", entry.is_object() ? entry.value("messageFormat", json()) : json()},
                   {"service_account_email", entry.is_object() ? entry.value("serviceAccountEmail", json()) : json()}});
  }
  return out;
}

// "projects/P/repos/a/b" is the repository "a/b". A name of fewer parts
// than a full name stays as it is.
json flattenSourceRepoRepositoryName(const json& v, ResourceData&, const core::Config&) {
  if (!v.is_string()) return v;
  const std::string& full = v.get_ref<const std::string&>();
  size_t at = 0;
  // In "projects/P/repos/a/b" the three slashes are found at 8, 10 and 16, so at ends as 17 and
  // the rest is "a/b". "name/with/slash" has only two slashes and is returned unchanged.
  for (int i = 0; i < 3; ++i) {
    at = full.find('/', at);
    if (at == std::string::npos) return v;
    ++at;
  }
  return json(full.substr(at));
}

// Every config names its topic, and the repository goes under "repo".
Result<json> resourceSourceRepoRepositoryUpdateEncoder(ResourceData&, const core::Config&, json body) {
  // The expand function leaves the topic out of the entries, so it is copied in here from each
  // key.
  if (auto it = body.find("pubsubConfigs"); it != body.end() && it->is_object())
    for (auto entry = it->begin(); entry != it->end(); ++entry)
      if (entry->is_object()) (*entry)["topic"] = entry.key();
  return json{{"repo", std::move(body)}};
}

constexpr std::string_view kMessageFormats[] = {"PROTOBUF", "JSON"};
// The suppress function on the topic lets a configured "t1" stand for the full name that a read
// puts in the state.
constexpr Field kPubsubConfigFields[] = {
    {.key = "topic",
     .flags = F::Required,
     .suppress = core::compareSelfLinkOrResourceName,
     .description = "The pubsub topic to publish to; a topic name, or its full name "
                    "projects/{project}/topics/{topic}.",
     .reference = core::ProjectReference("topics")},
    {.key = "message_format",
     .flags = F::Required,
     .validate = core::OneOf(kMessageFormats),
     .description = "The format of the pubsub messages: PROTOBUF (a serialized protocol buffer of the "
                    "repository event) or JSON."},
    {.key = "service_account_email",
     .flags = F::Optional | F::Computed,
     .description = "Email address of the service account that publishes the messages; the "
                    "service picks a default when it is empty."},
};
constexpr Field kRepositoryFields[] = {
    {.key = "name",
     .flags = F::Required | F::ForceNew,
     .expand = core::TemplateExpand("projects/{{project}}/repos/{{name}}"),
     .flatten = core::CustomFlatten(flattenSourceRepoRepositoryName),
     .description = "Resource name of the repository; it may contain slashes, as in name/with/slash."},
    {.key = "url", .flags = F::OutputOnly, .description = "URL to clone the repository from the command line."},
    {.key = "size", .kind = Kind::kInt, .flags = F::OutputOnly, .description = "The disk usage of the repo, in bytes."},
    {.key = "pubsub_configs",
     .kind = Kind::kSet,
     .flags = F::Optional,
     .nested = kPubsubConfigFields,
     .expand = core::CustomExpand(expandSourceRepoRepositoryPubsubConfigs),
     .flatten = core::CustomFlatten(flattenSourceRepoRepositoryPubsubConfigs),
     .description = "How this repository publishes its changes to pubsub, one block "
                    "per topic."},
};
// A full name matches the second pattern too, since .+ takes slashes, so the pattern that splits
// off the project stands first.
constexpr std::string_view kRepositoryImport[] = {"projects/(?P<project>[^/]+)/repos/(?P<name>.+)",
                                                   "(?P<name>.+)"};
constexpr std::string_view kAfterCreate[] = {"pubsub_configs"};
constexpr core::Hooks kRepositoryHooks{.update_encoder = resourceSourceRepoRepositoryUpdateEncoder};

}  // namespace

// The extern declaration in the header gives this constant external linkage; without that include
// a constexpr variable at namespace scope would be visible in this file alone.
constexpr core::ResourceDescriptor kSourceRepoRepository{
    .type = "zentara_sourcerepo_repository",
    .service = "SourceRepo",
    .thing = "Repository",
    .fields = kRepositoryFields,
    .create_url = "{{SourceRepoBasePath}}projects/{{project}}/repos",
    // A repository's name may hold slashes: it spans segments by design.
    .read_url = "{{SourceRepoBasePath}}projects/{{project}}/repos/{{+name}}",
    .id = "projects/{{project}}/repos/{{name}}",
    .update = core::UpdateForm::kMaskFromChanges,
    .update_after_create = kAfterCreate,
    .import_patterns = kRepositoryImport,
    .hooks = &kRepositoryHooks,
};

}  // namespace provider::projects
