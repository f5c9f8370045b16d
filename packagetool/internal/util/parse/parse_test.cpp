/*
 * Checks how the arguments of a fetch are split and how the local destination is chosen. No
 * repository is contacted, so the URLs are made up; only destinations touch the disk, below a
 * temporary root with one directory, one entry inside it and one plain file. Tables of cases pair
 * an argument with the expected parts, the expected message or the expected destination.
 */
#include "packagetool/internal/util/parse/parse.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace packagetool::parse {
namespace {

namespace fs = std::filesystem;

class ParseTest : public ::testing::Test {
 protected:
  // The process id keeps parallel test processes apart. What an earlier process with the same id
  // left is removed first, because a stray "new" would change the result of the destination
  // checks.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("parse-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "existing" / "taken");
    // The stream is a temporary, so the file is written and closed by the end of this statement.
    std::ofstream(root_ / "file") << "x";
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string P(const std::string& rel) const { return (root_ / rel).string(); }
  fs::path root_;
};

// Directories after a ".git" marker start with "/", while those from a URL without one do not
// ("pkgs/web"), except for the top of the repository, which is "/" in both forms.
TEST_F(ParseTest, RepositoryDirectoryAndRef) {
  struct Case {
    std::string arg, repo, dir, ref;
  } cases[] = {
      {"file:///tmp/r/repo.git/pkgs/web@master", "file:///tmp/r/repo", "/pkgs/web", "master"},
      {"file:///tmp/r/repo.git", "file:///tmp/r/repo", "/", "master"},
      {"https://h/repo.git/pkgs/web@stable/", "https://h/repo", "/pkgs/web", "stable"},
      {"https://h/repo.git//a//b/@v1", "https://h/repo", "/a/b", "v1"},
      // An absolute local path keeps its leading "/".
      {"/srv/git/repo.git/pkg", "/srv/git/repo", "/pkg", "master"},
      {"/srv/git/repo/.git/pkg@v2", "/srv/git/repo", "/pkg", "v2"},
      // ".git" inside a name does not end the repository.
      {"https://h/my.gitops.git/x", "https://h/my.gitops", "/x", "master"},
      {"https://h/o/.github.git/.github/wf", "https://h/o/.github", "/.github/wf", "master"},
      {"https://github.com/owner/repo/pkgs/web@stable", "https://github.com/owner/repo", "pkgs/web", "stable"},
      {"https://github.com/owner/repo", "https://github.com/owner/repo", "/", "master"},
      // Two "@" are still one ref: everything after the first.
      {"https://github.com/owner/repo/pkg@v1@x", "https://github.com/owner/repo", "pkg", "v1@x"},
  };
  for (const auto& c : cases) {
    // "new" does not exist but its parent does, so the destination must come back unchanged.
    auto t = GitParseArgs({c.arg, P("new")});
    ASSERT_TRUE(t) << c.arg << ": " << t.error().Message();
    EXPECT_EQ(t->Git.Repo, c.repo) << c.arg;
    EXPECT_EQ(t->Git.Directory, c.dir) << c.arg;
    EXPECT_EQ(t->Git.Ref, c.ref) << c.arg;
    EXPECT_EQ(t->Git.Commit, "") << c.arg;
    EXPECT_EQ(t->Destination, P("new")) << c.arg;
  }
}

// The first six rows fail while the argument is split, before the destination is looked at. The
// rest have a valid argument and fail on the destination: a missing parent, a taken name, a file,
// and a path that leads through a file. In the first of these, "taken/../missing" is reduced to
// "missing" before the lookup, as the expected message shows.
TEST_F(ParseTest, Errors) {
  struct Case {
    std::string arg, dest, want;
  } cases[] = {
      {"https://example.com/owner/repo", "new", "ambiguous repo/dir@version specify '.git' in argument"},
      {"https://github.com/owner", "new", "ambiguous repo/dir@version specify '.git' in argument"},
      {"github.com/owner/repo", "new", "ambiguous repo/dir@version specify '.git' in argument"},
      {"https://github.com/a://b://c", "new", "ambiguous repo/dir@version specify '.git' in argument"},
      // "://" twice, or "@" three times, is ambiguous.
      {"https://github.com/owner/repo/a://b", "new", "ambiguous repo/dir@version specify '.git' in argument"},
      {"https://github.com/owner/repo/pkg@v1@x@y", "new", "ambiguous repo/dir@version specify '.git' in argument"},
      {"file:///r/repo.git/web", "existing/taken/../missing/x", "parent directory " + (root_ / "existing/missing").string() + " does not exist"},
      {"file:///r/repo.git/taken", "existing", "destination directory " + (root_ / "existing/taken").string() + " already exists"},
      {"file:///r/repo.git/web", "file", "LOCAL_PKG_DEST must be a directory"},
      // A path element that is a file is an error, not an absent destination.
      {"file:///r/repo.git/web", "file/out", "stat " + (root_ / "file/out").string() + ": not a directory"},
  };
  for (const auto& c : cases) {
    auto t = GitParseArgs({c.arg, P(c.dest)});
    ASSERT_FALSE(t) << c.arg;
    EXPECT_EQ(t.error().Message(), c.want) << c.arg;
  }
}

// The package directory decides the name where there is one. For a bare repository it is the
// repository's own name without ".git". The destination is given with a trailing slash, which must
// not show in the result.
TEST_F(ParseTest, ExistingDirectoryReceivesPackageDirectory) {
  struct Case {
    std::string arg, want;
  } cases[] = {
      {"file:///r/repo.git/pkgs/web@v1", "existing/web"},
      {"file:///r/repo.git", "existing/repo"},
      {"https://github.com/owner/repo/pkgs/db", "existing/db"},
  };
  for (const auto& c : cases) {
    auto t = GitParseArgs({c.arg, P("existing/")});
    ASSERT_TRUE(t) << c.arg << ": " << t.error().Message();
    EXPECT_EQ(t->Destination, P(c.want)) << c.arg;
  }
}

// The parent of this relative destination need not exist: the first argument ends parsing before
// the second is examined.
TEST_F(ParseTest, StandardInputGivesEmptyTarget) {
  auto t = GitParseArgs({"-", "anything/at/all"});
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Git.Repo, "");
  EXPECT_EQ(t->Destination, "");
}

}  // namespace
}  // namespace packagetool::parse
