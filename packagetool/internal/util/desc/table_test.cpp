/*
 * Compares RenderTable's whole output with literal text, so that padding and trailing blanks count
 * too.
 */
#include "packagetool/internal/util/desc/table.h"

#include <gtest/gtest.h>

namespace packagetool::desc {
namespace {

TEST(RenderTableTest, CentredHeaderAndLeftAlignedCells) {
  std::string got = RenderTable({"Name", "Dir"}, {{"web", "pkgs/web"}, {"database", "db"}});
  EXPECT_EQ(got,
            "    NAME       DIR     \n"
            "  web        pkgs/web  \n"
            "  database   db        \n");
}

TEST(RenderTableTest, HeaderOnlyAndEmptyCells) {
  // Without body rows the header labels alone set the widths.
  EXPECT_EQ(RenderTable({"A", "Remote Commit"}, {}), "  A   REMOTE COMMIT  \n");
  // The empty cell is still padded to its column, so "x" is followed by 3 + 1 + 2 blanks.
  EXPECT_EQ(RenderTable({"A", "B"}, {{"x", ""}}), "  A   B  \n  x      \n");
}

TEST(RenderTableTest, LongCellsWrapAtBlanks) {
  // The unbroken 41-character word sets the width, which leaves 40 blanks to share around "D"; the
  // 33-character text wraps before "seven".
  std::string got = RenderTable({"D"}, {{"one two three four five six seven"}, {"https://example.com/a/very/long/url/x.git"}});
  EXPECT_EQ(got,
            "  " + std::string(20, ' ') + "D" + std::string(20, ' ') + "  \n"
            "  one two three four five six                \n"
            "  seven                                      \n"
            "  https://example.com/a/very/long/url/x.git  \n");
}

}  // namespace
}  // namespace packagetool::desc
