// The commands the table holds but the program does not attach (init, man,
// sync with set), and update's argument, run in-process through the command
// framework.
#include <gtest/gtest.h>

#include <filesystem>

#include "packagetool/commands/commands.h"
#include "packagetool/internal/zorpfile/zorpfileutil/zorpfileutil.h"
#include "platform/fs/fd.h"
#include "testing/pkgfixture/pkgfixture.h"

namespace packagetool::e2e {
namespace {

namespace fs = std::filesystem;
using platform::cmdline::Command;

// Runs the commands in-process under a root of their own, with output and errors captured as text.
// The root is handed the addresses of both writers, so a Tree has to stay where it was built.
struct Tree {
  std::unique_ptr<Command> root = std::make_unique<Command>();
  platform::fs::StringWriter out, err;
  Tree() {
    root->use = "mytool";
    for (auto& c : commands::GetCommands("mytool", {"init", "man", "sync", "update"})) root->AddCommand(std::move(c));
    root->SetOut(&out);
    root->SetErr(&err);
  }
};

// The steps build on each other: init writes the Zorpfile, sync set adds a dependency to it, and
// the dry run reports that dependency.
TEST(UnattachedCommandsTest, InitThenSyncSetThenDryRun) {
  torvane_testing::PackageSandbox tree;
  fs::create_directories(tree.Path("pkg"));
  Tree t;
  ASSERT_TRUE(t.root->Execute({"init", tree.Path("pkg"), "--tag", "a", "--tag", "b", "--description", "the web"}));
  EXPECT_EQ(t.out.Text(), "writing " + tree.Path("pkg/Zorpfile") + "\nwriting " + tree.Path("pkg/README.md") + "\n");
  auto z = zorpfileutil::ReadFile(tree.Path("pkg"));
  ASSERT_TRUE(z);
  // No name was passed to init; the expected one equals the last element of the directory path.
  EXPECT_EQ(z->Header.Metadata.Name, "pkg");
  EXPECT_EQ(z->packageMetadata.Tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(z->packageMetadata.ShortDescription, "the web");

  // This sync set call names no package directory, so the test moves into the package. The working
  // directory belongs to the whole process and is restored before the ASSERT, which would return
  // early on failure and leave later tests there.
  auto cwd = fs::current_path();
  fs::current_path(tree.Path("pkg"));
  Tree set;
  auto st = set.root->Execute({"sync", "set", "file:///srv/repo.git/pkgs/web@v1", "web", "--strategy", "resource-merge"});
  fs::current_path(cwd);
  ASSERT_TRUE(st) << set.err.Text();
  z = zorpfileutil::ReadFile(tree.Path("pkg"));
  ASSERT_TRUE(z);
  ASSERT_EQ(z->Dependencies.size(), 1u);
  EXPECT_EQ(z->Dependencies[0].Name, "web");
  EXPECT_EQ(z->Dependencies[0].upstream.git.Repo, "file:///srv/repo");
  EXPECT_EQ(z->Dependencies[0].upstream.git.Directory, "/pkgs/web");
  EXPECT_EQ(z->Dependencies[0].Strategy, "resource-merge");

  Tree sync;
  ASSERT_TRUE(sync.root->Execute({"sync", tree.Path("pkg"), "--dry-run"})) << sync.err.Text();
  EXPECT_EQ(sync.out.Text(), "fetching web (" + tree.Path("pkg") + "/web)\n");
}

TEST(UnattachedCommandsTest, ManShowsTheReadme) {
  torvane_testing::PackageSandbox tree;
  tree.Write("bin/man", "#!/bin/sh\necho \"viewer got $(head -1 \"$1\")\"\n", fs::perms(0755));
  // The sandbox goes first so its man is found before the system's; the old PATH stays because the
  // script needs head.
  torvane_testing::ScopedEnv path("PATH", tree.Path("bin") + ":" + std::getenv("PATH"));
  tree.Write("pkg/Zorpfile", "kind: Zorpfile\nmetadata:\n  name: web\n");
  tree.Write("pkg/README.md", "# NAME\n\nweb\n");
  Tree t;
  ASSERT_TRUE(t.root->Execute({"man", tree.Path("pkg")})) << t.err.Text();
  // A .TH line is a man page title, so the viewer received converted roff, not the Markdown.
  EXPECT_EQ(t.out.Text(), "viewer got .TH \"web\" 1\n");
}

TEST(UnattachedCommandsTest, UpdateTakesAtMostOneVersion) {
  Tree t;
  auto st = t.root->Execute({"update", "web@v1@v2"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "at most 1 version permitted");
  // Only the start is compared, as more text may follow the error.
  EXPECT_TRUE(t.err.Text().starts_with("Error: at most 1 version permitted\n")) << t.err.Text();
}

}  // namespace
}  // namespace packagetool::e2e
