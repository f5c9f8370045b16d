#include "provider/network/resource_compute_network_peering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

#include "provider/network/network_test_support.h"
#include "provider/network/resource_compute_network.h"

namespace provider::network {
namespace {

using nettest::HandWrittenFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::ResourceRoute;

constexpr const char* kType = "zentara_compute_network_peering";
constexpr const char* kNetA = "compute/v1/projects/p/global/networks/net-a";
constexpr const char* kNetB = "compute/v1/projects/p/global/networks/net-b";

// The networks of the fake compute API with their peering calls.
ResourceRoute NetworksWithPeerings() {
  using LV = ResourceRoute::ListVerb;
  ResourceRoute r = core::RoutesFor(kComputeNetwork, "compute/v1/").front();
  r.list_verbs = {LV{.verb = "/addPeering", .member = "peerings", .key = "name", .element = "networkPeering"},
                  LV{.verb = "/removePeering", .member = "peerings", .remove = true, .key = "name"}};
  return r;
}

::testing::AssertionResult StartPeering(HandWrittenFixture& f, int harnesses = 1) {
  auto ok = f.Start({{kType, *resourceComputeNetworkPeering()}}, {NetworksWithPeerings()}, harnesses);
  if (ok) {
    f.cloud->Put(kNetA, {{"name", "net-a"}});
    f.cloud->Put(kNetB, {{"name", "net-b"}});
  }
  return ok;
}

json Peering(std::string network, std::string peer, json extra = json::object()) {
  json c = {{"name", "peer-1"}, {"network", std::move(network)}, {"peer_network", std::move(peer)}};
  c.update(extra);
  return c;
}

// The keys the lines of a log locked, in order.
std::vector<std::string> LockedKeys(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (size_t at = l.find("[DEBUG] Locked \""); at != std::string::npos)
      out.push_back(l.substr(at + 16, l.rfind('"') - at - 16));
  return out;
}

TEST(NetworkPeeringTest, CreateAddsTheEntryAndReadsItBack) {
  HandWrittenFixture f;
  ASSERT_TRUE(StartPeering(f));
  auto& h = f[kType];
  // The link as the service gives it.
  const std::string peerLink = torvane_testing::fakecloud::ComputeLinkRoot() + "projects/p/global/networks/net-b";
  auto applied = h.Apply(Peering("projects/p/global/networks/net-a", peerLink, {{"import_custom_routes", true}}));
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_EQ(f.Sent("networks.addPeering"), (json{{"networkPeering",
                                                  {{"name", "peer-1"},
                                                   {"network", peerLink},
                                                   {"exchangeSubnetRoutes", true},
                                                   {"exportCustomRoutes", false},
                                                   {"importCustomRoutes", true}}}}));
  EXPECT_EQ(f.Calls("networks.addPeering").front().path, "/compute/v1/projects/p/global/networks/net-a/addPeering");
  ASSERT_TRUE(h.Exists());
  EXPECT_EQ(h.State()->id, "net-a/peer-1");
  EXPECT_EQ(h.Get("import_custom_routes"), true);
  EXPECT_EQ(h.Attr("peer_network"), peerLink);

  // A switch changed outside shows up and replaces the peering.
  json net = *f.cloud->Resource(kNetA);
  net["peerings"][0]["exportCustomRoutes"] = true;
  f.cloud->Put(kNetA, net);
  ASSERT_TRUE(h.Refresh());
  EXPECT_EQ(h.Get("export_custom_routes"), true);

  // Gone from the network: removed with a warning; the network gone: removed.
  nettest::DebugLog log;
  net.erase("peerings");
  f.cloud->Put(kNetA, net);
  ASSERT_TRUE(h.Refresh());
  EXPECT_FALSE(h.Exists());
  EXPECT_NE(log.log.All().find("[WARN] Removing network peering peer-1 from network net-a because it's gone"),
            std::string::npos);
}

TEST(NetworkPeeringTest, SchemaRefusesBareNamesAndTheRemovedField) {
  HandWrittenFixture f;
  ASSERT_TRUE(StartPeering(f));
  auto plan = f[kType].Plan(Peering("net-a", "projects/p/global/networks/net-b"));
  ASSERT_FALSE(plan);
  EXPECT_NE(plan.error().Message().find("\"network\" (\"net-a\") doesn't match regexp"), std::string::npos)
      << plan.error().Message();
  auto removed = f[kType].Plan(
      Peering("projects/p/global/networks/net-a", "projects/p/global/networks/net-b", {{"auto_create_routes", true}}));
  ASSERT_FALSE(removed);
  EXPECT_NE(removed.error().Message().find("auto_create_routes has been removed"), std::string::npos);
  EXPECT_TRUE(f.cloud->Requests().empty());
}

TEST(NetworkPeeringTest, KeysAreTakenInByteOrderAndOnceForOneNetwork) {
  const struct {
    const char* network;
    const char* peer;
    std::vector<std::string> keys;
  } cases[] = {
      {"projects/p/global/networks/net-a", "projects/p/global/networks/net-b",
       {"projects/p/global/networks/net-a/peerings", "projects/p/global/networks/net-b/peerings"}},
      {"projects/p/global/networks/net-b", "projects/p/global/networks/net-a",
       {"projects/p/global/networks/net-a/peerings", "projects/p/global/networks/net-b/peerings"}},
      // Another project's network sorts by its whole key.
      {"projects/p/global/networks/net-b", "projects/a-proj/global/networks/net-z",
       {"projects/a-proj/global/networks/net-z/peerings", "projects/p/global/networks/net-b/peerings"}},
      {"projects/p/global/networks/net-a", "projects/p/global/networks/net-a",
       {"projects/p/global/networks/net-a/peerings"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.network) + " with " + c.peer);
    HandWrittenFixture f;
    ASSERT_TRUE(StartPeering(f));
    nettest::DebugLog log;
    ASSERT_TRUE(f[kType].Apply(Peering(c.network, c.peer)));
    EXPECT_EQ(LockedKeys(log.log.Lines()), c.keys);
    const size_t created = log.log.Lines().size();
    ASSERT_TRUE(f[kType].Destroy());
    const auto& lines = log.log.Lines();
    EXPECT_EQ(LockedKeys({lines.begin() + static_cast<std::ptrdiff_t>(created), lines.end()}), c.keys);
  }
}

TEST(NetworkPeeringTest, PeeringsOfOneNetworkTakeTurns) {
  // The first add is held in the cloud until the second create has asked
  // for its keys: the second may lock only after the first has finished.
  HandWrittenFixture f;
  ASSERT_TRUE(StartPeering(f, 2));
  std::promise<void> secondWaiting;
  std::shared_future<void> released = secondWaiting.get_future().share();
  std::mutex mu;
  std::vector<std::string> order;
  f.cloud->Handle("networks.addPeering", [&](const auto& r, auto& cloud) {
    json body = json::parse(r.body);
    std::string name = body["networkPeering"]["name"];
    {
      std::lock_guard l(mu);
      order.push_back("add " + name);
    }
    if (name == "first") released.wait();
    json net = *cloud.Resource(kNetA);
    net["peerings"].push_back(body["networkPeering"]);
    cloud.Put(kNetA, net);
    return Answer::JSON(cloud.NewOperation("", json::object()));
  });
  nettest::DebugLog log;
  auto first = std::async(std::launch::async, [&] {
    return f[kType].Apply(Peering("projects/p/global/networks/net-a", "projects/p/global/networks/net-b",
                                  {{"name", "first"}}));
  });
  while (f.Calls("networks.addPeering").empty()) std::this_thread::yield();
  auto second = std::async(std::launch::async, [&] {
    return f[kType + std::string("#1")].Apply(
        Peering("projects/p/global/networks/net-b", "projects/p/global/networks/net-a", {{"name", "second"}}));
  });
  // The second asks for its first key (net-a's) and must wait for it.
  for (;;) {
    auto lines = log.log.Lines();
    if (std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
          return l.find("[DEBUG] Locking \"projects/p/global/networks/net-a/peerings\"") != std::string::npos;
        }) == 2)
      break;
    std::this_thread::yield();
  }
  secondWaiting.set_value();
  ASSERT_TRUE(first.get());
  ASSERT_TRUE(second.get());
  std::lock_guard l(mu);
  EXPECT_EQ(order, (std::vector<std::string>{"add first", "add second"}));
  // The first's read came before the second's add; each plan read its
  // network first, under no lock (the second's while the first add was
  // held).
  std::vector<std::string> methods;
  for (const auto& r : f.cloud->Requests())
    if (r.method == "networks.addPeering" || r.method == "networks.get") methods.push_back(r.method);
  EXPECT_EQ(methods, (std::vector<std::string>{"networks.get", "networks.addPeering", "networks.get", "networks.get",
                                               "networks.addPeering", "networks.get"}));
}

