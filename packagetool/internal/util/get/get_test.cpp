/*
 * Drives package fetches against a git repository built on disk, and the standard-input form
 * against in-memory streams. For the fetch tests the fixture commits two packages, one without a
 * package file and one that brings its own; Fetch then builds a command for a directory of that
 * repository and a destination in the same sandbox, and the tests compare the resulting tree,
 * modes and package file. Tests that add files to the repository commit again before they fetch,
 * because a clone holds committed content only. The reader tests need no repository: each makes a
 * temporary tree and passes a string stream to Get.
 */
#include "packagetool/internal/util/get/get.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "packagetool/internal/util/get/getioreader/getioreader.h"
#include "packagetool/internal/zorpfile/zorpfileutil/zorpfileutil.h"
#include "platform/yaml/json.h"
#include "platform/yaml/yaml.h"
#include "testing/pkgfixture/pkgfixture.h"
#include "testing/yaml_block_cases.h"

namespace packagetool::get {
namespace {

namespace fs = std::filesystem;
using torvane_testing::GitCommitAll;
using torvane_testing::GitInit;

class GetTest : public ::testing::Test {
 protected:
  // Both packages are written before the commit, so commit_ names a state that holds them and can
  // be compared with the recorded origin. The work directory starts empty, which lets a test prove
  // that a failed fetch put nothing in it.
  void SetUp() override {
    repo_ = tree_.Path("upstream/repo");
    GitInit(repo_);
    tree_.Write("upstream/repo/pkgs/web/deploy.yaml", "kind: Deployment\nmetadata:\n  name: web\n", fs::perms(0640));
    tree_.Write("upstream/repo/pkgs/web/bin/run.sh", "#!/bin/sh\n", fs::perms(0755));
    tree_.Write("upstream/repo/pkgs/web/.gitignore", "*.tmp\n");
    // The name differs from the directory name, and the origin differs from git, so a test can
    // tell which parts of this file survive a fetch and which are replaced.
    tree_.Write("upstream/repo/pkgs/db/Zorpfile",
                "apiVersion: packages.torvane.dev/v1alpha1\nkind: Zorpfile\nmetadata:\n  name: database\n"
                "packageMetadata:\n  shortDescription: a database\nupstream:\n  type: stdin\n");
    tree_.Write("upstream/repo/pkgs/db/db.yaml", "kind: StatefulSet\n");
    commit_ = GitCommitAll(repo_, "first");
    fs::create_directories(tree_.Path("work"));
  }
  // Relies on repo_ from SetUp, an absolute path that becomes a file URL. Name and Clean keep
  // their defaults; a test that needs another ref or a clean fetch changes the returned command
  // before it calls Run.
  Command Fetch(const std::string& dir, const std::string& dest) {
    Command c;
    c.Git.Repo = "file://" + repo_;
    c.Git.Directory = dir;
    c.Git.Ref = "master";
    c.Destination = tree_.Path(dest);
    return c;
  }
  // Compared with 0 after successful and failed fetches alike, so a clone that is not cleaned up
  // on either path shows.
  int Leftovers() const { return tree_.TempLeftovers(); }

