#include "cli/drellocal/clusterapi.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "cli/pkg/kesh/services.h"
#include "platform/base64.h"
#include "platform/fs/files.h"
#include "testing/fakekube/cluster_fixture.h"

namespace cli::drellocal {
namespace {

using nlohmann::json;
using reconcile::SyncContext;

// Records what reaches the base layer.
class FakeBase final : public BaseLayerCluster {
 public:
  platform::Status ConnectWithRetry(const platform::Context&) override {
    ++connects;
    return connect_error.empty() ? platform::Ok() : platform::Fail(connect_error);
  }
  platform::Result<json> GetSecret(const std::string& ns, const std::string& name) override {
    asked = ns + "/" + name;
    if (!has_secret) return platform::Fail("secrets \"registry-credential\" not found");
    return json{{"apiVersion", "v1"}, {"kind", "Secret"},
                {"metadata", {{"name", name}, {"namespace", ns}, {"uid", "u1"}}},
                {"type", "kubernetes.io/dockerconfigjson"}, {"data", {{".dockerconfigjson", "e30="}}}};
  }
  platform::Status Apply(const platform::Context&, const generic::ObjectList& objects) override {
    applied.clear();
    for (const generic::ObjectPtr& o : objects) {
      auto yaml = o->ToYAML();
      applied += (applied.empty() ? "" : "---\n") + (yaml ? *yaml : "?");
    }
    return apply_error.empty() ? platform::Ok() : platform::Fail(apply_error);
  }
  int connects = 0;
  std::string asked, applied, connect_error, apply_error;
  bool has_secret = true;
};

class ClusterAPITest : public ::testing::Test {
 public:
  void SetUp() override {
    saved = BaseLayer();
    BaseLayer().Find = [this](SyncContext&, const std::string& name) -> platform::Result<std::shared_ptr<BaseLayerCluster>> {
      finds.push_back(name);
      if (!find_error.empty()) return platform::Fail(find_error);
      return base;
    };
  }
  void TearDown() override { BaseLayer() = saved; }

  platform::Status Run(const std::string& text) {
    auto docs = generic::Parse(text);
    EXPECT_TRUE(docs) << docs.error().What();
    TV_TRY_STATUS(sc.AddObjects(*docs));
    generic::ObjectPtr cluster = (*docs)[0];
    reconcile::Context ctx(sc, **sc.GetTracker(*cluster));
    return ReconcileClusterAPICluster(ctx, *cluster);
  }

