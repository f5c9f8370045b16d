#include "provider/network/resource_compute_router_interface.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "provider/core/engine_test_support.h"
#include "provider/network/network_test_support.h"
#include "provider/network/resource_compute_router.h"
#include "provider/network/resource_compute_router_nat.h"
#include "provider/network/resource_compute_vpn_tunnel.h"

namespace provider::network {
namespace {

using nlohmann::json;

constexpr const char* kRouterInterfaceType = "zentara_compute_router_interface";
constexpr const char* kRouter = "compute/v1/projects/p/regions/r1/routers/rt";
constexpr const char* kTunnel = "compute/v1/projects/p/regions/r1/vpnTunnels/tun1";
// The tunnel's link as the service gives it.
const std::string kTunnelLink = "https://www.zentaraapis.com/compute/v1/projects/p/regions/r1/vpnTunnels/tun1";

// The fake compute API with routers and VPN tunnels, a provider that holds
// only the interface type, on a fake clock.
struct InterfaceFixture {
  torvane_testing::FakeClock clock;
  std::unique_ptr<torvane_testing::fakecloud::FakeCloud> cloud;
  std::optional<platform::vz::Harness> h;
  std::optional<platform::vz::Harness> nat, nat2;  // NATs of the same provider

  ::testing::AssertionResult Start() {
    std::optional<core::TestCloud> c = core::StartTestCloud({.operation_polls = 1}, &clock);
    if (!c) return ::testing::AssertionFailure() << "the fake cloud did not start";
    cloud = std::move(c->fake);
    for (const core::ResourceDescriptor* d : {&kComputeRouter, &kComputeVpnTunnel})
      for (auto& route : core::RoutesFor(*d, "compute/v1/")) cloud->AddRoute(std::move(route));
    json settings = nettest::kSettings;
    settings[core::EndpointSettingFor("ComputeBasePath")] = cloud->URL() + "compute/v1/";
    settings["project"] = "p";
    settings["access_token"] = "token-1";
    settings["batching"] = json::array({{{"enable_batching", false}}});
    core::LoadEnv env{.baseTransport = c->transport, .clock = &clock};
    auto p = core::providerWithoutTables(env);
    p->resources.emplace(kRouterInterfaceType, *resourceComputeRouterInterface());
    p->resources.emplace(std::string(kComputeRouterNat.type), *core::BuildGeneratedResource(kComputeRouterNat));
    h.emplace(*p, kRouterInterfaceType);
    nat.emplace(*p, std::string(kComputeRouterNat.type));
    nat2.emplace(*p, std::string(kComputeRouterNat.type));
    for (auto* harness : {&*h, &*nat, &*nat2})
      if (auto st = harness->Configure(settings); !st) return ::testing::AssertionFailure() << st.error().Message();
    return ::testing::AssertionSuccess();
  }

  std::vector<torvane_testing::fakecloud::Recorded> Patches() const {
    std::vector<torvane_testing::fakecloud::Recorded> out;
    for (const auto& r : cloud->Requests())
      if (r.method == "routers.patch") out.push_back(r);
    return out;
  }
  json LastPatch() const {
    auto p = Patches();
    return p.empty() ? json(nullptr) : json::parse(p.back().body);
  }
};

// A sibling with members the client record does not know: they must travel
// back untouched.
const json kSibling = {{"name", "other"},
                       {"ipRange", "169.254.0.1/30"},
                       {"linkedVpnTunnel", "projects/p/regions/r1/vpnTunnels/t0"},
                       {"privateIpAddress", "10.0.0.9"},
                       {"redundantInterface", "peer-if"}};

json RouterWith(json interfaces) {
  return {{"name", "rt"}, {"bgpPeers", {{{"name", "peer0"}}}}, {"interfaces", std::move(interfaces)}};
}

json Interface(json extra = json::object()) {
  json c = {{"name", "if1"}, {"router", "rt"}, {"vpn_tunnel", "tun1"}, {"ip_range", "169.254.1.1/30"}};
  c.update(extra);
  return c;
}

TEST(RouterInterfaceTest, CreateAppendsTheEntryAndSendsSiblingsAsRead) {
  InterfaceFixture f;
  ASSERT_TRUE(f.Start());
  f.cloud->Put(kRouter, RouterWith(json::array({kSibling})));
  f.cloud->Put(kTunnel, {{"name", "tun1"}, {"selfLink", kTunnelLink}});

  auto created = f.h->Apply(Interface());
  ASSERT_TRUE(created) << created.error().Message();
  EXPECT_EQ(f.LastPatch(), (json{{"interfaces",
                                  {kSibling,
                                   {{"name", "if1"}, {"ipRange", "169.254.1.1/30"}, {"linkedVpnTunnel", kTunnelLink}}}}}));
  EXPECT_EQ(f.h->State()->id, "r1/rt/if1");
  EXPECT_EQ(f.h->Attr("vpn_tunnel"), kTunnelLink);
  EXPECT_EQ(f.h->Attr("region"), "r1");
  EXPECT_EQ(f.h->Attr("project"), "p");
  // The tunnel's name and the link the cloud keeps are the same tunnel.
  auto again = f.h->Plan(Interface());
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty());

