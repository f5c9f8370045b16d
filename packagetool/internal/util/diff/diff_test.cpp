/*
 * Runs the diff command end to end on a real git repository and a package fetched from it. The
 * fixture gives the three copies different replica counts, so an output line tells which copy it
 * came from. Small shell scripts stand in for the diff tool where a test needs to see its
 * arguments, fix its exit status or read the staged files. Most tests end by counting leftover
 * temporary directories, since staging must be undone after failures too.
 */
#include "packagetool/internal/util/diff/diff.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "packagetool/internal/util/cmdutil/cmdutil.h"
#include "packagetool/internal/util/get/get.h"
#include "testing/failing_writer.h"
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
      // The identity is checked besides the text, as callers may rely on Is.
      EXPECT_TRUE(got.error().Is(ErrMultiVersion()));
      continue;
    }
    ASSERT_TRUE(got) << c.arg;
    EXPECT_EQ(got->dir, c.dir) << c.arg;
    EXPECT_EQ(got->version, c.version) << c.arg;
  }
  // Without the defaults an empty argument keeps its empty directory.
  EXPECT_EQ(ParseDirVersion("")->dir, "");
}

// Upstream has replicas 1 on stable and 2 on master, and the local package is edited to 5. The
// package was fetched at stable, so its recorded commit is the first one, while the default target
// is master.
class DiffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = tree_.Path("upstream/repo");
    GitInit(repo_);
    tree_.Write("upstream/repo/web/app.yaml", "replicas: 1\n");
    GitCommitAll(repo_, "first");
    // Branching between the two commits pins stable to replicas 1.
    Git(repo_, {"branch", "stable"});
    tree_.Write("upstream/repo/web/app.yaml", "replicas: 2\n");
    GitCommitAll(repo_, "second");
    Git(repo_, {"checkout", "-q", "stable"});  // the package is fetched at stable
    get::Command fetch;
    // The fields are commit, repo, directory and ref; the commit is empty because the fetch finds
    // it out and records it.
    fetch.Git = {"", "file://" + repo_, "/web", "stable"};
    fetch.Destination = tree_.Path("work/web");
    fs::create_directories(tree_.Path("work"));
    EXPECT_TRUE(fetch.Run());
    // Commits that a test adds later land on master and so show up in the target version only.
    Git(repo_, {"checkout", "-q", "master"});
    tree_.Write("work/web/app.yaml", "replicas: 5\n");
    // Marks the Zorpfile with text that must not turn up in a comparison.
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
  // Counts what is left in the sandbox's temporary directory: 0 after a normal run, one per staged
  // copy with Debug.
  int Leftovers() const { return tree_.TempLeftovers(); }

  torvane_testing::PackageSandbox tree_;
  std::string repo_;
  std::ostringstream out_;
};

// The "<" and ">" marks check the order of the directories as well as the choice of copies.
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
    // The stream is shared by the cases, so it is emptied for each; otherwise an earlier case
    // could satisfy a later one.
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
  // diff prints "Only in" for a name found on one side alone; both copies should hold the same
  // names.
  EXPECT_EQ(out_.str().find("Only in"), std::string::npos) << out_.str();
  EXPECT_EQ(Leftovers(), 0);
}

