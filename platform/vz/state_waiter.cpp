/*
 * Polls a refresh function and sorts each outcome into success, failure or another wait. The time
 * is read after every refresh, and lateness then decides whether a failure is returned plain or
 * inside a time-out error. Every sleep is checked against the deadline first and cut short if it
 * would reach it. All progress is held in local variables, so a configuration can be waited on
 * again.
 */
#include "platform/vz/state_waiter.h"

#include <algorithm>

#include "platform/log.h"

namespace platform::vz {

namespace {

using namespace std::chrono_literals;
constexpr Duration kGracePeriod = 30s;
constexpr Duration kMaxWait = 10s;

std::string Join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) {
    if (!out.empty()) out += ", ";
    out += s;
  }
  return out;
}

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

Error TimeoutError(const StateChangeConf& c, const std::string& last_state, const std::optional<Error>& last_error) {
  std::string expected =
      c.target.empty() ? std::string("resource to be gone") : Sprintf("state to become '%s'", Join(c.target));
  std::vector<std::string> extra;
  if (!last_state.empty()) extra.push_back(Sprintf("last state: '%s'", last_state));
  if (c.timeout > Duration::zero()) extra.push_back(Sprintf("timeout: %s", c.timeout));
  std::string suffix = extra.empty() ? "" : Sprintf(" (%s)", Join(extra));
  if (last_error) return Errorf("timeout while waiting for %s%s: %w", expected, suffix, *last_error);
  return Errorf("timeout while waiting for %s%s", expected, suffix);
}

}  // namespace

Result<std::any> StateChangeConf::WaitForState(Clock& clock) const {
  log::V(1).Infof("[DEBUG] Waiting for state to become: %s", target);
  const bool limited = timeout > Duration::zero();
  const auto deadline = clock.Steady() + timeout;
  auto timed_out = [&] { return limited && clock.Steady() >= deadline; };
  auto on_timeout = [&] {
    log::Warningf("[WARN] WaitForState timeout after %s", timeout);
    log::Warningf("[WARN] WaitForState starting %s refresh grace period", kGracePeriod);
  };

  if (delay > Duration::zero()) {
    // A delay that reaches the deadline leaves no room for a refresh: with a 10 s limit and a 15 s
    // delay, this sleeps 10 s and fails without calling refresh.
    if (limited && clock.Steady() + delay >= deadline) {
      clock.Sleep(deadline - clock.Steady());
      on_timeout();
      return Fail(TimeoutError(*this, "", std::nullopt));
    }
    clock.Sleep(delay);
  }
  // Doubled before its first use, so the first wait is 200 ms unless the minimum is larger.
  Duration wait = 100ms;
  int not_found = 0;
  int hits = 0;
  std::string last_state;
  while (true) {
    Refreshed r = refresh();
    bool late = timed_out();
    bool within_grace = !limited || clock.Steady() <= deadline + kGracePeriod;
    last_state = r.state;
    if (late) on_timeout();
    // What ends the wait with an error; a call that ends after the time-out
    // and does not reach the target reports the time-out with that error.
    std::optional<Error> failed = r.error;
    if (failed) {
    } else if (!r.result.has_value()) {
      // An empty target list means waiting for the object to vanish, so finding nothing is the
      // success.
      if (target.empty()) return r.result;
      // With a limit of 20, twenty misses in a row are tolerated and the 21st fails.
      if (++not_found > not_found_checks) failed = Errorf("couldn't find resource (%d retries)", not_found);
    } else {
      not_found = 0;
      if (Contains(target, r.state)) {
        // A hit that is too late, or one short of the needed run, falls through to the checks
        // below.
        if (++hits >= continuous_target_occurence && (!late || within_grace)) return r.result;
      } else if (Contains(pending, r.state)) {
        hits = 0;
      } else {
        // A refresh error takes the first branch, so there is none to show here and the end of the
        // text is fixed.
        failed = Errorf("unexpected state '%s', wanted target '%s'. last error: %s", r.state, Join(target),
                        "%!s(<nil>)");
      }
    }
    if (failed) return Fail(late ? TimeoutError(*this, last_state, failed) : *failed);
    if (late) {
      if (!within_grace) log::Errorf("[ERROR] WaitForState exceeded refresh grace period");
      return Fail(TimeoutError(*this, last_state, std::nullopt));
    }
    if (poll_interval > Duration::zero() && poll_interval < 180s) {
      wait = poll_interval;
    } else {
      wait *= 2;
      if (wait < min_timeout) wait = min_timeout;
      // The cap comes after the minimum and wins over it: a minimum of 15 s still gives 10 s.
      if (wait > kMaxWait) wait = kMaxWait;
    }
    log::V(2).Infof("[TRACE] Waiting %s before next try", wait);
    // With a 1 min limit, 10 s polls and instant refreshes, the sixth refresh runs at 50 s; the
    // next would fall on the deadline, so the last 10 s are slept and the wait fails.
    if (limited && clock.Steady() + wait >= deadline) {
      clock.Sleep(deadline - clock.Steady());
      on_timeout();
      return Fail(TimeoutError(*this, last_state, std::nullopt));
    }
    clock.Sleep(wait);
  }
}

}  // namespace platform::vz
