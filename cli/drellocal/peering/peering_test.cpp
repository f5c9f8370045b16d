#include "cli/drellocal/peering/peering.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "cli/pkg/kesh/clients.h"
#include "cli/pkg/kesh/services.h"
#include "cli/pkg/reconcile/context.h"
#include "testing/fake_clock.h"
#include "testing/fakecloud/fakecloud.h"
#include "testing/log_capture.h"

namespace cli::drellocal::peering {
namespace {

using nlohmann::json;
using reconcile::SyncContext;
using torvane_testing::FakeClock;
using torvane_testing::LogCapture;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

const std::string kHost = "https://www.zentaraapis.com";

TEST(ParseZentaraCloudURL, AcceptsComputeLinks) {
  auto op = ParseZentaraCloudURL(kHost + "/compute/beta/projects/p/global/operations/op-1");
  ASSERT_TRUE(op) << op.error().What();
  EXPECT_EQ(*op, (ZentaraCloudURL{.Version = "beta", .Project = "p", .Type = "operations", .Name = "op-1", .Global = true}));
  auto region = ParseZentaraCloudURL(kHost + "/compute/v1/projects/p/regions/r1");
  ASSERT_TRUE(region);
  EXPECT_EQ(*region, (ZentaraCloudURL{.Version = "v1", .Project = "p", .Type = "regions", .Name = "r1"}));
  auto zonal = ParseZentaraCloudURL(kHost + "/compute/v1/projects/p/zones/z/instances/i");
  ASSERT_TRUE(zonal);
  EXPECT_EQ(zonal->Zone, "z");
  EXPECT_EQ(zonal->Type, "instances");
}

TEST(ParseZentaraCloudURL, RejectsWithTheFirstFailingRule) {
  struct Case {
    std::string url;
    std::string why;
  } cases[] = {
      {"https:/x", "token count"},
      {"https://x", "schema / host"},
      {"http://www.zentaraapis.com/compute/v1", "schema / host"},
      {"https://other.example/compute/v1/projects/p", "schema / host"},
      {kHost + "/storage/v1/b", "not compute"},
      {kHost + "/compute", "not compute"},
      {kHost + "/compute/alpha/projects/p", "not compute/v1 or compute/beta"},
      {kHost + "/compute/v1/projects", "unexpected projects"},
      {kHost + "/compute/v1/projects/p/zones", "unexpected zones"},
      {kHost + "/compute/v1/projects/p/zones/z", "unexpected end"},
      {kHost + "/compute/v1/projects/p/global/networks", "no name"},
      {kHost + "/compute/v1/projects/p/global/networks/n/", "content after name"},
      {kHost + "/compute/v1/projects/p/regions/r/subnetworks/s/x", "content after name"},
  };
  for (const Case& c : cases) {
    auto r = ParseZentaraCloudURL(c.url);
    ASSERT_FALSE(r) << c.url;
    EXPECT_EQ(r.error().Message(), platform::Sprintf("invalid zentara cloud URL (%s): %q", c.why, c.url));
  }
}

// A scripted operation: one status per poll.
struct Script {
  std::vector<json> answers;
  std::size_t next = 0;
  PollFunc Func() {
    return [this]() -> platform::Result<json> {
      if (next >= answers.size()) return platform::Fail("script exhausted");
      return answers[next++];
    };
  }
};

json Op(const std::string& status) { return {{"name", "op-1"}, {"status", status}}; }

TEST(WaitForOp, PendingAndRunningPollUntilDone) {
  FakeClock clock;
  std::string out;
  WaitSettings wait{&clock, [&](std::string_view s) { out += s; }};
  Script script{{Op("PENDING"), Op("RUNNING"), Op("RUNNING"), Op("RUNNING"), Op("RUNNING"), Op("RUNNING"),
                 Op("RUNNING"), Op("DONE")}};
  ASSERT_TRUE(WaitForOp(platform::Context::Background(), "updating", script.Func(), wait));
  EXPECT_EQ(clock.Sleeps().size(), 7u);
  // The fifth running line has five dots, the sixth starts again at one.
  std::string want = "\r\rupdating: running .";
  std::size_t last = std::string("updating: running .").size();
  for (const char* dots : {"..", "...", "....", ".....", ".", ".."}) {
    std::string line = std::string("updating: running ") + dots;
    want += "\r" + std::string(last, ' ') + "\r" + line;
    last = line.size();
  }
  want += "\r" + std::string(last, ' ') + "\rupdating: done\n";
  EXPECT_EQ(out, want);
}

TEST(WaitForOp, Failures) {
  json failed = Op("DONE");
  failed["error"] = {{"errors", {{{"code", "QUOTA"}, {"message", "quota exceeded"}}, {{"message", "and more"}}}}};
  struct Case {
    std::string name;
    std::vector<json> answers;
    std::string want;
  } cases[] = {
      {"done with errors", {Op("RUNNING"), failed}, "operation op-1 failed: quota exceeded; and more"},
      {"unknown status", {Op("RUNNING"), Op("ABORTING")}, "unknown operation status ABORTING"},
      {"no operation", {json()}, "unknown operation status nil"},
      {"poll error", {Op("PENDING")}, "error polling for operation: script exhausted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    Script script{c.answers};
    auto s = WaitForOp(platform::Context::Background(), "d", script.Func(), {&clock, [](std::string_view) {}});
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Message(), c.want);
  }
}

NetworkPeering Live(bool export_routes, bool import_routes) {
  return {.autoCreateRoutes = true, .exchangeSubnetRoutes = true, .exportCustomRoutes = export_routes,
          .importCustomRoutes = import_routes, .name = "peer-1", .network = kHost + "/compute/v1/projects/x/global/networks/y",
          .state = "ACTIVE"};
}
Peering Expected(bool export_routes, bool import_routes) {
  return {.Project = "p1", .Network = "default",
          .Peering = std::make_shared<NetworkPeering>(
              NetworkPeering{.exportCustomRoutes = export_routes, .importCustomRoutes = import_routes, .name = "peer-1"})};
}

TEST(PeeringPlan, OnlyTheExportFlagIsChanged) {
  struct Case {
    std::string name;
    bool strict;
    Peering expected;
    std::optional<NetworkPeering> live;
    std::string op;  // JSON of the single operation, "" for none
    std::string error;
    bool warns;
  } cases[] = {
      {"absent", false, Expected(true, false), std::nullopt,
       R"({"addPeering":{"networkPeering":{"exportCustomRoutes":true,"name":"peer-1"}},"network":"default","project":"p1"})",
       "", false},
      {"matches", false, Expected(true, true), Live(true, true), "", "", false},
      {"export off", false, Expected(false, false), Live(true, false),
       R"({"network":"default","project":"p1","updatePeering":{"networkPeering":{"exportCustomRoutes":false,"name":"peer-1","network":")" + kHost +
           R"(/compute/v1/projects/x/global/networks/y"}}})",
       "", false},
      {"import only", false, Expected(false, true), Live(false, false), "", "", true},
      {"import only, strict", true, Expected(false, true), Live(false, false), "", "unsupported changes: ", true},
      {"both", false, Expected(true, true), Live(false, false),
       R"({"network":"default","project":"p1","updatePeering":{"networkPeering":{"exportCustomRoutes":true,"name":"peer-1","network":")" +
           kHost + R"(/compute/v1/projects/x/global/networks/y"}}})",
       "", true},
      {"both, strict", true, Expected(true, true), Live(false, false), "", "unsupported changes: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reconcile::StrictChangeDetection = c.strict;
    LogCapture log;
    Reconciler r;
    std::optional<Peering> actual;
    if (c.live) actual = Peering{.Project = "p1", .Network = "default", .Peering = std::make_shared<NetworkPeering>(*c.live)};
    auto ops = r.Plan(c.expected, actual);
    reconcile::StrictChangeDetection = false;
    EXPECT_EQ(log.Has("unsupported change: "), c.warns) << log.All();
    if (!c.error.empty()) {
      ASSERT_FALSE(ops);
      EXPECT_TRUE(ops.error().Message().starts_with(c.error)) << ops.error().Message();
      EXPECT_NE(ops.error().Message().find("Peering.ImportCustomRoutes"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(ops) << ops.error().What();
    if (c.op.empty()) {
      EXPECT_TRUE(ops->empty());
      continue;
    }
    ASSERT_EQ(ops->size(), 1u);
    EXPECT_EQ((*ops)[0]->ToJSON(), json::parse(c.op));
  }
}

std::string Manifest(const std::string& extra_spec, const std::string& ns = "p1") {
  return "apiVersion: " + generic::ManagedGroup("networking") + "/v1beta1\nkind: Peering\nmetadata:\n  name: peer\n" +
         (ns.empty() ? "" : "  namespace: " + ns + "\n") + "spec:\n  network: default\n" + extra_spec;
}
std::string Cluster(const std::string& name, const std::string& status) {
  return "apiVersion: " + generic::ManagedGroup("container") +
         "/v1beta1\nkind: ContainerCluster\nmetadata:\n  name: " + name + "\n  namespace: p1\n" + status;
}
const std::string kPeerRef = "  peerRef:\n    apiVersion: " + generic::ManagedGroup("container") +
                             "/v1beta1\n    kind: ContainerCluster\n    name: c1\n";

class PeeringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = FakeCloud::Start({.services = {&kesh::kComputeBeta}});
    ASSERT_TRUE(c) << c.error().What();
    cloud = std::move(*c);
    setenv("SSL_CERT_FILE", cloud->CAFile().c_str(), 1);
    setenv(kesh::EndpointOverrideVariable("compute").c_str(), cloud->URL().c_str(), 1);
    sc.Clients = std::make_shared<kesh::Clients>();
  }
  void TearDown() override {
    unsetenv("SSL_CERT_FILE");
    unsetenv(kesh::EndpointOverrideVariable("compute").c_str());
  }
  // Loads the documents; the cluster documents count as reconciled when done.
  generic::ObjectPtr Load(const std::string& text, bool clusters_done = true) {
    auto docs = generic::Parse(text);
    EXPECT_TRUE(docs && sc.AddObjects(*docs));
    generic::ObjectPtr peering;
    for (const auto& o : *docs) {
      if (o->Kind() == "Peering") peering = o;
      else (*sc.GetTracker(*o))->Done = clusters_done;
    }
    return peering;
  }
  platform::Status Run(generic::Object& obj) {
    reconcile::Context ctx(sc, **sc.GetTracker(obj));
    return reconciler.Reconcile(ctx, obj);
  }

  std::unique_ptr<FakeCloud> cloud;
  SyncContext sc;
  FakeClock clock;
  std::string out;
  Reconciler reconciler{WaitSettings{&clock, [this](std::string_view s) { out += s; }}};
};

