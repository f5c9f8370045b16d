/*
 * Checks conversion between text and time values, both durations and RFC 3339 timestamps, down to
 * the exact wording of each expected error. The table loops use ASSERT before they read a result's
 * value or error, because only one of the two is present. A failed ASSERT ends the whole test, so
 * later rows are not tried, while a failed EXPECT lets the loop go on.
 */
#include "platform/timefmt.h"

#include <gtest/gtest.h>

#include <chrono>

namespace platform {
namespace {

using std::chrono::nanoseconds;

TEST(ParseDurationTest, AcceptedForms) {
  struct Case {
    const char* in;
    // Expected nanoseconds: "-1.5h" is 5,400 s and "2h45m" is 9,900 s, each times 10^9. The two
    // limit rows show that the negative range reaches one further than the positive one, so the
    // magnitude 9223372036854775808 is accepted only with a minus sign.
    int64_t ns;
  } cases[] = {
      {"0", 0},
      {"-0", 0},
      {"300ms", 300'000'000},
      {"-1.5h", -5'400'000'000'000},
      {"2h45m", 9'900'000'000'000},
      {"1.000000001s", 1'000'000'001},
      {".5s", 500'000'000},
      {"1us", 1000},
      {"1\xc2\xb5s", 1000},
      {"+3m", 180'000'000'000},
      {"9223372036854775807ns", INT64_MAX},
      {"-9223372036854775808ns", INT64_MIN},
  };
  for (const Case& c : cases) {
    auto r = ParseDuration(c.in);
    ASSERT_TRUE(r.has_value()) << c.in << ": " << r.error().Message();
    EXPECT_EQ(r->count(), c.ns) << c.in;
  }
}

TEST(ParseDurationTest, Errors) {
  struct Case {
    const char* in;
    // Overflow has the same text as bad syntax. It can come from the digits alone, or from the
    // unit: 3,000,000 h is 1.08e19 ns, above the int64 limit of about 9.22e18.
    const char* err;
  } cases[] = {
      {"", "time: invalid duration \"\""},
      {"-", "time: invalid duration \"-\""},
      {"10", "time: missing unit in duration \"10\""},
      {"1d", "time: unknown unit \"d\" in duration \"1d\""},
      {"s", "time: invalid duration \"s\""},
      {".s", "time: invalid duration \".s\""},
      {"9223372036854775808ns", "time: invalid duration \"9223372036854775808ns\""},
      {"3000000h", "time: invalid duration \"3000000h\""},
  };
  for (const Case& c : cases) {
    auto r = ParseDuration(c.in);
    ASSERT_FALSE(r.has_value()) << c.in;
    EXPECT_EQ(r.error().Message(), c.err);
  }
}

TEST(RFC3339Test, ParsesAndFormats) {
  auto t = ParseRFC3339("2020-02-29T23:59:58.25-01:30");
  ASSERT_TRUE(t.has_value()) << t.error().Message();
  // Holds only the fraction of the second: .25 s is 250,000,000 ns.
  EXPECT_EQ(t->nanos, 250'000'000);
  // 2020-03-01T01:29:58.25Z
  EXPECT_EQ(FormatRFC3339Nano(t->Instant(), 0), "2020-03-01T01:29:58.25Z");
  // The offset is in seconds east of UTC, so -5400 is -01:30 and gives back the input text.
  EXPECT_EQ(FormatRFC3339Nano(t->Instant(), -5400), "2020-02-29T23:59:58.25-01:30");
  EXPECT_EQ(FormatRFC3339Nano(TimePoint(std::chrono::seconds(0)), 3600), "1970-01-01T01:00:00+01:00");
  // An instant before the epoch must round down to the previous day; rounding toward zero would
  // pick 1970-01-01.
  EXPECT_EQ(FormatRFC3339Nano(TimePoint(std::chrono::seconds(-1)), 0), "1969-12-31T23:59:59Z");
}

TEST(RFC3339Test, Errors) {
  struct Case {
    const char* in;
    // A field out of range is named alone, while a layout mismatch quotes the unread rest and the
    // layout piece expected there.
    const char* err;
  } cases[] = {
      {"2021-02-29T00:00:00Z", "parsing time \"2021-02-29T00:00:00Z\": day out of range"},
      {"2020-01-01T24:00:00Z", "parsing time \"2020-01-01T24:00:00Z\": hour out of range"},
      {"2020/01/01T00:00:00Z",
       "parsing time \"2020/01/01T00:00:00Z\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \"/01/01T00:00:00Z\" as "
       "\"-\""},
      {"2020-01-01T00:00:00Zx", "parsing time \"2020-01-01T00:00:00Zx\": extra text: \"x\""},
      {"x", "parsing time \"x\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \"x\" as \"2006\""},
  };
  for (const Case& c : cases) {
    auto r = ParseRFC3339(c.in);
    ASSERT_FALSE(r.has_value()) << c.in;
    EXPECT_EQ(r.error().Message(), c.err);
  }
}

}  // namespace
}  // namespace platform
