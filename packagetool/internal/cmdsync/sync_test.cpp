/*
 * Tests sync against a real git repository and a package whose Zorpfile lists one dependency to
 * fetch and two that must not exist. SetUp builds both trees in a sandbox, and Sync runs the
 * command on the package with its output caught in out_. Tests that need other dependencies
 * overwrite app/Zorpfile first. Containers are replaced by a shell script named docker, found
 * through PATH.
 */
#include "packagetool/internal/cmdsync/sync.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "packagetool/internal/zorpfile/zorpfileutil/zorpfileutil.h"
#include "testing/pkgfixture/pkgfixture.h"

namespace packagetool::cmdsync {
namespace {

namespace fs = std::filesystem;
using torvane_testing::GitCommitAll;
using torvane_testing::GitInit;

// The three entries take different paths through Run: web is absent and wanted, gone is present
// and unwanted, absent is neither present nor wanted.
class SyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GitInit(tree_.Path("upstream"));
    tree_.Write("upstream/web/app.yaml", "kind: Deployment\nmetadata:\n  name: web\nspec:\n  replicas: 1\n");
    GitCommitAll(tree_.Path("upstream"), "first");
    // The Zorpfile is what lets sync delete this directory; without one it would stop with an
    // error.
    tree_.Write("app/gone/Zorpfile", "kind: Zorpfile\n");
    tree_.Write("app/Zorpfile", "kind: Zorpfile\nmetadata:\n  name: app\ndependencies:\n"
                                "- name: web\n  git:\n    repo: file://" + tree_.Path("upstream") +
                                "\n    directory: /web\n    ref: master\n"
                                "- name: gone\n  ensureNotExists: true\n"
                                "- name: absent\n  ensureNotExists: true\n");
  }
  // Output adds up in out_ over several calls, so a test that compares the second run's text has
  // to clear it in between.
  platform::Status Sync(bool dryRun) {
    Command c;
    c.Dir = tree_.Path("app");
    c.DryRun = dryRun;
    c.StdOut = &out_;
    return c.Run();
  }
  torvane_testing::PackageSandbox tree_;
  std::ostringstream out_;
};

TEST_F(SyncTest, DryRunPrintsAndChangesNothing) {
  ASSERT_TRUE(Sync(true));
  const std::string app = tree_.Path("app");
  // The lines follow the order of the list. Nothing is printed for absent, which is already as its
  // entry wants it.
  EXPECT_EQ(out_.str(), "fetching web (" + app + "/web)\ndeleting gone (" + app + "/gone)\n");
  EXPECT_FALSE(tree_.Exists("app/web"));
  EXPECT_TRUE(tree_.Exists("app/gone"));
}

TEST_F(SyncTest, FetchesDeletesAndThenUpdatesNothingAtItsRef) {
  ASSERT_TRUE(Sync(false));
  EXPECT_TRUE(tree_.Exists("app/web/app.yaml"));
  EXPECT_FALSE(tree_.Exists("app/gone"));
  auto z = zorpfileutil::ReadFile(tree_.Path("app/web"));
  ASSERT_TRUE(z);
  // A package fetched inside another takes the outer package file's metadata.
  EXPECT_EQ(z->Header.Metadata.Name, "app");
  EXPECT_EQ(z->upstream.git.Directory, "/web");
  // Drops the first run's lines, leaving the comparison below with the second run's output.
  out_.str("");
  ASSERT_TRUE(Sync(false));  // already at its ref: only the line
  EXPECT_EQ(out_.str(), "updating web (" + tree_.Path("app") + "/web) from master to master\n");
}

