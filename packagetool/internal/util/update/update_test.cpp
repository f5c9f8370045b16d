/*
 * Runs the update strategies end to end with real git repositories in a temporary tree. The
 * fixture builds an upstream with two tagged versions and a user's repository holding the first,
 * then makes that repository the working directory, because the command accepts only relative
 * paths. Tests commit their local edits before updating, since uncommitted ones are refused before
 * a strategy starts. Many also look for leftover temporary directories, remotes or stray files,
 * and the failure tests compare the package before and after.
 */
#include "packagetool/internal/util/update/update.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "packagetool/internal/util/get/get.h"
#include "packagetool/internal/zorpfile/zorpfileutil/zorpfileutil.h"
#include "platform/fs/files.h"
#include "testing/pkgfixture/pkgfixture.h"

namespace packagetool::update {
namespace {

namespace fs = std::filesystem;
using torvane_testing::Git;
using torvane_testing::GitCommitAll;
using torvane_testing::GitInit;

// SetUp derives version 2 from this text by replacing the replicas entry. The leading comment lets
// the merge test see whether comments survive.
const char* kAppV1 = R"(# The application.
apiVersion: apps/v1
kind: Deployment
metadata:
  name: app
spec:
  replicas: 1
)";
// Present only in version 1; an update to version 2 must delete it.
const char* kSvc = R"(apiVersion: v1
kind: Service
metadata:
  name: app   # the service
spec:
  ports:
  - port: 80
)";
// The quoting and the spacing before the comment would be lost if the file were parsed and printed
// again, so the merge test compares it byte for byte.
const char* kConfig = R"(# Settings nobody changes.
apiVersion: v1
kind: ConfigMap
metadata:
  name: settings
data:
  key: 'quoted'   # stays quoted
)";

// An upstream repository with pkgs/web at v1 and v2 (v2 scales the
// deployment, adds new.yaml and deletes svc.yaml), and the user's repository
// holding the package fetched at v1 in "web", committed. The working
// directory is the user's repository during each test.
class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    upstream_ = tree_.Path("upstream/repo");
    GitInit(upstream_);
    tree_.Write("upstream/repo/pkgs/web/app.yaml", kAppV1);
    tree_.Write("upstream/repo/pkgs/web/svc.yaml", kSvc);
    tree_.Write("upstream/repo/pkgs/web/config.yaml", kConfig);
    c1_ = GitCommitAll(upstream_, "v1");
    Git(upstream_, {"tag", "v1"});
    std::string v2 = kAppV1;
    // The replaced text, replicas: 1, is 11 characters long.
    v2.replace(v2.find("replicas: 1"), 11, "replicas: 2");
    tree_.Write("upstream/repo/pkgs/web/app.yaml", v2);
    tree_.Write("upstream/repo/pkgs/web/new.yaml", "apiVersion: v1\nkind: Secret\nmetadata:\n  name: new\n");
    fs::remove(tree_.Path("upstream/repo/pkgs/web/svc.yaml"));
    c2_ = GitCommitAll(upstream_, "v2");
    Git(upstream_, {"tag", "v2"});

    user_ = tree_.Path("user");
    GitInit(user_);
    get::Command fetch;
    // The commit is left empty; the fetch works from the tag v1.
    fetch.Git = {"", "file://" + upstream_, "/pkgs/web", "v1"};
    fetch.Destination = user_ + "/web";
    EXPECT_TRUE(fetch.Run());
    // Without this commit the updates would be refused as uncommitted changes.
    GitCommitAll(user_, "fetch web");
    cwd_ = fs::current_path();
    fs::current_path(user_);
  }
  // Leaves the user's repository before the fixture's tree is destroyed, and gives the next test
  // its starting directory back.
  void TearDown() override {
    fs::current_path(cwd_);
  }
  // Leaves Repo empty, so the repository recorded in the package file is used.
  platform::Status Update(const std::string& strategy, const std::string& ref = "v2") {
    Command c;
    c.Path = "web";
    c.Ref = ref;
    c.Strategy = strategy;
    c.Output = &out_;
    return c.Run();
  }
  std::string Local(const std::string& rel) const { return tree_.Read("user/web/" + rel); }
  int Leftovers() const { return tree_.TempLeftovers(); }

  torvane_testing::PackageSandbox tree_;
  std::string upstream_, user_, c1_, c2_;
  fs::path cwd_;
  std::ostringstream out_;
};

