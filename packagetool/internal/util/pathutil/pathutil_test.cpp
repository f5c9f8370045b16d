#include "packagetool/internal/util/pathutil/pathutil.h"

#include <gtest/gtest.h>

namespace packagetool::pathutil {
namespace {

TEST(PathutilTest, Clean) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},           {"a/b/", "a/b"},      {"//a//b", "/a/b"}, {"a/./b/../c", "a/c"},
      {"../a", "../a"},    {"a/../../b", "../b"}, {"/../a", "/a"},   {"./", "."},
      {"pkgs/web/", "pkgs/web"}, {"/", "/"},      {"../../x/..", "../.."},
  };
  for (const auto& c : cases) EXPECT_EQ(Clean(c.in), c.want) << c.in;
}

TEST(PathutilTest, BaseDirJoin) {
  EXPECT_EQ(Base("a/b/"), "b");
  EXPECT_EQ(Base("/"), "/");
  EXPECT_EQ(Base(""), ".");
  EXPECT_EQ(Dir("a/b"), "a");
  EXPECT_EQ(Dir("b"), ".");
  EXPECT_EQ(Dir("/x"), "/");
  EXPECT_EQ(Join("pkgs/web", "stable"), "pkgs/web/stable");
  EXPECT_EQ(Join("", "stable"), "stable");
  EXPECT_TRUE(EscapesUp(".."));
  EXPECT_TRUE(EscapesUp("../a"));
  EXPECT_FALSE(EscapesUp("..a"));
}

}  // namespace
}  // namespace packagetool::pathutil
