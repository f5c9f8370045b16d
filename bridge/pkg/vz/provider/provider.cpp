/*
 * Builds the cloud resource provider and runs its configure step with the bridge's settings. New
 * creates a record and hands it to Configure, which maps the settings through the record's schema
 * before configuring it. Errors from both steps pass through WithoutToken.
 */
#include "bridge/pkg/vz/provider/provider.h"

#include <atomic>

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/vz/plan.h"
#include "platform/vz/provider.h"
#include "provider/groups/provider_groups.h"

namespace bridge::provider {

namespace {

std::atomic<std::size_t> new_calls{0};

// The token may sit in a message of the settings check or of the configure
// step; it is masked before the error leaves.
platform::Error WithoutToken(const platform::Error& e, const std::string& token) {
  std::string text = e.What();
  // An empty token matches at every position, so without this check the loop below would insert
  // masks forever.
  if (token.empty() || text.find(token) == std::string::npos) return e;
  // The search resumes after the 10 characters of "<redacted>", so a token such as "red" is not
  // found again inside its own mask.
  for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + 10))
    text.replace(at, token.size(), "<redacted>");
  return platform::Error(text);
}

}  // namespace

platform::Result<std::shared_ptr<platform::vz::Provider>> Configure(std::shared_ptr<platform::vz::Provider> record,
                                                                    const Config& config) {
  if (!record)
    return platform::Fail(platform::NewError(
        "unable to cast zentara.ResourceProvider to a schema provider: value was of type '%v' instead of '%v'",
        "<nil>", "*schema.Provider"));
  nlohmann::json settings = nlohmann::json::object();
  // An empty token leaves the key out, so the configure step sees it as not set.
  if (!config.AccessToken.empty()) settings["access_token"] = config.AccessToken;
  auto typed = platform::vz::MapToResourceConfig(record->schema, settings);
  if (!typed)
    return platform::Fail(
        platform::Errorf("error configuring provider: %w", WithoutToken(typed.error(), config.AccessToken)));
  if (auto st = record->Configure(*typed); !st)
    return platform::Fail(
        platform::Errorf("error configuring provider: %w", WithoutToken(st.error(), config.AccessToken)));
  return record;
}

std::size_t NewCalls() { return new_calls.load(std::memory_order_relaxed); }

platform::Result<std::shared_ptr<platform::vz::Provider>> New(const Config& config, platform::Clock& clock) {
  new_calls.fetch_add(1, std::memory_order_relaxed);
  // The provider works with the caller's clock by address, so the clock must outlive it.
  return Configure(::provider::groups::Provider({.clock = &clock}), config);
}

}  // namespace bridge::provider
