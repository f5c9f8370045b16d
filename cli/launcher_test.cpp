/*
 * Checks how the launcher finds its cloud part, which command lines it hands over, and what it
 * says when the cloud part is missing. The path tests build small directory trees out of stub
 * files, the command test only looks commands up, and the last test runs a copy of the real
 * program.
 */
#include "cli/launcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "cli/main.h"
#include "platform/cmdline/command.h"
#include "platform/context.h"
#include "platform/fs/files.h"
#include "platform/process/process.h"

namespace cli {
namespace {

namespace stdfs = std::filesystem;

// A temporary directory that lives as long as the test and is removed with all it holds. If it
// cannot be made, root names a path that should not exist, so the removal finds nothing to delete.
struct LauncherTree {
  stdfs::path root;
  LauncherTree() {
    auto dir = platform::fs::MakeTempDir("", "launcher");
    EXPECT_TRUE(dir.has_value());
    root = dir.value_or("/nonexistent");
  }
  ~LauncherTree() { stdfs::remove_all(root); }
  // An executable file at root/rel.
  std::string Program(const std::string& rel, stdfs::perms perms = stdfs::perms::owner_all) {
    stdfs::path p = root / rel;
    stdfs::create_directories(p.parent_path());
    EXPECT_TRUE(platform::fs::WriteFile(p.string(), "#!/bin/sh\n"));
    stdfs::permissions(p, perms);
    // The path is normalized so that it can be compared as text with what CloudPartPath gives.
    return p.lexically_normal().string();
  }
};

// The same launcher path is looked up three times while the tree grows: with no cloud part, with
// the build tree's, and with both. The last step shows that the installed one wins even though the
// other is still there.
TEST(CloudPartPathTest, InstalledLayoutFirstThenBuildTree) {
  LauncherTree t;
  const std::string self = t.Program("prefix/bin/torvanecli");
  EXPECT_FALSE(CloudPartPath(self).has_value());
  const std::string built = t.Program("prefix/bin/libexec/torvanecli/torvanecli-cloud");
  auto found = CloudPartPath(self);
  ASSERT_TRUE(found.has_value()) << found.error().Message();
  EXPECT_EQ(stdfs::path(*found).lexically_normal().string(), built);
  const std::string installed = t.Program("prefix/libexec/torvanecli/torvanecli-cloud");
  found = CloudPartPath(self);
  ASSERT_TRUE(found.has_value()) << found.error().Message();
  EXPECT_EQ(stdfs::path(*found).lexically_normal().string(), installed);
}

TEST(CloudPartPathTest, AFileThatCannotBeRunIsNotTaken) {
  LauncherTree t;
  const std::string self = t.Program("bin/torvanecli");
  // The file lies in the right place but may only be read and written, so it counts as missing and
  // the message names both paths.
  t.Program("libexec/torvanecli/torvanecli-cloud", stdfs::perms::owner_read | stdfs::perms::owner_write);
  auto found = CloudPartPath(self);
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().Message(),
            "the program's cloud part is missing: " + (t.root / "libexec/torvanecli/torvanecli-cloud").string() +
                " is not there, nor " + (t.root / "bin/libexec/torvanecli/torvanecli-cloud").string());
}

// Which command lines the launcher hands to the cloud part: those that name
// apply or export, whatever flags come before or after, and no other.
TEST(LauncherTest, HandsOverTheCloudCommandsOnly) {
  auto root = NewRootCommand(platform::Context::Background(), "torvanecli", false, nullptr);
  struct Case {
    platform::cmdline::Args args;
    bool cloud;
  };
  const Case cases[] = {
      {{"apply", "-f", "dir"}, true},
      {{"-v", "3", "apply"}, true},
      {{"--v=3", "vet", "-f", "x"}, false},  // vet runs in the launcher
      {{"export", "--help"}, true},
      {{"apply", "--help"}, true},
      {{"version"}, false},
      {{"help", "apply"}, false},
      {{"--help"}, false},
      {{"-v", "apply"}, false},  // "apply" is the level
      {{"get", "apply"}, false},
      {{"desc", "."}, false},
      {{"aply"}, false},  // the launcher answers with its suggestions
      {{}, false},
  };
  for (const auto& c : cases) {
    // Find only picks the command a line names; nothing runs, so apply and export need no steps
    // here.
    platform::cmdline::Command* target = root->Find(c.args);
    ASSERT_NE(target, nullptr);
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(IsCloudCommand(*target), c.cloud) << line;
  }
}

// A launcher whose cloud part is missing answers what it holds itself and
// says what is missing for the rest.
TEST(LauncherTest, WithoutItsCloudPart) {
  const char* dir = std::getenv("TORVANE_BINARY_DIR");
  LauncherTree t;
  const stdfs::path copy = t.root / "bin/torvanecli";
  stdfs::create_directories(copy.parent_path());
  // The copy stands in an empty tree, because beside the built program the cloud part could be
  // found in the build tree.
  stdfs::copy_file(std::string(dir ? dir : "build") + "/torvanecli", copy);
  auto run = [&](const platform::cmdline::Args& args) {
    platform::process::Command c{.name = copy.string(), .args = args};
    return platform::process::Run(platform::Context::Background(), c);
  };
  auto version = run({"version"});
  ASSERT_TRUE(version.has_value()) << version.error().Message();
  EXPECT_TRUE(version->stdout_text.starts_with("Version: version.Version{")) << version->stdout_text;

  auto apply = run({"apply", "-f", "."});
  ASSERT_FALSE(apply.has_value());
  // A run that ends with a status other than 0 comes back as an error; the ExitError inside holds
  // the status and both outputs.
  const auto* x = apply.error().Find<platform::process::ExitError>();
  ASSERT_NE(x, nullptr) << apply.error().Message();
  EXPECT_EQ(x->exit_code, 1);
  // The handover comes before the launcher writes anything, so standard output must stay empty.
  EXPECT_EQ(x->stdout_text, "");
  EXPECT_EQ(x->stderr_text, "Error: the program's cloud part is missing: " +
                                (t.root / "libexec/torvanecli/torvanecli-cloud").string() + " is not there, nor " +
                                (t.root / "bin/libexec/torvanecli/torvanecli-cloud").string() + "\n");
}

}  // namespace
}  // namespace cli
