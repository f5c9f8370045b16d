#include "cli/pkg/reconcile/clusters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>

#include "cli/pkg/deprecation/warning.h"
#include "cli/pkg/kesh/clients.h"
#include "cli/pkg/kesh/services.h"
#include "cli/pkg/reconcile/context.h"
#include "cli/pkg/vanter/accesstoken.h"
#include "cli/pkg/vanter/vanter.h"
#include "platform/base64.h"
#include "platform/fs/files.h"
#include "platform/http/http.h"
#include "testing/fake_clock.h"
#include "testing/fakekube/cluster_fixture.h"
#include "testing/log_capture.h"

namespace cli::reconcile {
namespace {

using nlohmann::json;
using torvane_testing::FakeClock;
using torvane_testing::LogCapture;
using torvane_testing::fakekube::ClusterFixture;
using torvane_testing::fakekube::FakeKube;

class ClustersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto f = ClusterFixture::Start(&kesh::kContainer);
    ASSERT_TRUE(f) << f.error().Message();
    fixture = std::move(*f);
    fixture->AddCluster("p", "zo-vuruder1", "c");
    vanter::SetPluginAuthToken("tok-123");
    sc.Clients = std::make_shared<kesh::Clients>();
    sc.Clients->TokenSource = std::make_shared<vanter::TokenSource>();
  }
  void TearDown() override { vanter::SetPluginAuthToken(std::nullopt); }

  std::unique_ptr<ClusterFixture> fixture;
  SyncContext sc;
  FakeClock clock;
  std::string progress;
  poll::Output out = [this](std::string_view s) { progress += s; };
};

TEST_F(ClustersTest, FindClusterParsesIds) {
  struct Case {
    std::string id;
    std::string error;  // empty: the cluster mivo://p/zo-vuruder1/c
  };
  const Case cases[] = {
      {"mivo://p/zo-vuruder1/c", ""},
      {"p/zo-vuruder1/c", ""},
      {"", "clusterID not specified"},
      {"mivo://p/l", "clusterID \"mivo://p/l\" format not recognized"},
      {"mivo://p/l/n/x", "clusterID \"mivo://p/l/n/x\" format not recognized"},
      {"p/l", "clusterID \"mivo://p/l\" format not recognized"},
      {"mivo:///l/n", "clusterID \"mivo:///l/n\" format not recognized"},
      {"bootstrap://", "clusterID \"bootstrap://\" scheme (bootstrap) not recognized"},
      {"other://p/l/n", "clusterID \"other://p/l/n\" scheme (other) not recognized"},
      {"mivo://p/zo-vuruder1/missing",
       "unable to get cluster projects/p/locations/zo-vuruder1/clusters/missing: Error 404: The resource "
       "'v1beta1/projects/p/locations/zo-vuruder1/clusters/missing' was not found, notFound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto got = FindCluster(sc, c.id);
    if (!c.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.error);
      continue;
    }
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->ClusterID, "mivo://p/zo-vuruder1/c");
    EXPECT_EQ(got->VELTProject, "p");
    EXPECT_EQ(got->uniquePath, (std::vector<std::string>{"p", "zo-vuruder1", "c"}));
    EXPECT_EQ(got->RESTConfig().Host, "https://" + fixture->kube->Endpoint());
    EXPECT_EQ(got->RESTConfig().CAData, fixture->kube->CAPEM());
    EXPECT_EQ(got->RESTConfig().BearerToken, "tok-123");
    EXPECT_TRUE(got->RESTConfig().CertData.empty());
  }
}

TEST_F(ClustersTest, LegacyIdWarns) {
  cli::deprecation::ResetForTest();
  setenv("TORVANECLI_SHOW_DEPRECATION_WARNINGS", "1", 1);
  LogCapture log;
  auto got = FindCluster(sc, "p/zo-vuruder1/c");
  unsetenv("TORVANECLI_SHOW_DEPRECATION_WARNINGS");
  ASSERT_TRUE(got);
  EXPECT_TRUE(log.Has("mapping legacy clusterID \"p/zo-vuruder1/c\" to new clusterID \"mivo://p/zo-vuruder1/c\""))
      << log.All();
}

TEST_F(ClustersTest, ClusterRecordWithoutEndpointOrCAFailsClearly) {
  json record = fixture->kube->ClusterRecord("p", "l", "x");
  struct Case {
    std::function<void(json&)> change;
    std::string error;
  };
  const Case cases[] = {
      {[](json& r) { r.erase("endpoint"); }, "cluster projects/p/locations/l/clusters/x has no endpoint"},
      {[](json& r) { r.erase("masterAuth"); },
       "cluster projects/p/locations/l/clusters/x has no CA certificate in its masterAuth"},
      {[](json& r) { r["masterAuth"] = json::object(); },
       "cluster projects/p/locations/l/clusters/x has no CA certificate in its masterAuth"},
      {[](json& r) { r["masterAuth"]["clusterCaCertificate"] = "not base64!"; },
       "error decoding ca certificate: illegal base64 data at input byte 3"},
  };
  for (const Case& c : cases) {
    json r = record;
    c.change(r);
    fixture->cloud->Put(FakeKube::ClusterRecordPath("p", "l", "x"), r);
    auto got = FindCluster(sc, "mivo://p/l/x");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), c.error);
  }
}