TEST_F(UpdateTest, ChecksBeforeAnyStrategy) {
  // Each of these requests fails at a different point of Command::Run, apart from the two ways of
  // climbing out. The message shows which check stopped it, so the order of the checks matters to
  // the expected text.
  struct Case {
    std::string path, strategy, want;
  } cases[] = {
      {"/abs/web", "fast-forward", "package path must be relative"},
      {"../web", "fast-forward", "package path must be under current working directory"},
      {"a/../../web", "fast-forward", "package path must be under current working directory"},
      {"nowhere", "fast-forward", "unable to read package Zorpfile: unable to read Zorpfile: open Zorpfile: no such file or directory"},
      {"web", "sideways", "unrecognized update strategy sideways"},
  };
  for (const auto& c : cases) {
    Command cmd;
    cmd.Path = c.path;
    cmd.Strategy = c.strategy;
    auto st = cmd.Run();
    ASSERT_FALSE(st) << c.path;
    EXPECT_EQ(st.error().Message(), c.want);
  }
  // Written without a commit, and only after the loop: the sideways case needs a clean package to
  // get as far as the strategy lookup.
  tree_.Write("user/web/app.yaml", "changed\n");
  auto st = Update("fast-forward");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "must commit package web to git before attempting to update");
}

TEST_F(UpdateTest, FastForward) {
  ASSERT_TRUE(Update("fast-forward"));
  EXPECT_NE(Local("app.yaml").find("replicas: 2"), std::string::npos);
  EXPECT_FALSE(tree_.Exists("user/web/svc.yaml"));
  auto z = zorpfileutil::ReadFile("web");
  ASSERT_TRUE(z);
  EXPECT_EQ(z->upstream.git.Ref, "v2");
  // The record holds the commit the tag resolved to, beside the tag itself.
  EXPECT_EQ(z->upstream.git.Commit, c2_);
  EXPECT_EQ(Leftovers(), 0);
}

// Covers the three kinds of difference at once: app.yaml is modified, local.yaml is added and
// config.yaml is deleted. All of them must be named in the message, while the edited package file
// must not.
TEST_F(UpdateTest, FastForwardRefusesLocalEdits) {
  tree_.Write("user/web/app.yaml", "edited: true\n");
  tree_.Write("user/web/local.yaml", "kind: Local\n");
  fs::remove(tree_.Path("user/web/config.yaml"));
  tree_.Write("user/web/Zorpfile", Local("Zorpfile") + "# edits here do not count\n");
  // Committing gets the edits past the clean-package check, so the refusal comes from the
  // strategy's own comparison.
  GitCommitAll(user_, "local edits");
  auto st = Update("fast-forward");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "local package files have been modified: [app.yaml config.yaml local.yaml].\n  use a different update --strategy.");
  // The error also carries its type, so callers need not match the text.
  ASSERT_NE(st.error().Find<DiffError>(), nullptr);
  EXPECT_EQ(Local("app.yaml"), "edited: true\n");
  EXPECT_EQ(Leftovers(), 0);
}

TEST_F(UpdateTest, ForceDeleteReplace) {
  // Fast-forward refuses an edit like this; here it must be overwritten without complaint.
  tree_.Write("user/web/app.yaml", "edited: true\n");
  GitCommitAll(user_, "local edits");
  ASSERT_TRUE(Update("force-delete-replace"));
  EXPECT_NE(Local("app.yaml").find("replicas: 2"), std::string::npos);
  EXPECT_TRUE(tree_.Exists("user/web/new.yaml"));
}

TEST_F(UpdateTest, ResourceMerge) {
  tree_.Write("user/web/local.yaml", "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: mine # local only\n");
  std::string app = Local("app.yaml");
  // The file ends inside spec, so a line indented by two spaces becomes a sibling of replicas.
  // Upstream changes replicas and the user adds paused, and the merge must keep both.
  app += "  paused: true # a local field\n";
  tree_.Write("user/web/app.yaml", app);
  GitCommitAll(user_, "local edits");
  ASSERT_TRUE(Update("resource-merge"));
  EXPECT_EQ(Local("config.yaml"), kConfig);
  // In neither upstream version, so it must be left alone rather than taken for a file deleted
  // upstream.
  EXPECT_EQ(Local("local.yaml"), "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: mine # local only\n");
  EXPECT_EQ(Local("new.yaml"), "apiVersion: v1\nkind: Secret\nmetadata:\n  name: new\n");
  // Unchanged locally and deleted upstream, so the deletion is carried over.
  EXPECT_FALSE(tree_.Exists("user/web/svc.yaml"));
  EXPECT_NE(Local("app.yaml").find("# The application.\n"), std::string::npos) << Local("app.yaml");
  EXPECT_NE(Local("app.yaml").find("  replicas: 2\n"), std::string::npos) << Local("app.yaml");
  EXPECT_NE(Local("app.yaml").find("  paused: true # a local field\n"), std::string::npos) << Local("app.yaml");
  auto z = zorpfileutil::ReadFile("web");
  ASSERT_TRUE(z);
  EXPECT_EQ(z->upstream.git.Commit, c2_);
  EXPECT_EQ(z->upstream.git.Ref, "v2");
  // Upstream has no package file, so the local one is the starting point and its name stays.
  EXPECT_EQ(z->Header.Metadata.Name, "web");
  EXPECT_EQ(Leftovers(), 0);
}

