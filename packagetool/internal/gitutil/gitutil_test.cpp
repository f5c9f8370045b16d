#include "packagetool/internal/gitutil/gitutil.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/format.h"
#include "testing/pkgfixture/pkgfixture.h"

namespace packagetool::gitutil {
namespace {

namespace fs = std::filesystem;
using torvane_testing::Git;
using torvane_testing::GitCommitAll;
using torvane_testing::GitInit;

// An upstream repository with a package in pkgs/web at three versions:
//   first (commit c1, tag v1), then the branch "stable" and the package-scoped
//   tag "pkgs/web/stable" at c2, and master at c3.
class GitutilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = tree_.Path("tmp");
    repo_ = tree_.Path("upstream/repo");
    GitInit(repo_);
    tree_.Write("upstream/repo/pkgs/web/app.yaml", "version: 1\n");
    c1_ = GitCommitAll(repo_, "first");
    Git(repo_, {"tag", "v1"});
    tree_.Write("upstream/repo/pkgs/web/app.yaml", "version: 2\n");
    c2_ = GitCommitAll(repo_, "second");
    Git(repo_, {"branch", "stable"});
    Git(repo_, {"tag", "pkgs/web/stable"});
    tree_.Write("upstream/repo/pkgs/web/app.yaml", "version: 3\n");
    c3_ = GitCommitAll(repo_, "third");
    Git(repo_, {"branch", "only-stable", "stable"});
    url_ = "file://" + repo_;
  }
  // Temporary directories left behind.
  int Leftovers() const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(tmp_)) n += e.path().filename().string().starts_with("zorp-get-");
    return n;
  }
  std::string Clone(const std::string& path, const std::string& ref, RepoSpec* out = nullptr) {
    RepoSpec spec;
    spec.OrgRepo = url_;
    spec.Path = path;
    spec.Ref = ref;
    auto st = ClonerUsingGitExec(spec);
    if (!st) return "error: " + st.error().Message();
    std::string text = tree_.Read(fs::relative(fs::path(spec.PackageDir()) / "app.yaml", tree_.root()).string());
    if (out) *out = spec;
    fs::remove_all(spec.Dir);
    return text;
  }

  torvane_testing::PackageSandbox tree_;
  std::string tmp_, repo_, url_, c1_, c2_, c3_;
};

TEST(RepoCacheNameTest, StableAndDistinctPerUri) {
  EXPECT_EQ(RepoCacheName("file:///srv/repo.git"), "vxog2sPW_d3F548XQFdfYWlUcxEcZLH9");
  EXPECT_EQ(RepoCacheName("https://github.com/owner/repo"), "12BtAvXgjXy8OPT0pEfi2Mlbg35yt45C");
  EXPECT_EQ(RepoCacheName("file:///srv/repo.git"), RepoCacheName(std::string("file:///srv/") + "repo.git"));
  EXPECT_NE(RepoCacheName("file:///srv/repo.git"), RepoCacheName("file:///srv/repo"));
}

TEST(CacheDirTest, EnvironmentThenHome) {
  {
    torvane_testing::ScopedEnv cache("ZORP_CACHE_DIR", "/custom/cache");
    EXPECT_EQ(*CacheDir(), "/custom/cache");
  }
  torvane_testing::ScopedEnv cache("ZORP_CACHE_DIR", "");
  torvane_testing::ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(*CacheDir(), "/home/someone/.zorp/repos");
}

TEST_F(GitutilTest, VerboseRunCapturesAndEchoes) {
  GitRunner r = NewLocalGitRunner(repo_);
  r.Verbose = true;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(r.Run({"rev-parse", "HEAD"}));
  auto st = r.Run({"rev-parse", "--verify", "no-such-ref"});
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "exit status 128");
  EXPECT_NE(out.find("rev-parse HEAD]\n" + c3_ + "\n"), std::string::npos) << out;
  EXPECT_TRUE(out.starts_with("[/")) << out;
  EXPECT_NE(err.find("fatal: Needed a single revision"), std::string::npos) << err;
  EXPECT_NE(r.Stderr.find("fatal: Needed a single revision"), std::string::npos);
  EXPECT_EQ(r.Stdout, "");
}

