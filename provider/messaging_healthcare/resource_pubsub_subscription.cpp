#include "provider/messaging_healthcare/resource_pubsub_subscription.h"

#include <nlohmann/json.hpp>

#include "platform/vz/resource_data.h"
#include "provider/core/pubsub_utils.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/utils.h"

namespace provider::messaging_healthcare {

namespace {

// A duration text without its leading zeros and, when it has a fraction,
// without the fraction's trailing zeros ("003.500s" -> "3.5s").
std::string NormalizePubsubSubscriptionDuration(std::string s) {
  s.erase(0, s.find_first_not_of('0') == std::string::npos ? s.size() : s.find_first_not_of('0'));
  if (s.find('.') == std::string::npos) return s;
  if (!s.empty() && s.back() == 's') s.pop_back();
  while (!s.empty() && s.back() == '0') s.pop_back();
  return s + "s";
}

}  // namespace

bool comparePubsubSubscriptionExpirationPolicy(const std::string&, const std::string& old_value,
                                               const std::string& new_value, const platform::vz::ResourceDataAccess*) {
  return NormalizePubsubSubscriptionDuration(old_value) == NormalizePubsubSubscriptionDuration(new_value);
}

namespace {

using core::F;
using core::Field;
using core::Kind;
using nlohmann::json;
using platform::Result;

// A bare topic name is completed with the subscription's project, and the
// resource data takes the full path, which the service reports back. The
// short form "{project}/{topic}" and a link name the topic of their own
// project and go as its full path, the only form the service takes.
Result<json> expandPubsubSubscriptionTopic(const json& v, platform::vz::ResourceData& d, const core::Config& config) {
  TV_TRY(std::string project, core::getProject(d, config));
  const std::string topic = v.is_string() ? v.get<std::string>() : "";
  const std::string full = core::pubsubTopicFullName(project, topic);
  if (full != topic) (void)d.Set("topic", json(full));
  return json(full);
}

// No block is a null (the service's default policy); a block without a
// duration is the empty object (a subscription that never expires).
Result<json> expandPubsubSubscriptionExpirationPolicy(const json& v, platform::vz::ResourceData&,
                                                      const core::Config&) {
  if (!v.is_array() || v.empty()) return json(nullptr);
  json out = json::object();
  if (v[0].is_object())
    if (auto ttl = v[0].find("ttl"); ttl != v[0].end() && ttl->is_string() && !ttl->get_ref<const std::string&>().empty())
      out["ttl"] = *ttl;
  return out;
}

// Any policy the service gives is one block, an empty one too (its `ttl`
// then empty).
json flattenPubsubSubscriptionExpirationPolicy(const json& v, platform::vz::ResourceData&, const core::Config&) {
  if (!v.is_object()) return json(nullptr);
  auto ttl = v.find("ttl");
  return json::array({{{"ttl", ttl != v.end() && ttl->is_string() ? *ttl : json("")}}});
}

// The service leaves a false flag out of its answers: absent is false, so
// a configured false reads back equal.
json flattenPubsubSubscriptionRetainAckedMessages(const json& v, platform::vz::ResourceData&, const core::Config&) {
  return v.is_null() ? json(false) : v;
}

// No block, or an empty one, is a null: no dead lettering.
Result<json> expandPubsubSubscriptionDeadLetterPolicy(const json& v, platform::vz::ResourceData&,
                                                      const core::Config&) {
  if (!v.is_array() || v.empty() || !v[0].is_object() || v[0].empty()) return json(nullptr);
  json out = json::object();
  if (auto t = v[0].find("dead_letter_topic");
      t != v[0].end() && t->is_string() && !t->get_ref<const std::string&>().empty())
    out["deadLetterTopic"] = *t;
  if (auto n = v[0].find("max_delivery_attempts"); n != v[0].end() && n->is_number() && *n != 0)
    out["maxDeliveryAttempts"] = *n;
  return out;
}

// The name travels in the URL alone.
Result<json> resourcePubsubSubscriptionEncoder(platform::vz::ResourceData&, const core::Config&, json body) {
  if (body.is_object()) body.erase("name");
  return body;
}

// An update carries the members under "subscription".
Result<json> resourcePubsubSubscriptionUpdateEncoder(platform::vz::ResourceData&, const core::Config&, json body) {
  return json{{"subscription", std::move(body)}};
}

// Every read, the create's polls included, keeps `path` current; the answer
// goes on unchanged.
Result<std::optional<json>> resourcePubsubSubscriptionDecoder(platform::vz::ResourceData& d,
                                                              const core::Config& config, json response) {
  if (response.is_null()) return std::optional<json>();  // an answer without a body
  if (auto project = core::getProject(d, config); project) {
    const json name = d.Get("name");
    (void)d.Set("path", json(core::getComputedSubscriptionName(*project, name.is_string() ? name.get<std::string>() : "")));
  }
  return std::optional<json>(std::move(response));
}

constexpr core::Hooks kPubsubSubscriptionHooks{
    .encoder = resourcePubsubSubscriptionEncoder,
    .update_encoder = resourcePubsubSubscriptionUpdateEncoder,
    .decoder = resourcePubsubSubscriptionDecoder,
};

constexpr Field kPubsubSubscriptionOidcTokenFields[] = {
    {.key = "service_account_email",
     .flags = F::Required,
     .description = "The service account whose identity token the pushes carry."},
    {.key = "audience", .flags = F::Optional, .description = "The token's audience; the push endpoint when empty."},
};

constexpr Field kPubsubSubscriptionPushConfigFields[] = {
    {.key = "oidc_token",
     .kind = Kind::kList,
     .flags = F::Optional,
     .nested = kPubsubSubscriptionOidcTokenFields,
     .max_items = 1,
     .description = "A signed identity token attached to every push."},
    {.key = "push_endpoint", .flags = F::Required, .description = "The URL messages are pushed to."},
    {.key = "attributes", .kind = Kind::kMap, .flags = F::Optional, .description = "Attributes of the endpoint."},
};

constexpr Field kPubsubSubscriptionExpirationFields[] = {
    {.key = "ttl",
     .flags = F::Required,
     .suppress = comparePubsubSubscriptionExpirationPolicy,
     .description = "Inactivity after which the subscription expires; never when empty."},
};

constexpr Field kPubsubSubscriptionDeadLetterFields[] = {
    {.key = "dead_letter_topic", .flags = F::Optional, .description = "The full path of the dead-letter topic."},
    {.key = "max_delivery_attempts", .kind = Kind::kInt, .flags = F::Optional,
     .description = "Deliveries tried before a message goes to the dead-letter topic."},
};

// In the order of the create body; `path` and `project` last.
constexpr Field kPubsubSubscriptionFields[] = {
    {.key = "name",
     .flags = F::Required | F::ForceNew,
     .expand = core::TemplateExpand("projects/{{project}}/subscriptions/{{name}}"),
     .flatten = {core::Flatten::Tag::kName},
     .description = "The subscription's name."},
    {.key = "topic",
     .flags = F::Required | F::ForceNew,
     .suppress = core::compareSelfLinkOrResourceName,
     .expand = core::CustomExpand(expandPubsubSubscriptionTopic),
     .flatten = {core::Flatten::Tag::kSelfLink},
     .description = "The topic, by name or full path; the state holds the full path.",
     .reference = core::ProjectReference("topics"),
     .source = "{{PubsubBasePath}}"},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional, .description = "Labels of the subscription."},
    {.key = "push_config",
     .kind = Kind::kList,
     .flags = F::Optional,
     .nested = kPubsubSubscriptionPushConfigFields,
     .max_items = 1,
     .description = "Push delivery; without it, subscribers pull."},
    // The service takes 10 to 600 seconds, and a 0 (which is not sent) as
    // 10: the plan refuses what the subscription would never hold.
    {.key = "ack_deadline_seconds",
     .kind = Kind::kInt,
     .flags = F::Optional | F::Computed,
     .validate = core::IntBetween(10, 600),
     .description = "Seconds a subscriber has to acknowledge a message."},
    {.key = "message_retention_duration",
     .flags = F::Optional,
     .def = core::DefaultString("604800s"),
     .description = "How long unacknowledged messages are kept."},
    {.key = "retain_acked_messages",
     .kind = Kind::kBool,
     .flags = F::Optional,
     .flatten = core::CustomFlatten(flattenPubsubSubscriptionRetainAckedMessages),
     .description = "Whether acknowledged messages are kept too."},
    {.key = "expiration_policy",
     .kind = Kind::kList,
     .flags = F::Optional | F::Computed | F::AlwaysSent,
     .nested = kPubsubSubscriptionExpirationFields,
     .max_items = 1,
     .expand = core::CustomExpand(expandPubsubSubscriptionExpirationPolicy),
     .flatten = core::CustomFlatten(flattenPubsubSubscriptionExpirationPolicy),
     .description = "When an inactive subscription expires."},
    {.key = "dead_letter_policy",
     .kind = Kind::kList,
     .flags = F::Optional | F::AlwaysSent,
     .nested = kPubsubSubscriptionDeadLetterFields,
     .max_items = 1,
     .expand = core::CustomExpand(expandPubsubSubscriptionDeadLetterPolicy),
     .description = "Where messages that cannot be delivered go."},
    {.key = "path",
     .flags = F::Computed | F::StateOnly,
     .description = "The subscription's full path, projects/{project}/subscriptions/{name}."},
};

constexpr core::MaskRow kPubsubSubscriptionMasks[] = {
    {"labels", "labels"},
    {"push_config", "pushConfig"},
    {"ack_deadline_seconds", "ackDeadlineSeconds"},
    {"message_retention_duration", "messageRetentionDuration"},
    {"retain_acked_messages", "retainAckedMessages"},
    {"expiration_policy", "expirationPolicy"},
    {"dead_letter_policy", "deadLetterPolicy"},
};

constexpr std::string_view kPubsubSubscriptionImport[] = {
    "projects/(?P<project>[^/]+)/subscriptions/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

constexpr core::ResourceDescriptor kPubsubSubscription{
    .type = "zentara_pubsub_subscription",
    .service = "Pubsub",
    .thing = "Subscription",
    .fields = kPubsubSubscriptionFields,
    .create_url = "{{PubsubBasePath}}projects/{{project}}/subscriptions/{{name}}",
    .read_url = "{{PubsubBasePath}}projects/{{project}}/subscriptions/{{name}}",
    .id = "projects/{{project}}/subscriptions/{{name}}",
    .create_method = "PUT",
    .update = core::UpdateForm::kMaskFromChanges,
    .mask_table = kPubsubSubscriptionMasks,
    .timeouts = {.create = 6, .update = 6, .delete_ = 4},
    .wait = {core::WaitKind::kNone},
    .create_wait = {core::WaitKind::kExistence},
    .import_patterns = kPubsubSubscriptionImport,
    .empty_read_is_gone = true,
    .hooks = &kPubsubSubscriptionHooks,
};

}  // namespace provider::messaging_healthcare
