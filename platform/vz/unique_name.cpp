/*
 * Builds names from a clock reading and a counter shared by the whole process; the counter keeps
 * names apart when two calls read the same instant.
 */
#include "platform/vz/unique_name.h"

#include <ctime>
#include <mutex>

#include "platform/format.h"

namespace platform::vz {

std::string PrefixedUniqueId(std::string_view prefix, Clock& clock) {
  static std::mutex mu;
  static std::uint32_t counter = 0;
  std::uint32_t n;
  {
    std::lock_guard l(mu);
    n = ++counter;
  }
  auto now = clock.Now();
  auto secs = std::chrono::floor<std::chrono::seconds>(now);
  // Microseconds divided by 100 give 0 to 9999, which fits the four digits: 123456 becomes 1234.
  auto frac = std::chrono::duration_cast<std::chrono::microseconds>(now - secs).count() / 100;
  std::time_t t = std::chrono::system_clock::to_time_t(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);
  return Sprintf("%s%s%04d%08x", prefix, stamp, static_cast<int>(frac), n);
}

std::string UniqueId(Clock& clock) { return PrefixedUniqueId(kUniqueIdPrefix, clock); }

}  // namespace platform::vz