  // A link is sent as given, without a lookup.
  InterfaceFixture g;
  ASSERT_TRUE(g.Start());
  g.cloud->Put(kRouter, RouterWith(json::array()));
  ASSERT_TRUE(g.h->Apply(Interface({{"vpn_tunnel", "projects/p/regions/r1/vpnTunnels/tun9"}})));
  EXPECT_EQ(g.LastPatch()["interfaces"][0]["linkedVpnTunnel"], "projects/p/regions/r1/vpnTunnels/tun9");
  for (const auto& r : g.cloud->Requests()) EXPECT_NE(r.method, "vpnTunnels.get");
}

// A replacement whose create would be refused keeps the live interface:
// a tunnel that is not there is refused at plan, before the interface is
// patched off its router. Another range on the same name replaces it: the
// router holds that name until the old interface goes.
TEST(RouterInterfaceTest, AReplacementOntoATunnelThatIsNotThereKeepsTheInterface) {
  InterfaceFixture f;
  ASSERT_TRUE(f.Start());
  f.cloud->Put(kRouter, RouterWith(json::array({kSibling})));
  f.cloud->Put(kTunnel, {{"name", "tun1"}, {"selfLink", kTunnelLink}});
  ASSERT_TRUE(f.h->Apply(Interface()));

  auto ranged = f.h->Plan(Interface({{"ip_range", "169.254.2.1/30"}}));
  ASSERT_TRUE(ranged) << ranged.error().Message();
  EXPECT_TRUE(ranged->RequiresNew());

  f.cloud->ClearRequests();
  auto moved = f.h->Apply(Interface({{"vpn_tunnel", "tun-missing"}}));
  ASSERT_FALSE(moved);
  EXPECT_THAT(moved.error().Message(), ::testing::HasSubstr("Error reading tunnel: Error 404"));
  EXPECT_TRUE(f.h->Exists());
  EXPECT_TRUE(f.Patches().empty()) << "the interface stays on its router";
  EXPECT_EQ(f.cloud->Resource(kRouter)->at("interfaces").size(), 2u);
}

TEST(RouterInterfaceTest, CreateFailures) {
  const struct {
    const char* name;
    json router;          // null: no router
    std::string message;  // the error's start
  } cases[] = {
      {"name taken", RouterWith({kSibling, {{"name", "if1"}}}), "Router rt has interface if1 already"},
      {"router missing", nullptr, "Error Reading router r1/rt: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InterfaceFixture f;
    ASSERT_TRUE(f.Start());
    if (!c.router.is_null()) f.cloud->Put(kRouter, c.router);
    auto failed = f.h->Apply(Interface({{"vpn_tunnel", "projects/p/regions/r1/vpnTunnels/t1"}}));
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().Message().starts_with(c.message)) << failed.error().Message();
    EXPECT_TRUE(f.Patches().empty());
    EXPECT_FALSE(f.h->Exists());
  }

  // The router is named, never linked: a link, which the router's path
  // cannot hold, is refused before any request.
  {
    InterfaceFixture linked;
    ASSERT_TRUE(linked.Start());
    for (const char* router : {"projects/p/regions/r1/routers/rt", "https://h/compute/v1/projects/p/regions/r1/routers/rt"}) {
      auto plan = linked.h->Plan(Interface({{"router", router}, {"ip_range", "169.254.1.1/30"}}));
      ASSERT_FALSE(plan) << router;
      EXPECT_NE(plan.error().What().find("invalid value for router: "), std::string::npos) << plan.error().What();
    }
    EXPECT_TRUE(linked.cloud->Requests().empty());
  }

  // A tunnel name that cannot be resolved stops the create before the patch.
  InterfaceFixture f;
  ASSERT_TRUE(f.Start());
  f.cloud->Put(kRouter, RouterWith(json::array()));
  auto unresolved = f.h->Apply(Interface());
  ASSERT_FALSE(unresolved);
  EXPECT_TRUE(unresolved.error().Message().starts_with("Error reading tunnel: ")) << unresolved.error().Message();
  EXPECT_TRUE(f.Patches().empty());
}

TEST(RouterInterfaceTest, OnlyAFailedPatchOperationClearsTheId) {
  InterfaceFixture f;
  ASSERT_TRUE(f.Start());
  f.cloud->Put(kRouter, RouterWith(json::array()));
  f.cloud->ScriptOperation({.error = {{"errors", {{{"code", "QUOTA"}, {"message", "no room"}}}}}});
  auto failed = f.h->Apply(Interface({{"vpn_tunnel", "projects/p/regions/r1/vpnTunnels/t1"}}));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Message().starts_with("Error waiting to patch router r1/rt: "))
      << failed.error().Message();
  EXPECT_FALSE(f.h->Exists());

