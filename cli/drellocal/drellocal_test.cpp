/*
 * Checks the path of documents from files on disk to the controllers: tests write small trees into
 * a temporary directory, load them into a run, and compare the names loaded, the error texts or
 * the dry run's output. Later tests decide which documents count as bootstrap and in which order
 * the driver hands them on. Several tests change process-wide state, namely the legacy targeting
 * flag, the controller registry and the driver's handlers, and put it back so that the order of
 * tests does not matter. Expected messages are mostly compared in full, so a changed wording in
 * the loader or driver shows up here.
 */
#include "cli/drellocal/drellocal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <tuple>

#include "cli/drellocal/dry_run.h"
#include "cli/pkg/reconcile/registry.h"
#include "platform/fs/fd.h"
#include "platform/yaml/json.h"
#include "testing/failing_writer.h"
#include "testing/log_capture.h"
#include "testing/yaml_block_cases.h"

namespace cli::drellocal {
namespace {

namespace fs = std::filesystem;
using reconcile::SyncContext;
using torvane_testing::LogCapture;

// A directory tree for one test, removed afterwards.
class Fixture {
 public:
  Fixture() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string of its own
    // rather than a literal.
    std::string tmpl = (fs::temp_directory_path() / "drellocal-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
  }
  ~Fixture() {
    std::error_code ec;
    // The overload with an error code reports failure through ec, so a tree that cannot be removed
    // does not throw out of the destructor.
    fs::remove_all(root_, ec);
  }
  // Creates missing parent directories, so "a/z.yaml" works without preparation. Binary mode keeps
  // the bytes as given, which the encoding tests need. The temporary stream closes at the end of
  // its statement, so the file is complete when the path is returned.
  std::string Write(const std::string& rel, const std::string& text) const {
    fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  std::string Path() const { return root_.string(); }
  std::string Path(const std::string& rel) const { return (root_ / rel).string(); }

 private:
  fs::path root_;
};

// The extra text follows the name line directly, so its indentation decides where it lands: two
// spaces continue the metadata (annotations), no indentation starts a new top-level key (data).
std::string Document(const std::string& kind, const std::string& name, const std::string& extra = "") {
  return "apiVersion: v1\nkind: " + kind + "\nmetadata:\n  name: " + name + "\n" + extra;
}

// Joins the names in the order of the Universe, so one string comparison checks the content and
// the load order together.
std::string Names(const SyncContext& sc) {
  std::string out;
  for (const auto& o : sc.Universe) out += (out.empty() ? "" : " ") + o->Name();
  return out;
}

// Name order is byte order: ".hidden" sorts before "Zorpfile", and that before "a", since '.' is
// 0x2e, 'Z' 0x5a and 'a' 0x61. Directories take their place among the files, so a/z.yaml is read
// before b.yaml, and the two documents of b.yaml keep their order within the file.
TEST(Load, WalksTheTreeInNameOrder) {
  Fixture f;
  f.Write("c.yaml", Document("ConfigMap", "c"));
  f.Write("b.yaml", Document("ConfigMap", "b1") + "---\n" + Document("ConfigMap", "b2"));
  f.Write("a/z.yaml", Document("ConfigMap", "z"));
  f.Write(".hidden/h.yaml", Document("ConfigMap", "h"));
  // This text and that of Zorpfile are broken YAML on purpose: if either file were read, the load
  // would fail instead of passing over it.
  f.Write("a/kustomization.yaml", "not: [valid\n");
  f.Write("Zorpfile", "not: [valid\n");
  f.Write("x.yml", Document("ConfigMap", "yml"));
  f.Write("p.patch", "patch");
  f.Write("b.yaml~", "backup");
  f.Write("target/inner.yaml", Document("ConfigMap", "inner"));
  f.Write("other/f.yaml", Document("ConfigMap", "f"));
  // A link to a directory is judged by its own name, and not walked.
  fs::create_directory_symlink(f.Path("target"), f.Path("linkdir"));

  SyncContext sc;
  LogCapture log(2);
  ASSERT_TRUE(LoadObjectsFromPath(sc, f.Path())) << log.All();
  EXPECT_EQ(Names(sc), "h z b1 b2 c f inner");
  EXPECT_TRUE(log.Has("skipping file of unknown extension: \"" + f.Path("x.yml") + "\""));
  // Had the link been walked, the ConfigMap "inner" would also have come in a second time through
  // target.
  EXPECT_TRUE(log.Has("skipping file of unknown extension: \"" + f.Path("linkdir") + "\""));
  EXPECT_TRUE(log.Has("skipping file with extension \".patch\""));
  EXPECT_TRUE(log.Has("skipping file with extension \".yaml~\""));
  // These two names are passed over without a message, unlike the files with other extensions
  // above.
  EXPECT_FALSE(log.Has("Zorpfile"));
  EXPECT_FALSE(log.Has("kustomization"));
}

TEST(Load, SymbolicLinksToFilesAreRead) {
  Fixture f;
  // The target ends in .txt and is skipped under its own name, so the document can only come in
  // through the link, and comes in once.
  std::string real = f.Write("data/real.txt", Document("ConfigMap", "linked"));
  fs::create_symlink(real, f.Path("link.yaml"));
  SyncContext sc;
  ASSERT_TRUE(LoadObjectsFromPath(sc, f.Path()));
  EXPECT_EQ(Names(sc), "linked");
}

TEST(Load, SingleFilesAndErrors) {
  Fixture f;
  // A path that names a file is read whatever its extension; the .yaml filter applies to files
  // found while walking a directory.
  std::string any = f.Write("doc.json", Document("ConfigMap", "j"));
  SyncContext one;
  ASSERT_TRUE(LoadObjectsFromPath(one, any));
  EXPECT_EQ(Names(one), "j");

  struct Case {
    std::string name;
    std::map<std::string, std::string> files;
    std::string want_error;  // with PATH for the fixture root
    std::string loaded;
  } cases[] = {
      {"parse error keeps earlier files", {{"a.yaml", Document("ConfigMap", "a")}, {"b.yaml", "- not\n- a map\n"}},
       "error parsing PATH/b.yaml: error parsing: ", "a"},
      {"duplicate across files", {{"a.yaml", Document("ConfigMap", "a")}, {"b.yaml", Document("ConfigMap", "a")}},
       "duplicate object with key \"/ConfigMap:::a\"", "a"},
  };
  // In both cases a.yaml is loaded before b.yaml fails, and its document stays in the run: an
  // error does not roll back the files already added.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture g;
    for (const auto& [name, text] : c.files) g.Write(name, text);
    SyncContext sc;
    auto s = LoadObjectsFromPath(sc, g.Path());
    ASSERT_FALSE(s);
    std::string want = c.want_error;
    // The root is known only at run time, so the four letters of PATH are replaced here; the
    // duplicate error has no path and stays as it is. The comparison is by prefix because the
    // parse error's tail is not fixed by the table.
    if (auto p = want.find("PATH"); p != std::string::npos) want.replace(p, 4, g.Path());
    EXPECT_TRUE(s.error().Message().starts_with(want)) << s.error().Message();
    EXPECT_EQ(Names(sc), c.loaded);
  }
  SyncContext none;
  auto missing = LoadObjectsFromPath(none, f.Path("nope"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(),
            "error reading \"" + f.Path("nope") + "\": stat " + f.Path("nope") + ": no such file or directory");

  // A link whose name ends in ".yaml" is read as a file; when it names a
  // directory the read fails and the load ends (nothing is skipped silently).
  Fixture h;
  // Sorts before the link, so it is loaded when the error comes; target sorts after it and is
  // never reached, which leaves "a" alone in the run.
  h.Write("a.yaml", Document("ConfigMap", "a"));
  h.Write("target/t.yaml", Document("ConfigMap", "t"));
  fs::create_directory_symlink(h.Path("target"), h.Path("b.yaml"));
  SyncContext linked;
  auto dir = LoadObjectsFromPath(linked, h.Path());
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().Message(), "error reading file " + h.Path("b.yaml") + ": read " + h.Path("b.yaml") +
                                       ": is a directory");
  EXPECT_EQ(Names(linked), "a");
}

// Files that are not what they claim, or that a reader must refuse: each
// ends the load with an error that names the file (and the place in it),
// never with a hang, a crash or documents silently lost.
TEST(Load, HostileFilesFailNamingTheFile) {
  struct Case {
    std::string name;
    std::string text;
    std::string want;  // after "error parsing PATH: error parsing: "
  } cases[] = {
      {"invalid byte in a directive", "%\x82\n", "yaml: line 1, column 2: invalid UTF-8 byte 0x82"},
      {"NUL byte", std::string("a: 1\nb: x\0y\n", 13), "yaml: line 2, column 5: character U+0000 is not allowed"},
      {"plain scalar of a non-UTF-8 byte", "a: \xe9t\xe9\nb: 2\n", "yaml: line 1, column 4: invalid UTF-8 byte 0xe9"},
      {"tab in an explicit key", "? d:\t:", "yaml: line 1, column 5: cannot use tab for indentation of block entry"},
      {"alias inside its own anchor", "&0{*0}", "yaml: line 1: anchor \"0\" value contains itself"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    std::string path = f.Write("bad.yaml", c.text);
    SyncContext sc;
    auto s = LoadObjectsFromPath(sc, f.Path());
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Message(), "error parsing " + path + ": error parsing: " + c.want);
    // The failing file is the only one in its tree, so nothing at all may have been added, not
    // even a part of it.
    EXPECT_TRUE(sc.Universe.empty());
  }

  // Only regular files are read: a device or a FIFO behind a ".yaml" name
  // fails at once (no endless read, no wait for a writer).
  Fixture g;
  // Reading this device never reaches an end, so a reader without the check on the file type would
  // run on until memory or the size limit stopped it.
  fs::create_symlink("/dev/zero", g.Path("zero.yaml"));
  SyncContext zero;
  auto z = LoadObjectsFromPath(zero, g.Path());
  ASSERT_FALSE(z);
  EXPECT_EQ(z.error().Message(), "error reading file " + g.Path("zero.yaml") + ": read " + g.Path("zero.yaml") +
                                     ": not a regular file");
  Fixture h;
  // Opening a FIFO for reading normally blocks until a writer appears. The path is passed directly
  // below, so the check is seen to hold for a single file as well as for one found in a walk.
  ASSERT_EQ(::mkfifo(h.Path("pipe.yaml").c_str(), 0600), 0);
  SyncContext fifo;
  auto p = LoadObjectsFromPath(fifo, h.Path("pipe.yaml"));
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().Message(), "error reading file " + h.Path("pipe.yaml") + ": read " + h.Path("pipe.yaml") +
                                     ": not a regular file");