TEST_F(UpdateTest, GitPatchCommitsTheUpdate) {
  ASSERT_TRUE(Update("alpha-git-patch"));
  EXPECT_NE(Local("app.yaml").find("replicas: 2"), std::string::npos);
  EXPECT_FALSE(tree_.Exists("user/web/svc.yaml"));  // deleted upstream
  EXPECT_TRUE(tree_.Exists("user/web/new.yaml"));
  // git am commits what it applies, so the update leaves nothing pending.
  EXPECT_EQ(Git(user_, {"status", "--porcelain"}), "");
  // The long form of the message, used because SimpleMessage is off: package name, repository,
  // then the old ref.
  EXPECT_NE(Git(user_, {"log", "-1", "--format=%s"}).find("update web (file://" + upstream_ + ") from v1"),
            std::string::npos);
  // The temporary remote added for the fetch is gone again.
  EXPECT_EQ(Git(user_, {"remote"}), "");
  auto z = zorpfileutil::ReadFile("web");
  ASSERT_TRUE(z);
  EXPECT_EQ(z->upstream.git.Commit, c2_);
  EXPECT_EQ(z->upstream.git.Ref, "v2");
}

TEST_F(UpdateTest, GitPatchNeedsAPackageFileUpstreamOrLocally) {
  // Upstream has no Zorpfile at the target, and the package path has none.
  auto z = zorpfileutil::ReadFile("web");
  ASSERT_TRUE(z);
  fs::create_directories("elsewhere");
  // Calls the updater directly: Command::Run would already stop at the missing package file in
  // this directory.
  UpdateOptions o{.ZorpFile = *z, .ToRef = "v2", .ToRepo = "file://" + upstream_, .PackagePath = "elsewhere",
                  .Output = &out_};
  GitPatchUpdater updater;
  auto st = updater.Update(o);
  ASSERT_FALSE(st);
  // The doubled phrase is right: the strategy puts its own prefix before the reader's message,
  // which begins with the same words.
  EXPECT_EQ(st.error().Message(),
            "update failed: unable to read Zorpfile: unable to read Zorpfile: open Zorpfile: no such file or directory");
  // The failure happens while the patch is still being prepared in the cache, so the user's
  // repository has not been touched.
  EXPECT_EQ(Local("app.yaml"), kAppV1);
}