TEST_F(GitutilTest, CloneResolvesRefs) {
  struct Case {
    std::string path, ref, want, wantRef;
  } cases[] = {
      {"/pkgs/web", "master", "version: 3\n", "master"},
      {"/pkgs/web", "", "version: 3\n", "master"},
      {"/pkgs/web", "v1", "version: 1\n", "v1"},
      {"/pkgs/web", "only-stable", "version: 2\n", "only-stable"},
      {"/pkgs/web", c1_, "version: 1\n", c1_},
      // The package-scoped tag wins over the branch of the same short name.
      {"/pkgs/web", "stable", "version: 2\n", "pkgs/web/stable"},
      {"/pkgs/web", "refs/tags/v1", "version: 1\n", "refs/tags/v1"},
  };
  for (const auto& c : cases) {
    RepoSpec spec;
    EXPECT_EQ(Clone(c.path, c.ref, &spec), c.want) << c.ref;
    EXPECT_EQ(spec.Ref, c.wantRef) << c.ref;
  }
  EXPECT_EQ(Leftovers(), 0);
}

// The commit read from the clone's files is the one git names, for a branch
// written by the clone, a full fetch, a detached HEAD and packed refs; what
// the reader does not know goes to git.
TEST_F(GitutilTest, HeadCommitIsWhatGitNames) {
  Git(repo_, {"tag", "-a", "-m", "annotated", "v1-annotated", c1_});
  struct Case {
    std::string ref, want;
    std::vector<std::string> then;  // run in the clone before reading
  } cases[] = {
      {"master", c3_, {}},
      {"v1-annotated", c1_, {}},
      {c2_, c2_, {}},
      {"master", c3_, {"pack-refs", "--all"}},
      {"master", c3_, {"checkout", "-q", "--detach"}},
      {"v1", c1_, {"checkout", "-q", "--detach"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref + " " + (c.then.empty() ? "" : c.then[0]));
    RepoSpec spec;
    spec.OrgRepo = url_;
    spec.Path = "/pkgs/web";
    spec.Ref = c.ref;
    ASSERT_TRUE(ClonerUsingGitExec(spec));
    if (!c.then.empty()) Git(spec.Dir, c.then);
    auto got = HeadCommit(spec.Dir);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, c.want);
    // A HEAD this reader does not take is git's to read.
    std::ofstream(fs::path(spec.Dir) / ".git/HEAD", std::ios::trunc) << "ref: refs/heads/master \n";
    auto odd = HeadCommit(spec.Dir);
    auto git = RevParseHead(spec.Dir);
    ASSERT_EQ(odd.has_value(), git.has_value());
    if (odd) {
      EXPECT_EQ(*odd, *git);
    }
    fs::remove_all(spec.Dir);
  }
}

TEST_F(GitutilTest, FailedClonesLeaveNothingBehind) {
  EXPECT_EQ(Clone("/pkgs/web", "no-such-ref"),
            "error: failed to clone git repo: trouble hard resetting empty repository to no-such-ref: exit status 128");
  EXPECT_TRUE(Clone("blob/master/pkgs", "no-such-ref")
                  .starts_with("error: failed to clone git repo containing /blob/, you may need to remove "
                               "/blob/master from the url:\ntrouble hard resetting"));
  EXPECT_EQ(Leftovers(), 0);
}

// The submodule step is left out only when the clone has nothing for it; a
// submodule entry without its ".gitmodules" still fails the clone as the
// step does, whatever the format of the index that records it.
TEST_F(GitutilTest, SubmoduleEntryWithoutItsFileStillFailsTheClone) {
  for (const char* version : {"2", "4"}) {
    torvane_testing::ScopedEnv count("GIT_CONFIG_COUNT", "1");
    torvane_testing::ScopedEnv key("GIT_CONFIG_KEY_0", "index.version");
    torvane_testing::ScopedEnv value("GIT_CONFIG_VALUE_0", version);
    Git(repo_, {"rm", "-q", "--cached", "--ignore-unmatch", "pkgs/web/sub"});
    GitCommitAll(repo_, "without submodule");
    EXPECT_EQ(Clone("/pkgs/web", "master"), "version: 3\n") << version;
    Git(repo_, {"update-index", "--add", "--cacheinfo", "160000," + c1_ + ",pkgs/web/sub"});
    Git(repo_, {"commit", "-q", "-m", "submodule entry"});
    EXPECT_EQ(Clone("/pkgs/web", "master"),
              "error: failed to clone git repo: trouble fetching submodules for master: exit status 128")
        << version;
  }
  EXPECT_EQ(Leftovers(), 0);
}

