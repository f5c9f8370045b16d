/*
 * Parses and writes Go-style durations and RFC 3339 date-times without the C library's date
 * parsing. The parsers consume a string_view from the front, so what remains in it is both the
 * next input and the text quoted in errors. Dates pass through day counts relative to 1970-01-01:
 * DaysFromCivil serves the parser and CivilFromDays the formatter. The local time zone is
 * consulted only in LocalOffsetSeconds, which ParseRFC3339 uses to tell a local offset from a
 * fixed one.
 */
#include "platform/timefmt.h"

#include <time.h>

#include <chrono>
#include <cstdio>
#include <limits>

namespace platform {

namespace {

// Go's time-package quoting: double quotes, no escaping of printable text.
std::string TimeQuote(std::string_view s) {
  std::string out = "\"";
  out.append(s);
  out += '"';
  return out;
}

Error InvalidDuration(std::string_view orig) { return Error("time: invalid duration " + TimeQuote(orig)); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Consumes leading digits into v; false on overflow.
bool LeadingInt(std::string_view& s, uint64_t& v) {
  size_t i = 0;
  v = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    // Testing before the multiplication keeps v * 10 within 64 bits. The second test is still
    // needed: 922337203685477580 passes this one, but with a last digit of 9 it ends just above
    // 2^63.
    if (v > (uint64_t(1) << 63) / 10) return false;
    v = v * 10 + uint64_t(s[i] - '0');
    if (v > (uint64_t(1) << 63)) return false;
  }
  s.remove_prefix(i);
  return true;
}

// Consumes leading digits as a fraction: v / scale. Digits past what fits
// are dropped.
void LeadingFraction(std::string_view& s, uint64_t& v, double& scale) {
  size_t i = 0;
  v = 0;
  scale = 1;
  bool overflow = false;
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    // The loop goes on after an overflow so that the surplus digits are still removed from s and
    // the unit behind them is found.
    if (overflow) continue;
    if (v > (uint64_t(1) << 63) / 10) {
      overflow = true;
      continue;
    }
    uint64_t y = v * 10 + uint64_t(s[i] - '0');
    if (y > (uint64_t(1) << 63)) {
      overflow = true;
      continue;
    }
    v = y;
    scale *= 10;
  }
  s.remove_prefix(i);
}

// Returns 0 for an unknown unit. ParseDuration must test for that before it divides by the result.
uint64_t UnitNanos(std::string_view u) {
  if (u == "ns") return 1;
  if (u == "us" || u == "\xc2\xb5s" || u == "\xce\xbcs") return 1000;
  if (u == "ms") return 1000000;
  if (u == "s") return 1000000000;
  if (u == "m") return 60ull * 1000000000;
  if (u == "h") return 3600ull * 1000000000;
  return 0;
}

// Counts years from March, so that the leap day falls at the end of a year and month lengths
// follow one formula. For 1970-01-01, y becomes 1969, era 4, yoe 369 and doy 306; that makes doe
// 135080, and 4 * 146097 + 135080 - 719468 is 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to get the floor; yoe then
  // stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil, using the same years from March. Day 0 gives era 4, yoe 369, doy 306
// and mp 10, hence January 1; the last line then moves the year from 1969 to 1970.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// The month must be 1 to 12, as it indexes the table; ParseRFC3339 checks it before calling.
int DaysIn(int64_t year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

}  // namespace

// Sums up number and unit pairs as an unsigned magnitude in nanoseconds and applies the sign last.
// In "1.5h", v is 1, f is 5 and scale is 10: 3600 s plus 5 * 360 s gives 5400 s.
Result<Duration> ParseDuration(std::string_view orig) {
  std::string_view s = orig;
  uint64_t d = 0;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Comes after the sign is removed, so "-0" and "+0" are accepted too, while a sign alone is
  // invalid.
  if (s == "0") return Duration(0);
  if (s.empty()) return Fail(InvalidDuration(orig));
  while (!s.empty()) {
    if (!(s[0] == '.' || IsDigit(s[0]))) return Fail(InvalidDuration(orig));
    size_t pl = s.size();
    uint64_t v = 0, f = 0;
    double scale = 1;
    if (!LeadingInt(s, v)) return Fail(InvalidDuration(orig));
    bool pre = pl != s.size();
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t fl = s.size();
      LeadingFraction(s, f, scale);
      post = fl != s.size();
    }
    // Digits on one side of the point are enough (".5s", "1.s"), but a bare point is not a number.
    if (!pre && !post) return Fail(InvalidDuration(orig));
    // A unit runs to the next digit or point, so "1h-30m" yields the unknown unit "h-": a sign is
    // accepted only at the very start.
    size_t i = 0;
    while (i < s.size() && s[i] != '.' && !IsDigit(s[i])) ++i;
    if (i == 0) return Fail(Error("time: missing unit in duration " + TimeQuote(orig)));
    std::string_view u = s.substr(0, i);
    s.remove_prefix(i);
    uint64_t unit = UnitNanos(u);
    if (unit == 0) return Fail(Error("time: unknown unit " + TimeQuote(u) + " in duration " + TimeQuote(orig)));
    // Dividing the limit by unit tests the product without computing it, so the multiplication
    // below cannot wrap.
    if (v > (uint64_t(1) << 63) / unit) return Fail(InvalidDuration(orig));
    v *= unit;
    if (f > 0) {
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > (uint64_t(1) << 63)) return Fail(InvalidDuration(orig));
    }
    d += v;
    if (d > (uint64_t(1) << 63)) return Fail(InvalidDuration(orig));
  }
  if (neg) {
    // A magnitude of 2^63 is valid only when negative. It has no positive int64_t counterpart to
    // negate, so it is returned directly.
    if (d == (uint64_t(1) << 63)) return Duration(std::numeric_limits<int64_t>::min());
    return Duration(-static_cast<int64_t>(d));
  }
  if (d > uint64_t(std::numeric_limits<int64_t>::max())) return Fail(InvalidDuration(orig));
  return Duration(static_cast<int64_t>(d));
}