  // One file may hold at most 64 MiB.
  Fixture big;
  {
    std::ofstream out(big.Path("big.yaml"), std::ios::binary);
    // 64 << 20 is 67108864 bytes of 'x'; the key, colon, space and line feed add four, so the file
    // is just over the limit. The enclosing block closes the stream before the load reads the
    // file.
    out << "a: " << std::string(64 << 20, 'x') << "\n";
  }
  SyncContext large;
  auto l = LoadObjectsFromPath(large, big.Path());
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().Message(), "error reading file " + big.Path("big.yaml") + ": read " + big.Path("big.yaml") +
                                     ": file is larger than 67108864 bytes");
}

// A UTF-16 or UTF-32 file is decoded, not read as no documents.
TEST(Load, UTF16AndUTF32FilesAreDecoded) {
  // Encodes code points as units of 2 or 4 bytes in either byte order, with the byte order mark
  // U+FEFF in front on request.
  auto encode = [](const std::u32string& text, int unit, bool big, bool bom) {
    std::string out;
    auto put = [&](char32_t v) {
      for (int k = 0; k < unit; ++k) {
        // For a 2-byte unit, big-endian shifts by 8 and then 0, and little-endian by 0 and then 8,
        // so the high byte goes first or last.
        int shift = 8 * (big ? unit - 1 - k : k);
        out.push_back(static_cast<char>((v >> shift) & 0xff));
      }
    };
    if (bom) put(0xfeff);
    for (char32_t c : text) {
      // A code point above U+FFFF needs a surrogate pair in UTF-16. For U+1F600 the remainder is
      // 0xF600: its upper bits, 0x3D, give 0xD83D, and its low ten bits, 0x200, give 0xDE00. In
      // UTF-32 it stays one unit.
      if (unit == 2 && c >= 0x10000) {
        put(0xd800 + ((c - 0x10000) >> 10));
        put(0xdc00 + ((c - 0x10000) & 0x3ff));
      } else {
        put(c);
      }
    }
    return out;
  };
  // The name holds a letter outside ASCII and an emoji outside the 16-bit range, so a wrong byte
  // order or a mishandled surrogate pair changes what Names returns.
  const std::u32string text = U"apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: caf\u00e9-\U0001F600\n";
  // Without a mark the reader has to tell the encoding from the bytes themselves; the text starts
  // with ASCII letters, whose zero bytes show both the unit size and the byte order.
  for (auto [unit, big, bom] : {std::tuple{2, false, true}, {2, true, true}, {2, false, false}, {2, true, false},
                                {4, false, true}, {4, true, true}, {4, false, false}}) {
    SCOPED_TRACE(testing::Message() << unit << (big ? " big" : " little") << (bom ? " with mark" : ""));
    Fixture f;
    f.Write("doc.yaml", encode(text, unit, big, bom));
    SyncContext sc;
    auto s = LoadObjectsFromPath(sc, f.Path());
    ASSERT_TRUE(s) << s.error().Message();
    EXPECT_EQ(Names(sc), "caf\u00e9-\U0001F600");
  }
  Fixture odd;
  std::string path = odd.Write("odd.yaml", encode(U"a: 1\n", 2, false, true) + "x");
  SyncContext sc;
  auto s = LoadObjectsFromPath(sc, odd.Path());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(),
            "error parsing " + path + ": error parsing: yaml: line 2, column 1: invalid UTF-16 (odd number of bytes)");
}