  torvane_testing::PackageSandbox tree_;
  std::string repo_, commit_;
};

TEST_F(GetTest, FetchCopiesPackageAndRecordsUpstream) {
  ASSERT_TRUE(Fetch("/pkgs/web", "work/web").Run());
  EXPECT_EQ(tree_.Read("work/web/deploy.yaml"), "kind: Deployment\nmetadata:\n  name: web\n");
  // The file was written with 0640, but git records no more of a mode than whether the file is
  // executable, so the checkout yields 0644. For the same reason run.sh keeps its 0755.
  EXPECT_EQ(fs::status(tree_.Path("work/web/deploy.yaml")).permissions(), fs::perms(0644));
  EXPECT_EQ(fs::status(tree_.Path("work/web/bin/run.sh")).permissions(), fs::perms(0755));
  // A name that merely begins with ".git" has to survive; the filter must compare the whole path
  // element.
  EXPECT_TRUE(tree_.Exists("work/web/.gitignore"));
  EXPECT_FALSE(tree_.Exists("work/web/.git"));
  // The upstream package has no package file, so this one is new and takes its name from the last
  // element of the destination. Comparing the whole text also pins the field order and the
  // four-space indentation.
  EXPECT_EQ(tree_.Read("work/web/Zorpfile"),
            "apiVersion: packages.torvane.dev/v1alpha1\nkind: Zorpfile\nmetadata:\n    name: web\nupstream:\n"
            "    type: git\n    git:\n        commit: " +
                commit_ + "\n        repo: file://" + repo_ + "\n        directory: /pkgs/web\n        ref: master\n");
  EXPECT_EQ(Leftovers(), 0);
}

// A package file that comes with the package keeps its name and description, while its upstream
// section is rewritten: type stdin becomes git, with the commit that was fetched.
TEST_F(GetTest, UpstreamPackageFileKeepsItsMetadata) {
  ASSERT_TRUE(Fetch("/pkgs/db", "work/db").Run());
  auto z = zorpfileutil::ReadFile(tree_.Path("work/db"));
  ASSERT_TRUE(z) << z.error().Message();
  EXPECT_EQ(z->Header.Metadata.Name, "database");
  EXPECT_EQ(z->packageMetadata.ShortDescription, "a database");
  EXPECT_EQ(z->upstream.Type, "git");
  EXPECT_EQ(z->upstream.git.Commit, commit_);
  EXPECT_EQ(z->upstream.stdin.FilenamePattern, "");
}

// The destination lies inside another package, so the new package file gets the name "outer"
// rather than the default "web", and the outer license. The origin still describes the fetch
// itself.
TEST_F(GetTest, NestedFetchTakesTheOuterPackagesMetadata) {
  tree_.Write("work/outer/Zorpfile", "kind: Zorpfile\nmetadata:\n  name: outer\npackageMetadata:\n  license: MIT\n");
  ASSERT_TRUE(Fetch("/pkgs/web", "work/outer/web").Run());
  auto z = zorpfileutil::ReadFile(tree_.Path("work/outer/web"));
  ASSERT_TRUE(z);
  EXPECT_EQ(z->Header.Metadata.Name, "outer");
  EXPECT_EQ(z->packageMetadata.License, "MIT");
  EXPECT_EQ(z->upstream.git.Directory, "/pkgs/web");
  EXPECT_TRUE(tree_.Exists("work/outer/web/Zorpfile"));
}

TEST_F(GetTest, Errors) {
  // An empty directory is enough to be refused, since Clean is false by default.
  fs::create_directories(tree_.Path("work/taken"));
  auto st = Fetch("/pkgs/web", "work/taken").Run();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "destination directory " + tree_.Path("work/taken") + " already exists");

  st = Fetch("/pkgs/none", "work/none").Run();
  ASSERT_FALSE(st);
  // Only the start is compared: the text after the line break comes from the underlying error and
  // is not pinned here.
  EXPECT_TRUE(st.error().Message().starts_with("missing subdirectory /pkgs/none in repo file://" + repo_ +
                                               " at ref master\n: "))
      << st.error().Message();

  st = Fetch("/pkgs/web", "work/x").Run();  // control: this one works
  EXPECT_TRUE(st);
  // The directory exists in the repository, so the unknown ref is the one thing that can make this
  // fetch fail. It follows a successful fetch from the same repository for that reason.
  Command bad = Fetch("/pkgs/web", "work/y");
  bad.Git.Ref = "no-such-ref";
  st = bad.Run();
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().starts_with("failed to clone git repo: failed to clone git repo: ")) << st.error().Message();
  EXPECT_EQ(Leftovers(), 0);

  // The inner braces fill Git in the order commit, repo, directory, ref. Each row leaves one
  // required field empty and sets the other required ones, so the message can come from that field
  // alone. The commit is empty in every row and is no error.
  struct Case {
    Command c;
    const char* want;
  } cases[] = {
      {Command{{"", "", "/", "master"}, "d", "", false}, "must specify repo"},
      {Command{{"", "r", "/", ""}, "d", "", false}, "must specify ref"},
      {Command{{"", "r", "/", "master"}, "", "", false}, "must specify destination"},
      {Command{{"", "r", "", "master"}, "d", "", false}, "must specify remote subdirectory"},
  };
  for (auto& c : cases) {
    auto r = c.c.DefaultValues();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.want);
  }
  // With no name given, DefaultValues takes the last element of the destination, so "a/b/web"
  // gives "web".
  Command named{{"", "r", "/", "master"}, "a/b/web", "", false};
  ASSERT_TRUE(named.DefaultValues());
  EXPECT_EQ(named.Name, "web");
}

