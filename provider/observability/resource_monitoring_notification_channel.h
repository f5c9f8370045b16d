// zentara_monitoring_notification_channel: a destination of monitoring
// alerts (e-mail, chat, webhook, pager), configured by type-specific labels.
// Credential labels may be given in `sensitive_labels` instead: the encoder
// merges them into every request's `labels`, the decoder keeps the
// service's obfuscated copies out of the state, and a plan refuses one
// credential given in both places. The server names the channel; changes to
// the channels of one project take turns under
// "tremlo/notifications/{{project}}".
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/error.h"
#include "provider/core/resource_descriptor.h"

namespace provider::observability {

// The data source of a channel reads through this descriptor too: its read
// needs the channel's `name` and an id alone.
extern const core::ResourceDescriptor kMonitoringNotificationChannel;

// The credential labels, in the order the steps below walk them.
std::span<const std::string_view> sensitiveLabels();

// Puts every non-empty `sensitive_labels` value into the body's `labels`
// under its bare name; the body always carries `labels`, {} when empty.
platform::Result<nlohmann::json> resourceMonitoringNotificationChannelEncoder(platform::vz::ResourceData& d,
                                                                            const core::Config& config,
                                                                            nlohmann::json body);
// A credential label of the answer is dropped when `sensitive_labels` holds
// it, else it takes the value the state holds in `labels` (empty when
// none): the service's obfuscated value is never stored.
platform::Result<std::optional<nlohmann::json>> resourceMonitoringNotificationChannelDecoder(
    platform::vz::ResourceData& d, const core::Config& config, nlohmann::json response);
// "Sensitive label [%s] cannot be set in both `labels` and the
// `sensitive_labels` block." for the first credential planned non-empty in
// both.
platform::Status sensitiveLabelCustomizeDiff(platform::vz::ResourceDiff& d, const core::Config* config);

}  // namespace provider::observability