// Every generated block scalar in a mapping is loaded as YAML reads it, and
// printed by the dry run as text that reads back the same (a third of the
// cases, every place and every kind of text among them: its writer is held
// to all of them in the readers' own test); a document that is no mapping
// is refused whatever its block holds.
TEST(Load, BlockScalarsAreReadAsYAMLReadsThem) {
  const std::string head = "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: m\n";
  // The top-level keys that head brings along; a case's own key comes in addition to them.
  const std::set<std::string> known = {"apiVersion", "kind", "metadata"};
  int failures = 0, index = 0;
  // One directory for all, each case's document in a new file (a file
  // written over takes the file system's flush of a truncated file).
  Fixture f;
  for (const torvane_testing::BlockScalarCase& c : torvane_testing::BlockScalarCases()) {
    // After more than 20 failures the remaining cases are skipped, so one fault in the reader does
    // not bury the log under thousands of repeats.
    if (c.refused || failures > 20) continue;
    // The index advances only for cases that are run, so the printed ones are the first, fourth,
    // seventh and so on of those.
    const bool print = index++ % 3 == 0;
    SCOPED_TRACE(c.name + "\n" + c.text);
    // An empty path, or one whose first step starts with '#', means that the document's root is no
    // mapping. Such a case is written without head, since head would turn it into a mapping, and
    // must be refused.
    const bool mapping = !c.path.empty() && !c.path[0].starts_with("#");
    // Removed before each write so that the file is created anew rather than truncated, and so
    // that the directory holds just the current case when the dry run below reads it whole.
    std::filesystem::remove(f.Path("doc.yaml"));
    const std::string path = f.Write("doc.yaml", mapping ? head + c.text : c.text);
    SyncContext sc;
    auto loaded = LoadFile(sc, path);
    if (!mapping) {
      EXPECT_FALSE(loaded);
      continue;
    }
    if (!loaded) {
      ADD_FAILURE() << loaded.error().Message();
      ++failures;
      continue;
    }
    ASSERT_EQ(sc.Universe.size(), 1u);
    const std::string read = torvane_testing::BlockScalarIn(sc.Universe.Items()[0]->Map(), c, known);
    // Counted by hand because EXPECT_EQ lets the loop go on and the cap above needs the number.
    failures += read != c.want;
    EXPECT_EQ(read, c.want);
    if (!print) continue;
    platform::fs::StringWriter out;
    ASSERT_TRUE(DryRun(platform::Context::Background(), {.Dir = f.Path()}, &out));
    auto printed = platform::yaml::DecodeStream(out.Text());
    ASSERT_TRUE(printed) << printed.error().Message() << "\n" << out.Text();
    ASSERT_EQ(printed->size(), 1u) << out.Text();
    // The third step of the round trip: the printed text, decoded by the YAML reader directly,
    // must give the same scalar that the loader saw.
    EXPECT_EQ(torvane_testing::BlockScalarIn((*printed)[0], c, known), c.want) << out.Text();
  }
}

