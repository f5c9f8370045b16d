/*
 * Runs Command on temporary package trees and checks its two outputs apart: the Zorpfile paths,
 * which go to the process's standard output and are captured there, and the table, which goes to
 * the stream set in StdOut. The trees hold package files whose text the Zorpfile helper builds.
 * Besides a normal listing, a missing directory and a stream that refuses the write must both come
 * back as errors.
 */
#include "packagetool/internal/util/desc/desc.h"

#include <gtest/gtest.h>

#include <sstream>

#include "packagetool/internal/util/cmdutil/cmdutil.h"
#include "testing/failing_writer.h"
#include "testing/pkgfixture/pkgfixture.h"

namespace packagetool::desc {
namespace {

std::string Zorpfile(const std::string& name, const std::string& commit) {
  // An empty commit leaves the whole "commit:" line out, so the package has no recorded commit.
  return "kind: Zorpfile\nmetadata:\n  name: " + name +
         "\nupstream:\n  type: git\n  git:\n    repo: file:///r\n    directory: /p/" + name + "\n    ref: v1\n" +
         (commit.empty() ? "" : "    commit: " + commit + "\n");
}

TEST(DescTest, ListsPackagesInWalkOrder) {
  torvane_testing::TempTree tree;
  tree.Write("pkgs/app/Zorpfile", Zorpfile("app", "0123456789abcdef0123456789abcdef01234567"));
  tree.Write("pkgs/app/db/Zorpfile", Zorpfile("db", "abc"));
  // Capitals sort before small letters, so the walk meets app/Alpha, then app/Zorpfile, then
  // app/db.
  tree.Write("pkgs/app/Alpha/Zorpfile", Zorpfile("alpha", ""));
  tree.Write("pkgs/broken/Zorpfile", "nonsense: [\n");
  std::ostringstream out;
  Command c;
  c.StdOut = &out;
  // The second path lies inside the first, so db is listed twice: overlapping paths are not
  // merged.
  c.PkgPaths = {tree.Path("pkgs"), tree.Path("pkgs/app/db")};
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(c.Run());
  std::string lines = ::testing::internal::GetCapturedStdout();
  const std::string p = tree.Path("pkgs");
  EXPECT_EQ(lines, p + "/app/Alpha/Zorpfile\n" + p + "/app/Zorpfile\n" + p + "/app/db/Zorpfile\n" + p +
                       "/app/db/Zorpfile\n");
  std::istringstream table(out.str());
  std::vector<std::string> rows;
  for (std::string line; std::getline(table, line);) rows.push_back(line);
  // One header row and four packages; the unparsable pkgs/broken gets neither a row nor a path
  // line.
  ASSERT_EQ(rows.size(), 5u) << out.str();
  EXPECT_NE(rows[0].find("PACKAGE NAME"), std::string::npos);
  EXPECT_NE(rows[0].find("REMOTE COMMIT"), std::string::npos);
  EXPECT_TRUE(rows[1].starts_with("  alpha   ")) << rows[1];
  EXPECT_TRUE(rows[2].starts_with("  app            " + p + "/app   ")) << rows[2];
  // The 40-digit commit is cut to its first seven characters, while the shorter "abc" below stays
  // whole.
  EXPECT_NE(rows[2].find("   /p/app        v1           0123456  "), std::string::npos) << rows[2];
  EXPECT_NE(rows[3].find("   abc  "), std::string::npos) << rows[3];
}

TEST(DescTest, MissingDirectoryFailsWithoutTable) {
  torvane_testing::TempTree tree;
  std::ostringstream out;
  Command c;
  c.StdOut = &out;
  c.PkgPaths = {tree.Path("none")};
  auto st = c.Run();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "lstat " + tree.Path("none") + ": no such file or directory");
  EXPECT_EQ(out.str(), "");
}

// The table is the command's result: one that cannot be written is the
// command's error.
TEST(DescTest, ATableThatCannotBeWrittenIsAnError) {
  torvane_testing::TempTree tree;
  tree.Write("pkgs/app/Zorpfile", Zorpfile("app", "abc"));
  torvane_testing::FailingWriter once;
  cmdutil::WriterStream out(once);
  Command c;
  c.StdOut = &out;
  c.PkgPaths = {tree.Path("pkgs")};
  ::testing::internal::CaptureStdout();
  // The status is kept and checked after the capture has ended, since a failing ASSERT returns
  // from the test at once.
  auto st = c.Run();
  (void)::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "write: no space left on device");
  EXPECT_EQ(once.Text(), "");
}

}  // namespace
}  // namespace packagetool::desc