  // A patch still running after the wait's four minutes may yet add the
  // interface: the id stays for the next read to settle.
  InterfaceFixture g;
  ASSERT_TRUE(g.Start());
  g.cloud->Put(kRouter, RouterWith(json::array()));
  g.cloud->ScriptOperation({.never = true});
  auto slow = g.h->Apply(Interface({{"vpn_tunnel", "projects/p/regions/r1/vpnTunnels/t1"}}));
  ASSERT_FALSE(slow);
  EXPECT_TRUE(slow.error().Message().starts_with("Error waiting to patch router r1/rt: ")) << slow.error().Message();
  ASSERT_TRUE(g.h->Exists());
  EXPECT_EQ(g.h->State()->id, "r1/rt/if1");
}

TEST(RouterInterfaceTest, DeleteRemovesTheEntryOrFindsItGone) {
  const struct {
    const char* name;
    json router;    // null: no router
    json expected;  // the PATCH body; null: none
  } cases[] = {
      {"only entry", RouterWith({{{"name", "if1"}}}), {{"interfaces", json::array()}}},
      {"among others", RouterWith({kSibling, {{"name", "if1"}}}), {{"interfaces", {kSibling}}}},
      {"every entry of the name", RouterWith({{{"name", "if1"}}, kSibling, {{"name", "if1"}}}),
       {{"interfaces", {kSibling}}}},
      {"entry gone", RouterWith(json::array({kSibling})), nullptr},
      {"router gone", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InterfaceFixture f;
    ASSERT_TRUE(f.Start());
    f.cloud->Put(kRouter, RouterWith({{{"name", "if1"}, {"ipRange", "169.254.1.1/30"}}}));
    ASSERT_TRUE(f.h->Import("r1/rt/if1"));
    ASSERT_TRUE(f.h->Exists());
    if (c.router.is_null())
      f.cloud->Remove(kRouter);
    else
      f.cloud->Put(kRouter, c.router);
    f.cloud->ClearRequests();
    auto st = f.h->Destroy();
    ASSERT_TRUE(st) << st.error().Message();
    EXPECT_EQ(f.LastPatch(), c.expected);
    EXPECT_FALSE(f.h->Exists());
  }
}

TEST(RouterInterfaceTest, ImportAndRead) {
  InterfaceFixture f;
  ASSERT_TRUE(f.Start());
  f.cloud->Put(kRouter, RouterWith({kSibling, {{"name", "if1"}, {"ipRange", "169.254.1.1/30"}}}));
  ASSERT_TRUE(f.h->Import("r1/rt/if1"));
  EXPECT_EQ(f.h->State()->id, "r1/rt/if1");
  EXPECT_EQ(f.h->Attr("router"), "rt");
  EXPECT_EQ(f.h->Attr("name"), "if1");
  EXPECT_EQ(f.h->Attr("region"), "r1");
  EXPECT_EQ(f.h->Attr("ip_range"), "169.254.1.1/30");
  EXPECT_EQ(f.h->Attr("project"), "p");

  for (const char* id : {"rt/if1", "r1/rt/if1/x"}) {
    SCOPED_TRACE(id);
    InterfaceFixture g;
    ASSERT_TRUE(g.Start());
    auto bad = g.h->Import(id);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().Message(), "Invalid router interface specifier. Expecting {region}/{router}/{interface}");
  }

  // The interface, then the router, removed outside: the read forgets it.
  f.cloud->Put(kRouter, RouterWith(json::array({kSibling})));
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_FALSE(f.h->Exists());
  f.cloud->Put(kRouter, RouterWith({{{"name", "if1"}}}));
  ASSERT_TRUE(f.h->Import("r1/rt/if1"));
  f.cloud->Remove(kRouter);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_FALSE(f.h->Exists());
}