// What the dry run prints, loaded again, prints the same: a text that keeps
// its final line breaks at the end of a document keeps them (the line feed
// after each document would have joined its block).
// A write that fails ends the dry run with its error, and nothing is written
// after it, though the sink would take the rest (the text goes out in
// pieces of 2 MiB: some 3 MB of documents take two).
TEST(DryRun, TheFirstWriteThatFailsIsTheRunsError) {
  Fixture f;
  std::string text;
  const std::string value(1000, 'v');
  // Each document takes a little over 1000 bytes, so 3000 of them come to more than 2 MiB and less
  // than 4 MiB, which makes two pieces.
  for (int i = 0; i < 3000; ++i) text += (i ? "---\n" : "") + Document("ConfigMap", "cm-" + std::to_string(i), "data:\n  a: " + value + "\n");
  f.Write("a.yaml", text);
  torvane_testing::FailingWriter once;
  auto s = DryRun(platform::Context::Background(), {.Dir = f.Path()}, &once);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "write: no space left on device");
  // The sink would have kept a second piece, so an empty text shows that the run stopped at the
  // first failure.
  EXPECT_EQ(once.Text(), "");
}

TEST(DryRun, PrintsWhatReadsBackTheSame) {
  Fixture f;
  // Both documents hold a value that ends in two line feeds, one in a quoted scalar and one in a
  // block with the keep indicator '+'; without the '+' the block would be read back with a single
  // one.
  f.Write("a.yaml", Document("ConfigMap", "a", "zz: \"z\\n\\n\"\n"));
  f.Write("b.yaml", Document("ConfigMap", "b", "data:\n  k: |+\n    v\n\n"));
  std::string printed;
  for (int run = 0; run < 3; ++run) {
    platform::fs::StringWriter out;
    ASSERT_TRUE(DryRun(platform::Context::Background(), {.Dir = f.Path()}, &out));
    // The first run has nothing to compare with, as its input is written by hand; the second and
    // third read the output of the run before, so printing has to be stable from the first output
    // on.
    if (run > 0) {
      EXPECT_EQ(out.Text(), printed) << "run " << run;
    }
    printed = out.Text();
    auto docs = platform::yaml::DecodeStream(printed);
    ASSERT_TRUE(docs) << docs.error().Message();
    ASSERT_EQ(docs->size(), 2u) << printed;
    EXPECT_EQ((*docs)[0]["zz"], "z\n\n") << printed;
    EXPECT_EQ((*docs)[1]["data"]["k"], "v\n\n") << printed;
    // The sources give way to the printed text; left in place, their documents would be duplicates
    // of it. On later passes the files are gone already, and remove then just returns false.
    std::filesystem::remove(f.Path("a.yaml"));
    std::filesystem::remove(f.Path("b.yaml"));
    f.Write("printed.yaml", printed);
  }
}

