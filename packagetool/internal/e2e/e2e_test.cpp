// End-to-end tests of the package commands: the built program, real git and
// real diff, in repositories made for each test.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "packagetool/internal/zorpfile/zorpfileutil/zorpfileutil.h"
#include "platform/clock.h"
#include "platform/context.h"
#include "platform/process/process.h"
#include "testing/pkgfixture/pkgfixture.h"

namespace packagetool::e2e {
namespace {

namespace fs = std::filesystem;
using torvane_testing::Git;
using torvane_testing::GitCommitAll;
using torvane_testing::GitInit;

// What one program run left behind. A status of -1 means there is no exit code, because the
// program did not start or was killed at the deadline; err then holds the error's message.
struct Ran {
  int status = 0;
  std::string out, err;
};

// Version 1 of the deployment. The comments matter to the tests: the first line must survive a
// merge, and the marker behind the image ties that value to ZORP_SET_IMAGE_TAG.
const char* kWebV1 = R"(# The web tier.
apiVersion: apps/v1
kind: Deployment
metadata:
  name: web
spec:
  replicas: 1
  template:
    spec:
      containers:
      - name: web
        image: nginx:1.7 # zorp-set: image_tag
)";
// Present in v1 and deleted in v2, so it shows whether an update carries upstream deletions over.
const char* kSvc = "apiVersion: v1\nkind: Service\nmetadata:\n  name: web # the service\n";
// The same in both versions. Its comments and single quotes would show a reformatting, as tests
// compare the file byte for byte.
const char* kConfig = "# Nobody changes this.\napiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: settings\ndata:\n  key: 'quoted' # stays\n";

// An upstream repository with pkgs/web at v1 and v2 (v2 scales the
// deployment, adds extra.yaml and deletes svc.yaml; master is v2), and the
// user's repository in "user".
class PackageCommandsTest : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test's body from running, so without a built program the tests
  // are skipped and do not fail.
  void SetUp() override {
    const char* dir = std::getenv("TORVANE_BINARY_DIR");
    // Made absolute because the program is started with the user's repository as its directory,
    // where a relative path would lead elsewhere.
    binary_ = fs::absolute(std::string(dir ? dir : "build") + "/torvanecli").string();
    if (!fs::exists(binary_)) GTEST_SKIP() << "no program at " << binary_;
    upstream_ = tree_.Path("upstream/repo");
    GitInit(upstream_);
    tree_.Write("upstream/repo/pkgs/web/web.yaml", kWebV1);
    tree_.Write("upstream/repo/pkgs/web/svc.yaml", kSvc);
    tree_.Write("upstream/repo/pkgs/web/config.yaml", kConfig);
    c1_ = GitCommitAll(upstream_, "v1");
    Git(upstream_, {"tag", "v1"});
    std::string v2 = kWebV1;
    // 11 is the length of "replicas: 1"; the rest of the file stays equal, so the two versions
    // differ in one line.
    v2.replace(v2.find("replicas: 1"), 11, "replicas: 3");
    tree_.Write("upstream/repo/pkgs/web/web.yaml", v2);
    tree_.Write("upstream/repo/pkgs/web/extra.yaml", "apiVersion: v1\nkind: Secret\nmetadata:\n  name: extra\n");
    fs::remove(tree_.Path("upstream/repo/pkgs/web/svc.yaml"));
    c2_ = GitCommitAll(upstream_, "v2");
    Git(upstream_, {"tag", "v2"});
    user_ = tree_.Path("user");
    // Has no commits yet; tests that need history get it through FetchAndCommit.
    GitInit(user_);
  }
  Ran Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
          const std::string& input = "") {
    return RunProgram(binary_, args, env, input);
  }
  // Runs name in the user's repository; one that has not ended after a
  // minute is killed (its status is then -1).
  Ran RunProgram(const std::string& name, const std::vector<std::string>& args,
                 const std::vector<std::string>& env = {}, const std::string& input = "") {
    platform::process::Command cmd;
    cmd.name = name;
    cmd.args = args;
    cmd.dir = user_;
    // The test's own environment comes first, so PATH and the like stay available, with the
    // caller's entries added behind it.
    std::vector<std::string> e = platform::process::Environ();
    e.insert(e.end(), env.begin(), env.end());
    cmd.env = e;
    if (!input.empty()) cmd.stdin_text = input;
    // The deadline turns a program that hangs into a failed test instead of a stuck one.
    auto ctx = platform::Context::Background().WithDeadline(platform::SystemClock().Now() + std::chrono::minutes(1));
    auto r = platform::process::Run(ctx, cmd);
    Ran ran;
    // Run reports a non-zero exit as an error, so the output of a failed program has to be taken
    // from the ExitError. An error that also holds Cancelled is left to the last branch, as its
    // exit code would only reflect the kill.
    if (r) {
      ran.out = r->stdout_text;
      ran.err = r->stderr_text;
    } else if (const auto* x = r.error().Find<platform::process::ExitError>();
               x && !r.error().Find<platform::process::Cancelled>()) {
      ran.status = x->exit_code;
      ran.out = x->stdout_text;
      ran.err = x->stderr_text;
    } else {
      ran.status = -1;
      ran.err = r.error().Message();
    }
    return ran;
  }
  // The ".git" marks where the repository ends and the directory in it begins. It is not part of
  // the repo that get records, which is upstream_ without the suffix.
  std::string Url() const { return "file://" + upstream_ + ".git/pkgs/web"; }
  // Fetches pkgs/web at ref into user/web and commits it.
  void FetchAndCommit(const std::string& ref) {
    Ran r = Run({"get", Url() + "@" + ref, "web"});
    // ASSERT returns from this helper only: after a failed fetch nothing is committed, but the
    // calling test goes on.
    ASSERT_EQ(r.status, 0) << r.err;
    GitCommitAll(user_, "fetch web");
  }
  std::string Local(const std::string& rel) const { return tree_.Read("user/" + rel); }

  torvane_testing::PackageSandbox tree_;
  std::string binary_, upstream_, user_, c1_, c2_;
};

