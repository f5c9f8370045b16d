#include "platform/kyaml/copyutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace platform::kyaml {
namespace {

namespace fs = std::filesystem;

class CopyUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A root whose own path contains ".git" must not hide anything.
    root_ = fs::temp_directory_path() / ("kyaml-copy.git-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  void Write(const fs::path& p, const std::string& text, fs::perms mode = fs::perms(0644)) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    fs::permissions(p, mode);
  }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path root_;
};

TEST_F(CopyUtilTest, CopyKeepsModesAndSkipsOnlyGitElements) {
  fs::path src = root_ / "src", dst = root_ / "out" / "dst";
  Write(src / "a.yaml", "a: 1\n", fs::perms(0600));
  Write(src / "bin" / "run.sh", "#!/bin/sh\n", fs::perms(0755));
  Write(src / ".git" / "HEAD", "ref\n");
  Write(src / "sub" / ".git" / "config", "x\n");
  Write(src / ".gitignore", "*.tmp\n");
  Write(src / ".github" / "ci.yaml", "on: push\n");
  Write(src / "my.gitops" / "b.yaml", "b: 2\n");
  fs::create_directories(dst);
  Write(dst / "a.yaml", "old contents that are longer\n");

  ASSERT_TRUE(CopyDir(src.string(), dst.string()));
  EXPECT_EQ(Read(dst / "a.yaml"), "a: 1\n");
  EXPECT_EQ(fs::status(dst / "a.yaml").permissions(), fs::perms(0600));
  EXPECT_EQ(fs::status(dst / "bin" / "run.sh").permissions(), fs::perms(0755));
  EXPECT_FALSE(fs::exists(dst / ".git"));
  EXPECT_FALSE(fs::exists(dst / "sub" / ".git"));
  EXPECT_TRUE(fs::exists(dst / ".gitignore"));
  EXPECT_TRUE(fs::exists(dst / ".github" / "ci.yaml"));
  EXPECT_EQ(Read(dst / "my.gitops" / "b.yaml"), "b: 2\n");
}

// A move gives the tree that a copy gives, and leaves what a link inside
// leads to alone.
TEST_F(CopyUtilTest, MoveMakesWhatCopyMakes) {
  fs::path src = root_ / "src", moved = root_ / "moved", copied = root_ / "copied";
  Write(src / "a.yaml", "a: 1\n", fs::perms(0600));
  Write(src / "bin" / "run.sh", "#!/bin/sh\n", fs::perms(0755));
  Write(src / ".git" / "HEAD", "ref\n");
  Write(src / "sub" / ".git" / "config", "x\n");
  Write(src / "mod" / ".git", "gitdir: ../.git/modules/mod\n");
  Write(src / ".gitignore", "*.tmp\n");
  Write(root_ / "elsewhere" / ".git" / "HEAD", "keep\n");
  fs::create_symlink(root_ / "elsewhere", src / "link");
  fs::permissions(src / "bin", fs::perms(0750));
  ASSERT_TRUE(CopyDir(src.string(), copied.string()));
  fs::create_directories(moved);
  auto m = MoveDir(src.string(), moved.string());
  ASSERT_TRUE(m);
  EXPECT_TRUE(*m);
  EXPECT_FALSE(fs::exists(src));
  auto same = DiffDirs(moved.string(), copied.string());
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->empty());
  for (const char* rel : {"a.yaml", "bin", "bin/run.sh", "link"})
    EXPECT_EQ(fs::symlink_status(moved / rel).permissions(), fs::symlink_status(copied / rel).permissions()) << rel;
  for (const char* rel : {".git", "sub/.git", "mod/.git"}) EXPECT_FALSE(fs::exists(moved / rel)) << rel;
  EXPECT_EQ(Read(root_ / "elsewhere" / ".git" / "HEAD"), "keep\n");

  // Nothing to move: false, nothing changed.
  auto none = MoveDir((root_ / "none").string(), (root_ / "dst").string());
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_FALSE(fs::exists(root_ / "dst"));
}

TEST_F(CopyUtilTest, CopyOfMissingSourceFails) {
  EXPECT_FALSE(CopyDir((root_ / "none").string(), (root_ / "dst").string()));
}

TEST_F(CopyUtilTest, DiffReportsAddedRemovedAndChanged) {
  fs::path a = root_ / "a", b = root_ / "b";
  Write(a / "same.yaml", "x\n");
  Write(b / "same.yaml", "x\n");
  Write(a / "changed.yaml", "x\n");
  Write(b / "changed.yaml", "y\n");
  Write(a / "only-a.yaml", "x\n");
  Write(b / "dir" / "only-b.yaml", "x\n");
  Write(a / ".git" / "HEAD", "1\n");
  Write(b / ".git" / "HEAD", "2\n");
  Write(a / ".gitignore", "1\n");
  Write(b / ".gitignore", "2\n");
  auto diff = DiffDirs(a.string(), b.string());
  ASSERT_TRUE(diff) << diff.error().Message();
  EXPECT_EQ(*diff, (std::set<std::string>{".gitignore", "changed.yaml", "dir", "dir/only-b.yaml", "only-a.yaml"}));
  EXPECT_TRUE(DiffDirs(a.string(), a.string())->empty());
  EXPECT_FALSE(DiffDirs((root_ / "none").string(), a.string()));
}

TEST(HasPathElementTest, MatchesWholeElementsOnly) {
  EXPECT_TRUE(HasPathElement(".git", ".git"));
  EXPECT_TRUE(HasPathElement("a/.git/b", ".git"));
  EXPECT_FALSE(HasPathElement(".gitignore", ".git"));
  EXPECT_FALSE(HasPathElement("repo.git/x", ".git"));
  EXPECT_FALSE(HasPathElement("", ".git"));
  EXPECT_TRUE(HasPathElement("a/../b", ".."));
  EXPECT_FALSE(HasPathElement("a/..b", ".."));
}

}  // namespace
}  // namespace platform::kyaml
