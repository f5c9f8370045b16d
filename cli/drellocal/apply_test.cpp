#include "cli/drellocal/apply.h"

#include <gtest/gtest.h>

#include "cli/generic/objects.h"
#include "cli/pkg/kesh/services.h"
#include "cli/pkg/vanter/vanter.h"
#include "platform/fs/fd.h"
#include "platform/fs/files.h"
#include "testing/fake_clock.h"
#include "testing/fakekube/cluster_fixture.h"

namespace cli::drellocal {
namespace {

using torvane_testing::FakeClock;
using torvane_testing::fakekube::ClusterFixture;

std::vector<generic::ObjectPtr> Docs(const std::string& yaml) {
  auto docs = generic::Parse(yaml);
  EXPECT_TRUE(docs) << docs.error().Message();
  return docs ? *docs : std::vector<generic::ObjectPtr>{};
}

std::string Order(const std::vector<generic::ObjectPtr>& docs) {
  std::string out;
  for (const auto& d : docs) {
    if (!out.empty()) out += ' ';
    out += d->Name();
  }
  return out;
}

std::string Doc(const std::string& api, const std::string& kind, const std::string& name, const std::string& ns = "",
                const std::string& cluster = "") {
  std::string meta = "metadata:\n  name: " + name + "\n";
  if (!ns.empty()) meta += "  namespace: " + ns + "\n";
  if (!cluster.empty()) meta += "  annotations:\n    torvane.dev/cluster: " + cluster + "\n";
  return "apiVersion: " + api + "\nkind: " + kind + "\n" + meta;
}

TEST(SimpleSortTest, KindsThenNamespaces) {
  struct Case {
    std::string docs;
    std::string want;
  };
  const Case cases[] = {
      {Doc("v1", "ConfigMap", "default", "default") + "---\n" + Doc("v1", "ConfigMap", "system", "kube-system") +
           "---\n" + Doc("v1", "ConfigMap", "none"),
       "none system default"},
      // StatefulSet of group apps is unlisted; apps Deployment is listed.
      {Doc("apps/v1", "StatefulSet", "sts") + "---\n" + Doc("apps/v1", "Deployment", "deploy"), "deploy sts"},
      {Doc("apps/v1", "Deployment", "deploy", "web") + "---\n" + Doc("v1", "Namespace", "web"), "web deploy"},
      {Doc("v1", "Secret", "secret") + "---\n" + Doc("rbac.authorization.k8s.io/v1", "RoleBinding", "rb") + "---\n" +
           Doc("v1", "ServiceAccount", "sa") + "---\n" + Doc("example.com/v1", "Widget", "w") + "---\n" +
           Doc("apiextensions.k8s.io/v1", "CustomResourceDefinition", "crd"),
       "crd sa rb secret w"},
      {Doc("v1", "ConfigMap", "knative", "knative-serving") + "---\n" + Doc("v1", "ConfigMap", "istio", "istio-system") +
           "---\n" + Doc("v1", "ConfigMap", "other", "zzz") + "---\n" + Doc("v1", "ConfigMap", "ctl", "istio-control"),
       "istio ctl knative other"},
  };
  for (const Case& c : cases) {
    auto docs = Docs(c.docs);
    simpleSort(docs);
    EXPECT_EQ(Order(docs), c.want);
  }
}

// A directory of documents and a run against the fakes.
class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = platform::fs::MakeTempDir("", "apply");
    ASSERT_TRUE(d);
    dir = *d;
    auto f = ClusterFixture::Start(&kesh::kContainer);
    ASSERT_TRUE(f) << f.error().Message();
    fixture = std::move(*f);
    vanter::SetPluginAuthToken("tok");
  }
  void TearDown() override {
    vanter::SetPluginAuthToken(std::nullopt);
    (void)platform::fs::RemoveAll(dir);
  }
  void Write(const std::string& name, const std::string& text) {
    ASSERT_TRUE(platform::fs::WriteFile(platform::fs::Join(dir, name), text));
  }
  platform::Status Run(bool dry_run = false) {
    return run(platform::Context::Background(), {.Dir = dir, .DryRun = dry_run},
               {.out = &out, .clock = &clock, .progress = [](std::string_view) {}});
  }

  std::string dir;
  std::unique_ptr<ClusterFixture> fixture;
  platform::fs::StringWriter out;
  FakeClock clock;
};