TEST_F(PackageCommandsTest, GetWritesPackageAndPackageFile) {
  // Since out exists and the argument ends in a slash, the package lands below it under the last
  // element of its directory, as out/web.
  fs::create_directories(tree_.Path("user/out"));
  Ran r = Run({"get", Url() + "@master", "out/"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "fetching package /pkgs/web from file://" + upstream_ + " to out/web\n");
  EXPECT_EQ(Local("out/web/config.yaml"), kConfig);
  auto z = zorpfileutil::ReadFileStrict(tree_.Path("user/out/web"));
  ASSERT_TRUE(z) << z.error().Message();
  // The ref is recorded as typed, and beside it the commit it stood for; master and v2 are the
  // same commit here.
  EXPECT_EQ(z->upstream.git.Commit, c2_);
  EXPECT_EQ(z->upstream.git.Ref, "master");
  EXPECT_EQ(z->upstream.git.Repo, "file://" + upstream_);
  EXPECT_EQ(z->upstream.git.Directory, "/pkgs/web");
  EXPECT_EQ(tree_.TempLeftovers(), 0);

  // A second fetch to the same place must be refused, not merged or written over.
  Ran again = Run({"get", Url() + "@master", "out/"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("Error: destination directory out/web already exists"), std::string::npos) << again.err;
}

TEST_F(PackageCommandsTest, GetSetsSettersFromTheEnvironment) {
  Ran r = Run({"get", Url() + "@v1", "web"}, {"ZORP_SET_IMAGE_TAG=nginx:1.9"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string want = kWebV1;
  // 9 is the length of "nginx:1.7". Comparing the complete file shows that the value alone changed
  // and that the marker behind it stayed.
  want.replace(want.find("nginx:1.7"), 9, "nginx:1.9");
  EXPECT_EQ(Local("web/web.yaml"), want);
  // The same variable with --auto-set=false must leave the text as it is upstream.
  Ran off = Run({"get", Url() + "@v1", "web2", "--auto-set=false"}, {"ZORP_SET_IMAGE_TAG=nginx:1.9"});
  ASSERT_EQ(off.status, 0) << off.err;
  EXPECT_EQ(Local("web2/web.yaml"), kWebV1);
}

TEST_F(PackageCommandsTest, GetFromStandardInput) {
  // With "-" the package comes from stdin, and its documents are split into files by the pattern
  // %n_%k.yaml: the Deployment named a becomes a_deployment.yaml.
  Ran r = Run({"get", "-", "out2"}, {},
              "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: a\n---\n"
              "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: b\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Local("out2/a_deployment.yaml"), "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: a\n");
  EXPECT_EQ(Local("out2/b_deployment.yaml"), "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: b\n");
  auto z = zorpfileutil::ReadFileStrict(tree_.Path("user/out2"));
  ASSERT_TRUE(z) << z.error().Message();
  EXPECT_EQ(z->upstream.Type, "stdin");
  EXPECT_EQ(z->upstream.stdin.FilenamePattern, "%n_%k.yaml");
  // The recorded original includes the path annotation given to each resource, though the written
  // files above do not show it.
  EXPECT_NE(z->upstream.stdin.Original.find("config.kubernetes.io/path: b_deployment.yaml"), std::string::npos);
}

TEST_F(PackageCommandsTest, DiffTypesAndDebug) {
  FetchAndCommit("v1");
  // Left uncommitted: the local comparison looks at the files as they are on disk.
  tree_.Write("user/web/web.yaml", "changed: locally\n");
  Ran local = Run({"diff", "web"});
  EXPECT_EQ(local.status, 0) << local.err;  // differences are no failure
  EXPECT_NE(local.out.find("< changed: locally"), std::string::npos) << local.out;

  tree_.Write("bin/three", "#!/bin/sh\necho \"$#:$(basename \"$1\" | cut -c1-5)\"\n", fs::perms(0755));
  Ran three = Run({"diff", "web@v2", "--diff-type", "3way", "--diff-tool", tree_.Path("bin/three")});
  EXPECT_EQ(three.status, 0) << three.err;
  // A 3way comparison hands the tool three directories, and the staging directory's name begins
  // with "zorp-".
  EXPECT_EQ(three.out, "3:zorp-\n");

  Ran debug = Run({"diff", "web@v2", "--diff-type", "remote", "--debug"});
  EXPECT_EQ(debug.status, 0) << debug.err;
  EXPECT_NE(debug.out.find("diffing currPkg: "), std::string::npos) << debug.out;
  // The remote type compares the fetched version with the requested one, so the local edit plays
  // no part: replicas goes from 1 in v1 to 3 in v2.
  EXPECT_NE(debug.out.find("<   replicas: 1\n---\n>   replicas: 3"), std::string::npos) << debug.out;
  // The count covers the earlier diffs in this test as well, so it also shows that those removed
  // their directories.
  EXPECT_EQ(tree_.TempLeftovers(), 3);  // the staging directories stay with --debug

  Ran bad = Run({"diff", "web", "--diff-type", "sideways"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("Error: invalid diff-type 'sideways'. Supported diff-types are: local, remote, combined, 3way"),
            std::string::npos)
      << bad.err;
}

TEST_F(PackageCommandsTest, UpdateFastForwardAndLocalEdits) {
  FetchAndCommit("v1");
  Ran r = Run({"update", "web@v2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "updating package web to v2\n");
  EXPECT_NE(Local("web/web.yaml").find("replicas: 3"), std::string::npos);
  // A file deleted upstream must disappear locally too, not just be left out of the copy.
  EXPECT_FALSE(tree_.Exists("user/web/svc.yaml"));

  // Committing the edit does not make it acceptable: fast-forward compares with the fetched
  // version, not with the state of the user's repository.
  tree_.Write("user/web/web.yaml", "edited: true\n");
  GitCommitAll(user_, "edit");
  Ran refused = Run({"update", "web@v1"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Error: local package files have been modified: [web.yaml].\n  use a different update "
                             "--strategy.\n"),
            std::string::npos)
      << refused.err;
  // A refusal must leave the edit in place.
  EXPECT_EQ(Local("web/web.yaml"), "edited: true\n");

  // The same request passes with the strategy that discards local changes. It goes back to v1, so
  // svc.yaml, which v2 had deleted, returns.
  Ran replaced = Run({"update", "web@v1", "--strategy", "force-delete-replace"});
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(Local("web/web.yaml"), kWebV1);
  EXPECT_EQ(Local("web/svc.yaml"), kSvc);
}

TEST_F(PackageCommandsTest, UpdateResourceMerge) {
  FetchAndCommit("v1");
  // Exists only in the local package. The merge must tell it apart from svc.yaml, which upstream
  // once had and then deleted: the one is kept, the other removed.
  tree_.Write("user/web/local.yaml", "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: mine # local only\n");
  GitCommitAll(user_, "local resource");
  Ran r = Run({"update", "web@v2", "--strategy", "resource-merge"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Local("web/local.yaml"), "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: mine # local only\n");
  EXPECT_EQ(Local("web/extra.yaml"), "apiVersion: v1\nkind: Secret\nmetadata:\n  name: extra\n");
  EXPECT_FALSE(tree_.Exists("user/web/svc.yaml"));
  EXPECT_EQ(Local("web/config.yaml"), kConfig);
  // The changed file is merged field by field, so its comments and the setter marker must come
  // through along with the new replica count.
  EXPECT_NE(Local("web/web.yaml").find("# The web tier.\n"), std::string::npos);
  EXPECT_NE(Local("web/web.yaml").find("replicas: 3"), std::string::npos);
  EXPECT_NE(Local("web/web.yaml").find("image: nginx:1.7 # zorp-set: image_tag"), std::string::npos);
}

TEST_F(PackageCommandsTest, UpdateGitPatch) {
  FetchAndCommit("v1");
  // In a dry run the patch goes to stdout and the hint on how to apply it to stderr, so the patch
  // can be piped on; the package stays at v1.
  Ran dry = Run({"update", "web@v2", "--strategy", "alpha-git-patch", "--dry-run"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.err.find("patch can be applied with 'git am -3 --directory web'\n"), std::string::npos) << dry.err;
  EXPECT_NE(dry.out.find("deleted file mode"), std::string::npos) << dry.out;
  EXPECT_TRUE(tree_.Exists("user/web/svc.yaml"));

  Ran r = Run({"update", "web@v2", "--strategy", "alpha-git-patch"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(tree_.Exists("user/web/svc.yaml"));  // the upstream deletion reached the package
  EXPECT_TRUE(tree_.Exists("user/web/extra.yaml"));
  EXPECT_NE(Local("web/web.yaml").find("replicas: 3"), std::string::npos);
  // The patch is applied with git am, which commits it: the work tree is clean afterwards, and the
  // last commit's subject names the update.
  EXPECT_EQ(Git(user_, {"status", "--porcelain"}), "");
  EXPECT_NE(Git(user_, {"log", "-1", "--format=%s"}).find("update web"), std::string::npos);
}

// An upstream version with a link to a file outside the package: the diff
// program compares the link's text, never the file.
TEST_F(PackageCommandsTest, DiffComparesLinksAsLinks) {
  FetchAndCommit("v1");
  // The link's target really exists, inside the sandbox, so a tool that followed the link would
  // print its text.
  tree_.Write("home/.ssh/id_rsa", "PRIVATE KEY\n");
  fs::create_symlink(tree_.Path("home/.ssh/id_rsa"), upstream_ + "/pkgs/web/key");
  GitCommitAll(upstream_, "v3");
  Git(upstream_, {"tag", "v3"});
  for (const char* type : {"remote", "combined"}) {
    // With -N a file missing on one side counts as empty, so the new link's content shows up as
    // added lines instead of a bare "Only in" message.
    Ran r = Run({"diff", "web@v3", "--diff-type", type, "--diff-tool-opts", "-r -N"});
    EXPECT_EQ(r.status, 0) << type << ": " << r.err;
    EXPECT_EQ(r.out.find("PRIVATE KEY"), std::string::npos) << type << ": " << r.out;
    EXPECT_NE(r.out.find("> " + tree_.Path("home/.ssh/id_rsa")), std::string::npos) << type << ": " << r.out;
  }
}

// A package whose repo names a transport git would hand to a helper ("fd::3"
// waits for ever on a descriptor) is refused at once, by every strategy and
// by diff.
TEST_F(PackageCommandsTest, RepoOfAnotherTransportIsRefused) {
  FetchAndCommit("v1");
  std::string z = Local("web/Zorpfile");
  // Replaces the text from "repo: " up to the end of that line and leaves the rest of the package
  // file alone.
  z.replace(z.find("repo: "), z.find('\n', z.find("repo: ")) - z.find("repo: "), "repo: \"fd::3\"");
  tree_.Write("user/web/Zorpfile", z);
  // Committed because alpha-git-patch works on a package that is committed in the user's
  // repository.
  GitCommitAll(user_, "repo fd::3");
  const std::string want =
      "invalid repository \"fd::3\": the transport \"fd\" is not one of file, git, http, https, ssh";
  for (const char* strategy : {"fast-forward", "force-delete-replace", "resource-merge", "alpha-git-patch"}) {
    // Were the transport not refused, git would wait until the deadline in RunProgram and the
    // status would be -1, not 1.
    Ran r = Run({"update", "web@v2", "--strategy", strategy});
    EXPECT_EQ(r.status, 1) << strategy << ": " << r.err;
    EXPECT_NE(r.err.find(want), std::string::npos) << strategy << ": " << r.err;
  }
  Ran diff = Run({"diff", "web@v2", "--diff-type", "remote"});
  EXPECT_EQ(diff.status, 1) << diff.err;
  EXPECT_NE(diff.err.find(want), std::string::npos) << diff.err;
  EXPECT_EQ(Local("web/Zorpfile"), z);
}

// A write that fails while the package is written is reported as the
// write's failure, not as a version without the package. The clone lies on
// another file system than the destination (so the package is copied, not
// moved), and the program's file-size limit stands in for the full disk
// (git, through a wrapper, has none).
TEST_F(PackageCommandsTest, AFailedWriteIsReportedAsSuch) {
  struct stat shm, here;
  // Different device numbers show that /dev/shm and the user's repository lie on separate file
  // systems, where a rename from one to the other is impossible.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(user_.c_str(), &here) != 0 || shm.st_dev == here.st_dev ||
      ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no second file system at /dev/shm";
  std::string clones = "/dev/shm/zorp-e2e-XXXXXX";
  // mkdtemp replaces the X characters in the string itself, so clones holds the real directory
  // from here on.
  ASSERT_NE(::mkdtemp(clones.data()), nullptr);
  // A destructor does the cleanup, so the directory goes away even when an ASSERT returns early.
  struct Remove {
    std::string dir;
    ~Remove() { fs::remove_all(dir); }
  } remove{clones};
  // The wrapper needs git's full path: its own directory comes first in PATH, so a plain "git"
  // would start the wrapper again.
  auto git = platform::process::LookPath("git");
  ASSERT_TRUE(git);
  tree_.Write("wrap/git", "#!/bin/sh\nulimit -S -f unlimited\nexec " + *git + " \"$@\"\n", fs::perms(0755));
  // Done before the limit applies, so the package to be updated is complete.
  FetchAndCommit("v1");
  // 512 KB of data against a limit of 128 blocks, which is 64 KB at 512 bytes a block; the other
  // files of the package fit easily.
  tree_.Write("upstream/repo/pkgs/web/big.yaml", "data: " + std::string(512 * 1024, 'x') + "\n");
  GitCommitAll(upstream_, "v3");
  Git(upstream_, {"tag", "v3"});
  // An ignored XFSZ signal stays ignored across exec, so the write returns an error instead of the
  // signal ending the program. Only the soft limit is lowered, which is why the wrapper can raise
  // it again for git.
  const std::string limited = "trap '' XFSZ; ulimit -S -f 128; export TMPDIR=" + clones + " PATH=" +
                              tree_.Path("wrap") + ":$PATH; exec \"$@\"";
  struct Case {
    std::vector<std::string> args;
    std::string unchanged;  // a package that must be left as it was
  } cases[] = {
      {{"get", Url() + "@v3", "other"}, ""},
      {{"update", "web@v3", "--strategy", "force-delete-replace"}, "web"},
      {{"update", "web@v3", "--strategy", "fast-forward"}, "web"},
  };
  for (const auto& c : cases) {
    // The argument after the script becomes $0, so "$@" starts with the program and goes on with
    // its arguments.
    std::vector<std::string> args = {"-c", limited, "sh", binary_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Ran r = RunProgram("/bin/sh", args);
    EXPECT_EQ(r.status, 1) << c.args[0] << ": " << r.err;
    // The package is written to a temporary directory beside the destination, and the failing file
    // in it is named in the message.
    EXPECT_NE(r.err.find("Error: write ./.zorp-get-"), std::string::npos) << c.args[0] << ": " << r.err;
    EXPECT_NE(r.err.find("/big.yaml: file too large\n"), std::string::npos) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.err.find("missing subdirectory"), std::string::npos) << c.args[0] << ": " << r.err;
  }
  // After the failures there is no half-written destination, the installed package is still v1, no
  // temporary directory shows up in git status, and the clones are gone.
  EXPECT_FALSE(tree_.Exists("user/other"));
  EXPECT_EQ(Local("web/web.yaml"), kWebV1);
  EXPECT_EQ(Git(user_, {"status", "--porcelain"}), "");
  EXPECT_TRUE(fs::is_empty(clones));
}

TEST_F(PackageCommandsTest, DescPrintsTheTable) {
  FetchAndCommit("v1");
  Ran r = Run({"desc", "web"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("web/Zorpfile\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PACKAGE NAME"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("REMOTE COMMIT"), std::string::npos) << r.out;
  // The commit is cut to 7 characters and padded with 6 spaces to the 13 of its heading "REMOTE
  // COMMIT", followed by the two spaces that end a column.
  EXPECT_NE(r.out.find("  web            web   file://" + upstream_ + "   /pkgs/web     v1           " +
                       c1_.substr(0, 7) + std::string(6, ' ') + "  \n"),
            std::string::npos)
      << r.out;
}

// The list and the comparison are the commands' results: where they cannot
// be written (a full disk), the command fails with the write's error; so
// does a fetch whose progress line is lost, before it fetches anything.
TEST_F(PackageCommandsTest, OutputThatCannotBeWrittenFailsTheCommand) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Fetched with a working stdout, since the commands below need a package to describe and
  // compare.
  FetchAndCommit("v1");
  // A comparison of some 70 KB.
  std::string big;
  for (int i = 0; i < 2000; ++i) big += "line: " + std::to_string(i) + " of a long local edit\n";
  tree_.Write("user/web/web.yaml", big);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"desc", "web"}, {"diff", "web"}, {"diff", "web@v2", "--diff-type", "combined"},
        {"get", Url() + "@v1", "fetched"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    // Only stdout goes to /dev/full, where writes fail for lack of space; stderr stays readable
    // for the message checked below.
    std::vector<std::string> line = {"-c", "exec \"$@\" >/dev/full", "sh", binary_};
    line.insert(line.end(), args.begin(), args.end());
    platform::process::Command cmd{.name = "/bin/sh", .args = line, .env = platform::process::Environ(), .dir = user_};
    auto r = platform::process::Run(platform::Context::Background(), cmd);
    // An exit of 0 is recorded as a failure, and the loop goes on, so the remaining commands are
    // tried as well.
    if (r) {
      ADD_FAILURE() << "exits 0";
      continue;
    }
    const auto* x = r.error().Find<platform::process::ExitError>();
    ASSERT_NE(x, nullptr) << r.error().Message();
    EXPECT_EQ(x->exit_code, 1);
    // Compared in full, so the write's error must be the one thing reported.
    EXPECT_EQ(x->stderr_text, "Error: write: no space left on device\n");
  }
  // The progress line is written before the fetch starts, so its failure leaves neither a
  // destination nor a temporary directory.
  EXPECT_FALSE(fs::exists(tree_.Path("user/fetched")));
  EXPECT_EQ(tree_.TempLeftovers(), 0);
}

}  // namespace
}  // namespace packagetool::e2e