TEST(NetworkPeeringTest, DeleteRemovesTheEntryAndAGoneEntryIsNotWaitedFor) {
  HandWrittenFixture f;
  ASSERT_TRUE(StartPeering(f));
  auto& h = f[kType];
  ASSERT_TRUE(h.Apply(Peering("projects/p/global/networks/net-a", "projects/p/global/networks/net-b")));
  ASSERT_TRUE(h.Destroy());
  EXPECT_EQ(f.Sent("networks.removePeering"), (json{{"name", "peer-1"}}));
  EXPECT_FALSE(f.cloud->Resource(kNetA)->contains("peerings"));

  // Removed outside: the remove call answers 404.
  ASSERT_TRUE(h.Apply(Peering("projects/p/global/networks/net-a", "projects/p/global/networks/net-b")));
  f.cloud->Put(kNetA, {{"name", "net-a"}});
  f.cloud->ClearRequests();
  nettest::DebugLog log;
  ASSERT_TRUE(h.Destroy());
  EXPECT_NE(log.log.All().find("[WARN] Peering `peer-1` already removed from network `net-a`"), std::string::npos);
  for (const auto& r : f.cloud->Requests()) EXPECT_EQ(r.method, "networks.removePeering") << "no wait";

  ASSERT_TRUE(h.Apply(Peering("projects/p/global/networks/net-a", "projects/p/global/networks/net-b")));
  f.cloud->Script({.method = "networks.removePeering"}, Answer::Error(403, "denied", "forbidden"));
  auto refused = h.Destroy();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message().rfind("Error removing peering `peer-1` from network `net-a`: ", 0), 0u)
      << refused.error().Message();
  EXPECT_TRUE(h.Exists());

  HandWrittenFixture g;
  ASSERT_TRUE(StartPeering(g));
  g.cloud->Script({.method = "networks.addPeering"}, Answer::Error(400, "bad", "invalid"));
  auto failed = g[kType].Apply(Peering("projects/p/global/networks/net-a", "projects/p/global/networks/net-b"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message().rfind("Error adding network peering: ", 0), 0u);
  EXPECT_FALSE(g[kType].Exists());
}