// nanos counts forward from unix_seconds even before 1970: half a second before the epoch is -1 s
// plus 500000000 ns.
TimePoint ParsedTime::Instant() const {
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(unix_seconds) +
                                                                   std::chrono::nanoseconds(nanos)));
}

// offset_seconds needs no comparison: it stays 0 for kUtc, and for kLocal it was the machine's
// offset at that same instant.
bool ParsedTime::Identical(const ParsedTime& o) const {
  if (unix_seconds != o.unix_seconds || nanos != o.nanos) return false;
  if (zone != o.zone || zone == TimeZoneKind::kFixed) return false;
  return true;
}

Result<ParsedTime> ParseRFC3339(std::string_view value, bool nano_layout) {
  const std::string_view layout = nano_layout ? kRFC3339NanoLayout : kRFC3339Layout;
  std::string_view s = value;
  // Captures s by reference, so the message quotes the text left at the moment of failure. num and
  // literal consume nothing when they fail, which keeps the offending element in that text.
  auto cannot = [&](std::string_view elem) {
    return Fail(Error("parsing time " + TimeQuote(value) + " as " + TimeQuote(layout) + ": cannot parse " +
                      TimeQuote(s) + " as " + TimeQuote(elem)));
  };
  auto out_of_range = [&](std::string_view what) {
    return Fail(Error("parsing time " + TimeQuote(value) + ": " + std::string(what) + " out of range"));
  };
  auto num = [&](size_t width, int& out) {
    if (s.size() < width) return false;
    int v = 0;
    for (size_t i = 0; i < width; ++i) {
      if (!IsDigit(s[i])) return false;
      v = v * 10 + (s[i] - '0');
    }
    out = v;
    s.remove_prefix(width);
    return true;
  };
  auto literal = [&](char c) {
    if (s.empty() || s[0] != c) return false;
    s.remove_prefix(1);
    return true;
  };
  int year, month, day, hour, minute, second;
  if (!num(4, year)) return cannot("2006");
  if (!literal('-')) return cannot("-");
  if (!num(2, month)) return cannot("01");
  if (month < 1 || month > 12) return out_of_range("month");
  if (!literal('-')) return cannot("-");
  if (!num(2, day)) return cannot("02");
  if (!literal('T')) return cannot("T");
  if (!num(2, hour)) return cannot("15");
  if (hour > 23) return out_of_range("hour");
  if (!literal(':')) return cannot(":");
  if (!num(2, minute)) return cannot("04");
  if (minute > 59) return out_of_range("minute");
  if (!literal(':')) return cannot(":");
  if (!num(2, second)) return cannot("05");
  if (second > 59) return out_of_range("second");
  int32_t nanos = 0;
  // A point without a digit after it is left in place and then fails as a bad zone.
  if (s.size() >= 2 && s[0] == '.' && IsDigit(s[1])) {
    s.remove_prefix(1);
    size_t i = 0;
    // The first digit is worth 100000000 ns, so ".5" gives 500000000. After nine digits scale
    // reaches 0, and further digits are consumed without effect.
    int32_t scale = 100000000;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
      nanos += (s[i] - '0') * scale;
      scale /= 10;
    }
    s.remove_prefix(i);
  }
  ParsedTime t;
  if (!s.empty() && s[0] == 'Z') {
    s.remove_prefix(1);
    t.zone = TimeZoneKind::kUtc;
  } else {
    if (s.size() < 6 || (s[0] != '+' && s[0] != '-') || !IsDigit(s[1]) || !IsDigit(s[2]) || s[3] != ':' ||
        !IsDigit(s[4]) || !IsDigit(s[5]))
      return cannot("Z07:00");
    int oh = (s[1] - '0') * 10 + (s[2] - '0');
    int om = (s[4] - '0') * 10 + (s[5] - '0');
    if (oh > 24 || om > 59) return out_of_range("time zone offset");
    t.offset_seconds = (oh * 3600 + om * 60) * (s[0] == '-' ? -1 : 1);
    s.remove_prefix(6);
    t.zone = TimeZoneKind::kFixed;
  }
  if (!s.empty())
    return Fail(Error("parsing time " + TimeQuote(value) + ": extra text: " + TimeQuote(s)));
  // The day is judged last because its limit depends on year and month; trailing text is therefore
  // reported before a bad day.
  if (day < 1 || day > DaysIn(year, month)) return out_of_range("day");
  // The offset is subtracted since the written time is local to its zone: 03:04:05+01:00 is
  // 02:04:05 UTC.
  t.unix_seconds = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                   hour * 3600 + minute * 60 + second - t.offset_seconds;
  t.nanos = nanos;
  // Needs unix_seconds and nanos to be set already, because the local offset is looked up for this
  // very instant.
  if (t.zone == TimeZoneKind::kFixed && LocalOffsetSeconds(t.Instant()) == t.offset_seconds)
    t.zone = TimeZoneKind::kLocal;
  return t;
}

