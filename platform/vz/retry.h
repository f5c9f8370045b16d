// The retry facility: runs a function until it succeeds, fails for good or
// the time budget is spent. The first run starts at once; after a retryable
// error the waits are 0.5 s, 1 s, 2 s, 4 s, 8 s and then 10 s. At the end the
// last error of the function is returned (the waiter's own time-out error
// only when the function never gave one).
#pragma once

#include <functional>
#include <optional>

#include "platform/clock.h"
#include "platform/error.h"

namespace platform::vz {

struct RetryError {
  Error err;
  bool retryable = false;
};
inline std::optional<RetryError> RetryableError(Error e) { return RetryError{std::move(e), true}; }
inline std::optional<RetryError> NonRetryableError(Error e) { return RetryError{std::move(e), false}; }

// No value: success.
using RetryFunc = std::function<std::optional<RetryError>()>;

Status Retry(Duration timeout, const RetryFunc& f, Clock& clock = SystemClock());

}  // namespace platform::vz