TEST_F(PeeringTest, RouteExportFollowsTheDocumentWithOneUpdate) {
  cloud->Put("projects/p1/global/networks/default",
             {{"name", "default"},
              {"peerings", {{{"name", "other"}, {"exportCustomRoutes", true}},
                            {{"name", "peer-1"}, {"network", "nw"}, {"state", "ACTIVE"}, {"autoCreateRoutes", true}}}}});
  int polls = 0;
  cloud->Handle("networks.updatePeering", [](const Recorded&, FakeCloud&) {
    return Answer::JSON({{"name", "op-1"}, {"status", "PENDING"},
                         {"selfLink", kHost + "/compute/beta/projects/p1/global/operations/op-1"}});
  });
  cloud->Handle("globalOperations.get", [&polls](const Recorded& r, FakeCloud&) {
    return Answer::JSON({{"name", r.params.at("operation")}, {"status", ++polls < 2 ? "RUNNING" : "DONE"}});
  });
  auto obj = Load(Cluster("c1", "status:\n  privateClusterConfig:\n    peeringName: peer-1\n") + "---\n" +
                  Manifest("  exportCustomRoutes: true\n" + kPeerRef));
  LogCapture log;
  ASSERT_TRUE(Run(*obj));

  std::vector<std::string> methods;
  for (const Recorded& r : cloud->Requests()) methods.push_back(r.method);
  EXPECT_EQ(methods, (std::vector<std::string>{"networks.get", "networks.updatePeering", "globalOperations.get",
                                               "globalOperations.get"}));
  EXPECT_EQ(json::parse(cloud->Requests()[1].body),
            (json{{"networkPeering",
                   {{"exportCustomRoutes", true},
                    {"name", "peer-1"},
                    {"network", kHost + "/compute/v1/projects/p1/global/networks/nw"}}}}))
      << "the network goes back as the link the service answered";
  EXPECT_EQ(cloud->Requests()[2].path, "/projects/p1/global/operations/op-1");
  EXPECT_TRUE(out.ends_with("updating network peering: done\n")) << out;
  EXPECT_TRUE(log.Has("updated network peering"));
}