// Returns the first document and does not check the parse result, so callers must pass text that
// is valid and not empty.
generic::ObjectPtr Parsed(const std::string& text) { return (*generic::Parse(text))[0]; }

// The same cluster id gives different answers: on a ConfigMap it rules bootstrap out, while on a
// listed legacy version it is overridden as long as legacy targeting is on.
TEST(IsBootstrap, ClusterIDsAndLegacyVersions) {
  const std::string key = generic::ClusterAnnotationKey();
  const std::string container = generic::ManagedGroup("container");
  struct Case {
    std::string name;
    std::string text;
    bool legacy;
    bool want;
    std::string log;
  } cases[] = {
      {"no cluster id", Document("ConfigMap", "a"), true, true, "object does not have ClusterID, assuming bootstrap: ConfigMap:/a"},
      {"bootstrap", Document("ConfigMap", "a", "  annotations: {" + key + ": 'bootstrap://'}\n"), true, true, ""},
      {"managed cluster", Document("ConfigMap", "a", "  annotations: {" + key + ": 'mivo://p/l/c'}\n"), true, false,
       "skipping object with non-bootstrap ClusterID: ConfigMap:/a"},
      {"legacy version aimed at a cluster",
       "apiVersion: " + container + "/v1alpha1\nkind: ContainerCluster\nmetadata:\n  name: a\n  annotations: {" + key +
           ": 'mivo://p/l/c'}\n",
       true, true, ""},
      {"legacy version, strict",
       "apiVersion: " + container + "/v1alpha1\nkind: ContainerCluster\nmetadata:\n  name: a\n  annotations: {" + key +
           ": 'mivo://p/l/c'}\n",
       false, false, ""},
  };
  ::setenv("TORVANECLI_SHOW_DEPRECATION_WARNINGS", "1", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    generic::LegacyClusterTargeting = c.legacy;
    LogCapture log(2);
    EXPECT_EQ(IsBootstrap(*Parsed(c.text)), c.want);
    // An empty log text means that the message is not checked, not that nothing may be logged.
    if (!c.log.empty()) {
      EXPECT_TRUE(log.Has(c.log)) << log.All();
    }
  }
  ::unsetenv("TORVANECLI_SHOW_DEPRECATION_WARNINGS");
  // The flag is process-wide and the last case leaves it false, so it is set back for the tests
  // that follow.
  generic::LegacyClusterTargeting = true;
}

