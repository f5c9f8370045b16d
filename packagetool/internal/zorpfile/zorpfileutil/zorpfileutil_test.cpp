/*
 * Exercises reading, strict checking, writing and the codec against real files in a temporary
 * directory. Most tests put a Zorpfile below root_ with the fixture's Write, call the library, and
 * compare fields or the full error text. Because messages are matched word for word, including
 * line and column numbers, a change of wording in the library or its YAML reader shows up here.
 */
#include "packagetool/internal/zorpfile/zorpfileutil/zorpfileutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/yaml/node.h"

namespace packagetool::zorpfileutil {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty directory, root_, and removes it afterwards. The helpers Write and Read
// bypass the library, so its results are checked against plain file contents.
class ZorpfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side apart. The removal that follows
    // clears what an earlier run with the same id may have left.
    root_ = fs::temp_directory_path() / ("zorpfile-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // The unnamed stream is flushed and closed at the end of this statement, so the library sees
    // the whole text straight afterwards.
    std::ofstream(p) << text;
  }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path root_;
};

// The file sits two levels above the start directory and has neither apiVersion nor kind, so both
// the climb and the header defaults are needed to pass.
TEST_F(ZorpfileTest, ReadSearchesParentsAndDefaultsHeader) {
  Write(root_ / "pkg" / "Zorpfile",
        "metadata:\n  name: outer # the outer package\nupstream:\n  type: git\n  git:\n    repo: file:///r\n");
  fs::create_directories(root_ / "pkg" / "sub" / "deeper");
  auto z = ReadFile((root_ / "pkg" / "sub" / "deeper").string());
  ASSERT_TRUE(z) << z.error().Message();
  EXPECT_EQ(z->Header.Metadata.Name, "outer");
  EXPECT_EQ(z->Header.ApiVersion, "packages.torvane.dev/v1alpha1");
  EXPECT_EQ(z->Header.Kind, "Zorpfile");
  EXPECT_EQ(z->upstream.git.Repo, "file:///r");
}

TEST_F(ZorpfileTest, ReadOfRelativePathStopsAtCurrentDirectory) {
  // The search of a relative path ends at "." (here the test's root).
  auto cwd = fs::current_path();
  fs::create_directories(root_ / "a" / "b");
  // The working directory belongs to the whole process. It is put back before the first assertion,
  // because a failing ASSERT returns at once and would leave later tests inside a removed
  // directory.
  fs::current_path(root_);
  auto z = ReadFile("a/b");
  fs::current_path(cwd);
  ASSERT_FALSE(z);
  // The search tries "a/b", "a" and ".". The message shows the last attempt, where joining "." and
  // the name gives plain "Zorpfile".
  EXPECT_EQ(z.error().Message(), "unable to read Zorpfile: open Zorpfile: no such file or directory");
}

// A package file that is a FIFO, or a link (here to a device), is refused at
// once; one that is no YAML names the place.
TEST_F(ZorpfileTest, ReadRefusesWhatIsNoRegularFile) {
  fs::create_directories(root_ / "fifo");
  // The FIFO has no writer, so an ordinary blocking open for reading would hang the test instead
  // of failing it.
  ASSERT_EQ(::mkfifo((root_ / "fifo" / "Zorpfile").c_str(), 0600), 0);
  auto fifo = ReadFile((root_ / "fifo").string());
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().Message(),
            "unable to read Zorpfile: read " + (root_ / "fifo" / "Zorpfile").string() + ": not a regular file");
  fs::create_directories(root_ / "zero");
  // The device yields bytes without end. The link check answers before the target is opened, which
  // is why the message speaks of a link and not of the file type.
  fs::create_symlink("/dev/zero", root_ / "zero" / "Zorpfile");
  auto zero = ReadFile((root_ / "zero").string());
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().Message(), "unable to read Zorpfile: refusing to read " +
                                        (root_ / "zero" / "Zorpfile").string() + ": it is a symbolic link");
  // Two spaces and "name: " fill columns 1 to 8 of the third line, so the bad byte is at column 9.
  Write(root_ / "bad" / "Zorpfile", "kind: Zorpfile\nmetadata:\n  name: \xff\n");
  auto bad = ReadFile((root_ / "bad").string());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "unable to parse Zorpfile: yaml: line 3, column 9: invalid UTF-8 byte 0xff");
}

