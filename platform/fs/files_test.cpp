/*
 * Exercises the file helpers against the real file system, checking contents, permission bits and
 * exact error texts. Each FilesTest case gets its own temporary directory from SetUp, reaches
 * paths inside it through P, and has the whole tree removed in TearDown. The cases after the
 * fixture's need no directory: one checks path strings, the other writes through a pipe and into a
 * string.
 */
#include "platform/fs/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/fd.h"

namespace platform::fs {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = MakeTempDir("", "fstest-");
    ASSERT_TRUE(d) << d.error().Message();
    dir_ = *d;
  }
  void TearDown() override { ASSERT_TRUE(RemoveAll(dir_)); }
  std::string P(std::string_view rel) { return Join(dir_, rel); }
  std::string dir_;
};

// The umask is fixed first because requested modes pass through it: under 022 neither 0600 nor
// 0644 loses a bit, so the modes can be compared exactly.
TEST_F(FilesTest, WriteReadAppendWithModes) {
  ::umask(022);
  ASSERT_TRUE(WriteFile(P("a"), "one\n", 0600));
  ASSERT_TRUE(AppendFile(P("a"), "two\n"));
  EXPECT_EQ(*ReadFile(P("a")), "one\ntwo\n");
  EXPECT_EQ(Stat(P("a"))->mode, 0600u);
  // This call asks for the default 0644, so finding 0600 afterwards shows that the mode counts
  // only when the file is created.
  ASSERT_TRUE(WriteFile(P("a"), "new"));
  EXPECT_EQ(*ReadFile(P("a")), "new");  // truncated; the mode stays
  EXPECT_EQ(Stat(P("a"))->mode, 0600u);
  ASSERT_TRUE(AppendFile(P("b"), "x", 0644));
  EXPECT_EQ(Stat(P("b"))->mode, 0644u);
  std::string big(200000, 'z');
  ASSERT_TRUE(WriteFile(P("big"), big));
  EXPECT_EQ(*ReadFile(P("big")), big);
}

TEST_F(FilesTest, WriteRegularFileNeverFollowsLinksOrBlocks) {
  ASSERT_TRUE(WriteFile(P("outside"), "keep", 0644));
  ASSERT_EQ(::symlink(P("outside").c_str(), P("link").c_str()), 0);
  // The target does not exist, so a write that followed this link would create it; the check on
  // "missing" after the loop would notice.
  ASSERT_EQ(::symlink(P("missing").c_str(), P("dangling").c_str()), 0);
  // Nothing reads this FIFO, so a plain blocking open for writing would hang the test instead of
  // failing.
  ASSERT_EQ(::mkfifo(P("fifo").c_str(), 0600), 0);
  ASSERT_TRUE(Mkdir(P("dir")));
  struct Case {
    const char* name;
    std::string error;
  } cases[] = {
      {"link", "refusing to write " + P("link") + ": it is a symbolic link"},
      {"dangling", "refusing to write " + P("dangling") + ": it is a symbolic link"},
      {"fifo", "refusing to write " + P("fifo") + ": it is not a regular file"},
      {"dir", "open " + P("dir") + ": is a directory"},
  };
  for (const auto& c : cases) {
    auto st = WriteRegularFile(P(c.name), "new");
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().Message(), c.error);
  }
  EXPECT_EQ(*ReadFile(P("outside")), "keep");
  EXPECT_FALSE(Exists(P("missing")));
  // A regular file is created with the mode, or truncated keeping its own.
  ASSERT_TRUE(WriteRegularFile(P("f"), "long text", 0600));
  // 0640 differs from the 0600 passed to both writes, so a kept mode can be told from one applied
  // again.
  ASSERT_TRUE(::chmod(P("f").c_str(), 0640) == 0);
  ASSERT_TRUE(WriteRegularFile(P("f"), "short", 0600));
  // Without truncation the five new bytes would cover only "long " and leave "shorttext".
  EXPECT_EQ(*ReadFile(P("f")), "short");
  EXPECT_EQ(Stat(P("f"))->mode, 0640u);
}

