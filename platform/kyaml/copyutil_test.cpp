#include "platform/kyaml/copyutil.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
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

// Links of every kind are copied as the links they are and compared by their
// texts; none is followed, in the source or at the destination.
TEST_F(CopyUtilTest, LinksAreCopiedAndComparedAsLinks) {
  fs::path src = root_ / "src", dst = root_ / "dst";
  Write(root_ / "secret" / "id_rsa", "SECRET\n");
  Write(src / "a.yaml", "a: 1\n");
  struct Link {
    const char* name;
    fs::path target;
  } links[] = {
      {"key", root_ / "secret" / "id_rsa"},  // a file outside the tree
      {"dir", root_ / "secret"},             // a directory
      {"loop", "loop"},                      // itself
      {"gone", "nowhere"},                   // nothing
      {"same.yaml", "a.yaml"},               // a file of the tree
      {"long", std::string(1000, 'x')},      // a text longer than a first read takes
  };
  for (const auto& l : links) fs::create_symlink(l.target, src / l.name);
  ASSERT_TRUE(CopyDir(src.string(), dst.string()));
  for (const auto& l : links) {
    ASSERT_TRUE(fs::is_symlink(fs::symlink_status(dst / l.name))) << l.name;
    EXPECT_EQ(fs::read_symlink(dst / l.name), l.target) << l.name;
  }
  EXPECT_TRUE(DiffDirs(src.string(), dst.string())->empty());

  // A link that leads elsewhere, or became a file, differs; where both lead
  // does not matter.
  fs::remove(dst / "key");
  fs::create_symlink(root_ / "secret" / "other", dst / "key");
  fs::remove(dst / "same.yaml");
  Write(dst / "same.yaml", "a: 1\n");
  auto diff = DiffDirs(src.string(), dst.string());
  ASSERT_TRUE(diff) << diff.error().Message();
  EXPECT_EQ(*diff, (std::set<std::string>{"key", "same.yaml"}));

  // A link already at a file's place in the destination is not written
  // through.
  fs::path again = root_ / "again";
  fs::create_directories(again);
  fs::create_symlink(root_ / "secret" / "id_rsa", again / "a.yaml");
  auto st = CopyDir(src.string(), again.string());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "refusing to write " + (again / "a.yaml").string() + ": it is a symbolic link");
  EXPECT_EQ(Read(root_ / "secret" / "id_rsa"), "SECRET\n");
}

// A write that fails (here the file-size limit, as a full disk would) is the
// copy's own error, naming the file it could not write.
TEST_F(CopyUtilTest, AFailedWriteIsTheCopysOwnError) {
  fs::path src = root_ / "src", dst = root_ / "dst";
  Write(src / "big.yaml", std::string(256 * 1024, 'x'));
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 64 * 1024;
  auto* handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto st = CopyDir(src.string(), dst.string());
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, handler);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "write " + (dst / "big.yaml").string() + ": file too large");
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