// The unknown keys sit at the top level, inside upstream.git and inside a list item, so strictness
// is shown to reach nested records. The last case has a known key with the wrong shape: a list
// where a mapping belongs.
TEST_F(ZorpfileTest, StrictDecodingRefusesUnknownKeys) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"kind: Zorpfile\nupstrem:\n  type: git\n", "unable to parse Zorpfile: line 2: field upstrem not found in type zorpfile.ZorpFile"},
      {"upstream:\n  git:\n    repo: x\n    branch: y\n", "unable to parse Zorpfile: line 4: field branch not found in type zorpfile.Git"},
      {"dependencies:\n- name: a\n  gitt: {}\n", "unable to parse Zorpfile: line 3: field gitt not found in type zorpfile.Dependency"},
      {"metadata: [a]\n", "unable to parse Zorpfile: line 1: cannot unmarshal !!seq `` into zorpfile.ObjectMeta"},
  };
  for (const auto& c : cases) {
    Write(root_ / "Zorpfile", c.text);
    auto z = ReadFile(root_.string());
    ASSERT_FALSE(z) << c.text;
    EXPECT_EQ(z.error().Message(), c.want);
  }
  // Free maps and function configs take any keys.
  Write(root_ / "Zorpfile",
        "metadata:\n  labels: {anything: goes}\n  annotations: {x/y: z}\n"
        "dependencies:\n- name: d\n  ensureNotExists: true\n  functions:\n  - image: img\n    config:\n      any: [1, 2]\n");
  auto z = ReadFile(root_.string());
  ASSERT_TRUE(z) << z.error().Message();
  EXPECT_EQ(z->Header.Metadata.Labels.at("anything"), "goes");
  ASSERT_EQ(z->Dependencies.size(), 1u);
  EXPECT_TRUE(z->Dependencies[0].EnsureNotExists);
  ASSERT_EQ(z->Dependencies[0].Functions.size(), 1u);
  // The config stays a YAML node and is not turned into a fixed record, which is what lets it hold
  // any keys.
  EXPECT_TRUE(z->Dependencies[0].Functions[0].Config->IsMapping());
}

// Each git case adds one more field than the case before, so the error moves on to the next check.
// The last two cases show that an absent or unknown upstream type is not checked.
TEST_F(ZorpfileTest, StrictReadChecksUpstreamInOrder) {
  struct Case {
    const char* upstream;
    const char* missing;  // empty: passes
  } cases[] = {
      {"upstream:\n  type: git\n", "upstream.git.repo"},
      {"upstream:\n  type: git\n  git: {repo: r}\n", "upstream.git.commit"},
      {"upstream:\n  type: git\n  git: {repo: r, commit: c}\n", "upstream.git.ref"},
      {"upstream:\n  type: git\n  git: {repo: r, commit: c, ref: m}\n", "upstream.git.directory"},
      {"upstream:\n  type: git\n  git: {repo: r, commit: c, ref: m, directory: /}\n", ""},
      {"upstream:\n  type: stdin\n", "upstream.stdin.filenamePattern"},
      {"upstream:\n  type: stdin\n  stdin: {filenamePattern: p}\n", "upstream.stdin.original"},
      {"kind: Zorpfile\n", ""},
      {"upstream:\n  type: other\n", ""},
  };
  for (const auto& c : cases) {
    Write(root_ / "Zorpfile", c.upstream);
    auto z = ReadFileStrict(root_.string());
    // An empty string marks a case that must pass, so looking at its first character is enough.
    if (*c.missing == 0) {
      EXPECT_TRUE(z) << c.upstream;
    } else {
      ASSERT_FALSE(z) << c.upstream;
      EXPECT_EQ(z.error().Message(), root_.string() + " Zorpfile missing " + c.missing);
    }
  }
}

