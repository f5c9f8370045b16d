/*
 * Checks the package and stream pipeline against directory trees on disk: what a read collects,
 * what a write leaves alone, creates, removes or refuses, and how Format orders fields. The
 * KioTest cases share a fixture package and mostly read it, perhaps edit it, write it back and
 * compare the files. The other cases build resources from inline streams and set the path by hand
 * where they need one. Setters are exercised here too, through the files written back.
 */
#include "platform/kyaml/kio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/kyaml/setters.h"
#include "testing/pkgfixture/pkgfixture.h"

namespace platform::kyaml {
namespace {

namespace fs = std::filesystem;

// Holds layout that emitting afresh could lose: a leading comment, two spaces before a comment,
// both kinds of quotes, a flow mapping and a comment after the "---". The round-trip test compares
// the file with this text byte for byte.
const char* kDeployment = R"(# The web tier.
apiVersion: apps/v1
kind: Deployment
metadata:
  name: web   # keep short
  labels: {app: web}
spec:
  replicas: 3
  template:
    spec:
      containers:
      - name: nginx
        image: 'nginx:1.7'  # zorp-set: image_tag
        args:
          - --port=80
---
# second document
apiVersion: v1
kind: Service
metadata:
  name: web
spec:
  ports:
  - port: 80
    targetPort: "8080"
)";

const char* kConfig = R"(apiVersion: v1
kind: ConfigMap
metadata:
  name: settings
  namespace: prod
data:
  motd: |
    hello
    world
  region: us-east1 # zorp-set: vanter.compute.region
  zone: "us-east1-b"
)";

class KioTest : public ::testing::Test {
 protected:
  // Only two of the four files are resources: README.md has another extension, and the file under
  // .git holds an unclosed "[", so a read that entered .git would fail outright instead of merely
  // returning too much.
  void SetUp() override {
    tree_.Write("pkg/web.yaml", kDeployment);
    tree_.Write("pkg/sub/config.yml", kConfig);
    tree_.Write("pkg/README.md", "not a resource\n");
    tree_.Write("pkg/.git/config.yaml", "not: [read\n");
  }
  torvane_testing::TempTree tree_;
};

TEST_F(KioTest, ReadPackageAnnotatesPathAndIndex) {
  auto read = ReadPackage(tree_.Path("pkg"));
  ASSERT_TRUE(read) << read.error().Message();
  ASSERT_EQ(read->resources.size(), 3u);
  EXPECT_EQ(read->files, (std::set<std::string>{"sub/config.yml", "web.yaml"}));
  const auto& r = read->resources;
  // The expected order is by path, "sub/config.yml" before "web.yaml", and then by position in the
  // file, so the two documents of web.yaml come as r[1] and r[2] with indexes 0 and 1.
  EXPECT_EQ(r[0].path, "sub/config.yml");
  EXPECT_EQ(r[0].Namespace(), "prod");
  EXPECT_EQ(r[1].path, "web.yaml");
  EXPECT_EQ(r[1].index, 0);
  EXPECT_EQ(r[1].Kind(), "Deployment");
  EXPECT_EQ(r[2].index, 1);
  EXPECT_EQ(r[2].Name(), "web");
  EXPECT_EQ(r[2].ApiVersion(), "v1");
}