// The old file must be gone, not just joined by the new ones: Clean replaces the directory and
// does not merge into it.
TEST_F(GetTest, CleanReplacesTheDestination) {
  tree_.Write("work/web/stale.yaml", "kind: Stale\n");
  Command c = Fetch("/pkgs/web", "work/web");
  c.Clean = true;
  ASSERT_TRUE(c.Run());
  EXPECT_FALSE(tree_.Exists("work/web/stale.yaml"));
  EXPECT_TRUE(tree_.Exists("work/web/deploy.yaml"));
}

TEST_F(GetTest, PackageFileFetchedAsALinkIsNeitherReadNorWrittenThrough) {
  // Two packages whose Zorpfile leads outside them, relatively and absolutely.
  const std::string victim = tree_.Path("victim");
  // The target is itself a well-formed package file. Had a link to it been followed for reading,
  // its name "stolen" would turn up in the fetched package instead of causing a parse error.
  tree_.Write("victim", "apiVersion: packages.torvane.dev/v1alpha1\nkind: Zorpfile\nmetadata:\n  name: stolen\n");
  const std::string before = tree_.Read("victim");
  tree_.Write("upstream/repo/pkgs/rel/a.yaml", "kind: A\n");
  fs::create_symlink("../victim", tree_.Path("upstream/repo/pkgs/rel/Zorpfile"));  // relative to work/rel
  tree_.Write("upstream/repo/pkgs/abs/a.yaml", "kind: A\n");
  // An absolute target means the same file from the clone and from the destination, so this link
  // could do harm at either stage.
  fs::create_symlink(victim, tree_.Path("upstream/repo/pkgs/abs/Zorpfile"));
  GitCommitAll(repo_, "links");
  for (const char* pkg : {"rel", "abs"}) {
    auto st = Fetch(std::string("/pkgs/") + pkg, std::string("work/") + pkg).Run();
    ASSERT_TRUE(st) << pkg << ": " << st.error().Message();
    EXPECT_EQ(tree_.Read("victim"), before) << pkg;
    const std::string own = tree_.Path(std::string("work/") + pkg + "/Zorpfile");
    // The link has to be replaced by a regular file of the package's own; writing through it would
    // leave the link in place and change its target.
    EXPECT_FALSE(fs::is_symlink(own)) << pkg;
    auto z = zorpfileutil::ReadFile(tree_.Path(std::string("work/") + pkg));
    ASSERT_TRUE(z) << pkg;
    EXPECT_EQ(z->Header.Metadata.Name, pkg);  // not the linked file's
    EXPECT_EQ(z->upstream.git.Directory, std::string("/pkgs/") + pkg);
  }
}

// The files of a package come out as a copy of the clone's would: every
// ".git" element left out (the clone's own one too, for a package at the top
// of the repository), links kept as links, modes kept.
TEST_F(GetTest, PackageHoldsNoGitElements) {
  // Here ".git" is a regular file, the form git uses for submodules, and it sits below the top of
  // the package. A filter that looked for directories, or at the top level alone, would not cover
  // it.
  tree_.Write("upstream/repo/pkgs/web/vendor/lib/.git", "gitdir: ../../.git/modules/lib\n");
  tree_.Write("upstream/repo/pkgs/web/vendor/lib/lib.yaml", "kind: Lib\n");
  fs::create_symlink("deploy.yaml", tree_.Path("upstream/repo/pkgs/web/current.yaml"));
  GitCommitAll(repo_, "nested");
  // Fetching "/" takes the whole repository, so the same package is checked twice: deep inside a
  // larger one under work/all, and as the top of its own under work/web.
  ASSERT_TRUE(Fetch("/", "work/all").Run());
  ASSERT_TRUE(Fetch("/pkgs/web", "work/web").Run());
  for (const std::string top : {"work/all/pkgs/web", "work/web"}) {
    EXPECT_FALSE(tree_.Exists(top + "/vendor/lib/.git")) << top;
    EXPECT_EQ(tree_.Read(top + "/vendor/lib/lib.yaml"), "kind: Lib\n") << top;
    EXPECT_TRUE(tree_.Exists(top + "/.gitignore")) << top;
    // Reading the link's text shows that it is still a link with its relative target, neither a
    // copy of deploy.yaml nor a path into the removed clone.
    EXPECT_EQ(fs::read_symlink(tree_.Path(top + "/current.yaml")), "deploy.yaml") << top;
    EXPECT_EQ(fs::status(tree_.Path(top + "/bin/run.sh")).permissions(), fs::perms(0755)) << top;
  }
  EXPECT_FALSE(tree_.Exists("work/all/.git"));
  // The top of the repository has no package file, so this one was written by the fetch.
  EXPECT_TRUE(tree_.Exists("work/all/Zorpfile"));
  EXPECT_EQ(Leftovers(), 0);
}

