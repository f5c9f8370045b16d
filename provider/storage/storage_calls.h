// What the group's types share for calling the typed clients: the clients of
// the configuration, a call under the retry rules, and the checked reading of
// an answer into its record (a member of the wrong kind is an error, never a
// crash).
//
//   TV_TRY(const core::api::StorageV1* storage, storageClient(*config));
//   TV_TRY(nlohmann::json got, storage->Call(config->context, "buckets.get", {.path = {{"bucket", name}}}));
//   TV_TRY(Bucket b, decodeAnswer<Bucket>(got, "buckets.get"));
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/rest/client.h"
#include "platform/rest/record.h"
#include "provider/core/api_clients.h"
#include "provider/core/config.h"
#include "provider/core/http_client.h"
#include "provider/core/retry_transport.h"

namespace provider::storage {

// Waits and retries run on the clock of the provider's HTTP client.
inline platform::Clock& clockOf(const core::Config& config) {
  return config.client ? config.client->clock() : platform::SystemClock();
}

inline platform::Result<const core::api::StorageV1*> storageClient(const core::Config& config) {
  if (!config.clientStorage) return platform::Fail("the storage client is not configured");
  return config.clientStorage.get();
}

inline platform::Result<const core::api::ComputeV1*> computeClient(const core::Config& config) {
  if (!config.clientCompute) return platform::Fail("the compute client is not configured");
  return config.clientCompute.get();
}

// The answer of `method` as its record.
template <platform::rest::WireRecord R>
platform::Result<R> decodeAnswer(const nlohmann::json& answer, std::string_view method) {
  platform::Result<R> r = platform::rest::FromWire<R>(answer);
  if (!r) return platform::Fail(platform::Errorf("the answer of %s does not read: %w", method, r.error()));
  return r;
}

// One call under the default retry rules within `timeout`; the answer of the
// attempt that succeeded as its record, or the last attempt's error.
template <platform::rest::WireRecord R>
platform::Result<R> callWithRetry(const core::Config& config, const core::api::TypedClient& client,
                                  std::string_view method, const platform::rest::CallArgs& args,
                                  platform::Duration timeout) {
  nlohmann::json answer;
  platform::Status st = core::retryTimeDuration(
      [&]() -> platform::Status {
        TV_TRY(answer, client.Call(config.context, method, args));
        return platform::Ok();
      },
      timeout, {}, clockOf(config));
  if (!st) return platform::Fail(st.error());
  return decodeAnswer<R>(answer, method);
}

}  // namespace provider::storage
