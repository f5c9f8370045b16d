#include "platform/json.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace platform
