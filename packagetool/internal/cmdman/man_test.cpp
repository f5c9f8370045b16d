/*
 * Runs Command::Run with small shell scripts standing in for the manual viewer, so the tests
 * depend on neither an installed man program nor its formatting.
 */
#include "packagetool/internal/cmdman/man.h"

#include <gtest/gtest.h>

#include <sstream>

#include "testing/pkgfixture/pkgfixture.h"

namespace packagetool::cmdman {
namespace {

TEST(ManTest, RendersThroughTheViewer) {
  torvane_testing::TempTree tree;
  // The script prints the file it is given, so the captured output is the roff source itself.
  tree.Write("bin/viewer", "#!/bin/sh\ncat \"$1\"\n", std::filesystem::perms(0755));
  tree.Write("pkg/Zorpfile", "kind: Zorpfile\nmetadata:\n  name: web\n");
  // The underline disappears, the two-space indent stays ordinary text because code needs four,
  // and the leading dot gains its "\&".
  tree.Write("pkg/README.md", "web\n===\n\n# NAME\n\n  web\n\n.dots and `code`\n");
  std::ostringstream out;
  Command c;
  c.Path = tree.Path("pkg");
  c.ManExecCommand = tree.Path("bin/viewer");
  c.StdOut = &out;
  ASSERT_TRUE(c.Run());
  EXPECT_EQ(out.str(), ".TH \"web\" 1\n.PP\nweb\n.SH \"NAME\"\n.PP\n  web\n.PP\n\\&.dots and code\n");
}

TEST(ManTest, Errors) {
  torvane_testing::TempTree tree;
  tree.Write("bin/viewer", "#!/bin/sh\n", std::filesystem::perms(0755));
  // The sibling's name begins with "pkg", so a plain prefix comparison without the separator would
  // wrongly accept it.
  tree.Write("pkg/Zorpfile", "kind: Zorpfile\npackageMetadata:\n  man: ../pkg-other/doc.md\n");
  tree.Write("pkg-other/doc.md", "# secret\n");
  tree.Write("bare/Zorpfile", "kind: Zorpfile\n");
  struct Case {
    std::string path, viewer, want;
  } cases[] = {
      {tree.Path("pkg"), tree.Path("bin/viewer"), "invalid manual location for " + tree.Path("pkg")},
      {tree.Path("bare"), tree.Path("bin/viewer"), "no manual entry for " + tree.Path("bare")},
      {tree.Path("bare"), "no-such-viewer", "no-such-viewer not installed"},
  };
  // The bare package appears twice: with a missing viewer the lookup error wins over the absent
  // manual, which pins the order of the checks.
  for (const auto& c : cases) {
    Command cmd;
    cmd.Path = c.path;
    cmd.ManExecCommand = c.viewer;
    auto st = cmd.Run();
    ASSERT_FALSE(st) << c.want;
    EXPECT_EQ(st.error().Message(), c.want);
  }
}

}  // namespace
}  // namespace packagetool::cmdman
