/*
 * Picks the clock a read measures on and renders an instant as a UTC text id with calendar
 * arithmetic alone, without the process's time zone or locale.
 */
#include "provider/datasources/datasource_common.h"

#include <chrono>

#include "platform/format.h"
#include "provider/core/http_client.h"

namespace provider::datasources {

platform::Clock& runClock(const core::Config& config) {
  return config.client ? config.client->clock() : platform::SystemClock();
}

std::string timeStampId(platform::TimePoint now) {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(now.time_since_epoch()).count();
  // floor rounds down even before the epoch, so frac stays between 0 and 999999999 and the time of
  // day is never negative.
  const auto secs = floor<seconds>(nanoseconds(ns));
  const auto frac = ns - duration_cast<nanoseconds>(secs).count();
  const auto day = floor<days>(secs);
  const year_month_day ymd{sys_days(day)};
  const hh_mm_ss tod{secs - day};
  std::string out = platform::Sprintf("%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(ymd.year()),
                                      static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                      tod.hours().count(), tod.minutes().count(), tod.seconds().count());
  if (frac != 0) {
    // Half a second is "500000000" and becomes "5"; one nanosecond keeps its leading zeros as
    // "000000001".
    std::string digits = platform::Sprintf("%09d", frac);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    out += "." + digits;
  }
  return out + " +0000 UTC";
}

}  // namespace provider::datasources