TEST(NetworkPeeringTest, OnlyAnAddThatFinishedWithAnErrorLeavesNothing) {
  const struct {
    const char* name;
    torvane_testing::fakecloud::OperationScript op;
    bool kept;
    const char* error;
  } cases[] = {
      {"failed", {.polls = 0, .error = {{"errors", {{{"code", "QUOTA"}, {"message", "no more peerings"}}}}}}, false, "no more peerings"},
      {"still running", {.never = true}, true, "Adding Network Peering"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandWrittenFixture f;
    ASSERT_TRUE(StartPeering(f));
    f.cloud->ScriptOperation(c.op);
    auto st = f[kType].Apply(Peering("projects/p/global/networks/net-a", "projects/p/global/networks/net-b"));
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().Message().find(c.error), std::string::npos) << st.error().Message();
    ASSERT_EQ(f[kType].Exists(), c.kept);
    if (c.kept) {
      EXPECT_EQ(f[kType].State()->id, "net-a/peer-1");
    }
  }
}

TEST(NetworkPeeringTest, ImportTakesProjectNetworkAndName) {
  HandWrittenFixture f;
  ASSERT_TRUE(StartPeering(f));
  auto& h = f[kType];
  ASSERT_TRUE(h.Apply(Peering("projects/p/global/networks/net-a", "projects/p/global/networks/net-b")));
  h.SetState(std::nullopt);
  ASSERT_TRUE(h.Import("p/net-a/peer-1"));
  ASSERT_TRUE(h.Exists());
  EXPECT_EQ(h.State()->id, "net-a/peer-1");
  EXPECT_EQ(h.Attr("network"), f.cloud->URL() + kNetA);
  EXPECT_EQ(h.Attr("peer_network"), torvane_testing::fakecloud::ComputeLinkRoot() + "projects/p/global/networks/net-b");
  // The imported link and a configured relative path are one network.
  auto again = h.Plan(Peering("projects/p/global/networks/net-a", "projects/p/global/networks/net-b"));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty());

  for (const char* bad : {"net-a/peer-1", "p/net-a/peer-1/x"}) {
    h.SetState(std::nullopt);
    auto st = h.Import(bad);
    ASSERT_FALSE(st) << bad;
    EXPECT_EQ(st.error().Message(), "Error parsing network peering import format, expected: {project}/{network}/{name}");
  }
}

}  // namespace
}  // namespace provider::network