TEST_F(UpdateTest, UpdatesRunFromAnywhereInTheRepository) {
  // From inside the package ("@v2"): the patch lands in the package, not at
  // the top of the repository.
  fs::current_path(user_ + "/web");
  Command inside;
  // Path stays empty and cleans to the current directory, here the package itself.
  inside.Ref = "v2";
  inside.Strategy = "alpha-git-patch";
  inside.Output = &out_;
  ::testing::internal::CaptureStderr();
  auto st = inside.Run();
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(st) << st.error().Message();
  // git reports the prefix web/ for this directory, so the patch is applied with the directory
  // web. Without it the files would land at the top, which the next check rules out.
  EXPECT_TRUE(tree_.Exists("user/web/new.yaml"));
  EXPECT_FALSE(tree_.Exists("user/new.yaml"));
  EXPECT_FALSE(tree_.Exists("user/web/svc.yaml"));

  // The package below a sub-directory, updated from that sub-directory.
  fs::current_path(user_);
  fs::create_directories("apps");
  // Now the path given, web, and the package's place in the repository, apps/web, differ; the
  // patch needs the latter.
  Git(user_, {"mv", "web", "apps/web"});
  GitCommitAll(user_, "move");
  fs::current_path(user_ + "/apps");
  Command below;
  below.Path = "web";
  // Goes back a version, so the changes run in reverse: svc.yaml returns and new.yaml disappears.
  below.Ref = "v1";
  below.Strategy = "alpha-git-patch";
  below.Output = &out_;
  ::testing::internal::CaptureStderr();
  st = below.Run();
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_TRUE(tree_.Exists("user/apps/web/svc.yaml"));
  EXPECT_FALSE(tree_.Exists("user/apps/web/new.yaml"));
  // This would exist if the patch had been placed by the path as given instead of by the
  // repository prefix.
  EXPECT_FALSE(tree_.Exists("user/web/svc.yaml"));
  EXPECT_EQ(Git(user_, {"status", "--porcelain"}), "");

  // Strategies that replace the package refuse to remove the working
  // directory and leave the package as it was.
  fs::current_path(user_ + "/apps/web");
  // The package is committed and matches version 1, so fast-forward's comparison passes and both
  // strategies get as far as the fetch, which refuses.
  for (const char* strategy : {"fast-forward", "force-delete-replace"}) {
    Command replace;
    replace.Ref = "v2";
    replace.Strategy = strategy;
    st = replace.Run();
    ASSERT_FALSE(st) << strategy;
    // The dot is the cleaned form of the empty path.
    EXPECT_EQ(st.error().Message(), "cannot replace .: it holds the current working directory") << strategy;
    EXPECT_TRUE(tree_.Exists("user/apps/web/svc.yaml")) << strategy;
    EXPECT_TRUE(tree_.Exists("user/apps/web/Zorpfile")) << strategy;
  }
  EXPECT_EQ(Leftovers(), 0);
}

TEST_F(UpdateTest, GitPatchDryRunPrintsThePatch) {
  Command c;
  c.Path = "web";
  c.Ref = "v2";
  c.Strategy = "alpha-git-patch";
  c.DryRun = true;
  c.Output = &out_;
  ::testing::internal::CaptureStderr();
  auto st = c.Run();
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(st) << st.error().Message();
  // The hint goes to stderr and the patch to Output, so the patch can be redirected or piped by
  // itself.
  EXPECT_EQ(err, "patch can be applied with 'git am -3 --directory web'\n");
  // The deletion of svc.yaml must be part of the patch, not only edits and additions.
  EXPECT_NE(out_.str().find("deleted file mode"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("-  replicas: 1\n+  replicas: 2\n"), std::string::npos) << out_.str();
  // The deleted file is still there and the log still has its single commit, so nothing was
  // applied.
  EXPECT_TRUE(tree_.Exists("user/web/svc.yaml"));
  EXPECT_EQ(Git(user_, {"log", "--format=%s"}), "fetch web\n");
}

TEST_F(UpdateTest, GitPatchWithoutChangesHasNoUpdates) {
  // Version 1 is what the package already holds. The files and the rewritten upstream record are
  // then equal on both sides, and an empty difference is reported as an error.
  auto st = Update("alpha-git-patch", "v1");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "no updates");
}

// Every file of the package with its contents, links by their target.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  // The iterator does not descend into linked directories by default, so a link is recorded once
  // and its target's contents stay out.
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), dir).string();
    // Links are tested first because is_regular_file follows them: a link to a file would
    // otherwise be recorded by the contents it leads to.
    if (it->is_symlink()) files[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file()) files[rel] = platform::fs::ReadFile(it->path().string()).value_or("<unreadable>");
  }
  return files;
}

// Nothing but the package and git's own directory in the user's repository.
std::vector<std::string> Strays(const std::string& user) {
  std::vector<std::string> out;
  // The name link is allowed for the symbolic link test, which creates one beside the package.
  for (const auto& e : fs::directory_iterator(user))
    if (e.path().filename() != ".git" && e.path().filename() != "web" && e.path().filename() != "link")
      out.push_back(e.path().filename().string());
  return out;
}

