/*
 * Checks Marshal's number conversion and its two failure messages, then the nested lookups against
 * one small document. The lookup table separates three outcomes: found, absent without an error,
 * and failed.
 */
#include "bridge/pkg/util/util.h"

#include <gtest/gtest.h>


namespace bridge::util {
namespace {

TEST(UtilTest, MarshalNumbersBecomeDoublesAndFailuresNameTheStep) {
  nlohmann::json out;
  ASSERT_TRUE(Marshal(nlohmann::json{{"a", {1, 2.5, {{"b", -3}}}}}, out));
  EXPECT_TRUE(out["a"][0].is_number_float());
  EXPECT_TRUE(out["a"][2]["b"].is_number_float());
  EXPECT_EQ(out["a"][2]["b"], -3.0);

  // The byte 0xff never occurs in UTF-8, so dump throws and the failure belongs to the write step.
  auto write = Marshal(nlohmann::json("bad \xff text"), out);
  ASSERT_FALSE(write);
  EXPECT_TRUE(write.error().Message().starts_with("error marshaling as JSON: ")) << write.error().Message();

  std::vector<std::string> texts;
  // An object can't be read as a list of texts, so writing succeeds and reading fails.
  auto read = Marshal(nlohmann::json{{"not", "a list"}}, texts);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().Message().starts_with("error unmarshaling into processed object: "))
      << read.error().Message();
}

TEST(UtilTest, NestedLookups) {
  nlohmann::json spec = {{"a", {{"b", "text"}, {"n", 1}}}, {"list", {1}}};
  struct Case {
    std::vector<std::string> path;
    std::string type;
    bool ok;
    // Compared only when ok is true, since a failed lookup holds no pointer.
    bool found;
  } cases[] = {
      {{"a", "b"}, "string", true, true},
      {{"a", "missing"}, "string", true, false},
      {{"a", "n"}, "string", false, false},
      {{"list", "x"}, "string", false, false},
      {{"a"}, "map", true, true},
      {{"a", "b", "c"}, "string", false, false},
  };
  for (const auto& c : cases) {
    auto v = NestedFieldOfType(spec, c.path, c.type);
    EXPECT_EQ(bool(v), c.ok) << c.path.back();
    if (v) {
      EXPECT_EQ(*v != nullptr, c.found) << c.path.back();
    }
  }
  // The root is a temporary, which is harmless here because the result is a null pointer and not
  // one into the root.
  EXPECT_EQ(*NestedFieldOfType(nlohmann::json(nullptr), {"a"}, "map"), nullptr);
  EXPECT_EQ(NestedFieldOfType(spec, {"a", "n"}, "string").error().Message(),
            "a.n accessor error: 1 is of the type number, expected string");
  ASSERT_NE(NestedString(spec, {"a", "b"}), nullptr);
  EXPECT_EQ(*NestedString(spec, {"a", "b"}), "text");
  EXPECT_EQ(NestedString(spec, {"a", "n"}), nullptr);
}

}  // namespace
}  // namespace bridge::util