TEST_F(ZorpfileTest, WriteLeavesOutEmptyValuesAndKeepsMode) {
  zorpfile::ZorpFile z;
  // TypeMeta() supplies the apiVersion and kind that appear in the expected text below.
  z.Header = zorpfile::TypeMeta();
  z.Header.Metadata.Name = "web";
  z.upstream.Type = "git";
  // The values go in by position: commit, repo, directory, ref. Reordering the fields of the
  // struct would change their meaning here without a compile error, as all four are strings.
  z.upstream.git = {"abc123", "file:///r/repo", "/pkgs/web", "master"};
  z.Dependencies = {};
  ASSERT_TRUE(WriteFile(root_.string(), z));
  EXPECT_EQ(Read(root_ / "Zorpfile"),
            "apiVersion: packages.torvane.dev/v1alpha1\n"
            "kind: Zorpfile\n"
            "metadata:\n"
            "    name: web\n"
            "upstream:\n"
            "    type: git\n"
            "    git:\n"
            "        commit: abc123\n"
            "        repo: file:///r/repo\n"
            "        directory: /pkgs/web\n"
            "        ref: master\n");
  EXPECT_EQ(fs::status(root_ / "Zorpfile").permissions(), fs::perms(0600));

  // A mode other than the 0600 of a new file is needed to show that the second write keeps what it
  // finds.
  fs::permissions(root_ / "Zorpfile", fs::perms(0644));
  z.upstream.git = {};
  z.packageMetadata.Tags = {"a", "b"};
  ASSERT_TRUE(WriteFile(root_.string(), z));
  EXPECT_EQ(fs::status(root_ / "Zorpfile").permissions(), fs::perms(0644));
  std::string text = Read(root_ / "Zorpfile");
  // The colon matters: "type: git" is still in the text, but only a git mapping would contain
  // "git:".
  EXPECT_EQ(text.find("git:"), std::string::npos) << text;
  EXPECT_NE(text.find("packageMetadata:\n    tags:\n        - a\n        - b\n"), std::string::npos) << text;

  auto back = ReadFile(root_.string());
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->packageMetadata.Tags, (std::vector<std::string>{"a", "b"}));
}

// Sends a record through Encode and Decode without a file, using values that plain YAML could
// easily misread.
TEST_F(ZorpfileTest, EncodeDecodeRoundTrip) {
  zorpfile::ZorpFile z;
  z.Header.Kind = "Zorpfile";
  z.Header.Metadata.Name = "out";
  // Unquoted, "true" would read as a boolean and "007" as a number. Both must come back as the
  // same strings.
  z.Header.Metadata.Annotations = {{"a/b", "true"}, {"n", "007"}};
  z.upstream.Type = "stdin";
  // The text holds a "---" line of its own, which must stay part of the value and not split the
  // document.
  z.upstream.stdin = {"%n_%k.yaml", "kind: A\nmetadata:\n  name: a\n---\nkind: B\n"};
  zorpfile::Dependency d;
  d.Name = "dep";
  d.upstream.Type = "git";
  d.upstream.git.Ref = "v1";
  d.AutoSet = true;
  d.Strategy = "fast-forward";
  z.Dependencies.push_back(d);
  auto text = Encode(z, 2);
  ASSERT_TRUE(text);
  // The header's ApiVersion was left empty, so the output begins with kind. Decode then fills in
  // the default, which is checked below.
  EXPECT_TRUE(text->starts_with("kind: Zorpfile\nmetadata:\n  name: out\n")) << *text;
  auto back = Decode(*text);
  ASSERT_TRUE(back) << back.error().Message() << "\n" << *text;
  EXPECT_EQ(back->Header.ApiVersion, "packages.torvane.dev/v1alpha1");
  EXPECT_EQ(back->Header.Metadata.Annotations, z.Header.Metadata.Annotations);
  EXPECT_EQ(back->upstream.stdin.Original, z.upstream.stdin.Original);
  ASSERT_EQ(back->Dependencies.size(), 1u);
  EXPECT_EQ(back->Dependencies[0].upstream.git.Ref, "v1");
  EXPECT_TRUE(back->Dependencies[0].AutoSet);
  EXPECT_EQ(back->Dependencies[0].Strategy, "fast-forward");
}

}  // namespace
}  // namespace packagetool::zorpfileutil
