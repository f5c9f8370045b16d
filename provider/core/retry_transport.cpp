/*
 * Decides from an error's type, status code and text whether a failed call is worth repeating, and
 * runs the loops that repeat it. The rules are stateless functions that look at a single error;
 * isRetryableError applies them along the whole cause chain, and one match anywhere is enough.
 * RoundTrip turns each attempt into an optional error through checkForRetryableError, then
 * returns, waits or sends again, while the time-based helpers hand the same decision to the
 * platform's retry facility. Secrets are gathered before the first attempt because every failed
 * response is redacted before a rule or a log line sees it.
 */
#include "provider/core/retry_transport.h"

#include <algorithm>

#include "platform/http/dump.h"
#include "platform/http/url.h"
#include "platform/rest/api_error.h"
#include "provider/core/common_operation.h"
#include "provider/core/logging.h"

namespace provider::core {
namespace {

using platform::Error;
using platform::http::TransportError;
using platform::rest::ApiError;
using Verdict = std::pair<bool, std::string>;

// Null means either no API error payload or a different code, so callers need just one test before
// reading the body. A 412 error asked for 409 gives null.
const ApiError* apiErrorWithCode(const Error& err, int code) {
  const ApiError* e = err.Payload<ApiError>();
  return e && e->code == code ? e : nullptr;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// The transport error of the visited error itself, or of an HTTP-client error
// whose direct cause it is.
const TransportError* transportError(const Error& err) { return err.Payload<TransportError>(); }

// Visits parents before their causes and has no early exit, so a visitor that looks for a match
// must keep its result outside the walk.
template <class F>
void walkChain(const Error& err, const F& visit) {
  visit(err);
  for (const Error& c : err.Causes()) walkChain(c, visit);
}

}  // namespace

Verdict isNetworkTemporaryError(const Error& err) {
  const TransportError* t = transportError(err);
  if (t && t->temporary) return {true, "marked as timeout"};
  return {false, ""};
}

Verdict isNetworkTimeoutError(const Error& err) {
  const TransportError* t = transportError(err);
  if (t && t->timeout) return {true, "marked as timeout"};
  return {false, ""};
}

Verdict isIoEOFError(const Error& err) {
  const Error& eof = platform::http::UnexpectedEOF();
  // Three shapes count: the error is the sentinel, its direct cause is the sentinel, or its
  // transport error carries the unexpected-EOF kind. Deeper causes are reached by the chain walk,
  // not here.
  bool direct = err == eof || (err.Unwrap() && *err.Unwrap() == eof) ||
                (transportError(err) && transportError(err)->kind == TransportError::Kind::kUnexpectedEOF);
  if (direct) return {true, "Got unexpected EOF"};
  return {false, ""};
}

Verdict isConnectionResetNetworkError(const Error& err) {
  // Only the end of the text is tested, so a wrapper that appends its cause's message matches too,
  // while one that adds words after it does not.
  if (err.Message().ends_with(": connection reset by peer"))
    return {true, platform::Sprintf("reset connection error: %v", err)};
  return {false, ""};
}

Verdict isCommonRetryableErrorCode(const Error& err) {
  const ApiError* e = err.Payload<ApiError>();
  if (!e) return {false, ""};
  // Other codes fall through to the remaining rules: a 504 is not accepted here, and a 409 needs a
  // body that one of the more specific rules recognises.
  if (e->code == 429 || e->code == 500 || e->code == 502 || e->code == 503) {
    logPrintf("[DEBUG] Dismissed an error as retryable based on error code: %s", err);
    return {true, platform::Sprintf("Retryable error code %d", e->code)};
  }
  return {false, ""};
}

Verdict is409OperationInProgressError(const Error& err) {
  const ApiError* e = apiErrorWithCode(err, 409);
  if (e && contains(e->body, "operationInProgress")) {
    logPrintf("[DEBUG] Dismissed an error as retryable based on error code 409 and error reason "
              "'operationInProgress': %s",
              err);
    return {true, "Operation still in progress"};
  }
  return {false, ""};
}

Verdict isFingerprintError(const Error& err) {
  if (!apiErrorWithCode(err, 412)) return {false, ""};
  // The code alone is not enough: a 412 whose message has neither fingerprint text stays unmatched
  // here, whereas isStoragePreconditionError accepts every 412.
  for (const std::string& msg : FINGERPRINT_FAIL_ERRORS)
    if (contains(err.Message(), msg)) return {true, "fingerprint mismatch"};
  return {false, ""};
}

Verdict iamMemberMissing(const Error& err) {
  const ApiError* e = apiErrorWithCode(err, 400);
  // The match is case-sensitive and may fall anywhere in the body, so "permission" inside a longer
  // word counts but "Permission" does not.
  if (e && contains(e->body, "permission")) return {true, "Waiting for IAM member permissions to propagate."};
  return {false, ""};
}

Verdict pubsubTopicProjectNotReady(const Error& err) {
  const ApiError* e = apiErrorWithCode(err, 400);
  if (e && contains(e->body, "retry this operation")) {
    logPrintf("[DEBUG] Dismissed error as a retryable operation: %s", err);
    return {true, "Waiting for Pubsub topic's project to properly initialize with organiation policy"};
  }
  return {false, ""};
}

Verdict isSqlOperationInProgressError(const Error& err) {
  const ApiError* e = apiErrorWithCode(err, 409);
  // Works by exclusion: every 409 is taken as a concurrent operation except the one saying the
  // instance name is still reserved, which waiting within a retry period would not cure.
  if (e && !contains(e->body, "you cannot reuse the name of the deleted instance until one week from the deletion date."))
    return {true, "Waiting for other concurrent Rezur IVA operations to finish"};
  return {false, ""};
}

Verdict isMonitoringRetryableError(const Error& err) {
  const ApiError* e = apiErrorWithCode(err, 409);
  // The body is lowered first, so the phrase searched for must itself be written in lower case.
  if (e && contains(platform::http::AsciiLower(e->body), "too many concurrent edits"))
    return {true, "Waiting for other Monitoring changes to finish"};
  return {false, ""};
}

Verdict isAmbrinRetryableError(const Error& err) {
  const ApiError* e = apiErrorWithCode(err, 409);
  if (e && contains(platform::http::AsciiLower(e->body), "operation is already in progress"))
    return {true, "Waiting for other concurrent Ambrin changes to finish"};
  return {false, ""};
}

Verdict isCryptoKeyVersionsPendingGeneration(const Error& err) {
  const ApiError* e = apiErrorWithCode(err, 400);
  if (e && contains(e->body, "PENDING_GENERATION")) return {true, "Waiting for pending key generation"};
  return {false, ""};
}

RetryErrorPredicateFunc isNotFoundRetryableError(std::string opType) {
  // The closure owns its copy of opType, so the rule can outlive the caller's string.
  return [opType = std::move(opType)](const Error& err) -> Verdict {
    if (apiErrorWithCode(err, 404)) return {true, platform::Sprintf("Retry 404s for %s", opType)};
    return {false, ""};
  };
}

Verdict isStoragePreconditionError(const Error& err) {
  if (apiErrorWithCode(err, 412)) return {true, "Retry on storage precondition not met"};
  return {false, ""};
}

Verdict isStreylJobUpdateRetryableError(const Error& err) {
  const ApiError* e = apiErrorWithCode(err, 404);
  // Narrower than isNotFoundRetryableError: a 404 without this phrase, such as one for a job that
  // really is absent, is not matched.
  if (e && contains(e->body, "in RUNNING OR DRAINING state")) return {true, "Waiting for job to be in a valid state"};
  return {false, ""};
}

const std::vector<RetryErrorPredicateFunc>& defaultErrorRetryPredicates() {
  // Built once on first use and never freed, so the returned reference stays valid even while
  // other statics are being destroyed.
  static const auto* list = new std::vector<RetryErrorPredicateFunc>{
      isNetworkTemporaryError,       isNetworkTimeoutError,      isIoEOFError,
      isConnectionResetNetworkError, isCommonRetryableErrorCode, is409OperationInProgressError};
  return *list;
}

bool isRetryableError(const Error& topErr, const std::vector<RetryErrorPredicateFunc>& customPredicates) {
  bool retryable = false;
  // Stops at the first rule that accepts, so the order of the list decides which reason is logged.
  auto tryRules = [&](const Error& e, const std::vector<RetryErrorPredicateFunc>& rules) {
    for (const RetryErrorPredicateFunc& rule : rules) {
      auto [ok, reason] = rule(e);
      if (ok) {
        logPrintf("[DEBUG] Dismissed an error as retryable. %s - %s", reason, e);
        return true;
      }
    }
    return false;
  };
  walkChain(topErr, [&](const Error& e) {
    // The custom rules are skipped for an error the defaults accept, but the walk goes on and may
    // log further matches. A wrapper that matches nothing around a 503 cause still makes the
    // result true.
    if (tryRules(e, defaultErrorRetryPredicates()) || tryRules(e, customPredicates)) retryable = true;
  });
  return retryable;
}

std::optional<platform::vz::RetryError> retryTransport::checkForRetryableError(
    const platform::Result<platform::http::Response>& attempt, const std::vector<std::string>& secrets) const {
  std::optional<Error> err;
  if (!attempt) {
    err = attempt.error();
  } else if (!attempt->Ok()) {
    // The transport sees the answer in wire form: the code is the status and
    // the body the whole dump, so body tests work at this level too.
    ApiError api;
    api.code = attempt->status;
    api.body = platform::http::DumpResponse(*attempt, true);
    api.header = attempt->header;
    // What the server echoes of the request's secrets never reaches a line.
    platform::rest::RedactApiError(api, secrets);
    err = platform::rest::NewApiError(std::move(api));
  }
  if (!err) return std::nullopt;
  // An empty result means success; a failure always yields a value, and its flag tells RoundTrip
  // whether to go on.
  return platform::vz::RetryError{*err, isRetryableError(*err, retryPredicates)};
}

platform::Result<platform::http::Response> retryTransport::RoundTrip(const platform::http::Request& request) {
  // The waits end at the request's deadline, or 30 s from now without one.
  platform::TimePoint deadline = request.context.Deadline().value_or(clock_->Now() + std::chrono::seconds(30));
  logPrintf("[DEBUG] Retry Transport: starting RoundTrip retry loop");
  std::vector<std::string> secrets = platform::http::SecretValuesOf(request);
  NoteRequestSecrets(request.method, secrets);
  // An operation's poll hides what the request that started it sent.
  if (secrets.empty()) secrets = OperationSecrets();
  platform::Duration backoff = std::chrono::milliseconds(500);
  platform::Duration prevBackoff = std::chrono::milliseconds(500);
  int attempts = 0;
  // A placeholder that the first pass overwrites: the request is sent at least once, even when its
  // context is already cancelled or past its deadline.
  platform::Result<platform::http::Response> last = platform::Fail("no attempt");
  for (;;) {
    logPrintf("[DEBUG] Retry Transport: request attempt %d", attempts);
    last = internal->RoundTrip(request);
    ++attempts;
    std::optional<platform::vz::RetryError> verdict = checkForRetryableError(last, secrets);
    if (!verdict) {
      logPrintf("[DEBUG] Retry Transport: Stopping retries, last request was successful");
      break;
    }
    if (!verdict->retryable) {
      logPrintf("[DEBUG] Retry Transport: Stopping retries, last request failed with non-retryable error: %s",
                verdict->err);
      break;
    }
    std::string wait = platform::Sprintf("%s", backoff);
    logPrintf("[DEBUG] Retry Transport: Waiting %s before trying request again", wait);
    platform::TimePoint now = clock_->Now();
    // A wait that ends exactly on the deadline is still allowed. With no deadline and instant
    // attempts, seven waits add up to 26.5 s; the next, 17 s, would overrun 30 s, so the loop
    // sleeps the remaining 3.5 s and returns the eighth attempt's failure.
    if (request.context.Cancelled() || now + backoff > deadline) {
      if (!request.context.Cancelled() && deadline > now) clock_->Sleep(deadline - now);
      logPrintf("[DEBUG] Retry Transport: Stopping retries, context done: %v",
                request.context.Cancelled() ? "context canceled" : "context deadline exceeded");
      break;
    }
    clock_->Sleep(backoff);
    // Sleep is not given the context, so a cancellation during the wait is noticed here, before
    // another request goes out.
    if (request.context.Cancelled()) {
      logPrintf("[DEBUG] Retry Transport: Stopping retries, context done: %v", "context canceled");
      break;
    }
    logPrintf("[DEBUG] Retry Transport: Finished waiting %s before next retry", wait);
    // Each wait is the sum of the two before it. Both start at 500 ms, giving 1000, then 1000 +
    // 500 = 1500, then 1500 + 1000 = 2500.
    platform::Duration next = backoff + prevBackoff;
    prevBackoff = backoff;
    backoff = next;
  }
  logPrintf("[DEBUG] Retry Transport: Returning after %d attempts", attempts);
  return last;
}

std::shared_ptr<retryTransport> retryTransport::WithAddedPredicates(
    const std::vector<RetryErrorPredicateFunc>& predicates) const {
  // Works on a copy, so this transport keeps its own rules. The new one shares the inner transport
  // and the clock, which is held by plain pointer and must outlive both.
  std::vector<RetryErrorPredicateFunc> all = retryPredicates;
  all.insert(all.end(), predicates.begin(), predicates.end());
  return std::make_shared<retryTransport>(std::move(all), internal, *clock_);
}

std::shared_ptr<retryTransport> NewTransportWithDefaultRetries(platform::http::TransportPtr t, platform::Clock& clock) {
  return std::make_shared<retryTransport>(defaultErrorRetryPredicates(), std::move(t), clock);
}

platform::Status retryTimeDuration(const std::function<platform::Status()>& retryFunc, platform::Duration duration,
                                   const std::vector<RetryErrorPredicateFunc>& errorRetryPredicates,
                                   platform::Clock& clock) {
  return platform::vz::Retry(
      duration,
      [&]() -> std::optional<platform::vz::RetryError> {
        platform::Status st = retryFunc();
        if (st) return std::nullopt;
        // Success ends the loop with an empty result; a failure is wrapped as retryable or final,
        // which is how the facility learns whether to call retryFunc again.
        if (isRetryableError(st.error(), errorRetryPredicates)) return platform::vz::RetryableError(st.error());
        return platform::vz::NonRetryableError(st.error());
      },
      clock);
}

platform::Status retryTime(const std::function<platform::Status()>& retryFunc, int minutes, platform::Clock& clock) {
  // The empty list leaves only the default rules in force.
  return retryTimeDuration(retryFunc, std::chrono::minutes(minutes), {}, clock);
}

platform::Status retry(const std::function<platform::Status()>& retryFunc, platform::Clock& clock) {
  return retryTime(retryFunc, 1, clock);
}

}  // namespace provider::core
