/*
 * Checks collecting and applying setters against temporary package trees. A stub script stands in
 * for vanter, so the results do not depend on a tool or configuration on the machine. The
 * collecting tests feed in a literal environment and compare names, values and order. The applying
 * tests compare whole files after the call, which also shows that unmarked text and comments
 * survive.
 */
#include "packagetool/internal/util/setters/setters.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "packagetool/internal/zorpfile/zorpfileutil/zorpfileutil.h"
#include "testing/pkgfixture/pkgfixture.h"

namespace packagetool::setters {
namespace {

// Puts a stub `vanter` first on PATH for the life of the object.
class StubVanter {
 public:
  StubVanter(const torvane_testing::TempTree& tree, const std::string& script)
      : path_("PATH", tree.Path("bin") + ":" + std::getenv("PATH")) {
    // The mode is octal 0755: the stub must be executable to be found and run as a command.
    tree.Write("bin/vanter", "#!/bin/sh\n" + script, std::filesystem::perms(0755));
  }

 private:
  torvane_testing::ScopedEnv path_;
};

TEST(CollectSettersTest, EnvironmentThenVanter) {
  torvane_testing::TempTree tree;
  // Exits with 3 unless called with the expected arguments, so a change in the command line shows
  // up as missing values. The region is padded to exercise trimming, and the blank zone trims to
  // nothing and must be dropped.
  StubVanter vanter(tree,
                    "[ \"$1 $2 $3\" = \"config list --format\" ] || exit 3\n"
                    "case \"$4\" in\n"
                    "  'value(compute.region)') echo '  us-east1  ';;\n"
                    "  'value(compute.zone)') echo '   ';;\n"
                    "  'value(core.project)') echo proj-1;;\n"
                    "esac\n");
  // HOME lacks the prefix, ZORP_SET_NOVALUE has no =, and the lower-case prefix does not match, so
  // three of the six entries are skipped.
  auto got = CollectSetters({"HOME=/x", "ZORP_SET_IMAGE_TAG=a=b", "ZORP_SET_NOVALUE", "zorp_set_lower=1",
                             "ZORP_SET_Replicas=3", "ZORP_SET_EMPTY="});
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& s : got) {
    pairs.push_back({s.Name, s.Value});
    EXPECT_EQ(s.SetBy, "zorp");
  }
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{
                       {"image_tag", "a=b"},
                       {"replicas", "3"},
                       {"empty", ""},
                       {"vanter.compute.region", "us-east1"},
                       {"vanter.core.project", "proj-1"},
                   }));
}

TEST(CollectSettersTest, FailingVanterSetsNothing) {
  torvane_testing::TempTree tree;
  StubVanter vanter(tree, "echo ignored; exit 1\n");
  // The stub prints a word before failing, so an empty result shows that the output of a failed
  // run is not used.
  EXPECT_TRUE(CollectSetters({}).empty());
}

TEST(ApplySettersTest, SetsMarkedFieldsAndRecordsThem) {
  torvane_testing::TempTree tree;
  tree.Write("pkg/Zorpfile", "apiVersion: packages.torvane.dev/v1alpha1\nkind: Zorpfile\nmetadata:\n  name: pkg\n");
  // The replicas field is marked too, but no value is given for it below, so it must stay 1.
  const std::string deploy =
      "kind: Deployment\nmetadata:\n  name: web\nspec:\n  replicas: 1 # zorp-set: replicas\n"
      "  image: nginx # zorp-set: image_tag\n";
  tree.Write("pkg/deploy.yaml", deploy);
  tree.Write("pkg/sub/other.yaml", "kind: X\nproject: p0 # zorp-set: vanter.core.project\n");
  // No field is marked with the name unused, so that setter must leave no annotation.
  ASSERT_TRUE(ApplySetters(tree.Path("pkg"), {{"image_tag", "nginx:1.9"}, {"vanter.core.project", "proj-1"},
                                              {"unused", "x"}}));
  EXPECT_EQ(tree.Read("pkg/deploy.yaml"),
            "kind: Deployment\nmetadata:\n  name: web\nspec:\n  replicas: 1 # zorp-set: replicas\n"
            "  image: nginx:1.9 # zorp-set: image_tag\n");
  EXPECT_EQ(tree.Read("pkg/sub/other.yaml"), "kind: X\nproject: proj-1 # zorp-set: vanter.core.project\n");
  auto z = zorpfileutil::ReadFile(tree.Path("pkg"));
  ASSERT_TRUE(z);
  const auto& ann = z->Header.Metadata.Annotations;
  EXPECT_EQ(ann.at("setters.packages.torvane.dev/image_tag"), "nginx:1.9");
  EXPECT_EQ(ann.at("setters.packages.torvane.dev/image_tag.set-by"), "zorp");
  EXPECT_EQ(ann.at("setters.packages.torvane.dev/vanter.core.project"), "proj-1");
  EXPECT_EQ(ann.count("setters.packages.torvane.dev/unused"), 0u);
}

TEST(ApplySettersTest, NoSettersLeavesThePackageUnread) {
  torvane_testing::TempTree tree;
  tree.Write("pkg/broken.yaml", "a: [unclosed\n");
  EXPECT_TRUE(ApplySetters(tree.Path("pkg"), {}));
  // The same unparsable file that went unnoticed without setters now makes the read fail, before
  // anything is written.
  EXPECT_FALSE(ApplySetters(tree.Path("pkg"), {{"x", "y"}}));
  EXPECT_EQ(tree.Read("pkg/broken.yaml"), "a: [unclosed\n");
}

}  // namespace
}  // namespace packagetool::setters