TEST_F(FilesTest, MissingFilesAreTellable) {
  auto r = ReadFile(P("none"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "open " + P("none") + ": no such file or directory");
  EXPECT_TRUE(IsNotExist(r.error()));
  // Here the parent is missing as well, which must count as not existing just like a missing last
  // element.
  EXPECT_TRUE(IsNotExist(Stat(P("none/deeper")).error()));
  auto w = WriteFile(P("nodir/file"), "x");
  ASSERT_FALSE(w);
  EXPECT_TRUE(IsNotExist(w.error()));
  // Mode 0000 gives nobody read permission, but root reads the file regardless, so the refusal is
  // checked for other users only. It must stay distinct from a missing file.
  ASSERT_TRUE(WriteFile(P("f"), "x", 0000));
  if (::geteuid() != 0) {
    auto denied = ReadFile(P("f"));
    ASSERT_FALSE(denied);
    EXPECT_FALSE(IsNotExist(denied.error()));
  }
}

TEST_F(FilesTest, MkdirAll) {
  ASSERT_TRUE(MkdirAll(P("x/y/z"), 0750));
  EXPECT_TRUE(IsDir(P("x/y/z")));
  EXPECT_TRUE(MkdirAll(P("x/y")));  // already there
  ASSERT_TRUE(WriteFile(P("file"), ""));
  // A regular file in the way is an error both as the last element and as a parent, unlike the
  // existing directory above.
  EXPECT_FALSE(MkdirAll(P("file")));
  EXPECT_FALSE(MkdirAll(P("file/sub")));
}

TEST_F(FilesTest, WalkInNameOrderWithSkipDirAndLinksNotFollowed) {
  // Mkdir makes one level at a time, so "a" has to come before "a/skip" and "a/c".
  for (auto d : {"b", "a", "a/skip", "a/c"}) ASSERT_TRUE(Mkdir(P(d)));
  for (auto f : {"z.yaml", "a/2", "a/10", "a/skip/hidden", "b/x"}) ASSERT_TRUE(WriteFile(P(f), "x"));
  ASSERT_EQ(::symlink(P("b").c_str(), P("a/link").c_str()), 0);
  std::vector<std::string> seen;
  auto st = Walk(dir_, [&](const std::string& path, const FileInfo& info) -> Status {
    seen.push_back(path == dir_ ? "." : path.substr(dir_.size() + 1));
    // The path is recorded before the skip is returned, so "a/skip" is expected in the list while
    // "a/skip/hidden" is not.
    if (info.is_dir && info.name == "skip") return Fail(SkipDir());
    return Ok();
  });
  ASSERT_TRUE(st) << st.error().Message();
  // Names sort as text, not as numbers: "10" comes before "2". "a/link" points to a directory, yet
  // no "a/link/x" follows it.
  EXPECT_EQ(seen, (std::vector<std::string>{".", "a", "a/10", "a/2", "a/c", "a/link", "a/skip", "b", "b/x", "z.yaml"}));

  auto stop = Walk(dir_, [&](const std::string&, const FileInfo& info) -> Status {
    if (info.name == "x") return Fail(Error("stop here"));
    return Ok();
  });
  ASSERT_FALSE(stop);
  EXPECT_EQ(stop.error().Message(), "stop here");
  EXPECT_FALSE(Walk(P("missing"), [](const std::string&, const FileInfo&) { return Ok(); }));
}

TEST_F(FilesTest, TemporariesAreOwnerOnly) {
  auto d = MakeTempDir(dir_, "zorp-get-");
  ASSERT_TRUE(d);
  EXPECT_TRUE(Base(*d).starts_with("zorp-get-"));
  EXPECT_EQ(Stat(*d)->mode, 0700u);
  auto f = MakeTempFile(dir_, "kubeconfig");
  ASSERT_TRUE(f);
  EXPECT_TRUE(Base(*f).starts_with("kubeconfig"));
  EXPECT_EQ(Stat(*f)->mode, 0600u);
  // The first file still exists, so the same prefix has to lead to a different name.
  EXPECT_NE(*MakeTempFile(dir_, "kubeconfig"), *f);
  EXPECT_FALSE(MakeTempDir(P("missing"), "x"));
}

TEST_F(FilesTest, RemoveAllAndRename) {
  ASSERT_TRUE(MkdirAll(P("t/u")));
  ASSERT_TRUE(WriteFile(P("t/u/f"), "x"));
  ASSERT_TRUE(Rename(P("t"), P("t.bak")));
  EXPECT_TRUE(Exists(P("t.bak/u/f")));
  // "t" has already been moved away, so the source of this rename is missing.
  EXPECT_FALSE(Rename(P("t"), P("again")));
  ASSERT_TRUE(RemoveAll(P("t.bak")));
  EXPECT_FALSE(Exists(P("t.bak")));
  EXPECT_TRUE(RemoveAll(P("never-there")));
}

TEST(PathTest, CleanBaseDir) {
  struct Case {
    std::string in, clean, base, dir;
  };
  // Clean resolves elements from left to right: in "/a//b/./c/.." the ".." cancels "c", leaving
  // "/a/b", while Base takes the last element as written, "..". Leading ".." elements survive in a
  // relative path but vanish at the root, so "/../a" becomes "/a".
  const Case cases[] = {
      {"", ".", ".", "."},
      {"a", "a", "a", "."},
      {"/", "/", "/", "/"},
      {"a/b/", "a/b", "b", "a/b"},
      {"/a//b/./c/..", "/a/b", "..", "/a/b/c"},
      {"../x/../../y", "../../y", "y", "../x/../.."},
      {"/../a", "/a", "a", "/.."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Clean(c.in), c.clean);
    EXPECT_EQ(Base(c.in), c.base);
  }
  EXPECT_EQ(Dir("a/b/c"), "a/b");
  EXPECT_EQ(Dir("/a"), "/");
  EXPECT_EQ(Dir("a"), ".");
  EXPECT_EQ(Join("a/", "/b"), "a/b");
  EXPECT_EQ(*Abs("/x/../y"), "/y");
  EXPECT_TRUE(Abs("rel")->starts_with("/"));
}

TEST(WriterTest, FdAndStringWriters) {
  auto p = MakePipe();
  ASSERT_TRUE(p);
  FdWriter w(p->write.Get());
  ASSERT_TRUE(w.Write("hello"));
  // With no write end left open, a read on an empty pipe returns 0 instead of blocking, so a lost
  // write would show up as a failed comparison.
  p->write.Reset();
  char buf[16];
  EXPECT_EQ(::read(p->read.Get(), buf, sizeof buf), 5);
  EXPECT_FALSE(FdWriter(-1).Write("x"));
  StringWriter s;
  ASSERT_TRUE(s.Write("a"));
  ASSERT_TRUE(s.Write("b"));
  EXPECT_EQ(s.Text(), "ab");
}

}  // namespace
}  // namespace platform::fs
