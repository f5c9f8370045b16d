// Go-compatible duration texts and RFC 3339 date-times.
//
//   ParseDuration("1h30m")            -> 5400 s
//   ParseRFC3339("2020-01-02T03:04:05.5+01:00")
//   FormatRFC3339Nano(t, offset)      -> "2020-01-02T03:04:05.5+01:00"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/error.h"

namespace platform {

// Parses a possibly signed sequence of decimal numbers, each with an optional
// fraction and a unit ("ns", "us", "µs", "ms", "s", "m", "h"), such as "300ms",
// "-1.5h" or "2h45m"; a lone "0" needs no unit. Errors read as
// `time: invalid duration "x"`, `time: missing unit in duration "1"` and
// `time: unknown unit "d" in duration "1d"`.
Result<Duration> ParseDuration(std::string_view s);

// Which zone a parsed time is in.
enum class TimeZoneKind {
  kUtc,    // written with "Z" (or a layout without zone)
  kLocal,  // a numeric offset equal to the machine's local offset at that instant
  kFixed,  // any other numeric offset
};

struct ParsedTime {
  int64_t unix_seconds = 0;
  int32_t nanos = 0;
  TimeZoneKind zone = TimeZoneKind::kUtc;
  int offset_seconds = 0;  // east of UTC

  TimePoint Instant() const;
  // Same instant and same zone. Two fixed zones never count as the same zone,
  // since each parse makes a zone of its own.
  bool Identical(const ParsedTime& o) const;
};

// Parses "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+hh:mm|-hh:mm)". With
// allow_fraction false a fraction is still accepted after the seconds (as the
// usual parsers do); the flag only names the layout in error texts.
// Errors read as Go's: `parsing time "x" as "2006-01-02T15:04:05Z07:00": cannot parse "x" as "2006"`.
Result<ParsedTime> ParseRFC3339(std::string_view s, bool nano_layout = false);

// The layouts' names as they appear in error texts.
inline constexpr std::string_view kRFC3339Layout = "2006-01-02T15:04:05Z07:00";
inline constexpr std::string_view kRFC3339NanoLayout = "2006-01-02T15:04:05.999999999Z07:00";

// Writes t at the given offset east of UTC, with up to nine fractional digits
// (trailing zeros dropped, none when whole) and "Z" for a zero offset.
std::string FormatRFC3339Nano(TimePoint t, int offset_seconds);

// The machine's local offset from UTC at instant t, in seconds.
int LocalOffsetSeconds(TimePoint t);

}  // namespace platform