  BaseLayerAccess saved;
  std::shared_ptr<FakeBase> base = std::make_shared<FakeBase>();
  std::vector<std::string> finds;
  std::string find_error;
  SyncContext sc;
};

std::string ClusterDoc(const std::string& id, const std::string& infra = "") {
  return "apiVersion: cluster.x-k8s.io/v1alpha2\nkind: Cluster\nmetadata:\n  name: wl\n" +
         (id.empty() ? "" : "  annotations: {" + generic::ClusterAnnotationKey() + ": '" + id + "'}\n") +
         "spec:\n  clusterNetwork: {}\n" + infra;
}
const std::string kInfraRef = "  infrastructureRef: {apiVersion: infrastructure.cluster.x-k8s.io/v1alpha2, kind: DockerCluster, name: wl}\n";
std::string Infra(const std::string& id, const std::string& ns = "") {
  return "apiVersion: infrastructure.cluster.x-k8s.io/v1alpha2\nkind: DockerCluster\nmetadata:\n  name: wl\n" +
         (ns.empty() ? "" : "  namespace: " + ns + "\n") + "  annotations: {" + generic::ClusterAnnotationKey() +
         ": '" + id + "'}\nspec: {port: 1}\n";
}

TEST_F(ClusterAPITest, CopiesToTheBaseLayerThenFails) {
  const std::string id = "mivo://p/l/c1";
  auto s = Run(ClusterDoc(id, kInfraRef) + "---\n" + Infra(id) + "---\n" + Infra("mivo://p/l/other", "x"));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "error finding cluster \"mivo://p/l/c1\": Torvane clusters not currently supported");
  EXPECT_EQ(finds, std::vector<std::string>{""});
  EXPECT_EQ(base->asked, "kube-system/registry-credential");
  const std::string ann = "    " + generic::ClusterAnnotationKey() + ": mivo://p/l/c1\n";
  EXPECT_EQ(base->applied,
            "apiVersion: v1\nkind: Namespace\nmetadata:\n  name: c1\n  namespace: c1\n---\n"
            "apiVersion: cluster.x-k8s.io/v1alpha2\nkind: Cluster\nmetadata:\n  annotations:\n" + ann +
            "  name: wl\n  namespace: c1\nspec:\n  clusterNetwork: {}\n  infrastructureRef:\n"
            "    apiVersion: infrastructure.cluster.x-k8s.io/v1alpha2\n    kind: DockerCluster\n    name: wl\n---\n"
            "apiVersion: infrastructure.cluster.x-k8s.io/v1alpha2\nkind: DockerCluster\nmetadata:\n  annotations:\n" + ann +
            "  name: wl\n  namespace: c1\nspec:\n  port: 1\n---\n"
            "apiVersion: v1\ndata:\n  .dockerconfigjson: e30=\nkind: Secret\nmetadata:\n  name: registry-credential\n"
            "  namespace: c1\ntype: kubernetes.io/dockerconfigjson\n");
}

TEST_F(ClusterAPITest, StopsAtTheFirstFailingStep) {
  struct Case {
    std::string name;
    std::string text;
    std::function<void(ClusterAPITest&)> setup;
    std::string want;
    bool applied;
  } cases[] = {
      {"no cluster id", ClusterDoc(""), nullptr, "metadata.clusterName cannot be empty", false},
      {"no base layer config", ClusterDoc("mivo://p/l/c1"), [](ClusterAPITest& t) { t.find_error = "open .torvane/config: no such file"; },
       "error finding baselayer \"\": open .torvane/config: no such file", false},
      {"no base layer", ClusterDoc("mivo://p/l/c1"), [](ClusterAPITest& t) { t.base = nullptr; },
       "cannot find baselayer \"\"", false},
      {"empty target namespace", ClusterDoc("bootstrap://"), nullptr,
       "cluster id \"bootstrap://\" names no target namespace on the baselayer", false},
      {"two infrastructure documents",
       ClusterDoc("mivo://p/l/c1", kInfraRef) + "---\n" + Infra("mivo://p/l/c1", "a") + "---\n" + Infra("mivo://p/l/c1", "b"),
       nullptr, "found multiple objects matching spec.infrastructureRef", false},
      {"connect", ClusterDoc("mivo://p/l/c1"), [](ClusterAPITest& t) { t.base->connect_error = "timeout"; },
       "error connecting to \"\": timeout", false},
      {"no secret", ClusterDoc("mivo://p/l/c1"), [](ClusterAPITest& t) { t.base->has_secret = false; },
       "unable to get secret kube-system/registry-credential: secrets \"registry-credential\" not found", false},
      {"apply", ClusterDoc("mivo://p/l/c1"), [](ClusterAPITest& t) { t.base->apply_error = "exit status 1"; },
       "error applying to cluster location \"\": exit status 1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClusterAPITest& t = *this;
    t.base = std::make_shared<FakeBase>();
    t.find_error.clear();
    SyncContext fresh;
    if (c.setup) c.setup(t);
    std::shared_ptr<FakeBase> seen = t.base;
    auto docs = generic::Parse(c.text);
    ASSERT_TRUE(docs && fresh.AddObjects(*docs));
    reconcile::Context ctx(fresh, **fresh.GetTracker(*(*docs)[0]));
    auto s = ReconcileClusterAPICluster(ctx, *(*docs)[0]);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Message(), c.want);
    if (seen) {
      EXPECT_EQ(!seen->applied.empty(), c.applied);
    }
  }
  // Without the infrastructure document the rest is still copied.
  base = std::make_shared<FakeBase>();
  ASSERT_FALSE(Run(ClusterDoc("mivo://p/l/c1", kInfraRef)));
  EXPECT_EQ(base->applied.find("DockerCluster\nmetadata"), std::string::npos);
  EXPECT_NE(base->applied.find("kind: Secret"), std::string::npos);
}

// The real base layer: the current context of $HOME/.torvane/config names
// the fake API server; the copies reach it through the kubectl stub.
TEST(ClusterAPIBaseLayer, CopiesThroughKubectlToTheConfiguredBaseLayer) {
  auto f = torvane_testing::fakekube::ClusterFixture::Start(&kesh::kContainer);
  ASSERT_TRUE(f) << f.error().Message();
  auto& fixture = *f;
  fixture->kube->PutObject("/api/v1/namespaces/kube-system", {{"kind", "Namespace"}});
  fixture->kube->PutObject("/api/v1/namespaces/kube-system/secrets/registry-credential",
                           {{"apiVersion", "v1"}, {"kind", "Secret"},
                            {"metadata", {{"name", "registry-credential"}, {"namespace", "kube-system"}}},
                            {"data", {{"token", "c2VjcmV0"}}}});
  auto home = platform::fs::MakeTempDir("", "home");
  ASSERT_TRUE(home);
  ASSERT_TRUE(platform::fs::MkdirAll(*home + "/.torvane", 0700));
  ASSERT_TRUE(platform::fs::WriteFile(
      *home + "/.torvane/config",
      "apiVersion: v1\nkind: Config\ncurrent-context: base\nclusters:\n- name: base\n  cluster:\n"
      "    server: https://" + fixture->kube->Endpoint() + "\n    certificate-authority-data: " +
          platform::Base64Encode(fixture->kube->CAPEM()) +
          "\nusers:\n- name: admin\n  user:\n    token: base-token\ncontexts:\n- name: base\n  context:\n"
          "    cluster: base\n    user: admin\n"));
  const char* old_home = std::getenv("HOME");
  std::string saved_home = old_home ? old_home : "";
  setenv("HOME", home->c_str(), 1);

  SyncContext sc;
  const std::string id = "mivo://p/l/c1";
  auto docs = generic::Parse(ClusterDoc(id));
  ASSERT_TRUE(docs);
  ASSERT_TRUE(sc.AddObjects(*docs));
  reconcile::Context ctx(sc, **sc.GetTracker(*(*docs)[0]));
  auto s = ReconcileClusterAPICluster(ctx, *(*docs)[0]);
  setenv("HOME", saved_home.c_str(), 1);

  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "error finding cluster \"mivo://p/l/c1\": Torvane clusters not currently supported");
  ASSERT_EQ(fixture->kubectl->Calls().size(), 1u);
  std::string applied = fixture->kubectl->Stdin(0);
  EXPECT_NE(applied.find("kind: Namespace"), std::string::npos) << applied;
  EXPECT_NE(applied.find("kind: Cluster"), std::string::npos) << applied;
  EXPECT_NE(applied.find("name: registry-credential\n  namespace: c1"), std::string::npos) << applied;
  EXPECT_EQ(fixture->kube->Requests().at(0).authorization, "Bearer base-token");
  ASSERT_TRUE(platform::fs::RemoveAll(*home));
}

}  // namespace
}  // namespace cli::drellocal