// A package path that leads through symbolic links of the repository is
// the directory they lead to inside the clone (the package itself a link
// too). One that they lead out of the clone, or into its ".git", is no
// package of the repository: refused, also where what it leads to is a git
// repository of this machine, and nothing there is read, moved or changed;
// so is one that leads round a loop.
TEST_F(GetTest, PackageReachedThroughALinkStaysInTheClone) {
  // The directory outside is a real repository with a plausible package in it. A refusal therefore
  // cannot rest on the target being missing or not under git.
  tree_.Write("outside/pkg/a.yaml", "kind: Outside\n");
  torvane_testing::GitInit(tree_.Path("outside"));
  GitCommitAll(tree_.Path("outside"), "outside");
  // One link stands in the middle of a package path (/alias/web) and the next is the package
  // itself (/weblink); both stay inside the clone.
  fs::create_symlink("pkgs", tree_.Path("upstream/repo/alias"));
  fs::create_symlink("pkgs/web", tree_.Path("upstream/repo/weblink"));
  fs::create_symlink(tree_.Path("outside"), tree_.Path("upstream/repo/out"));
  // The clone is tmp/zorp-get-*: three levels up is the sandbox.
  fs::create_symlink("../../../outside", tree_.Path("upstream/repo/pkgs/up"));
  // This target is inside the clone's directory but is git's own data, so a check that merely
  // compares against the clone's root would let it through.
  fs::create_symlink(".git", tree_.Path("upstream/repo/meta"));
  fs::create_symlink("loop", tree_.Path("upstream/repo/loop"));
  GitCommitAll(repo_, "links");
  for (const char* dir : {"/alias/web", "/weblink"}) {
    // Skipping the first character drops the leading slash: "/alias/web" goes to "work/alias/web",
    // whose parent the fetch has to create.
    const std::string dest = std::string("work/") + (dir + 1);
    auto st = Fetch(dir, dest).Run();
    ASSERT_TRUE(st) << dir << ": " << st.error().Message();
    EXPECT_EQ(tree_.Read(dest + "/deploy.yaml"), "kind: Deployment\nmetadata:\n  name: web\n") << dir;
    // The recorded directory is the path that was asked for, not the one the links resolve to, so
    // a later update follows the same path.
    EXPECT_EQ(zorpfileutil::ReadFile(tree_.Path(dest))->upstream.git.Directory, dir);
  }
  // The rows share one destination, which works because each refusal must leave it absent. They
  // cover an absolute link, a relative one and a link to ".git".
  for (const char* dir : {"/out/pkg", "/pkgs/up/pkg", "/meta"}) {
    auto st = Fetch(dir, "work/pkg").Run();
    ASSERT_FALSE(st) << dir;
    EXPECT_EQ(st.error().Message(), std::string("failed to clone git repo: failed to clone git repo: the package "
                                                "directory ") +
                                        dir + " leads outside the repository through a symbolic link");
    EXPECT_FALSE(tree_.Exists("work/pkg")) << dir;
  }
  // The loop link points at itself, so resolution must stop on its own; it has a message different
  // from that of a path leading outside.
  auto loop = Fetch("/loop/pkg", "work/pkg").Run();
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().Message(), "failed to clone git repo: failed to clone git repo: the package directory "
                                    "/loop/pkg: too many levels of symbolic links");
  EXPECT_EQ(tree_.Read("outside/pkg/a.yaml"), "kind: Outside\n");
  EXPECT_FALSE(tree_.Exists("outside/pkg/Zorpfile"));
  EXPECT_EQ(Leftovers(), 0);
}