std::string FormatRFC3339Nano(TimePoint t, int offset_seconds) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  int64_t secs = ns / 1000000000;
  int64_t frac = ns % 1000000000;
  // Remainders of negative values are negative, so a second is borrowed: -1 ns becomes second -1
  // with fraction 999999999, written as 23:59:59.999999999 on 1969-12-31.
  if (frac < 0) {
    frac += 1000000000;
    secs -= 1;
  }
  // Shifting by the offset before splitting into days lets the date roll over with the time. The
  // remainder of the day is then made non-negative in the same way as the fraction.
  secs += offset_seconds;
  int64_t days = secs / 86400;
  int64_t rem = secs % 86400;
  if (rem < 0) {
    rem += 86400;
    days -= 1;
  }
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(y), m, d,
                static_cast<long long>(rem / 3600), static_cast<long long>(rem / 60 % 60),
                static_cast<long long>(rem % 60));
  std::string out = buf;
  // A nonzero fraction has at least one nonzero digit, so stripping zeros stops before the point:
  // .500000000 becomes .5.
  if (frac != 0) {
    char f[16];
    std::snprintf(f, sizeof f, ".%09lld", static_cast<long long>(frac));
    std::string fs = f;
    while (fs.back() == '0') fs.pop_back();
    out += fs;
  }
  if (offset_seconds == 0) {
    out += 'Z';
  } else {
    // The sign is written separately, so hours and minutes come from the absolute value: -5400
    // gives "-01:30". Seconds within an offset are not written.
    int o = offset_seconds < 0 ? -offset_seconds : offset_seconds;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset_seconds < 0 ? '-' : '+', o / 3600, o / 60 % 60);
    out += buf;
  }
  return out;
}

// Falls back to 0, the same as UTC, when localtime_r cannot convert the time.
int LocalOffsetSeconds(TimePoint t) {
  time_t tt = static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count());
  struct tm tmv;
  if (!localtime_r(&tt, &tmv)) return 0;
  return static_cast<int>(tmv.tm_gmtoff);
}

}  // namespace platform