TEST_F(RunTest, AppliesDefinitionsFirstThenTheRestInPriorityOrderPerCluster) {
  fixture->AddCluster("p", "l", "a");
  fixture->AddCluster("p", "l", "b");
  Write("a.yaml", Doc("apps/v1", "Deployment", "web", "web", "mivo://p/l/a") + "---\n" +
                      Doc("v1", "Namespace", "web", "", "mivo://p/l/a") + "---\n" +
                      Doc("apiextensions.k8s.io/v1", "CustomResourceDefinition", "crd", "", "mivo://p/l/a"));
  Write("b.yaml", Doc("v1", "ConfigMap", "only", "default", "p/l/b") + "---\n" +
                      Doc("v1", "ConfigMap", "boot", "", "bootstrap://"));
  auto st = Run();
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(out.Text(), "Reconciliation completed successfully\n");
  auto calls = fixture->kubectl->Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_NE(fixture->kubectl->Stdin(0).find("name: crd"), std::string::npos);
  EXPECT_EQ(fixture->kubectl->Stdin(0).find("name: web"), std::string::npos);
  std::string rest = fixture->kubectl->Stdin(1);
  EXPECT_NE(rest.find("kind: Namespace"), std::string::npos);
  EXPECT_LT(rest.find("kind: Namespace"), rest.find("kind: Deployment")) << rest;
  EXPECT_NE(rest.find("\n---\n"), std::string::npos);
  EXPECT_NE(fixture->kubectl->Stdin(2).find("name: only"), std::string::npos);
  EXPECT_EQ(fixture->kubectl->Stdin(2).find("name: boot"), std::string::npos);
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(fixture->kubectl->SavedFileMode(i), "600");
    EXPECT_FALSE(platform::fs::Stat(calls[i][2]));  // removed
  }
}

TEST_F(RunTest, DryRunPrintsTheDocumentsAndTouchesNothing) {
  Write("a.yaml", Doc("v1", "ConfigMap", "one", "", "mivo://p/l/a") + "---\n" + Doc("v1", "ConfigMap", "two") +
                      "---\n" + Doc("v1", "ConfigMap", "three"));
  auto st = Run(true);
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(out.Text(),
            "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  annotations:\n    torvane.dev/cluster: mivo://p/l/a\n"
            "  name: one\n\n---\napiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: two\n\n---\n"
            "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: three\n\n");
  EXPECT_TRUE(fixture->cloud->Requests().empty());
  EXPECT_TRUE(fixture->kubectl->Calls().empty());
}

// The dry run makes each document's text as its file is loaded: what it
// prints is the loaded documents whole, in load order, controller kinds
// included; a later file that fails to load prints nothing.
TEST_F(RunTest, DryRunPrintsWholeDocumentsInLoadOrder) {
  const std::string a = "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: web\n  namespace: ns\n"
                        "spec:\n  replicas: 3\n  template:\n    spec:\n      containers:\n      - name: s\n"
                        "        args: [\"--port=80\", x]\n---\napiVersion: v1\nkind: ConfigMap\n"
                        "metadata: {name: cm}\ndata:\n  k: |\n    two\n    lines\n";
  const std::string b = "apiVersion: iam.vrask.torvane.dev/v1beta1\nkind: IAMPolicy\nmetadata:\n  name: pol\n"
                        "  namespace: proj\nspec:\n  bindings:\n  - role: roles/viewer\n    members: [user:a]\n";
  // Texts of some MiB too: what is held till the end is held in large
  // blocks, which a document's text may span.
  const std::string big = "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: big\ndata:\n  a: " +
                          std::string(3 << 20, 'x') + "\n  b: " + std::string(1 << 20, 'y') + "\n";
  Write("a.yaml", a);
  Write("b.yaml", b);
  Write("big.yaml", big);
  std::string want;
  for (const std::string* text : {&a, &b, &big}) {
    auto docs = generic::Parse(*text);
    ASSERT_TRUE(docs);
    for (const generic::ObjectPtr& d : *docs) {
      if (!want.empty()) want += "---\n";
      want += *d->ToYAML();
      want += '\n';
    }
  }
  auto st = Run(true);
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(out.Text(), want);
  EXPECT_NE(want.find("roles/viewer"), std::string::npos);
  EXPECT_NE(want.find("--port=80"), std::string::npos);

  Write("c.yaml", b);
  st = Run(true);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Message().find("duplicate object with key"), std::string::npos) << st.error().Message();
  EXPECT_EQ(out.Text(), want);  // nothing more
  EXPECT_TRUE(fixture->kubectl->Calls().empty());
}

TEST_F(RunTest, BootstrapOnlyRunsNoKubectl) {
  Write("a.yaml", Doc("v1", "ConfigMap", "boot", "", "bootstrap://"));
  ASSERT_TRUE(Run());
  EXPECT_EQ(out.Text(), "Reconciliation completed successfully\n");
  EXPECT_TRUE(fixture->kubectl->Calls().empty());
}

TEST_F(RunTest, FailuresCarryTheirPrefixes) {
  struct Case {
    std::string docs;
    std::string prefix;
  };
  const Case cases[] = {
      {Doc("v1", "ConfigMap", "x", "", "mivo://p/l/missing"),
       "error connecting to cluster \"mivo://p/l/missing\": unable to get cluster projects/p/locations/l/clusters/missing: "},
      {Doc("iam.vrask.torvane.dev/v1beta1", "IAMPolicy", "pol", "ns"),
       "error reconciling objects: error reconciling "},
      {"kind: [broken\n", "error loading from " },
  };
  for (const Case& c : cases) {
    Write("a.yaml", c.docs);
    auto st = Run();
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Message().starts_with(c.prefix)) << st.error().Message();
    EXPECT_EQ(out.Text(), "");
  }
  EXPECT_TRUE(fixture->kubectl->Calls().empty());
}

}  // namespace
}  // namespace cli::drellocal
