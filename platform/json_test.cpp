#include "platform/json.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace platform {
namespace {

std::string Nested(int depth, std::string_view inner = "1") {
  std::string s;
  for (int i = 0; i < depth; ++i) s += i % 2 ? "[" : "{\"k\":";
  s += inner;
  for (int i = depth - 1; i >= 0; --i) s += i % 2 ? "]" : "}";
  return s;
}

TEST(ParseJSON, NestingIsBoundedAtAThousandLevels) {
  auto at = ParseJSON(Nested(1000));
  ASSERT_TRUE(at) << at.error().What();
  auto beyond = ParseJSON(Nested(1001));
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().What(), "JSON text nested more than 1000 levels deep");
  // 100,000 levels are refused without a parse (and without a deep value).
  EXPECT_FALSE(ParseJSON(std::string(100000, '[') + std::string(100000, ']')));
  // Brackets inside texts, escaped quotes included, do not count.
  std::string text = "\"" + std::string(5000, '[') + "\\\"" + std::string(5000, '{') + "\"";
  EXPECT_EQ(JSONDepth(text), 0);
  EXPECT_TRUE(ParseJSON("[" + text + "]"));
}

TEST(ParseJSON, ByteOrderMarkAndErrorsThatQuoteNothing) {
  auto bom = ParseJSON("\xEF\xBB\xBF{\"a\":1}");
  ASSERT_TRUE(bom) << bom.error().What();
  EXPECT_EQ((*bom)["a"], 1);
  auto bad = ParseJSON("{\"password\": hunter2}");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().What(), "invalid JSON text");
}

// The one conversion of a double to a 64-bit integer: none where no 64-bit
// integer holds the value, where a cast is undefined behaviour (and gave
// -9223372036854775808 in release builds).
TEST(Int64OfDouble, ConvertsOnlyWhatA64BitIntegerHolds) {
  const std::pair<double, std::optional<std::int64_t>> cases[] = {
      {0.0, 0},
      {1.9, 1},
      {-1.9, -1},
      {9223372036854774784.0, 9223372036854774784},  // the largest double below 2^63
      {-9223372036854774784.0, -9223372036854774784},
      {9223372036854775808.0, std::nullopt},
      {-9223372036854775808.0, std::nullopt},
      {1e300, std::nullopt},
      {-1e300, std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(Int64OfDouble(d), want) << d;
  // The integer texts just beyond the range are read as doubles at the
  // bounds; -2^63 itself is an integer.
  for (const char* text : {"-9223372036854775809", "-9223372036854776832", "9223372036854775808e0"}) {
    auto j = ParseJSON(text);
    ASSERT_TRUE(j) << text;
    ASSERT_TRUE(j->is_number_float()) << text;
    EXPECT_EQ(Int64OfDouble(j->get<double>()), std::nullopt) << text;
  }
  auto lowest = ParseJSON("-9223372036854775808");
  ASSERT_TRUE(lowest);
  EXPECT_TRUE(lowest->is_number_integer());
}

}  // namespace
}  // namespace platform