// A FIFO named like a resource file fails the read at once instead of
// waiting for a writer; a file that is no YAML names itself and the place.
TEST_F(KioTest, ReadPackageRefusesWhatIsNoRegularYAMLFile) {
  ASSERT_EQ(::mkfifo(tree_.Path("pkg/pipe.yaml").c_str(), 0600), 0);
  auto fifo = ReadPackage(tree_.Path("pkg"));
  ASSERT_FALSE(fifo.has_value());
  EXPECT_EQ(fifo.error().Message(), "read " + tree_.Path("pkg") + "/pipe.yaml: not a regular file");
  ::unlink(tree_.Path("pkg/pipe.yaml").c_str());
  tree_.Write("pkg/bad.yaml", std::string("a: 1\nb: \0\n", 10));
  auto bad = ReadPackage(tree_.Path("pkg"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "bad.yaml: yaml: line 2, column 4: character U+0000 is not allowed");
}

TEST_F(KioTest, RoundTripLeavesFilesByteForByte) {
  // Taken before the write because equal contents alone would not tell an untouched file from one
  // rewritten with the same bytes.
  auto before = fs::last_write_time(tree_.Path("pkg/web.yaml"));
  auto read = ReadPackage(tree_.Path("pkg"));
  ASSERT_TRUE(read);
  ASSERT_TRUE(WritePackage(tree_.Path("pkg"), read->resources, {read->files}));
  EXPECT_EQ(tree_.Read("pkg/web.yaml"), kDeployment);
  EXPECT_EQ(tree_.Read("pkg/sub/config.yml"), kConfig);
  EXPECT_EQ(fs::last_write_time(tree_.Path("pkg/web.yaml")), before);
}

TEST_F(KioTest, SetterChangesOnlyItsFields) {
  auto read = ReadPackage(tree_.Path("pkg"));
  ASSERT_TRUE(read);
  EXPECT_EQ(SetSetter(read->resources, "image_tag", "nginx:1.9"), 1);
  EXPECT_EQ(SetSetter(read->resources, "unknown", "x"), 0);
  ASSERT_TRUE(WritePackage(tree_.Path("pkg"), read->resources, {read->files}));
  std::string want = kDeployment;
  // The 11 characters are the 9 of nginx:1.7 and its two quotes; the new value must come out
  // single-quoted again.
  want.replace(want.find("'nginx:1.7'"), 11, "'nginx:1.9'");
  EXPECT_EQ(tree_.Read("pkg/web.yaml"), want);
  EXPECT_EQ(tree_.Read("pkg/sub/config.yml"), kConfig);

  // The marking stays, so the setter can be set again.
  auto again = ReadPackage(tree_.Path("pkg"));
  ASSERT_TRUE(again);
  EXPECT_EQ(SetSetter(again->resources, "vanter.compute.region", "europe-west1"), 1);
  EXPECT_EQ(SetSetter(again->resources, "image_tag", "nginx:2"), 1);
  ASSERT_TRUE(WritePackage(tree_.Path("pkg"), again->resources, {again->files}));
  EXPECT_NE(tree_.Read("pkg/sub/config.yml").find("  region: europe-west1 # zorp-set: vanter.compute.region\n"),
            std::string::npos)
      << tree_.Read("pkg/sub/config.yml");
  EXPECT_NE(tree_.Read("pkg/web.yaml").find("image: 'nginx:2'  # zorp-set: image_tag\n"), std::string::npos);
}

TEST(SetterNameTest, Marking) {
  EXPECT_EQ(SetterName("# zorp-set: image_tag"), "image_tag");
  EXPECT_EQ(SetterName("#zorp-set:vanter.core.project"), "vanter.core.project");
  // Blanks around the marker are optional and names may hold dots, but "a b" is not one name, so
  // the comment counts as unmarked rather than as marked for "a".
  EXPECT_EQ(SetterName("# zorp-set: a b"), "");
  EXPECT_EQ(SetterName("# a comment"), "");
}

TEST(StreamTest, AnnotationsTravelBesideTheDocument) {
  auto read = ReadStream(
      "kind: A\nmetadata:\n  name: a\n  annotations:\n    config.kubernetes.io/path: x/a.yaml\n"
      "    config.kubernetes.io/index: '7'\n---\nkind: B\nmetadata:\n  name: b\n");
  ASSERT_TRUE(read) << read.error().Message();
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0].path, "x/a.yaml");
  EXPECT_EQ((*read)[0].index, 0);  // the position in the stream
  EXPECT_EQ((*read)[1].index, 1);
  // The two annotations were the only entries, so the emptied annotations mapping must be gone as
  // well.
  EXPECT_EQ((*read)[0].node()->Get("metadata")->Get("annotations"), nullptr);
  std::string with = WriteStream(*read, true);
  EXPECT_NE(with.find("config.kubernetes.io/path: x/a.yaml"), std::string::npos) << with;
  EXPECT_NE(with.find("config.kubernetes.io/index"), std::string::npos) << with;
  auto back = ReadStream(with);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 2u);  // ordered by path: b (no path) first
  EXPECT_EQ((*back)[0].Name(), "b");
  EXPECT_EQ((*back)[1].path, "x/a.yaml");
  EXPECT_EQ(WriteStream(*read, false).find("config.kubernetes.io"), std::string::npos);
}