// A submodule is fetched without git's file transport, as git's own
// defaults do for submodules: a package whose ".gitmodules" names a
// repository on this machine, as a file URL, as an absolute path or as a
// path relative to the package's repository, fails the clone, and nothing
// of that repository is copied in.
TEST_F(GitutilTest, ASubmoduleOnThisMachineIsNeverFetched) {
  const std::string sub = tree_.Path("upstream/sub");
  GitInit(sub);
  tree_.Write("upstream/sub/private.yaml", "kept: here\n");
  const std::string sub_commit = GitCommitAll(sub, "private");
  for (const std::string& url : {"file://" + sub, sub, std::string("../sub")}) {
    tree_.Write("upstream/repo/.gitmodules", "[submodule \"sub\"]\n\tpath = pkgs/web/sub\n\turl = " + url + "\n");
    Git(repo_, {"add", ".gitmodules"});
    Git(repo_, {"update-index", "--add", "--cacheinfo", "160000," + sub_commit + ",pkgs/web/sub"});
    Git(repo_, {"commit", "-q", "-m", "submodule of " + url});
    RepoSpec spec;
    spec.OrgRepo = url_;
    spec.Path = "/pkgs/web";
    spec.Ref = "master";
    auto st = ClonerUsingGitExec(spec);
    if (st) {
      ADD_FAILURE() << url << ": the submodule was fetched";
      fs::remove_all(spec.Dir);
      continue;
    }
    EXPECT_EQ(st.error().Message(), "failed to clone git repo: trouble fetching submodules for master: exit status 1")
        << url;
  }
  EXPECT_EQ(Leftovers(), 0);
}

TEST_F(GitutilTest, OptionLikeValuesNeverReachGit) {
  const std::string marker = tree_.Path("ran");
  RepoSpec spec;
  spec.OrgRepo = url_;
  spec.Ref = "--upload-pack=touch " + marker;
  auto st = ClonerUsingGitExec(spec);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "invalid ref \"--upload-pack=touch " + marker + "\": a ref must not begin with \"-\"");
  spec.OrgRepo = "--upload-pack=touch " + marker;
  spec.Ref = "master";
  EXPECT_FALSE(ClonerUsingGitExec(spec));
  EXPECT_FALSE(NewUpstreamGitRunner("-u", "/", {}, {"master"}));
  EXPECT_FALSE(NewUpstreamGitRunner(url_, "/", {"-x"}, {"master"}));
  EXPECT_FALSE(fs::exists(marker));
}

TEST(CheckRepoTest, OnlyTheTransportsAPackageNames) {
  for (const char* uri : {"file:///srv/repo", "/srv/repo", "srv/repo", "srv/a::b", "host:repo", "me@host:repo.git",
                          "ssh://host/repo", "git+ssh://host/repo", "ssh+git://host/repo", "git://host/repo",
                          "http://host/repo", "https://host/repo", "https::https://host/repo"}) {
    auto st = CheckRepo(uri);
    EXPECT_TRUE(st) << uri << ": " << st.error().Message();
  }
  struct Case {
    const char *uri, *transport;
  } refused[] = {
      {"fd::3", "fd"},         {"ext::sh -c touch% /tmp/x", "ext"}, {"zorp::anything", "zorp"},
      {"ftp://host/repo", "ftp"}, {"HTTPS://host/repo", "HTTPS"},   {"git+http://host/repo", "git+http"},
  };
  for (const auto& c : refused) {
    auto st = CheckRepo(c.uri);
    ASSERT_FALSE(st) << c.uri;
    EXPECT_EQ(st.error().Message(), platform::Sprintf("invalid repository %q: the transport %q is not one of file, "
                                                      "git, http, https, ssh",
                                                      c.uri, c.transport));
  }
}