// Group and version have to match as a pair: container/v1alpha1 is listed and container/v1beta1 is
// not, and identity is listed with v1alpha2 but not with v1alpha1.
TEST(IsBootstrap, EveryLegacyVersionWhileLegacyTargetingIsOn) {
  const std::string suffix(generic::kManagedResourceGroupSuffix);
  auto managed = [](const char* word) { return generic::ManagedGroup(word); };
  const std::string legacy[] = {
      "install.istio.io/v1alpha1",         suffix + "/v1alpha1",
      managed("iam") + "/v1alpha1",        managed("identity") + "/v1alpha2",
      managed("container") + "/v1alpha1",  managed("container") + "/v1alpha2",
      managed("networking") + "/v1alpha1", managed("serviceusage") + "/v1alpha1",
  };
  // Near misses: another version of a listed group, a listed version of
  // another group.
  const std::string others[] = {
      managed("container") + "/v1beta1", managed("identity") + "/v1alpha1", managed("iam") + "/v1alpha2",
      "install.istio.io/v1alpha2",       managed("resourcemanager") + "/v1alpha1",
  };
  // The cluster id points at a real cluster, so the API version is the only thing left that can
  // make the document a bootstrap one.
  const std::string aimed = "kind: K\nmetadata:\n  name: a\n  annotations: {" + generic::ClusterAnnotationKey() +
                            ": 'mivo://p/l/c'}\n";
  for (bool on : {true, false}) {
    generic::LegacyClusterTargeting = on;
    for (const std::string& v : legacy) EXPECT_EQ(IsBootstrap(*Parsed("apiVersion: " + v + "\n" + aimed)), on) << v;
    for (const std::string& v : others) EXPECT_FALSE(IsBootstrap(*Parsed("apiVersion: " + v + "\n" + aimed))) << v;
  }
  generic::LegacyClusterTargeting = true;
}