TEST(WritePackageTest, RefusesPathsOutsideThePackage) {
  torvane_testing::TempTree tree;
  // The first and third climb out of the package, the third only once "a/../.." is resolved; the
  // second is absolute and the last names no file.
  for (const char* path : {"../escape.yaml", "/etc/x.yaml", "a/../../b.yaml", ""}) {
    auto read = ReadStream("kind: A\nmetadata:\n  name: a\n");
    ASSERT_TRUE(read);
    (*read)[0].path = path;
    auto st = WritePackage(tree.Path("pkg"), *read);
    EXPECT_FALSE(st) << path;
  }
  EXPECT_FALSE(tree.Exists("escape.yaml"));
  EXPECT_FALSE(tree.Exists("b.yaml"));
}

TEST(WritePackageTest, RefusesToWriteThroughSymbolicLinks) {
  torvane_testing::TempTree tree;
  tree.Write("outside/target.yaml", "kind: Mine\n");
  fs::create_directories(tree.Path("pkg"));
  fs::create_symlink(tree.Path("outside/target.yaml"), tree.Path("pkg/link.yaml"));
  fs::create_directory_symlink(tree.Path("outside"), tree.Path("pkg/linkdir"));
  // The three paths meet a link as the file itself, as a directory on the way to a new file, and
  // behind a leading "./" on the way to a file that exists.
  for (const char* path : {"link.yaml", "linkdir/new.yaml", "./linkdir/target.yaml"}) {
    auto read = ReadStream("kind: A\nmetadata:\n  name: a\n");
    ASSERT_TRUE(read);
    (*read)[0].path = path;
    auto st = WritePackage(tree.Path("pkg"), *read);
    ASSERT_FALSE(st) << path;
    EXPECT_NE(st.error().Message().find("is a symbolic link"), std::string::npos) << st.error().Message();
  }
  EXPECT_EQ(tree.Read("outside/target.yaml"), "kind: Mine\n");
  EXPECT_FALSE(tree.Exists("outside/new.yaml"));
}

TEST(WritePackageTest, CreatesPrivateFilesAndRemovesEmptiedOnes) {
  torvane_testing::TempTree tree;
  tree.Write("pkg/old.yaml", "kind: Old\n");
  auto read = ReadStream("kind: A\nmetadata:\n  name: a\n");
  ASSERT_TRUE(read);
  (*read)[0].path = "deep/dir/a.yaml";
  // The inner braces fill readFiles, so old.yaml counts as read earlier; no resource names it now,
  // and it must go.
  ASSERT_TRUE(WritePackage(tree.Path("pkg"), *read, {{"old.yaml"}}));
  EXPECT_EQ(tree.Read("pkg/deep/dir/a.yaml"), "kind: A\nmetadata:\n  name: a\n");
  EXPECT_EQ(fs::status(tree.Path("pkg/deep/dir/a.yaml")).permissions(), fs::perms(0600));
  EXPECT_EQ(fs::status(tree.Path("pkg/deep")).permissions(), fs::perms(0700));
  EXPECT_FALSE(tree.Exists("pkg/old.yaml"));
}

TEST(FormatTest, PutsHeaderFieldsFirst) {
  auto read = ReadStream("spec: {a: 1}\nmetadata:\n  labels: {x: y}\n  name: n\nkind: K\napiVersion: v1\n");
  ASSERT_TRUE(read);
  Format((*read)[0]);
  EXPECT_EQ(WriteStream(*read, false), "apiVersion: v1\nkind: K\nmetadata:\n  name: n\n  labels: {x: y}\nspec: {a: 1}\n");
  auto ordered = ReadStream("apiVersion: v1\nkind: K\nmetadata: {name: n}\n");
  Format((*ordered)[0]);
  // A document that is not marked as changed can keep its source text, so Format must not touch
  // one in which nothing has to move.
  EXPECT_FALSE((*ordered)[0].doc.Changed());
}

}  // namespace
}  // namespace platform::kyaml
