// Retry rules and the two retry levels of the provider: the retry transport
// beneath every HTTP request (Fibonacci back-off within the request's deadline,
// or 30 s without one) and retryTimeDuration above it (the framework's retry
// facility around a whole call). Both ask the same rules whether an error may
// be tried again: the six default rules first, then the caller's.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/http/http.h"
#include "platform/vz/retry.h"

namespace provider::core {

// Whether one error may be retried, and why (the reason is only logged).
using RetryErrorPredicateFunc = std::function<std::pair<bool, std::string>(const platform::Error& err)>;

// The default rules, in order.
const std::vector<RetryErrorPredicateFunc>& defaultErrorRetryPredicates();

inline const std::vector<std::string> FINGERPRINT_FAIL_ERRORS = {
    "Invalid fingerprint.", "Supplied fingerprint does not match current metadata fingerprint."};

// Default rules.
std::pair<bool, std::string> isNetworkTemporaryError(const platform::Error& err);
std::pair<bool, std::string> isNetworkTimeoutError(const platform::Error& err);
std::pair<bool, std::string> isIoEOFError(const platform::Error& err);
std::pair<bool, std::string> isConnectionResetNetworkError(const platform::Error& err);
std::pair<bool, std::string> isCommonRetryableErrorCode(const platform::Error& err);
std::pair<bool, std::string> is409OperationInProgressError(const platform::Error& err);
// Rules that resource types add.
std::pair<bool, std::string> isFingerprintError(const platform::Error& err);
std::pair<bool, std::string> iamMemberMissing(const platform::Error& err);
std::pair<bool, std::string> pubsubTopicProjectNotReady(const platform::Error& err);
std::pair<bool, std::string> isSqlOperationInProgressError(const platform::Error& err);
std::pair<bool, std::string> isMonitoringRetryableError(const platform::Error& err);
std::pair<bool, std::string> isAmbrinRetryableError(const platform::Error& err);
std::pair<bool, std::string> isCryptoKeyVersionsPendingGeneration(const platform::Error& err);
RetryErrorPredicateFunc isNotFoundRetryableError(std::string opType);
std::pair<bool, std::string> isStoragePreconditionError(const platform::Error& err);
std::pair<bool, std::string> isStreylJobUpdateRetryableError(const platform::Error& err);

// Walks the error chain (the error, then each cause depth first) and asks the
// default rules, then customPredicates, of every visited error.
bool isRetryableError(const platform::Error& topErr, const std::vector<RetryErrorPredicateFunc>& customPredicates = {});

// Resends a request while its attempts fail in a retryable way. The waits
// (0.5 s, 1 s, 1.5 s, 2.5 s, 4 s, ...) end at the request context's deadline,
// or 30 s after the call began when it has none.
class retryTransport final : public platform::http::Transport {
 public:
  retryTransport(std::vector<RetryErrorPredicateFunc> predicates, platform::http::TransportPtr inner,
                 platform::Clock& clock = platform::SystemClock())
      : retryPredicates(std::move(predicates)), internal(std::move(inner)), clock_(&clock) {}

  platform::Result<platform::http::Response> RoundTrip(const platform::http::Request& request) override;
  // A new transport with the same inner transport and these rules added.
  std::shared_ptr<retryTransport> WithAddedPredicates(const std::vector<RetryErrorPredicateFunc>& predicates) const;
  // None when the attempt succeeded.
  std::optional<platform::vz::RetryError> checkForRetryableError(
      const platform::Result<platform::http::Response>& attempt, const std::vector<std::string>& secrets = {}) const;

  const std::vector<RetryErrorPredicateFunc> retryPredicates;
  const platform::http::TransportPtr internal;

 private:
  platform::Clock* clock_;
};

std::shared_ptr<retryTransport> NewTransportWithDefaultRetries(platform::http::TransportPtr t,
                                                               platform::Clock& clock = platform::SystemClock());

// Runs retryFunc until it succeeds, fails with an error that is not retryable
// or `duration` is spent (then its last error).
platform::Status retryTimeDuration(const std::function<platform::Status()>& retryFunc, platform::Duration duration,
                                   const std::vector<RetryErrorPredicateFunc>& errorRetryPredicates = {},
                                   platform::Clock& clock = platform::SystemClock());
platform::Status retryTime(const std::function<platform::Status()>& retryFunc, int minutes,
                           platform::Clock& clock = platform::SystemClock());
platform::Status retry(const std::function<platform::Status()>& retryFunc,
                       platform::Clock& clock = platform::SystemClock());

}  // namespace provider::core
