// The state waiter: polls a refresh function until the object reaches one of
// the target states, with exact waits, limits and texts.
//
// Waits between refreshes: the poll interval when one between 0 and 180 s is
// set; otherwise the previous wait doubled (starting from 100 ms), raised to
// the minimum wait and cut to 10 s. Refreshes run on the calling thread; the
// clock is injectable, so tests never sleep. A refresh that finishes after
// the time-out still counts when it reaches the target within the 30-second
// grace period; no refresh starts after the time-out.
#pragma once

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/error.h"

namespace platform::vz {

// What one refresh reports. An empty `result` means nothing was found.
struct Refreshed {
  std::any result;
  std::string state;
  std::optional<Error> error;
};
using StateRefreshFunc = std::function<Refreshed()>;

struct StateChangeConf {
  std::vector<std::string> pending;
  std::vector<std::string> target;
  StateRefreshFunc refresh;
  Duration delay{};          // before the first refresh
  Duration timeout{};        // 0: no limit
  Duration min_timeout{};    // smallest wait between refreshes
  Duration poll_interval{};  // fixed wait between refreshes when in (0, 180 s)
  int not_found_checks = 20;            // consecutive refreshes that find nothing
  int continuous_target_occurence = 1;  // consecutive target hits needed

  // The result of the refresh that reached the target, or the error.
  Result<std::any> WaitForState(Clock& clock = SystemClock()) const;
};

}  // namespace platform::vz