// Records the order in which documents reach the registered controllers.
class Recorder : public reconcile::Interface {
 public:
  bool IsDREL() const override { return true; }
  platform::Status Reconcile(reconcile::Context&, generic::Object& obj) override {
    // Recorded before the name is checked, so a document that fails still appears in the log;
    // FirstErrorEndsTheRun relies on this.
    Log().push_back(obj.Kind() + "/" + obj.Name());
    if (obj.Name() == "fails") return platform::Fail(platform::Errorf("controller failed"));
    return platform::Ok();
  }
  std::vector<reconcile::FieldError> Validate(reconcile::Context&, generic::Object&) override { return {}; }
  platform::Result<std::any> MapToCloud(reconcile::Context&, generic::Object&) override { return std::any(); }
  platform::Result<reconcile::Operations> BuildOperations(const std::any&, const std::any&) override {
    return reconcile::Operations{};
  }
  // One log for the whole process, shared by every Recorder; a test has to clear it before a run,
  // or it sees the entries of the one before.
  static std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
  }
};

// For one test: recorders in the place of the Project, ContainerCluster and
// ContainerNodePool controllers, no SourceRepo controller and no driver
// handlers. What was there before (the real controllers, when an earlier
// test registered them) comes back afterwards.
class StandInControllers {
 public:
  // The handlers are copied in the initialiser list, before the body empties the live set. The
  // three recorded kinds share one Recorder, and a null entry takes the SourceRepo controller out.
  // Each call returns what was registered, kept in saved_ for the destructor.
  StandInControllers() : handlers_(BootstrapHandlers()) {
    BootstrapHandlers() = Handlers{};
    auto r = std::make_shared<Recorder>();
    for (const generic::GroupKind& gk : Kinds())
      saved_.push_back(reconcile::ReplaceReconcilerForTesting(gk, gk.Kind == "SourceRepo" ? nullptr : r));
  }
  ~StandInControllers() {
    // Pairs saved_[i] with Kinds()[i], so Kinds must give the same list in the same order on each
    // call.
    for (std::size_t i = 0; i < saved_.size(); ++i) reconcile::ReplaceReconcilerForTesting(Kinds()[i], saved_[i]);
    BootstrapHandlers() = handlers_;
  }
  // A copy would restore the saved controllers a second time, possibly over those of a later test.
  StandInControllers(const StandInControllers&) = delete;
  StandInControllers& operator=(const StandInControllers&) = delete;

 private:
  static std::vector<generic::GroupKind> Kinds() {
    return {{generic::ManagedGroup("resourcemanager"), "Project"},
            {generic::ManagedGroup("container"), "ContainerCluster"},
            {generic::ManagedGroup("container"), "ContainerNodePool"},
            {std::string(generic::kManagedResourceGroupSuffix), "SourceRepo"}};
  }
  Handlers handlers_;
  std::vector<std::shared_ptr<reconcile::Interface>> saved_;
};

std::string Managed(const std::string& word, const std::string& kind, const std::string& name,
                    const std::string& cluster = "") {
  std::string out = "apiVersion: " + (word.empty() ? std::string(generic::kManagedResourceGroupSuffix)
                                                   : generic::ManagedGroup(word)) +
                    "/v1beta1\nkind: " + kind + "\nmetadata:\n  name: " + name + "\n  namespace: proj\n";
  out += "  annotations: {" + generic::ClusterAnnotationKey() + ": '" + (cluster.empty() ? "bootstrap://" : cluster) +
         "'}\n";
  return out;
}