TEST_F(ClustersTest, ConnectRetriesTransientErrorsOncePerSecond) {
  fixture->kube->Fail(2, FakeKube::Failure::kDrop);
  auto got = ConnectToCluster(sc, "mivo://p/zo-vuruder1/c", clock, out);
  ASSERT_TRUE(got) << got.error().Message();
  auto requests = fixture->kube->Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.path, "/api/v1/namespaces/kube-system");
    EXPECT_EQ(r.authorization, "Bearer tok-123");
  }
  EXPECT_EQ(clock.Sleeps().size(), 2u);
  EXPECT_NE(progress.find("connecting to cluster"), std::string::npos);
}

TEST_F(ClustersTest, ConnectEndsAtOnceOnOtherErrors) {
  fixture->kube->Fail(1, FakeKube::Failure::kForbidden);
  LogCapture log;
  auto got = ConnectToCluster(sc, "mivo://p/zo-vuruder1/c", clock, out);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(),
            "error connecting to MIVO cluster mivo://p/zo-vuruder1/c: unable to get \"namespaces\" /kube-system: "
            "access denied");
  EXPECT_TRUE(log.Has("unknown / unhandled error \"unable to get \\\"namespaces\\\" /kube-system: access denied\""))
      << log.All();
  EXPECT_EQ(fixture->kube->Requests().size(), 1u);
}

// A transport that answers from a script, for probe outcomes that a real
// server cannot produce quickly (time-outs, name lookups).
class ScriptedTransport final : public platform::http::Transport {
 public:
  std::deque<platform::http::TransportError::Kind> failures;
  std::vector<platform::Duration> timeouts;
  platform::Result<platform::http::Response> RoundTrip(const platform::http::Request& r) override {
    timeouts.push_back(r.timeout);
    if (failures.empty()) {
      platform::http::Response ok;
      ok.status = 200;
      ok.body = R"({"kind":"Namespace"})";
      return ok;
    }
    auto kind = failures.front();
    failures.pop_front();
    platform::http::TransportError info{.kind = kind, .method = "GET", .url = r.url};
    using K = platform::http::TransportError::Kind;
    platform::Error cause(kind == K::kTimeout     ? "request timed out after 10s"
                          : kind == K::kNoSuchHost ? "dial tcp: lookup h: no such host"
                                                   : "dial tcp 1.2.3.4:443: connect: connection refused");
    return platform::Fail(platform::http::MakeTransportError(info, cause));
  }
};

TEST(ConnectWithRetryTest, ProbeTimeoutsAndLookupsAreRetried) {
  using K = platform::http::TransportError::Kind;
  auto transport = std::make_shared<ScriptedTransport>();
  transport->failures = {K::kTimeout, K::kNoSuchHost, K::kTimeout};
  Cluster c;
  c.restConfig = {.Host = "https://h", .Transport = transport};
  FakeClock clock;
  auto got = c.ConnectWithRetry(platform::Context::Background(), clock, [](std::string_view) {});
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(transport->timeouts.size(), 4u);
  for (auto t : transport->timeouts) EXPECT_EQ(t, kProbeTimeout);  // every probe has a limit
  EXPECT_EQ(clock.Sleeps().size(), 3u);

  // Refused connections end the wait; lookups that never succeed run into
  // the ten-minute limit.
  transport->failures = {K::kConnectionRefused};
  auto refused = c.ConnectWithRetry(platform::Context::Background(), clock, [](std::string_view) {});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Message().ends_with("connection refused")) << refused.error().Message();

  // Without a clock of its own the wait takes the clock and the progress
  // output that the run context carries.
  transport->failures = {K::kNoSuchHost};
  FakeClock carried;
  std::string shown;
  auto ctx = platform::Context::Background().WithValue(
      poll::Environment{&carried, [&shown](std::string_view s) { shown += s; }});
  auto found = c.ConnectWithRetry(ctx);
  ASSERT_TRUE(found) << found.error().Message();
  EXPECT_EQ(carried.Sleeps().size(), 1u);
  EXPECT_TRUE(shown.ends_with("connecting to cluster: done\n")) << shown;
  transport->failures.assign(1000, K::kNoSuchHost);
  FakeClock clock2;
  auto never = c.ConnectWithRetry(platform::Context::Background(), clock2, [](std::string_view) {});
  ASSERT_FALSE(never);
  EXPECT_EQ(never.error().Message(), "timeout connecting to cluster");
  EXPECT_GE(clock2.Sleeps().size(), 599u);
  EXPECT_LE(clock2.Sleeps().size(), 601u);
}