// Runs without DryRun, so an entry that slipped through validation would really be acted on. Each
// case breaks one rule and expects that rule's exact message.
TEST_F(SyncTest, ValidatesEveryDependencyFirst) {
  struct Case {
    const char* deps;
    std::string want;
  } cases[] = {
      {"- git: {repo: r, directory: /, ref: m}\n", "One or more dependencies missing 'name'"},
      {"- name: a\n  git: {repo: r, ref: m}\n", "One or more dependencies missing 'git.directory'"},
      {"- name: a\n  git: {repo: r, directory: /}\n", "One or more dependencies missing 'git.ref'"},
      {"- name: a\n  git: {directory: /, ref: m}\n", "One or more dependencies missing 'git.repo'"},
      {"- name: a\n  ensureNotExists: true\n  git: {ref: m}\n",
       "One or more dependencies specify mutually exclusive fields 'ensureNotExists' and 'git'"},
      {"- name: ../outside\n  ensureNotExists: true\n", "dependency name \"../outside\" must be a relative path without \"..\""},
      {"- name: /etc\n  ensureNotExists: true\n", "dependency name \"/etc\" must be a relative path without \"..\""},
      {"- name: ./\n  ensureNotExists: true\n", "dependency name \"./\" names the package directory itself"},
  };
  // Gives "../outside" a real package to point at, beside app. With its Zorpfile it would meet the
  // conditions for deletion, so its survival below shows that the name was refused first.
  tree_.Write("outside/Zorpfile", "kind: Zorpfile\n");
  for (const auto& c : cases) {
    tree_.Write("app/Zorpfile", std::string("kind: Zorpfile\ndependencies:\n") + c.deps);
    auto st = Sync(false);
    ASSERT_FALSE(st) << c.deps;
    EXPECT_EQ(st.error().Message(), c.want);
  }
  EXPECT_TRUE(tree_.Exists("outside/Zorpfile"));
  EXPECT_TRUE(tree_.Exists("app/Zorpfile"));
  // With the package file gone, the error must carry both the directory that was synced and the
  // system's reason.
  fs::remove(tree_.Path("app/Zorpfile"));
  auto st = Sync(false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "failed to read Zorpfile under " + tree_.Path("app") + ": open " + tree_.Path("app/Zorpfile") +
                ": no such file or directory");
}

TEST_F(SyncTest, FunctionsRunInContainers) {
  // Stands in for docker: it records its arguments beside itself and copies stdin to stdout with
  // replicas changed from 1 to 9, as a function would return an edited resource list.
  tree_.Write("bin/docker",
              "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/args\"\nsed 's/replicas: 1/replicas: 9/'\n",
              fs::perms(0755));
  // The stub's directory comes first, so the lookup of docker finds it; the rest of PATH stays for
  // git, sh and sed.
  torvane_testing::ScopedEnv path("PATH", tree_.Path("bin") + ":" + std::getenv("PATH"));
  tree_.Write("app/Zorpfile", "kind: Zorpfile\ndependencies:\n- name: web\n  git:\n    repo: file://" +
                                  tree_.Path("upstream") + "\n    directory: /web\n    ref: master\n"
                                  "  functions:\n  - image: example.com/scale:v1\n    config: {replicas: 9}\n");
  ASSERT_TRUE(Sync(false));
  // The exact text also shows that the path and index annotations sent to the function do not end
  // up in the file.
  EXPECT_EQ(tree_.Read("app/web/app.yaml"), "kind: Deployment\nmetadata:\n  name: web\nspec:\n  replicas: 9\n");
  EXPECT_EQ(tree_.Read("bin/args"),
            "run --rm -i --network none --user nobody --security-opt=no-new-privileges example.com/scale:v1\n");
}

TEST_F(SyncTest, SetAddsOrChangesADependency) {
  auto cwd = fs::current_path();
  // SetDependency works on the current directory, which belongs to the whole process. Results are
  // therefore collected first and asserted after the old directory is restored: a failing ASSERT
  // returns at once and would leave later tests in the wrong place.
  fs::current_path(tree_.Path("app"));
  zorpfile::Dependency dep;
  dep.Name = "web";
  // The fields are commit, repo, directory and ref. Repo and directory differ from the existing
  // entry, so the check below can tell that they were ignored.
  dep.upstream.git = {"", "file:///other", "/elsewhere", "v2"};
  auto st = SetDependency(dep);
  zorpfile::Dependency fresh;
  fresh.Name = "db";
  fresh.upstream.git = {"", "file:///db", "/db", "v1"};
  auto st2 = SetDependency(fresh);
  auto z = zorpfileutil::ReadFile(".");
  // This directory has no Zorpfile, which gives the error that suggests creating one.
  fs::current_path(tree_.Path("tmp"));
  auto missing = SetDependency(fresh);
  fs::current_path(cwd);
  ASSERT_TRUE(st);
  ASSERT_TRUE(st2);
  ASSERT_TRUE(z);
  // Three entries from SetUp plus db; web was changed in place, and db went to the end with the
  // default strategy filled in.
  ASSERT_EQ(z->Dependencies.size(), 4u);
  EXPECT_EQ(z->Dependencies[0].upstream.git.Ref, "v2");
  EXPECT_EQ(z->Dependencies[0].upstream.git.Directory, "/web");  // kept
  EXPECT_EQ(z->Dependencies[3].Name, "db");
  EXPECT_EQ(z->Dependencies[3].Strategy, "fast-forward");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("failed to read Zorpfile -- create one with `zorp init .`: "));
}

}  // namespace
}  // namespace packagetool::cmdsync
