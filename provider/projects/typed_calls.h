// What the hand-written types of this group share: the provider's Config
// and clock from the framework's meta value, typed-client calls once or under
// the retry rules, reads of text fields, and the minutes of operation waits.
//
//   TV_TRY(const core::Config* config, ConfigOf(meta));
//   TV_TRY(const core::api::IamV1* iam, Client(config->clientIAM, "IAM"));
//   TV_TRY(json role, CallOnce(*config, *iam, "projects.roles.get", {.path = {{"name", d.Id()}}}));
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/format.h"
#include "platform/rest/client.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/generated_resource.h"
#include "provider/core/http_client.h"
#include "provider/core/retry_transport.h"

namespace provider::projects {

// The provider's configuration from an operation's meta value (the core's).
using core::ConfigOf;

// Pauses, waits and retries run on the clock of the provider's HTTP client.
platform::Clock& ClockOf(const core::Config& config);

// A typed client of the configuration, or "the %s client is not configured".
template <class T>
platform::Result<const T*> Client(const std::shared_ptr<T>& client, std::string_view what) {
  if (!client) return platform::Fail(platform::Sprintf("the %s client is not configured", what));
  return client.get();
}

// The IAM client of the configuration (Client above).
platform::Result<const core::api::IamV1*> IamClient(const core::Config& config);

// A text field ("" when unset or not a text).
std::string Text(const platform::vz::ResourceData& d, std::string_view key);
bool Flag(const platform::vz::ResourceData& d, std::string_view key);

// A text member of a JSON object ("" when absent or not a text).
std::string Member(const nlohmann::json& object, std::string_view key);

// The text without a leading prefix.
std::string TrimPrefix(std::string s, std::string_view prefix);

// A decimal text of a number that an answer carries as a text or a number
// ("" for anything else).
std::string NumberText(const nlohmann::json& v);

// The minutes an operation wait of `timeout` lasts: whole minutes, the
// fraction dropped, and never less than one (the core's).
using core::WaitMinutes;

// One request of a typed client; only the HTTP transport retries.
template <class C>
platform::Result<nlohmann::json> CallOnce(const core::Config& config, const C& client, std::string_view method,
                                          const platform::rest::CallArgs& args) {
  return client.Call(config.context, method, args);
}

// One request of a typed client under the retry rules within `timeout`; the
// last answer, or the last attempt's error.
template <class C>
platform::Result<nlohmann::json> CallWithRetry(const core::Config& config, const C& client, std::string_view method,
                                               const platform::rest::CallArgs& args, platform::Duration timeout) {
  nlohmann::json answer;
  platform::Status st = core::retryTimeDuration(
      [&]() -> platform::Status {
        TV_TRY(answer, client.Call(config.context, method, args));
        return platform::Ok();
      },
      timeout, {}, ClockOf(config));
  if (!st) return platform::Fail(st.error());
  return answer;
}

// True when a delete's failure says that the object is already gone: the
// project rule counts a 404 on delete as deleted.
bool GoneOnDelete(const platform::Error& err);

// A read's answer, or nullopt when the object is gone (a 404: the caller
// clears the id). Any other failure is returned unchanged.
platform::Result<std::optional<nlohmann::json>> GoneOnRead(platform::Result<nlohmann::json> got);

}  // namespace provider::projects