TEST_F(PeeringTest, MissingPeeringIsAdded) {
  cloud->Put("projects/p1/global/networks/default", {{"name", "default"}});
  // As scripted: the service itself answers links of its own host.
  cloud->Script({.method = "networks.addPeering"},
                Answer::JSON({{"name", "op-2"}, {"status", "DONE"},
                              {"selfLink", "https://elsewhere.example/compute/beta/projects/p1/global/operations/op-2"}}));
  auto obj = Load(Cluster("c1", "status: {privateClusterConfig: {peeringName: peer-1}}\n") + "---\n" + Manifest(kPeerRef));
  auto s = Run(*obj);
  ASSERT_FALSE(s);
  // The call was accepted; only the link of its operation is not ours.
  EXPECT_TRUE(s.error().Message().starts_with(
      "error parsing operation URL \"https://elsewhere.example/compute/beta/projects/p1/global/operations/op-2\": "
      "invalid zentara cloud URL (schema / host)"))
      << s.error().Message();
  EXPECT_EQ(json::parse(cloud->Requests().back().body), json::parse(R"({"networkPeering":{"name":"peer-1"}})"));
}

TEST_F(PeeringTest, MappingAndLookupErrors) {
  cloud->Put("projects/p1/global/networks/default",
             {{"peerings", {{{"name", "peer-1"}, {"network", "a"}}, {{"name", "peer-1"}, {"network", "b"}}}}});
  struct Case {
    std::string name;
    std::string text;
    bool done;
    std::string want;
  } cases[] = {
      {"no namespace", Manifest(kPeerRef, ""), true, "metadata.namespace cannot be empty for VRASK objects"},
      {"no peer", Manifest(""), true, "peer not set"},
      {"peer not found", Manifest(kPeerRef), true, "peer not set"},
      {"peer not done", Cluster("c1", "") + "---\n" + Manifest(kPeerRef), false,
       "blockedOn{" + generic::ManagedGroup("container") + "/ContainerCluster::p1:c1}"},
      {"no peering name", Cluster("c1", "") + "---\n" + Manifest(kPeerRef), true,
       "peering.network or peering.name must be set"},
      {"two peerings", Cluster("c1", "status: {privateClusterConfig: {peeringName: peer-1}}\n") + "---\n" + Manifest(kPeerRef),
       true, "found multiple peerings from \"default\" to \"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sc.Universe = {};
    SyncContext fresh;
    fresh.Clients = sc.Clients;
    auto docs = generic::Parse(c.text);
    ASSERT_TRUE(docs && fresh.AddObjects(*docs));
    generic::ObjectPtr peering;
    for (const auto& o : *docs) {
      if (o->Kind() == "Peering") peering = o;
      else (*fresh.GetTracker(*o))->Done = c.done;
    }
    reconcile::Context ctx(fresh, **fresh.GetTracker(*peering));
    auto s = reconciler.Reconcile(ctx, *peering);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Message(), c.want);
  }
  // Two matching peer documents.
  auto docs = generic::Parse(Cluster("c1", "") + "---\n" + Manifest(kPeerRef));
  ASSERT_TRUE(docs);
  auto twin = (*docs)[0]->DeepCopy();
  twin->SetClusterID("other");
  docs->push_back(twin);
  SyncContext fresh;
  ASSERT_TRUE(fresh.AddObjects(*docs));
  reconcile::Context ctx(fresh, **fresh.GetTracker(*(*docs)[1]));
  auto s = reconciler.Reconcile(ctx, *(*docs)[1]);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "found multiple objects matching spec.peerRef");

  cloud->Script({.method = "networks.get"}, Answer::Error(404, "nope"));
  auto missing = FindExisting(ctx, Expected(true, false));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "network \"default\" not found");
}

}  // namespace
}  // namespace cli::drellocal::peering