TEST_F(UpdateTest, FailedUpdatesLeaveThePackageAsItWas) {
  // v3 of the upstream has no pkgs/web any more.
  fs::remove_all(tree_.Path("upstream/repo/pkgs/web"));
  // Leaves the new version with some content, so the ref exists and can be cloned, and only the
  // package's directory is missing.
  tree_.Write("upstream/repo/pkgs/other/a.yaml", "kind: A\n");
  GitCommitAll(upstream_, "v3");
  Git(upstream_, {"tag", "v3"});
  const auto before = Snapshot(user_ + "/web");
  for (const char* strategy : {"fast-forward", "force-delete-replace", "resource-merge", "alpha-git-patch"}) {
    ::testing::internal::CaptureStderr();
    auto st = Update(strategy, "v3");
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(st) << strategy;
    // The strategies find the missing directory in different places, but the message starts alike
    // for all four.
    EXPECT_NE(st.error().Message().find("missing subdirectory /pkgs/web in repo file://" + upstream_), std::string::npos)
        << strategy << ": " << st.error().Message();
    EXPECT_EQ(Snapshot(user_ + "/web"), before) << strategy;
    // Would catch a half-made copy left beside the package.
    EXPECT_EQ(Strays(user_), std::vector<std::string>()) << strategy;
    EXPECT_EQ(Git(user_, {"status", "--porcelain"}), "") << strategy;
  }
  // Local-only files survive a refused force-delete-replace too.
  tree_.Write("user/web/local.yaml", "kind: Local\n");
  // Committed so that the update is refused for the missing directory and not for a dirty package.
  GitCommitAll(user_, "local file");
  ASSERT_FALSE(Update("force-delete-replace", "v3"));
  EXPECT_EQ(Local("local.yaml"), "kind: Local\n");
  EXPECT_EQ(Leftovers(), 0);
}

TEST_F(UpdateTest, RefusedPatchIsRolledBack) {
  std::string app = Local("app.yaml");
  // The user goes from 1 to 7 where upstream goes from 1 to 2. Both sides change the same line, so
  // even the three-way fallback of git am cannot settle it.
  app.replace(app.find("replicas: 1"), 11, "replicas: 7");
  tree_.Write("user/web/app.yaml", app);
  GitCommitAll(user_, "local scale");
  const auto before = Snapshot(user_ + "/web");
  ::testing::internal::CaptureStderr();
  auto st = Update("alpha-git-patch");
  ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().starts_with("update failed: failure running git am: ")) << st.error().Message();
  // After the failure git am is aborted, which must remove conflict markers and partly applied
  // files alike.
  EXPECT_EQ(Snapshot(user_ + "/web"), before);
  EXPECT_EQ(Git(user_, {"status", "--porcelain"}), "");
  // git keeps the state of an unfinished am in this directory.
  EXPECT_FALSE(fs::exists(user_ + "/.git/rebase-apply"));  // no patch left half applied
  // The remote is removed on the failure path too, because a destructor does it.
  EXPECT_EQ(Git(user_, {"remote"}), "");
}

TEST_F(UpdateTest, PackageFileThatIsALinkIsNotWrittenThrough) {
  // The package file is a link to a file outside the package (a valid
  // package file, that a read through the link would take).
  const std::string outside = tree_.Path("outside/Zorpfile");
  // A copy of the real package file, so its contents would be accepted and only the link can be
  // the reason for refusing.
  tree_.Write("outside/Zorpfile", Local("Zorpfile"));
  const std::string before = tree_.Read("outside/Zorpfile");
  fs::remove(user_ + "/web/Zorpfile");
  fs::create_symlink(outside, user_ + "/web/Zorpfile");
  GitCommitAll(user_, "linked package file");
  const auto files = Snapshot(user_ + "/web");
  auto st = Update("resource-merge");
  ASSERT_FALSE(st);
  // The refusal comes from the strict read in Command::Run, before a strategy is chosen.
  EXPECT_EQ(st.error().Message(),
            "unable to read package Zorpfile: unable to read Zorpfile: refusing to read web/Zorpfile: it is a "
            "symbolic link");
  EXPECT_EQ(tree_.Read("outside/Zorpfile"), before);
  EXPECT_EQ(Snapshot(user_ + "/web"), files);  // no resource merged either
  EXPECT_EQ(Leftovers(), 0);
}

// An upstream version whose package file is a link (to a valid package
// file of this machine) is not read through: the merge keeps the local
// package file's record.
TEST_F(UpdateTest, UpstreamPackageFileThatIsALinkIsNotRead) {
  // Valid contents with telltale values: if the link were followed, the name or the annotation
  // would show up in the local package file.
  tree_.Write("victim/Zorpfile",
              "apiVersion: packages.torvane.dev/v1alpha1\nkind: Zorpfile\nmetadata:\n  name: stolen\n"
              "  annotations:\n    setters.packages.torvane.dev/project: private-project\n");
  fs::create_symlink(tree_.Path("victim/Zorpfile"), tree_.Path("upstream/repo/pkgs/web/Zorpfile"));
  const std::string c3 = GitCommitAll(upstream_, "linked package file");
  Git(upstream_, {"tag", "v3"});
  auto st = Update("resource-merge", "v3");
  ASSERT_TRUE(st) << st.error().Message();
  // Reading the linked file fails and the local package file is used instead, so neither value may
  // appear.
  EXPECT_EQ(Local("Zorpfile").find("stolen"), std::string::npos) << Local("Zorpfile");
  EXPECT_EQ(Local("Zorpfile").find("private-project"), std::string::npos) << Local("Zorpfile");
  auto z = zorpfileutil::ReadFile("web");
  ASSERT_TRUE(z) << z.error().Message();
  EXPECT_EQ(z->Header.Metadata.Name, "web");
  // The update still counts: the record moves to the new commit although upstream's package file
  // was not used.
  EXPECT_EQ(z->upstream.git.Commit, c3);
  // symlink_status looks at the entry itself, so this shows that the merge did not replace the
  // local file with upstream's link.
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status("web/Zorpfile")));
}

