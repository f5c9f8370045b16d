/*
 * Pins the joining and upward-climbing helpers on literal paths, without touching the file system.
 */
#include "packagetool/internal/util/pathutil/pathutil.h"

#include <gtest/gtest.h>

namespace packagetool::pathutil {
namespace {

TEST(PathutilTest, JoinCleans) {
  EXPECT_EQ(Join("pkgs/web", "stable"), "pkgs/web/stable");
  EXPECT_EQ(Join("", "stable"), "stable");
  EXPECT_EQ(Join("a/", "/b/"), "a/b");
  // One .. cancels a and the other remains, so the join climbs above its start.
  EXPECT_EQ(Join("a", "../../b"), "../b");
  EXPECT_EQ(Join("", ""), "");
}

TEST(PathutilTest, EscapesUp) {
  EXPECT_TRUE(EscapesUp(".."));
  EXPECT_TRUE(EscapesUp("../a"));
  EXPECT_FALSE(EscapesUp("..a"));
  EXPECT_FALSE(EscapesUp("a/.."));
}

}  // namespace
}  // namespace packagetool::pathutil