TEST_F(GetTest, FailedFetchLeavesNoDestination) {
  Command c = Fetch("/pkgs/missing", "work/web");
  auto st = c.Run();
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Message().find("missing subdirectory /pkgs/missing in repo"), std::string::npos)
      << st.error().Message();
  EXPECT_FALSE(tree_.Exists("work/web"));
  // Looking at the parent catches a staging directory under any name, which a check of the
  // destination alone would miss. It holds because this test runs no other fetch before.
  EXPECT_TRUE(fs::is_empty(tree_.Path("work")));  // no staging directory left either
  EXPECT_EQ(Leftovers(), 0);
}

// The second resource is named B and has its kind first. The file name is lower-cased to
// b_deployment.yaml while the content keeps the capital, and apiVersion is moved to the front by
// formatting.
TEST(GetIoReaderTest, WritesResourcesByPattern) {
  torvane_testing::TempTree tree;
  std::istringstream in(
      "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: a\n---\n"
      "kind: Deployment\napiVersion: apps/v1\nmetadata:\n  name: B\n");
  ASSERT_TRUE(getioreader::Get(tree.Path("out"), "", in));
  EXPECT_EQ(tree.Read("out/a_deployment.yaml"), "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: a\n");
  EXPECT_EQ(tree.Read("out/b_deployment.yaml"), "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: B\n");
  // The directory did not exist, so Get made it with owner-only access.
  EXPECT_EQ(std::filesystem::status(tree.Path("out")).permissions(), std::filesystem::perms(0700));
  std::string z = tree.Read("out/Zorpfile");
  // The empty pattern is recorded as the default it stands for. The written text has no apiVersion
  // ahead of kind; the value checked below is supplied on reading.
  EXPECT_TRUE(z.starts_with("kind: Zorpfile\nmetadata:\n  name: out\nupstream:\n  type: stdin\n  stdin:\n"
                            "    filenamePattern: \"%n_%k.yaml\"\n    original: |\n"))
      << z;
  auto read = zorpfileutil::ReadFile(tree.Path("out"));
  ASSERT_TRUE(read) << read.error().Message();
  EXPECT_EQ(read->Header.ApiVersion, "packages.torvane.dev/v1alpha1");
  // The kept copy of the input carries path and index annotations, whereas the resource files
  // compared above have none.
  const std::string& original = read->upstream.stdin.Original;
  EXPECT_NE(original.find("config.kubernetes.io/path: a_deployment.yaml"), std::string::npos) << original;
  EXPECT_NE(original.find("config.kubernetes.io/path: b_deployment.yaml"), std::string::npos) << original;
  EXPECT_NE(original.find("config.kubernetes.io/index"), std::string::npos) << original;
}

// Generated block scalars from standard input are written into the
// package's resource file and into the package file's copy of the input as
// YAML reads them: both read back to the same text. (A third of the cases,
// every place and every kind of text among them: each one writes a package.)
TEST(GetIoReaderTest, BlockScalarsAreWrittenAsYAMLReadsThem) {
  int failures = 0, index = 0;
  torvane_testing::TempTree tree;
  for (const torvane_testing::BlockScalarCase& c : torvane_testing::BlockScalarCases()) {
    // The loop ends once more than 20 cases have failed, so a general breakage does not flood the
    // log.
    if (failures > 20) break;
    // Takes cases 0, 3, 6 and so on. The counter moves on for skipped cases too.
    if (index++ % 3) continue;
    SCOPED_TRACE(c.name + "\n" + c.text);
    // Each case needs a fresh destination: a resource file left by the previous case could be
    // picked up by the search below.
    std::filesystem::remove_all(tree.Path("out"));
    std::istringstream in(c.text);
    auto got = getioreader::Get(tree.Path("out"), "", in);
    if (c.refused) {
      EXPECT_FALSE(got);
      EXPECT_FALSE(tree.Exists("out"));
      continue;
    }
    if (!got) {
      ADD_FAILURE() << got.error().Message();
      ++failures;
      continue;
    }
    std::string text;
    // The file name depends on the resource, so it is found by its extension. The package file has
    // none and is passed over.
    for (const auto& e : std::filesystem::directory_iterator(tree.Path("out")))
      if (e.path().extension() == ".yaml") text = tree.Read("out/" + e.path().filename().string());
    auto resource = platform::yaml::DecodeStream(text);
    ASSERT_TRUE(resource) << resource.error().Message() << "\n" << text;
    ASSERT_EQ(resource->size(), 1u) << text;
    const std::string written = torvane_testing::BlockScalarIn((*resource)[0], c, {"metadata"});
    auto package = zorpfileutil::ReadFile(tree.Path("out"));
    ASSERT_TRUE(package) << package.error().Message();
    auto original = platform::yaml::DecodeStream(package->upstream.stdin.Original);
    ASSERT_TRUE(original) << original.error().Message() << "\n" << package->upstream.stdin.Original;
    ASSERT_EQ(original->size(), 1u) << package->upstream.stdin.Original;
    const std::string kept = torvane_testing::BlockScalarIn((*original)[0], c, {"metadata"});
    // Counts a case once even when both copies are wrong. The two expectations after it report
    // which one differs.
    failures += written != c.want || kept != c.want;
    EXPECT_EQ(written, c.want) << text;
    EXPECT_EQ(kept, c.want) << package->upstream.stdin.Original;
  }
}

