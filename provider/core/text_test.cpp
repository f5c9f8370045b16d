#include "provider/core/text.h"

#include <gtest/gtest.h>

namespace provider::core {
namespace {

// Answers are read leniently: whatever shape a member or the record has,
// the text is empty rather than an exception.
TEST(MemberText, TextOrEmpty) {
  const nlohmann::json record = nlohmann::json::parse(R"({"name": "g", "size": 3, "zone": null, "tags": ["a"]})");
  EXPECT_EQ(memberText(record, "name"), "g");
  for (const char* key : {"size", "zone", "tags", "missing"}) EXPECT_EQ(memberText(record, key), "") << key;
  for (const char* other : {"null", "\"name\"", "[\"name\"]", "7"})
    EXPECT_EQ(memberText(nlohmann::json::parse(other), "name"), "") << other;
}

TEST(LastPathSegment, AfterTheLastSlash) {
  const struct {
    std::string_view in, want;
  } cases[] = {
      {"projects/p/zones/z-a", "z-a"}, {"z-a", "z-a"}, {"zones/", ""}, {"", ""}, {"/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(lastPathSegment(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace provider::core