// Links in the local package and in the upstream versions reach the diff
// program as their texts, whatever they lead to: a file outside the
// package, a directory, themselves, nothing. A program that follows links
// (diff -r -N, or one that reads every file) sees no file they lead to.
TEST_F(DiffTest, LinksAreComparedAsLinks) {
  // The capitals "SECRET" occur in the contents of these outside files and not in the link paths,
  // so finding them in the output proves that a link was followed.
  tree_.Write("secret/id_rsa", "SECRET KEY\n");
  tree_.Write("secret/dir/inner", "SECRET IN A DIRECTORY\n");
  fs::create_symlink(tree_.Path("secret/id_rsa"), tree_.Path("upstream/repo/web/key"));
  fs::create_symlink(tree_.Path("secret/dir"), tree_.Path("upstream/repo/web/dir"));
  fs::create_symlink("loop", tree_.Path("upstream/repo/web/loop"));
  fs::create_symlink("nowhere", tree_.Path("upstream/repo/web/gone"));
  // The recorded commit is older than this one. The local case therefore sees just the link
  // "mine", while remote and combined see the four upstream links through master.
  GitCommitAll(repo_, "links");
  fs::create_symlink(tree_.Path("secret/id_rsa"), tree_.Path("work/web/mine"));
  // Reads each entry of each directory it is given, as a tool that follows links would.
  tree_.Write("bin/cat-all", "#!/bin/sh\nfor d in \"$@\"; do for f in \"$d\"/*; do cat \"$f\"; done; done\n",
              fs::perms(0755));
  struct Case {
    std::string type, tool;
    std::vector<std::string> want;  // link texts that must appear
  } cases[] = {
      {"local", "diff", {tree_.Path("secret/id_rsa")}},
      {"remote", "diff", {tree_.Path("secret/id_rsa"), tree_.Path("secret/dir"), "loop", "nowhere"}},
      {"combined", "diff", {tree_.Path("secret/id_rsa"), tree_.Path("secret/dir"), "loop", "nowhere"}},
      {"3way", tree_.Path("bin/cat-all"), {tree_.Path("secret/id_rsa"), "nowhere"}},
  };
  for (const auto& c : cases) {
    out_.str("");
    Command cmd = Make(c.type);
    cmd.DiffTool = c.tool;
    // With -N a file missing on one side counts as empty, so diff prints the text of a link found
    // on the other side alone.
    if (c.tool == "diff") cmd.DiffToolOpts = "-r -N";
    ASSERT_TRUE(cmd.Validate());
    auto st = cmd.Run();
    ASSERT_TRUE(st) << c.type << ": " << st.error().Message() << "\n" << out_.str();
    EXPECT_EQ(out_.str().find("SECRET"), std::string::npos) << c.type << "\n" << out_.str();
    for (const auto& text : c.want) EXPECT_NE(out_.str().find(text), std::string::npos) << c.type << ": " << text;
  }
  EXPECT_TRUE(fs::is_symlink(tree_.Path("work/web/mine")));  // the package itself is left as it was
  EXPECT_EQ(Leftovers(), 0);
}

TEST_F(DiffTest, ToolOptionsDebugAndThreeWay) {
  // Prints its arguments one per line, which makes their split and order visible.
  tree_.Write("bin/args", "#!/bin/sh\nfor a in \"$@\"; do echo \"arg:$a\"; done\n", fs::perms(0755));
  Command c = Make("3way");
  c.DiffTool = tree_.Path("bin/args");
  c.DiffToolOpts = "-r -u";
  c.Debug = true;
  ASSERT_TRUE(c.Validate());
  ASSERT_TRUE(c.Run());
  std::string out = out_.str();
  // The options must come out as two arguments, directly before the first staged directory.
  EXPECT_NE(out.find("arg:-r\narg:-u\narg:" + tree_.Path("tmp/zorp-")), std::string::npos) << out;
  EXPECT_NE(out.find("diffing currPkg: "), std::string::npos) << out;
  EXPECT_NE(out.find(tree_.Path("bin/args") + " -r -u "), std::string::npos) << out;
  // The current package, the recorded upstream and the target.
  EXPECT_EQ(Leftovers(), 3);  // kept with debug
}

// The comparison is the command's result: output that cannot be written
// is the command's error, also when the write after the failed one would go
// through (nothing is written after it: no text with a piece missing).
TEST_F(DiffTest, OutputThatCannotBeWrittenIsAnError) {
  // A tool whose output (250 KB) comes in several pieces, more than a pipe holds.
  tree_.Write("bin/lines", "#!/bin/sh\nyes line | head -n 50000\nexit 1\n", fs::perms(0755));
  // The script exits with 1, which counts as success, so the error can come only from the failed
  // write.
  torvane_testing::FailingWriter once;
  cmdutil::WriterStream out(once);
  Command c = Make("local");
  c.DiffTool = tree_.Path("bin/lines");
  c.Output = &out;
  ASSERT_TRUE(c.Validate());
  auto st = c.Run();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "write: no space left on device");
  EXPECT_EQ(once.Text(), "");
  // Staging is removed even though the output failed.
  EXPECT_EQ(Leftovers(), 0);
}

// Status 2 is not the "inputs differ" status 1, so it must surface as an error, with the copies
// still removed.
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

  // This package names no git repository, so reading the Zorpfile succeeds and the fetch then
  // fails on the empty repo. The local copy is staged by that time, which is why leftovers are
  // counted.
  tree_.Write("stdin-pkg/Zorpfile", "kind: Zorpfile\nupstream:\n  type: stdin\n");
  Command c = Make("local");
  c.Path = tree_.Path("stdin-pkg");
  ASSERT_TRUE(c.Validate());
  st = c.Run();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "must specify repo");
  EXPECT_EQ(Leftovers(), 0);

  // The same command with another path now fails earlier, on reading the Zorpfile.
  c.Path = tree_.Path("nowhere/at/all");
  st = c.Run();
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().starts_with("package missing Zorpfile at '" + tree_.Path("nowhere/at/all") +
                                               "': unable to read Zorpfile"))
      << st.error().Message();
}

}  // namespace
}  // namespace packagetool::diff
