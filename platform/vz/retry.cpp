/*
 * Maps each outcome of the function to a waiter state and lets the function's own last error win
 * over the waiter's.
 */
#include "platform/vz/retry.h"

#include "platform/vz/state_waiter.h"

namespace platform::vz {

Status Retry(Duration timeout, const RetryFunc& f, Clock& clock) {
  std::optional<Error> last;
  StateChangeConf conf;
  conf.pending = {"retryableerror"};
  conf.target = {"success"};
  conf.timeout = timeout;
  conf.min_timeout = std::chrono::milliseconds(500);
  conf.refresh = [&]() -> Refreshed {
    std::optional<RetryError> r = f();
    if (!r) {
      // `last` is checked before `waited`, so an error left from an earlier attempt would turn
      // this success into a failure.
      last.reset();
      return {std::any(true), "success", std::nullopt};
    }
    last = r->err;
    if (r->retryable) return {std::any(true), "retryableerror", std::nullopt};
    return {std::any(), "quit", r->err};
  };
  auto waited = conf.WaitForState(clock);
  if (last) return Fail(*last);
  if (!waited) return Fail(waited.error());
  return Ok();
}

}  // namespace platform::vz