TEST_F(UpdateTest, PackageGivenThroughASymbolicLink) {
  // The target is relative and resolves beside the link, to the package in the same repository.
  fs::create_symlink("web", user_ + "/link");
  GitCommitAll(user_, "link");
  for (const char* strategy : {"fast-forward", "resource-merge"}) {
    Git(user_, {"reset", "-q", "--hard", "HEAD"});
    Command c;
    c.Path = "link";
    // Fast-forward goes up to version 2 and the merge then comes back to version 1, so both passes
    // have real changes to make.
    c.Ref = std::string(strategy) == "fast-forward" ? "v2" : "v1";
    c.Strategy = strategy;
    auto st = c.Run();
    ASSERT_TRUE(st) << strategy << ": " << st.error().Message();
    EXPECT_TRUE(fs::is_symlink(user_ + "/link")) << strategy;  // the link stays and leads to the update
    // Files written next to the link rather than in the directory it leads to would show up here.
    EXPECT_EQ(Strays(user_), std::vector<std::string>()) << strategy;
    // The next pass starts from this result, which must be committed first.
    GitCommitAll(user_, strategy);
  }
  EXPECT_NE(Local("app.yaml").find("replicas: 1"), std::string::npos);  // back at v1 through the merge
  EXPECT_TRUE(tree_.Exists("user/web/svc.yaml"));
  auto z = zorpfileutil::ReadFile("web");
  ASSERT_TRUE(z);
  EXPECT_EQ(z->upstream.git.Commit, c1_);
  EXPECT_EQ(Leftovers(), 0);
}

TEST(GitPatchTest, PackageAbsentFromTheRemotesMaster) {
  // The package lives on the branch stable only; master holds other files.
  torvane_testing::PackageSandbox tree;
  // Builds its own repositories, since the fixture's upstream has the package on master.
  const std::string upstream = tree.Path("upstream/repo");
  GitInit(upstream);
  tree.Write("upstream/repo/README", "top\n");
  GitCommitAll(upstream, "master");
  // The package is first added on this branch, so master never contains its directory.
  Git(upstream, {"checkout", "-q", "-b", "stable"});
  tree.Write("upstream/repo/pkgs/web/app.yaml", "kind: App\nreplicas: 1\n");
  GitCommitAll(upstream, "package");
  const std::string user = tree.Path("user");
  GitInit(user);
  get::Command fetch;
  fetch.Git = {"", "file://" + upstream, "/pkgs/web", "stable"};
  fetch.Destination = user + "/web";
  ASSERT_TRUE(fetch.Run());
  GitCommitAll(user, "fetch web");
  tree.Write("upstream/repo/pkgs/web/app.yaml", "kind: App\nreplicas: 3\n");
  GitCommitAll(upstream, "scale");
  // Puts upstream back on master after stable has moved on, so the package's directory is absent
  // from the branch checked out there.
  Git(upstream, {"checkout", "-q", "master"});

  const fs::path cwd = fs::current_path();
  fs::current_path(user);
  Command c;
  c.Path = "web";
  // Ref stays empty, so the recorded branch stable is the target, and its newer commit supplies
  // the change from 1 to 3 replicas.
  c.Strategy = "alpha-git-patch";
  std::ostringstream out;
  c.Output = &out;
  ::testing::internal::CaptureStderr();
  auto st = c.Run();
  ::testing::internal::GetCapturedStderr();
  // Restored before the first assertion that can end the test, as there is no fixture here to do
  // it.
  fs::current_path(cwd);
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(tree.Read("user/web/app.yaml"), "kind: App\nreplicas: 3\n");
  EXPECT_EQ(Git(user, {"status", "--porcelain"}), "");
}

}  // namespace
}  // namespace packagetool::update