// Holds one GET of one router (the `at`th) until released, and counts the
// GETs of every router.
struct GetGate {
  std::mutex mu;
  std::condition_variable cv;
  std::string held;  // the router path whose `at`th GET waits
  int at = 1;
  bool holding = false, released = false;
  std::map<std::string, int> gets;

  void Install(torvane_testing::fakecloud::FakeCloud& cloud) {
    cloud.Handle("routers.get", [this](const auto& r, auto& c) {
      const std::string path = r.path.substr(1);
      {
        std::unique_lock l(mu);
        ++gets[path];
        cv.notify_all();
        if (path == held && gets[path] == at) {
          holding = true;
          cv.wait(l, [this] { return released; });
        }
      }
      auto router = c.Resource(path);
      return router ? torvane_testing::fakecloud::Answer::JSON(*router)
                    : torvane_testing::fakecloud::Answer::Error(404, "not found");
    });
  }
  // Waits until pred holds or the time has passed; true when it holds.
  template <class Pred>
  bool WaitFor(std::chrono::milliseconds limit, Pred pred) {
    std::unique_lock l(mu);
    return cv.wait_for(l, limit, [&] { return pred(); });
  }
  void Release() {
    std::lock_guard l(mu);
    released = true;
    cv.notify_all();
  }
};

json NatOf(const std::string& router) {
  return {{"name", "nat1"},
          {"router", router},
          {"nat_ip_allocate_option", "AUTO_ONLY"},
          {"source_subnetwork_ip_ranges_to_nat", "ALL_SUBNETWORKS_ALL_IP_RANGES"}};
}

TEST(RouterInterfaceTest, WritersOfOneRouterTakeTurnsAndOthersDoNotWait) {
  InterfaceFixture f;
  ASSERT_TRUE(f.Start());
  f.cloud->Put(kRouter, RouterWith(json::array({kSibling})));
  const std::string kRouter2 = "compute/v1/projects/p/regions/r1/routers/rt2";
  f.cloud->Put(kRouter2, {{"name", "rt2"}});
  GetGate gate;
  gate.held = kRouter;
  gate.at = 2;  // the create's, after its plan's
  gate.Install(*f.cloud);

  // The interface's create holds the router's lock while its GET is held.
  auto iface = std::async(std::launch::async, [&] {
    return f.h->Apply(Interface({{"vpn_tunnel", "projects/p/regions/r1/vpnTunnels/t1"}}));
  });
  ASSERT_TRUE(gate.WaitFor(std::chrono::seconds(10), [&] { return gate.holding; }));

  // A NAT of another router goes ahead meanwhile.
  auto other = std::async(std::launch::async, [&] { return f.nat->Apply(NatOf("rt2")); });
  if (other.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    gate.Release();
    FAIL() << "a write of another router waited for the held lock";
  }
  ASSERT_TRUE(other.get());

  // A NAT of the same router reads it at plan (a read of the create's,
  // under no lock), and for its create only after the interface's patch,
  // wait and read-back; a create's GET while the first is held is the
  // fault this catches.
  auto same = std::async(std::launch::async, [&] { return f.nat2->Apply(NatOf("rt")); });
  EXPECT_TRUE(gate.WaitFor(std::chrono::seconds(10), [&] { return gate.gets[kRouter] == 3; }))
      << "the plan's read did not go ahead";
  EXPECT_FALSE(gate.WaitFor(std::chrono::milliseconds(200), [&] { return gate.gets[kRouter] > 3; }))
      << "the second writer read the router while the first held its lock";
  gate.Release();
  auto created = iface.get();
  ASSERT_TRUE(created) << created.error().Message();
  auto natCreated = same.get();
  ASSERT_TRUE(natCreated) << natCreated.error().Message();

  std::vector<std::string> order;
  for (const auto& r : f.cloud->Requests())
    if (r.path == "/" + std::string(kRouter) && (r.method == "routers.get" || r.method == "routers.patch"))
      order.push_back(r.method);
  // Each writer's plan reads first.
  EXPECT_EQ(order, (std::vector<std::string>{"routers.get", "routers.get", "routers.get", "routers.patch",
                                             "routers.get", "routers.get", "routers.patch", "routers.get"}));
  json router = *f.cloud->Resource(kRouter);
  EXPECT_EQ(router["interfaces"].size(), 2u) << router.dump();
  EXPECT_EQ(router["nats"].size(), 1u) << router.dump();
}

}  // namespace
}  // namespace provider::network