TEST(BaseLayerTest, ReadsTheCurrentContextOfTheTorvaneConfig) {
  auto home = platform::fs::MakeTempDir("", "home");
  ASSERT_TRUE(home);
  const char* old = std::getenv("HOME");
  std::string saved = old ? old : "";
  setenv("HOME", home->c_str(), 1);
  auto missing = FindTorvaneBaseLayer("");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("unable to parse ~/.torvane/config: ")) << missing.error().Message();

  ASSERT_TRUE(platform::fs::MkdirAll(*home + "/.torvane"));
  ASSERT_TRUE(platform::fs::WriteFile(*home + "/.torvane/ca.pem", "CA PEM"));
  ASSERT_TRUE(platform::fs::WriteFile(*home + "/.torvane/config", R"(apiVersion: v1
kind: Config
clusters:
- name: base
  cluster:
    server: https://10.0.0.1
    certificate-authority: ca.pem
users:
- name: admin
  user:
    token: base-token
contexts:
- name: other
  context: {cluster: none, user: none}
- name: base
  context: {cluster: base, user: admin}
current-context: base
)"));
  auto layer = FindTorvaneBaseLayer("id");
  if (old) setenv("HOME", saved.c_str(), 1);
  else unsetenv("HOME");
  ASSERT_TRUE(platform::fs::RemoveAll(*home));
  ASSERT_TRUE(layer) << layer.error().Message();
  EXPECT_EQ(layer->ClusterID, "id");
  EXPECT_EQ(layer->RESTConfig().Host, "https://10.0.0.1");
  EXPECT_EQ(layer->RESTConfig().CAData, "CA PEM");
  EXPECT_EQ(layer->RESTConfig().BearerToken, "base-token");
  EXPECT_TRUE(layer->uniquePath.empty());
}

TEST(ClusterTest, TorvaneClustersAreNotSupported) {
  SyncContext sc;
  auto got = FindTorvaneCluster(sc, "anything");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "Torvane clusters not currently supported");
}

TEST(ClusterTest, WriteKubeconfigMergesUnderTheClusterKey) {
  auto dir = platform::fs::MakeTempDir("", "kc");
  ASSERT_TRUE(dir);
  std::string path = *dir + "/config";
  ASSERT_TRUE(platform::fs::WriteFile(path, R"(apiVersion: v1
kind: Config
clusters:
- name: old
  cluster: {server: https://old}
contexts:
- name: old
  context: {cluster: old, user: old}
current-context: old
)"));
  setenv("KUBECONFIG", (path + ":/elsewhere").c_str(), 1);
  Cluster c;
  c.uniquePath = {"p", "l", "n"};
  c.kubeconfig = R"(apiVersion: v1
kind: Config
clusters: [{name: a, cluster: {server: "https://1.2.3.4", certificate-authority-data: Q0E=}}]
users: [{name: u, user: {token: t}}]
contexts: [{name: x, context: {cluster: a, user: u}}]
current-context: x
)";
  ASSERT_TRUE(c.WriteKubeconfig());
  auto merged = platform::kube::LoadKubeconfigFile(path);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->CurrentContext, "mivo_p_l_n");
  EXPECT_EQ(merged->Clusters["mivo_p_l_n"].Server, "https://1.2.3.4");
  EXPECT_EQ(merged->Clusters["mivo_p_l_n"].CertificateAuthorityData, "CA");
  EXPECT_EQ(merged->AuthInfos["mivo_p_l_n"].Token, "t");
  EXPECT_EQ(merged->Contexts["mivo_p_l_n"].Cluster, "mivo_p_l_n");
  EXPECT_EQ(merged->Clusters["old"].Server, "https://old");

  struct Case {
    std::string kubeconfig, error;
  };
  const Case cases[] = {
      {"current-context: x\n", "kubeconfig did not have context \"x\""},
      {"contexts: [{name: x, context: {cluster: a, user: u}}]\ncurrent-context: x\n",
       "kubeconfig did not have authInfo \"u\""},
      {"contexts: [{name: x, context: {cluster: a, user: u}}]\nusers: [{name: u, user: {}}]\ncurrent-context: x\n",
       "kubeconfig did not have cluster \"a\""},
  };
  for (const Case& k : cases) {
    c.kubeconfig = k.kubeconfig;
    auto st = c.WriteKubeconfig();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), k.error);
  }
  c.kubeconfig = "[";
  EXPECT_TRUE(c.WriteKubeconfig().error().Message().starts_with("error parsing kubeconfig: "));
  unsetenv("KUBECONFIG");
  ASSERT_TRUE(platform::fs::RemoveAll(*dir));
}

}  // namespace
}  // namespace cli::reconcile
