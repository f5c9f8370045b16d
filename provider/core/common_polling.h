// Polling resources that offer no operation record: read the resource again
// until a check accepts what was read.
//
//   TV_TRY_STATUS(PollingWaitTime(read, PollCheckForExistence, "Creating Service", 5min, clock));
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/vz/retry.h"

namespace provider::core {

// Reads the resource once.
using PollReadFunc = std::function<platform::Result<nlohmann::json>()>;
// None: done. A retryable record: read again. A non-retryable one: fail.
using PollResult = std::optional<platform::vz::RetryError>;
using PollCheckResponseFunc = std::function<PollResult(const platform::Result<nlohmann::json>& read)>;

// None for no error; a non-retryable record for an error.
PollResult ErrorPollResult(const std::optional<platform::Error>& err);
// A retryable record with the error "got pending status %q".
PollResult PendingStatusPollResult(std::string_view status);

// Reads through the retry facility until the check is satisfied, for the
// wait limit of `timeout` (WaitLimit: whole minutes, at least one); a
// timeout gives the last pending status.
platform::Status PollingWaitTime(const PollReadFunc& read, const PollCheckResponseFunc& check,
                                 std::string_view activity, platform::Duration timeout,
                                 platform::Clock& clock = platform::SystemClock());

// Done once the read succeeds; a 404 reads again.
PollResult PollCheckForExistence(const platform::Result<nlohmann::json>& read);
// Done once the serverless resource's "Ready" condition is true.
PollResult PollCheckKnativeStatus(const platform::Result<nlohmann::json>& read);

}  // namespace provider::core
