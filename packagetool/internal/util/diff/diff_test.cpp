#include "packagetool/internal/util/diff/diff.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "packagetool/internal/util/get/get.h"
#include "testing/pkgfixture/pkgfixture.h"

namespace packagetool::diff {
namespace {

namespace fs = std::filesystem;
using torvane_testing::Git;
using torvane_testing::GitCommitAll;
using torvane_testing::GitInit;

TEST(ParseDirVersionTest, Cases) {
  struct Case {
    std::string arg, dir, version, err;
  } cases[] = {
      {"", "./", "master", ""},
      {"pkg", "pkg", "master", ""},
      {"pkg@stable", "pkg", "stable", ""},
      {"pkg@", "pkg", "master", ""},
      {"@v1", "./", "v1", ""},
      {"a@b@c", "", "", "at most 1 version permitted"},
  };
  for (const auto& c : cases) {
    auto got = ParseDirVersionWithDefaults(c.arg);
    if (!c.err.empty()) {
      ASSERT_FALSE(got) << c.arg;
      EXPECT_EQ(got.error().Message(), c.err);
      EXPECT_TRUE(got.error().Is(ErrMultiVersion()));
      continue;
    }
    ASSERT_TRUE(got) << c.arg;
    EXPECT_EQ(got->dir, c.dir) << c.arg;
    EXPECT_EQ(got->version, c.version) << c.arg;
  }
  EXPECT_EQ(ParseDirVersion("")->dir, "");
}

class DiffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = tree_.Path("upstream/repo");
    GitInit(repo_);
    tree_.Write("upstream/repo/web/app.yaml", "replicas: 1\n");
    GitCommitAll(repo_, "first");
    Git(repo_, {"branch", "stable"});
    tree_.Write("upstream/repo/web/app.yaml", "replicas: 2\n");
    GitCommitAll(repo_, "second");
    Git(repo_, {"checkout", "-q", "stable"});  // the package is fetched at stable
    get::Command fetch;
    fetch.Git = {"", "file://" + repo_, "/web", "stable"};
    fetch.Destination = tree_.Path("work/web");
    fs::create_directories(tree_.Path("work"));
    EXPECT_TRUE(fetch.Run());
    Git(repo_, {"checkout", "-q", "master"});
    tree_.Write("work/web/app.yaml", "replicas: 5\n");
    tree_.Write("work/web/Zorpfile", tree_.Read("work/web/Zorpfile") + "# a local edit\n");
  }
  Command Make(const std::string& type, const std::string& ref = "master") {
    Command c;
    c.Path = tree_.Path("work/web");
    c.Ref = ref;
    c.Type = type;
    c.DiffTool = "diff";
    c.Output = &out_;
    return c;
  }
  int Leftovers() const { return tree_.TempLeftovers(); }

  torvane_testing::PackageSandbox tree_;
  std::string repo_;
  std::ostringstream out_;
};

TEST_F(DiffTest, DiffTypesCompareTheRightCopies) {
  struct Case {
    std::string type;
    std::vector<std::string> want;  // lines that must appear
  } cases[] = {
      {"local", {"< replicas: 5", "> replicas: 1"}},
      {"remote", {"< replicas: 1", "> replicas: 2"}},
      {"combined", {"< replicas: 5", "> replicas: 2"}},
  };
  for (const auto& c : cases) {
    out_.str("");
    Command cmd = Make(c.type);
    ASSERT_TRUE(cmd.Validate());
    auto st = cmd.Run();
    ASSERT_TRUE(st) << c.type << ": " << st.error().Message();
    for (const auto& line : c.want) EXPECT_NE(out_.str().find(line), std::string::npos) << c.type << "\n" << out_.str();
    EXPECT_EQ(out_.str().find("local edit"), std::string::npos) << c.type;
    EXPECT_EQ(out_.str().find("Zorpfile"), std::string::npos) << c.type;
  }
  EXPECT_EQ(Leftovers(), 0);
}

TEST_F(DiffTest, PackageGivenThroughASymbolicLink) {
  fs::create_symlink(tree_.Path("work/web"), tree_.Path("work/link"));
  Command cmd = Make("local");
  cmd.Path = tree_.Path("work/link");
  ASSERT_TRUE(cmd.Validate());
  auto st = cmd.Run();
  ASSERT_TRUE(st) << st.error().Message();
  // The package's own files are compared, not the link.
  EXPECT_NE(out_.str().find("< replicas: 5"), std::string::npos) << out_.str();
  EXPECT_EQ(out_.str().find("Only in"), std::string::npos) << out_.str();
  EXPECT_EQ(Leftovers(), 0);
}

TEST_F(DiffTest, ToolOptionsDebugAndThreeWay) {
  tree_.Write("bin/args", "#!/bin/sh\nfor a in \"$@\"; do echo \"arg:$a\"; done\n", fs::perms(0755));
  Command c = Make("3way");
  c.DiffTool = tree_.Path("bin/args");
  c.DiffToolOpts = "-r -u";
  c.Debug = true;
  ASSERT_TRUE(c.Validate());
  ASSERT_TRUE(c.Run());
  std::string out = out_.str();
  EXPECT_NE(out.find("arg:-r\narg:-u\narg:" + tree_.Path("tmp/zorp-")), std::string::npos) << out;
  EXPECT_NE(out.find("diffing currPkg: "), std::string::npos) << out;
  EXPECT_NE(out.find(tree_.Path("bin/args") + " -r -u "), std::string::npos) << out;
  EXPECT_EQ(Leftovers(), 3);  // kept with debug
}

TEST_F(DiffTest, ExitStatusOfTheTool) {
  tree_.Write("bin/two", "#!/bin/sh\nexit 2\n", fs::perms(0755));
  Command c = Make("local");
  c.DiffTool = tree_.Path("bin/two");
  ASSERT_TRUE(c.Validate());
  auto st = c.Run();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "exit status 2");
  EXPECT_EQ(Leftovers(), 0);
}

TEST_F(DiffTest, Errors) {
  Command bad = Make("sideways");
  auto st = bad.Validate();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "invalid diff-type 'sideways'. Supported diff-types are: local, remote, combined, 3way");
  Command missing = Make("local");
  missing.DiffTool = "no-such-diff-tool";
  st = missing.Validate();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "diff-tool 'no-such-diff-tool' not found in the PATH.");

  tree_.Write("stdin-pkg/Zorpfile", "kind: Zorpfile\nupstream:\n  type: stdin\n");
  Command c = Make("local");
  c.Path = tree_.Path("stdin-pkg");
  ASSERT_TRUE(c.Validate());
  st = c.Run();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "must specify repo");
  EXPECT_EQ(Leftovers(), 0);

  c.Path = tree_.Path("nowhere/at/all");
  st = c.Run();
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().starts_with("package missing Zorpfile at '" + tree_.Path("nowhere/at/all") +
                                               "': unable to read Zorpfile"))
      << st.error().Message();
}

}  // namespace
}  // namespace packagetool::diff
