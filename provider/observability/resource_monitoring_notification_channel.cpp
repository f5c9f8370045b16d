/*
 * Describes the notification channel resource as a constant descriptor plus three hooks, handed to
 * the shared resource engine through `kChannelHooks`. On the way out the encoder folds the
 * credentials of the `sensitive_labels` block into the request's `labels`; on the way back the
 * decoder corrects those same members, so that the state follows the configuration and not the
 * answer. The diff hook refuses a credential that is non-empty in both places, which lets the
 * encoder write without looking for a clash. The hooks share one list of credential names and so
 * agree on which labels count.
 */
#include "provider/observability/resource_monitoring_notification_channel.h"

#include <string>

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/vz/diff.h"
#include "platform/vz/resource_data.h"
#include "provider/core/retry_transport.h"

namespace provider::observability {

using namespace core;
using nlohmann::json;

namespace {

// A new credential label also needs a row in `kOneCredential`, `kSensitiveLabelFields` and
// `kCredentialMembers`; this list alone drives the three hooks, not the schema or the log masking.
constexpr std::string_view kSensitiveLabels[] = {"auth_token", "service_key", "password"};

constexpr std::string_view kOneCredential[] = {"sensitive_labels.0.auth_token", "sensitive_labels.0.password",
                                               "sensitive_labels.0.service_key"};
constexpr Field kSensitiveLabelFields[] = {
    {.key = "auth_token", .flags = F::Optional | F::Sensitive, .exactly_one_of = kOneCredential},
    {.key = "password", .flags = F::Optional | F::Sensitive, .exactly_one_of = kOneCredential},
    {.key = "service_key", .flags = F::Optional | F::Sensitive, .exactly_one_of = kOneCredential},
};
constexpr Field kChannelFields[] = {
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional},
    {.key = "name", .flags = F::OutputOnly | F::Identity},
    {.key = "verification_status", .flags = F::OutputOnly},
    {.key = "type", .flags = F::Required},
    {.key = "user_labels", .kind = Kind::kMap, .flags = F::Optional},
    {.key = "description", .flags = F::Optional},
    {.key = "display_name", .flags = F::Optional},
    {.key = "enabled", .kind = Kind::kBool, .flags = F::Optional | F::AlwaysSent, .def = DefaultBool(true)},
    // Sent inside `labels` by the encoder; the service never gives the
    // values back, so the configured ones stay in the state.
    {.key = "sensitive_labels", .kind = Kind::kList, .flags = F::Optional | F::StateOnly,
     .nested = kSensitiveLabelFields, .max_items = 1},
};
constexpr std::string_view kChannelImport[] = {"(?P<project>[^ ]+) (?P<name>[^ ]+)", "(?P<name>[^ ]+)"};
constexpr RetryPredicateFn kNotificationChannelRetry[] = {isMonitoringRetryableError};
// The credentials travel as `labels` members: masked by name in log lines
// and traffic dumps alike.
constexpr std::string_view kCredentialMembers[] = {"auth_token", "password", "service_key"};
constexpr Hooks kChannelHooks{
    .encoder = resourceMonitoringNotificationChannelEncoder,
    .decoder = resourceMonitoringNotificationChannelDecoder,
    .custom_diff = sensitiveLabelCustomizeDiff,
};

// Null and other non-string values become "", so callers test unset and empty alike with one
// `empty()`.
std::string Text(const json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

// "password" gives "sensitive_labels.0.password"; index 0 suffices because `max_items` limits the
// block to one.
std::string SensitivePath(std::string_view name) { return "sensitive_labels.0." + std::string(name); }

}  // namespace

// An update sends the whole object, so it has to pass through the encoder too:
// `update_uses_encoder` is what brings the block's credentials into a PATCH.
constexpr ResourceDescriptor kMonitoringNotificationChannel{
    .type = "zentara_monitoring_notification_channel",
    .service = "Monitoring",
    .thing = "NotificationChannel",
    .fields = kChannelFields,
    .create_url = "{{MonitoringBasePath}}projects/{{project}}/notificationChannels",
    .read_url = "{{MonitoringBasePath}}{{name}}",
    .id = "{{name}}",
    .update = UpdateForm::kWholeObject,
    .update_uses_encoder = true,
    .lock = "tremlo/notifications/{{project}}",
    .retry = kNotificationChannelRetry,
    .import_patterns = kChannelImport,
    .import_form = ImportForm::kKeepId,
    .server_name = {.member = "name", .field = "name"},
    .secret_members = kCredentialMembers,
    .hooks = &kChannelHooks,
};

std::span<const std::string_view> sensitiveLabels() { return kSensitiveLabels; }

platform::Result<json> resourceMonitoringNotificationChannelEncoder(platform::vz::ResourceData& d, const Config&,
                                                                   json body) {
  json labels = json::object();
  // Labels that are absent or not an object leave `labels` as {}.
  if (auto it = body.find("labels"); it != body.end() && it->is_object()) labels = std::move(*it);
  // An empty credential is skipped, so it cannot overwrite a label of the same name given in
  // `labels`.
  for (std::string_view name : kSensitiveLabels)
    if (std::string value = Text(d.Get(SensitivePath(name))); !value.empty()) labels[std::string(name)] = value;
  // Written back even when empty: an update that removes the last label then sends {} instead of
  // leaving the member out.
  body["labels"] = std::move(labels);
  return body;
}

platform::Result<std::optional<json>> resourceMonitoringNotificationChannelDecoder(platform::vz::ResourceData& d,
                                                                                  const Config&, json response) {
  auto labels = response.find("labels");
  if (labels == response.end() || !labels->is_object()) return std::optional<json>(std::move(response));
  for (std::string_view name : kSensitiveLabels) {
    const std::string key(name);
    // Only members present in the answer are touched; a credential the service leaves out is not
    // added from the state.
    if (!labels->contains(key)) continue;
    // A credential configured in `sensitive_labels` is not a label of the
    // state; one configured in `labels` keeps the state's value. One the
    // state holds neither way (an imported channel) is no label either: the
    // answer's copy is obfuscated, and the plan takes the configured
    // `sensitive_labels` as they are.
    auto [configured, set] = d.GetOkExists(SensitivePath(name));
    auto [labelled, held] = d.GetOkExists("labels." + key);
    // A block value must be non-empty to count. With "tok-1" held at `labels.auth_token` and no
    // block, the member becomes "tok-1"; with `sensitive_labels.0.password` filled, `password` is
    // erased.
    if ((set && !Text(configured).empty()) || !held) {
      labels->erase(key);
    } else {
      (*labels)[key] = Text(labelled);
    }
  }
  return std::optional<json>(std::move(response));
}

platform::Status sensitiveLabelCustomizeDiff(platform::vz::ResourceDiff& d, const Config*) {
  for (std::string_view name : kSensitiveLabels) {
    const std::string key(name);
    // The two values need not be equal to clash, only both non-empty. The first clash in list
    // order ends the walk, so `auth_token` is reported before `password`.
    if (!Text(d.Get("labels." + key)).empty() && !Text(d.Get(SensitivePath(name))).empty())
      return platform::Fail(platform::NewError(
          "Sensitive label [%s] cannot be set in both `labels` and the `sensitive_labels` block.", key));
  }
  return platform::Ok();
}

}  // namespace provider::observability
