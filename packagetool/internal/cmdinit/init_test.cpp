/*
 * Runs Init against a temporary tree and compares the messages and both files with their exact
 * expected text, so a change of layout or wording in the templates shows up here.
 */
#include "packagetool/internal/cmdinit/init.h"

#include <gtest/gtest.h>

#include <sstream>

#include "testing/pkgfixture/pkgfixture.h"

namespace packagetool::cmdinit {
namespace {

TEST(InitTest, WritesMissingFilesOnly) {
  torvane_testing::TempTree tree;
  // Creates the pkg directory, which Init requires, without creating either of the files it
  // writes.
  tree.Write("pkg/other.yaml", "kind: X\n");
  std::ostringstream out;
  InitOptions opts;
  opts.Tags = {"a", "b"};
  opts.URL = "https://example.com/pkg";
  // Name is left empty, so "pkg" in the expected files comes from the directory's base name.
  ASSERT_TRUE(Init(tree.Path("pkg"), opts, out));
  EXPECT_EQ(out.str(), "writing " + tree.Path("pkg/Zorpfile") + "\nwriting " + tree.Path("pkg/README.md") + "\n");
  EXPECT_EQ(tree.Read("pkg/Zorpfile"),
            "apiVersion: packages.torvane.dev/v1alpha1\nkind: Zorpfile\nmetadata:\n  name: pkg\npackageMetadata:\n"
            "  url: https://example.com/pkg\n  tags:\n    - a\n    - b\n  shortDescription: sample description\n");
  EXPECT_EQ(tree.Read("pkg/README.md"),
            "pkg\n" + std::string(50, '=') +
                "\n\n# NAME\n\n  pkg\n\n# SYNOPSIS\n\n  kubectl apply --recursive -f pkg\n\n# Description\n\n"
                "sample description\n\n# SEE ALSO\n\n");
  // In the second run both files exist, so an empty stream shows that neither was written again.
  std::ostringstream again;
  ASSERT_TRUE(Init(tree.Path("pkg"), opts, again));
  EXPECT_EQ(again.str(), "");
  auto st = Init(tree.Path("none"), opts, again);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), tree.Path("none") + " does not exist");
}

}  // namespace
}  // namespace packagetool::cmdinit