TEST(ReconcileBootstrapObjects, KindByKindInTheFixedOrder) {
  StandInControllers stand_ins;
  Recorder::Log().clear();
  std::vector<std::string> handled;
  // Must come after stand_ins, whose constructor empties the handlers. The tracker's key is
  // recorded too, which shows that the driver passes the context of this very document:
  // group/kind, cluster id, namespace and name, joined by colons.
  BootstrapHandlers().IAMPolicy = [&](reconcile::Context& ctx, generic::Object& obj) {
    handled.push_back(std::string(ctx.GetTracker().Key) + " " + obj.Name());
    return platform::Ok();
  };
  Fixture f;
  // The files list the kinds against the driver's order, the node pool first and the project last,
  // so the order in the recorder's log cannot come from the loading order.
  f.Write("1.yaml", Managed("container", "ContainerNodePool", "pool") + "---\n" +
                        Managed("iam", "IAMPolicy", "policy") + "---\n" +
                        Managed("container", "ContainerCluster", "remote", "mivo://p/l/c") + "---\n" +
                        Managed("", "SourceRepo", "repo"));
  f.Write("2.yaml", Managed("container", "ContainerCluster", "cluster") + "---\n" +
                        Managed("resourcemanager", "Project", "proj") + "---\n" + Document("ConfigMap", "cm"));
  SyncContext sc;
  ASSERT_TRUE(LoadObjectsFromPath(sc, f.Path()));
  LogCapture log;
  ASSERT_TRUE(ReconcileBootstrapObjects(sc)) << log.All();
  EXPECT_EQ(Recorder::Log(), (std::vector<std::string>{"Project/proj", "ContainerCluster/cluster", "ContainerNodePool/pool"}));
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0], generic::ManagedGroup("iam") + "/IAMPolicy:bootstrap://:proj:policy policy");
  for (const auto& o : sc.Universe) {
    bool done = (*sc.GetTracker(*o))->Done;
    // Three documents stay not done: "remote" is aimed at a cluster, "repo" has no controller, and
    // "cm" is of no bootstrap kind. None of them fails the run.
    bool want = o->Name() == "proj" || o->Name() == "cluster" || o->Name() == "pool" || o->Name() == "policy";
    EXPECT_EQ(done, want) << o->Name();
  }
  EXPECT_TRUE(log.Has("reconcile " + generic::ManagedGroup("resourcemanager") + "/Project proj"));
  // A kind without a registered controller is only reported and skipped, whereas a kind that the
  // driver handles itself fails when its handler is absent, as the last case of the next test
  // shows.
  EXPECT_TRUE(log.Has("ignoring object of kind \"" + std::string(generic::kManagedResourceGroupSuffix) + "\"/\"SourceRepo\""));
}

TEST(ReconcileBootstrapObjects, FirstErrorEndsTheRun) {
  StandInControllers stand_ins;
  struct Case {
    std::string name;
    std::string text;
    std::string want;
    // What the recorder must have seen when the run ends. In the istio case the operator stands
    // first in the file, yet the cluster is reached, because its kind comes earlier in the fixed
    // order; in the other two the failing kind precedes the cluster, which is therefore not
    // reached.
    std::vector<std::string> reached;
  } cases[] = {
      {"controller error", Managed("resourcemanager", "Project", "fails") + "---\n" + Managed("container", "ContainerCluster", "c"),
       "error reconciling Project:proj/fails: controller failed", {"Project/fails"}},
      {"istio", "apiVersion: install.istio.io/v1alpha1\nkind: IstioOperator\nmetadata: {name: mesh, namespace: istio}\n---\n" +
                    Managed("container", "ContainerCluster", "c"),
       "error reconciling IstioOperator:istio/mesh: IstioOperator is no longer supported by torvane-cli; as it only "
       "installs unsupported istio versions",
       {"ContainerCluster/c"}},
      {"driver kind without its handler", Managed("iam", "IAMServiceAccount", "sa") + "---\n" + Managed("container", "ContainerCluster", "c"),
       "error reconciling IAMServiceAccount:proj/sa: no handler installed for " + generic::ManagedGroup("iam") + "/IAMServiceAccount",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder::Log().clear();
    Fixture f;
    f.Write("docs.yaml", c.text);
    SyncContext sc;
    // Loading succeeds in each case, so the error checked below comes from the driver and not from
    // the loader.
    ASSERT_TRUE(LoadObjectsFromPath(sc, f.Path()));
    LogCapture log;
    auto s = ReconcileBootstrapObjects(sc);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Message(), c.want);
    EXPECT_EQ(Recorder::Log(), c.reached);
  }
}

}  // namespace
}  // namespace cli::drellocal