// Whatever reaches git, git itself uses only the transports a package names:
// a transport git hands to a helper program (one on PATH here, as git
// finds them) is refused by every git the tool runs. A list of the user's
// own narrows the tool's, never widens it.
TEST_F(GitutilTest, EveryGitUsesOnlyThePackagesTransports) {
  const std::string marker = tree_.Path("helper-ran");
  tree_.Write("bin/git-remote-zorp", "#!/bin/sh\ntouch " + marker + "\n", fs::perms(0755));
  torvane_testing::ScopedEnv path("PATH", tree_.Path("bin") + ":" + std::getenv("PATH"));
  GitRunner r = NewLocalGitRunner(repo_);
  auto st = r.Run({"ls-remote", "zorp::anything"});
  ASSERT_FALSE(st);
  EXPECT_NE(r.Stderr.find("transport 'zorp' not allowed"), std::string::npos) << r.Stderr;
  RepoSpec spec;
  spec.OrgRepo = "zorp::anything";
  EXPECT_FALSE(ClonerUsingGitExec(spec));
  EXPECT_FALSE(NewUpstreamGitRunner("zorp::anything", "/", {}, {"master"}));

  torvane_testing::ScopedEnv allow("GIT_ALLOW_PROTOCOL", "zorp:https");
  EXPECT_FALSE(r.Run({"ls-remote", "zorp::anything"}));
  EXPECT_TRUE(Clone("/pkgs/web", "master").starts_with("error: ")) << "file is no longer allowed";
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(Leftovers(), 0);
}

// A remote that takes the connection and never answers (a loopback listener
// nobody serves) ends the clone at the question's bound, with an error that
// names it; the clone does not go on to a fetch that would wait as long.
TEST_F(GitutilTest, ARemoteThatNeverAnswersEndsTheClone) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 16), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string url = platform::Sprintf("git://127.0.0.1:%d/repo", ntohs(addr.sin_port));
  auto bound = SetRemoteQuestionTimeoutForTesting(std::chrono::milliseconds(200));
  RepoSpec spec;
  spec.OrgRepo = url;
  spec.Path = "/pkgs/web";
  spec.Ref = "v1";
  auto st = ClonerUsingGitExec(spec);
  SetRemoteQuestionTimeoutForTesting(bound);
  ::close(fd);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "failed to clone git repo: git ls-remote " + url + " pkgs/web/v1: no answer from the remote within 200ms");
  EXPECT_EQ(Leftovers(), 0);
}

TEST_F(GitutilTest, UpstreamRunnerFetchesIntoCache) {
  auto r = NewUpstreamGitRunner(url_, "/pkgs/web", {c1_}, {"stable", "pkgs/web/stable"});
  ASSERT_TRUE(r) << r.error().Message();
  const std::string entry = tree_.Path("cache/" + RepoCacheName(url_));
  EXPECT_EQ(r->RepoDir, entry);
  EXPECT_EQ(r->Dir, entry + "/pkgs/web");
  EXPECT_EQ(tree_.Read("cache/" + RepoCacheName(url_) + "/pkgs/web/app.yaml"), "version: 3\n");
  EXPECT_EQ(fs::status(tree_.Path("cache")).permissions(), fs::perms(0700));
  GitRunner runner = *r;
  ASSERT_TRUE(runner.Run({"cat-file", "-t", c1_}));
  EXPECT_EQ(runner.Stdout, "commit\n");

  // A second call reuses the entry.
  tree_.Write("cache/" + RepoCacheName(url_) + "/marker", "x");
  ASSERT_TRUE(NewUpstreamGitRunner(url_, "/", {}, {"master"}));
  EXPECT_TRUE(tree_.Exists("cache/" + RepoCacheName(url_) + "/marker"));

  // A cache directory that already exists keeps its mode.
  fs::create_directories(tree_.Path("shared"));
  fs::permissions(tree_.Path("shared"), fs::perms(0755));
  {
    torvane_testing::ScopedEnv shared("ZORP_CACHE_DIR", tree_.Path("shared"));
    ASSERT_TRUE(NewUpstreamGitRunner(url_, "/", {}, {"master"}));
  }
  EXPECT_EQ(fs::status(tree_.Path("shared")).permissions(), fs::perms(0755));
  EXPECT_TRUE(tree_.Exists("shared/" + RepoCacheName(url_) + "/pkgs/web/app.yaml"));

  auto none = NewUpstreamGitRunner(url_, "/", {}, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "failed to clone git repo: unable to find any matching refs: ");
  auto bad = NewUpstreamGitRunner(url_, "/", {}, {"nope", "nada"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "failed to clone git repo: unable to find any matching refs: nope,nada");
  auto missing = NewUpstreamGitRunner(url_, "/", {"0123456789012345678901234567890123456789"}, {"master"});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with(
      "failed to clone git repo: trouble fetching origin 0123456789012345678901234567890123456789: exit status"))
      << missing.error().Message();
}

}  // namespace
}  // namespace packagetool::gitutil