// The pattern has no namespace in it, so both services map to web_service.yaml. They get positions
// 0 and 1 there and are joined as two documents in the order they arrived.
TEST(GetIoReaderTest, SameFileKeepsStreamOrder) {
  torvane_testing::TempTree tree;
  std::istringstream in(
      "kind: Service\nmetadata:\n  name: web\n  namespace: one\n---\n"
      "kind: Service\nmetadata:\n  name: web\n  namespace: two\n");
  std::filesystem::create_directories(tree.Path("out"));
  // A mode other than the 0700 used for new directories shows that an existing destination is not
  // changed.
  std::filesystem::permissions(tree.Path("out"), std::filesystem::perms(0750));
  ASSERT_TRUE(getioreader::Get(tree.Path("out"), "%n_%k.yaml", in));
  EXPECT_EQ(std::filesystem::status(tree.Path("out")).permissions(), std::filesystem::perms(0750));  // kept
  EXPECT_EQ(tree.Read("out/web_service.yaml"),
            "kind: Service\nmetadata:\n  name: web\n  namespace: one\n---\n"
            "kind: Service\nmetadata:\n  name: web\n  namespace: two\n");
}

TEST(GetIoReaderTest, RefusesNamesOutsideTheDestination) {
  torvane_testing::TempTree tree;
  // The first path comes from the pattern: "../../escape" turns into "../../escape_a.yaml". The
  // other two come from an annotation, one absolute and one that climbs out after entering x, so
  // the check must cover both sources.
  const char* inputs[] = {
      "kind: A\nmetadata:\n  name: ../../escape\n",
      "kind: A\nmetadata:\n  name: a\n  annotations:\n    config.kubernetes.io/path: /tmp/abs.yaml\n",
      "kind: A\nmetadata:\n  name: a\n  annotations:\n    config.kubernetes.io/path: x/../../up.yaml\n",
  };
  // Neither "a" nor "a/out" exists, so removing just the destination would leave "a" behind and
  // fail the check.
  for (const char* text : inputs) {
    std::istringstream in(text);
    EXPECT_FALSE(getioreader::Get(tree.Path("a/out"), "", in)) << text;
    // The directories the refused call would have made are not left behind.
    EXPECT_FALSE(tree.Exists("a")) << text;
  }
  // Nor for input that is not YAML; an existing destination stays.
  std::istringstream bad("key: [unclosed\n");
  EXPECT_FALSE(getioreader::Get(tree.Path("b/out"), "", bad));
  EXPECT_FALSE(tree.Exists("b"));
  std::filesystem::create_directories(tree.Path("kept"));
  std::istringstream escape(inputs[0]);
  EXPECT_FALSE(getioreader::Get(tree.Path("kept"), "", escape));
  EXPECT_TRUE(tree.Exists("kept"));
  EXPECT_FALSE(tree.Exists("escape_a.yaml"));
  EXPECT_FALSE(tree.Exists("up.yaml"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/abs.yaml"));
}

}  // namespace
}  // namespace packagetool::get
