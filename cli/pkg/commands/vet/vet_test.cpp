#include "cli/pkg/commands/vet/vet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli/generic/objects.h"
#include "platform/fs/fd.h"
#include "testing/failing_writer.h"

namespace cli::commands::vet {
namespace {

namespace fs = std::filesystem;

class Dir {
 public:
  Dir() {
    std::string tmpl = (fs::temp_directory_path() / "vet-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
  }
  ~Dir() { fs::remove_all(root_); }
  void Write(const std::string& rel, const std::string& text) const {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << text;
  }
  std::string Path() const { return root_.string(); }

 private:
  fs::path root_;
};

std::string Annotated(const std::string& id) {
  return "  annotations: {" + generic::ClusterAnnotationKey() + ": '" + id + "'}\n";
}

TEST(Vet, PrintsOneLinePerFindingInLoadOrder) {
  Dir d;
  const std::string iam = generic::ManagedGroup("iam");
  d.Write("a.yaml", "apiVersion: " + iam + "/v1beta1\nkind: IAMServiceAccount\nmetadata:\n  name: sa\n" +
                        Annotated("bootstrap://"));
  d.Write("b/c.yaml", "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: cm\n  namespace: '[PROJECT_ID]'\n" +
                          Annotated("mivo://p/l/c") + "---\napiVersion: v1\nkind: Secret\nmetadata:\n  name: s\n"
                          "  namespace: ns\n" + Annotated("ftp://x"));
  d.Write("d.yaml", "apiVersion: " + std::string(generic::kManagedResourceGroupSuffix) +
                        "/v1alpha1\nkind: SourceRepo\nmetadata:\n  name: r\n" + Annotated("bootstrap://"));
  platform::fs::StringWriter out;
  ASSERT_TRUE(RunVet(platform::Context::Background(), d.Path(), out));
  const std::string key = "metadata.annotations." + generic::ClusterAnnotationKey();
  EXPECT_EQ(out.Text(),
            "IAMServiceAccount /sa: project must be specified for VRASK objects\n"
            "ConfigMap [PROJECT_ID]/cm: metadata.namespace: Invalid value: \"[PROJECT_ID]\": Automatic [PROJECT_ID] "
            "substitution is no longer supported\n"
            "Secret ns/s: " + key + ": Invalid value: \"ftp://x\": cluster id annotation is not a recognized form "
            "(mivo:// or bootstrap://)\n"
            "SourceRepo /r: metadata.namespace: Required value: namespace must contain project name for VRASK "
            "objects\n");
}

// A finding that cannot be written ends the run with the write's error; the
// findings after it are not written, though the sink would take them.
TEST(Vet, AFindingThatCannotBeWrittenIsTheRunsError) {
  Dir d;
  d.Write("a.yaml", "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: a\n  namespace: '[PROJECT_ID]'\n---\n"
                    "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: b\n  namespace: '[PROJECT_ID]'\n");
  torvane_testing::FailingWriter once;
  auto s = RunVet(platform::Context::Background(), d.Path(), once);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "write: no space left on device");
  EXPECT_EQ(once.Text(), "");
}

TEST(Vet, CleanDirectoryPrintsNothingAndBadDirectoryFails) {
  Dir d;
  d.Write("a.yaml", "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: cm\n  namespace: ns\n" + Annotated("bootstrap://"));
  platform::fs::StringWriter out;
  ASSERT_TRUE(RunVet(platform::Context::Background(), d.Path(), out));
  EXPECT_EQ(out.Text(), "");

  d.Write("bad.yaml", "a: [unclosed\n");
  auto s = RunVet(platform::Context::Background(), d.Path(), out);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Message().starts_with("error loading from " + d.Path() + ": error parsing " + d.Path() +
                                              "/bad.yaml"))
      << s.error().Message();
}

// Findings that come from a document's spec need the whole document; of a kind
// without a controller only what its key and the metadata checks read is
// kept.
TEST(Vet, KeepsWhatControllersReadAndOnlyMetadataOfOtherKinds) {
  Dir d;
  const std::string cluster = Annotated("mivo://p/l/c");
  d.Write("a.yaml", "apiVersion: " + generic::ManagedGroup("container") +
                        "/v1beta1\nkind: ContainerNodePool\nmetadata:\n  name: np\n  namespace: p\n" + cluster +
                        "spec:\n  clusterRef: {name: c}\n  locations: [a]\n---\n"
                        "apiVersion: " + generic::ManagedGroup("serviceusage") +
                        "/v1beta1\nkind: Service\nmetadata:\n  name: s\n  namespace: p\n" + cluster +
                        "spec:\n  services: old\n---\n"
                        "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: cm\n  namespace: '[PROJECT_ID]'\n"
                        "  labels: {app: x}\n" + cluster + "data: {k: v}\nspec: {locations: [a]}\n" +
                        // A deep part that is never made a JSON value.
                        "nested: " + std::string(100, '[') + "{a: [1]}" + std::string(100, ']') + "\n");
  auto findings = Lint(platform::Context::Background(), d.Path());
  ASSERT_TRUE(findings);
  std::vector<std::string> lines;
  for (const LintError& f : *findings) lines.push_back(f.Object->Kind() + ": " + f.Warning);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "ContainerNodePool: spec.locations: Invalid value: \"\": Support for spec.locations is "
                       "deprecated; please use spec.nodeLocations",
                       "Service: spec.services: Invalid value: \"old\": spec.services is deprecated; please use "
                       "metadata.name",
                       "ConfigMap: metadata.namespace: Invalid value: \"[PROJECT_ID]\": Automatic [PROJECT_ID] "
                       "substitution is no longer supported",
                   }));
  ASSERT_EQ(findings->size(), 3u);
  EXPECT_TRUE((*findings)[0].Object->Has({"spec", "clusterRef"}));
  const generic::Object& cm = *(*findings)[2].Object;
  EXPECT_EQ(cm.Map().size(), 3u) << cm.String();
  EXPECT_FALSE(cm.Has({"data"}));
  EXPECT_EQ(cm.Name(), "cm");
  EXPECT_EQ(cm.ClusterID(), "mivo://p/l/c");
  EXPECT_FALSE(cm.Has({"metadata", "labels"}));
}

}  // namespace
}  // namespace cli::commands::vet
