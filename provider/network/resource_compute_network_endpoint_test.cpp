/*
 * Drives the zonal and the global network endpoint resources against an in-memory compute API and
 * checks the requests sent, the ids and state kept and the debug lines logged. Start registers
 * both resources and puts three empty groups in the store. A test then takes a harness by resource
 * type, applies, plans, refreshes, imports or destroys through it, and looks at the other side
 * through Calls, Sent and Stored. Harness state and the store are separate, so a test can change
 * one behind the other's back. The last test runs two harnesses on threads and uses HeldAttach to
 * stop one attach midway.
 */
#include "provider/network/resource_compute_network_endpoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

#include "provider/network/network_test_support.h"
#include "provider/network/resource_compute_global_network_endpoint.h"

namespace provider::network {
namespace {

using nettest::HandWrittenFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::ResourceRoute;

constexpr const char* kZonal = "zentara_compute_network_endpoint";
constexpr const char* kGlobal = "zentara_compute_global_network_endpoint";
// Store keys have no leading slash while recorded request paths do, which is why the tests put "/"
// in front of these before comparing.
constexpr const char* kG1 = "compute/v1/projects/p/zones/r1-a/networkEndpointGroups/g1";
constexpr const char* kG2 = "compute/v1/projects/p/zones/r1-a/networkEndpointGroups/g2";
constexpr const char* kGlobalG1 = "compute/v1/projects/p/global/networkEndpointGroups/g1";

// Endpoint groups of the fake compute API with their attach, detach and
// list calls.
ResourceRoute GroupRoute(const std::string& scope) {
  using LV = ResourceRoute::ListVerb;
  // The attach and detach verbs edit the group's own "networkEndpoints" member, the one Stored
  // reads, and the list verb gives that member back under "items".
  return {.collection = "compute/v1/projects/{project}/" + scope + "/networkEndpointGroups",
          .object = "compute/v1/projects/{project}/" + scope + "/networkEndpointGroups/{name}",
          .operations = ResourceRoute::Operations::kCompute,
          .base = "compute/v1/",
          .list_verbs = {LV{.verb = "/attachNetworkEndpoints", .member = "networkEndpoints"},
                         LV{.verb = "/detachNetworkEndpoints", .member = "networkEndpoints", .remove = true},
                         LV{.verb = "/listNetworkEndpoints", .member = "networkEndpoints", .answer = "items"}}};
}

::testing::AssertionResult Start(HandWrittenFixture& f, int harnesses = 1) {
  // With more than one harness, the second of a type is reached as its name plus "#1".
  auto ok = f.Start({{kZonal, *core::BuildGeneratedResource(kComputeNetworkEndpoint)},
                     {kGlobal, *core::BuildGeneratedResource(kComputeGlobalNetworkEndpoint)}},
                    {GroupRoute("zones/{zone}"), GroupRoute("global")}, harnesses);
  // The groups go in only after a good start, named by the last part of their path: kG1 gives
  // "g1". They hold no endpoint list until the first attach.
  if (ok)
    for (const char* g : {kG1, kG2, kGlobalG1}) f.cloud->Put(g, {{"name", std::string(g).substr(std::string(g).rfind('/') + 1)}});
  return ok;
}

// Keys in `extra` replace those of the base config and the rest stay: Endpoint({{"port", 0}})
// still has g1, i1 and 10.0.0.5.
json Endpoint(json extra = json::object()) {
  json c = {{"network_endpoint_group", "g1"}, {"instance", "i1"}, {"ip_address", "10.0.0.5"}, {"port", 80}};
  c.update(extra);
  return c;
}

// A group without the member reads as an empty array, but the group itself must be in the store
// because the lookup is dereferenced.
json Stored(const HandWrittenFixture& f, const char* group) {
  return f.cloud->Resource(group)->value("networkEndpoints", json::array());
}

TEST(NetworkEndpointTest, CreateShortensTheGroupAndAttachesOneEndpoint) {
  HandWrittenFixture f;
  ASSERT_TRUE(Start(f));
  auto& h = f[kZonal];
  nettest::DebugLog log;
  // Both references are given as paths here, to show which places keep the path and which take the
  // short name.
  const json config = Endpoint({{"network_endpoint_group", "projects/p/zones/r1-a/networkEndpointGroups/g1"},
                                {"instance", "projects/p/zones/r1-a/instances/i1"}});
  auto created = h.Apply(config);
  ASSERT_TRUE(created) << created.error().Message();
  ASSERT_TRUE(h.Exists()) << log.log.All();
  auto attach = f.Calls("networkEndpointGroups.attachNetworkEndpoints");
  ASSERT_EQ(attach.size(), 1u);
  // The URL is built from the short name "g1", although the config gave the whole path.
  EXPECT_EQ(attach[0].path, "/" + std::string(kG1) + "/attachNetworkEndpoints");
  // The body carries the instance's short name as well, and one entry per attach.
  EXPECT_EQ(json::parse(attach[0].body),
            (json{{"networkEndpoints", {{{"instance", "i1"}, {"port", 80}, {"ipAddress", "10.0.0.5"}}}}}));
  EXPECT_EQ(h.Attr("network_endpoint_group"), "g1");
  // Unlike the body, the id keeps the instance as it was configured, slashes included, so an id
  // has no fixed number of parts.
  EXPECT_EQ(h.State()->id, "p/r1-a/g1/projects/p/zones/r1-a/instances/i1/10.0.0.5/80");
  // The lock key stops at the group and leaves the endpoint out, so endpoints of one group share
  // it.
  EXPECT_NE(log.log.All().find("[DEBUG] Locked \"networkEndpoint/p/r1-a/g1\""), std::string::npos);
  // The group's link names what the state holds (the instance is kept as
  // the name the service gives back).
  auto again = h.Plan(Endpoint({{"network_endpoint_group", "projects/p/zones/r1-a/networkEndpointGroups/g1"}}));
  ASSERT_TRUE(again);
  std::string changed;
  // The names of changed attributes are gathered only to make a failure of the next check
  // readable.
  for (const auto& [k, a] : again->attributes) changed += k + " ";
  EXPECT_TRUE(again->Empty()) << changed;

  ASSERT_TRUE(h.Destroy());
  EXPECT_EQ(f.Calls("networkEndpointGroups.detachNetworkEndpoints").back().path,
            "/" + std::string(kG1) + "/detachNetworkEndpoints");
  // Detaching the last endpoint leaves an empty array in a group that still exists.
  EXPECT_EQ(Stored(f, kG1), json::array());
}

// The group written as its path or link is the one held; a group of
// another project, zone or collection, or a text no URL places ("q/g1"), is
// refused by the plan before anything is sent (the attach would take its
// name alone, and reach the group held).
TEST(NetworkEndpointTest, TheGroupInEachFormAndAnotherOne) {
  HandWrittenFixture f;
  ASSERT_TRUE(Start(f));
  // The same path under the v1 and the beta prefix has to count as the same group, so the API
  // version in a link must not show as a change.
  const std::string link = "https://www.zentaraapis.com/compute/v1/", beta = "https://www.zentaraapis.com/compute/beta/";
  // Every form in `same` must plan to no change against the applied config, and every form in
  // `other` must make the plan fail.
  struct Case {
    const char* type;
    const char* key;
    json config;
    std::vector<std::string> same, other;
  } cases[] = {
      {kZonal, "network_endpoint_group", Endpoint(),
       {"networkEndpointGroups/g1", "zones/r1-a/networkEndpointGroups/g1", "projects/p/zones/r1-a/networkEndpointGroups/g1",
        link + "projects/p/zones/r1-a/networkEndpointGroups/g1", beta + "projects/p/zones/r1-a/networkEndpointGroups/g1"},
       {"projects/q/zones/r1-a/networkEndpointGroups/g1", beta + "projects/q/zones/r1-a/networkEndpointGroups/g1",
        "zones/r1-b/networkEndpointGroups/g1", "projects/p/zones/r1-a/instanceGroups/g1", "q/g1"}},
      {kGlobal, "global_network_endpoint_group", {{"global_network_endpoint_group", "g1"}, {"fqdn", "a.test"}, {"port", 443}},
       {"global/networkEndpointGroups/g1", link + "projects/p/global/networkEndpointGroups/g1"},
       {"projects/q/global/networkEndpointGroups/g1", link + "projects/q/global/networkEndpointGroups/g1", "q/g1"}},
  };
  for (const Case& c : cases) {
    auto& h = f[c.type];
    ASSERT_TRUE(h.Apply(c.config)) << c.type;
    for (const std::string& form : c.same) {
      json config = c.config;
      config[c.key] = form;
      auto plan = h.Plan(config);
      ASSERT_TRUE(plan) << form << ": " << plan.error().Message();
      EXPECT_TRUE(plan->Empty()) << form;
    }
    // Cleared after the accepted forms, so that the count below covers the refused plans alone.
    f.cloud->ClearRequests();
    for (const std::string& other : c.other) {
      json config = c.config;
      config[c.key] = other;
      auto plan = h.Plan(config);
      ASSERT_FALSE(plan) << other;
      // The refusal is the same whichever part differs: a wrong project, a wrong zone and "q/g1"
      // are all turned down for the slash left in the value.
      EXPECT_EQ(plan.error().Message(), std::string("invalid value for ") + c.key + ": \"/\" is not allowed in a URL path");
    }
    // Not even a read of the group may go out for a refused form.
    EXPECT_TRUE(f.cloud->Requests().empty()) << c.type;
  }
}

// The plan reads the group an endpoint is attached to, as the attach needs
// it: a move onto a group the service does not hold is refused there, with
// that read alone sent, and the live endpoint stays attached.
TEST(NetworkEndpointTest, AMoveOntoAGroupThatIsNotThereIsRefusedByThePlan) {
  HandWrittenFixture f;
  ASSERT_TRUE(Start(f));
  // `group` is the store key of the group the endpoint starts in, and `refusal` is the start of
  // the message, up to the quoted parent link.
  const struct {
    const char* type;
    const char* key;
    json config;
    const char* group;
    std::string refusal;
  } cases[] = {
      {kZonal, "network_endpoint_group", Endpoint(), kG1, "Error creating NetworkEndpoint: its parent \""},
      {kGlobal, "global_network_endpoint_group",
       {{"global_network_endpoint_group", "g1"}, {"fqdn", "a.test"}, {"port", 443}}, kGlobalG1,
       "Error creating GlobalNetworkEndpoint: its parent \""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto& h = f[c.type];
    ASSERT_TRUE(h.Apply(c.config));
    const json attached = Stored(f, c.group);
    // Checked so that the comparison at the end is not between two empty lists.
    ASSERT_EQ(attached.size(), 1u);
    json moved = c.config;
    moved[c.key] = "gone";
    // Swaps the last part of the group's path: kG1 becomes
    // "compute/v1/projects/p/zones/r1-a/networkEndpointGroups/gone".
    const std::string gone = std::string(c.group).substr(0, std::string(c.group).rfind('/')) + "/gone";
    f.cloud->ClearRequests();
    auto plan = h.Plan(moved);
    ASSERT_FALSE(plan);
    EXPECT_TRUE(plan.error().Message().starts_with(c.refusal)) << plan.error().Message();
    EXPECT_NE(plan.error().Message().find("/" + gone + "\" does not exist"), std::string::npos) << plan.error().Message();
    // The single GET shows that the plan stopped at the parent and sent neither an attach nor a
    // detach.
    ASSERT_EQ(f.cloud->Requests().size(), 1u);
    EXPECT_EQ(f.cloud->Requests()[0].http_method + " " + f.cloud->Requests()[0].path, "GET /" + gone);
    // Changing the group means detaching here and attaching there, so the apply too must fail
    // before the detach, or the endpoint would be lost with nothing in its place.
    EXPECT_FALSE(h.Apply(moved));
    EXPECT_EQ(Stored(f, c.group), attached) << "the live endpoint stays attached";
  }
}

TEST(NetworkEndpointTest, ReadMatchesPlainAndWrappedEntriesAndNamesTheSkippedField) {
  const json self = {{"instance", "i1"}, {"ipAddress", "10.0.0.5"}, {"port", 80}};
  // An entry matches on instance, ipAddress and port together, whether it stands plain or inside
  // "networkEndpoint". The log names the field that differs: port 81 against 80 gives "port= 81,
  // looking for 80". A port of 80.0 equals 80, and a null entry does not end the search.
  const struct {
    const char* name;
    json entries;
    bool found;
    const char* log;
  } cases[] = {
      {"plain", {self}, true, ""},
      {"wrapped", {{{"networkEndpoint", self}, {"healthStatus", "HEALTHY"}}}, true, ""},
      {"port as a float", {{{"instance", "i1"}, {"ipAddress", "10.0.0.5"}, {"port", 80.0}}}, true, ""},
      {"other instance", {{{"instance", "i2"}, {"ipAddress", "10.0.0.5"}, {"port", 80}}}, false,
       "[DEBUG] Skipping item with instance= \"i2\", looking for \"i1\")"},
      {"other address", {{{"instance", "i1"}, {"ipAddress", "10.0.0.6"}, {"port", 80}}}, false,
       "[DEBUG] Skipping item with ipAddress= \"10.0.0.6\", looking for \"10.0.0.5\")"},
      {"other port", {{{"networkEndpoint", {{"instance", "i1"}, {"ipAddress", "10.0.0.5"}, {"port", 81}}}}}, false,
       "[DEBUG] Skipping item with port= 81, looking for 80)"},
      {"null entries skipped", {nullptr, self}, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandWrittenFixture f;
    ASSERT_TRUE(Start(f));
    auto& h = f[kZonal];
    ASSERT_TRUE(h.Apply(Endpoint()));
    // The endpoint is applied first so that the state holds it. The group's list is then replaced
    // in the store, as if changed from outside.
    json group = *f.cloud->Resource(kG1);
    group["networkEndpoints"] = c.entries;
    f.cloud->Put(kG1, group);
    // Opened after the apply, so the lines searched below come from the refresh.
    nettest::DebugLog log;
    ASSERT_TRUE(h.Refresh());
    EXPECT_EQ(h.Exists(), c.found);
    if (c.found) {
      EXPECT_EQ(h.Get("port"), 80);
      EXPECT_EQ(h.Attr("instance"), "i1");
    } else {
      // An unmatched endpoint is not an error: the refresh succeeds, logs the skipped entry and
      // then the removal, and drops the state.
      EXPECT_NE(log.log.All().find(c.log), std::string::npos) << log.log.All();
      EXPECT_NE(log.log.All().find("[DEBUG] Removing ComputeNetworkEndpoint because it couldn't be matched."),
                std::string::npos);
    }
  }
}

TEST(NetworkEndpointTest, AListAnswerWithoutItemsIsOneEntryAndAGoneGroupIsAGoneEndpoint) {
  HandWrittenFixture f;
  ASSERT_TRUE(Start(f));
  auto& h = f[kZonal];
  ASSERT_TRUE(h.Apply(Endpoint()));
  // An answer without "items" is itself taken as the one entry, and here it matches.
  f.cloud->Script({.method = "networkEndpointGroups.listNetworkEndpoints"},
                  Answer::JSON({{"instance", "i1"}, {"ipAddress", "10.0.0.5"}, {"port", 80}}));
  ASSERT_TRUE(h.Refresh());
  EXPECT_TRUE(h.Exists());
  // This object is also read as one entry, but it has no instance, address or port to match, so
  // the endpoint counts as gone.
  f.cloud->Script({.method = "networkEndpointGroups.listNetworkEndpoints"}, Answer::JSON({{"kind", "list"}}));
  ASSERT_TRUE(h.Refresh());
  EXPECT_FALSE(h.Exists());

  ASSERT_TRUE(h.Apply(Endpoint()));
  // A text under "items" must be an error. Read as an empty list, it would make a live endpoint
  // look deleted.
  f.cloud->Script({.method = "networkEndpointGroups.listNetworkEndpoints"}, Answer::JSON({{"items", "x"}}));
  auto bad = h.Refresh();
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().Message().find("expected list or map for value items. Actual value: x"), std::string::npos)
      << bad.error().Message();

  // With the group itself gone, the refresh still succeeds and clears the state.
  f.cloud->Remove(kG1);
  ASSERT_TRUE(h.Refresh());
  EXPECT_FALSE(h.Exists());
  // A delete whose group is gone is done.
  ASSERT_TRUE(h.Apply(Endpoint({{"network_endpoint_group", "g2"}})));
  // The second group serves here because g1 was removed above. The detach now has no group to
  // reach, and the destroy must still succeed.
  f.cloud->Remove(kG2);
  EXPECT_TRUE(h.Destroy());
  EXPECT_FALSE(h.Exists());
}

TEST(NetworkEndpointTest, PortZeroIsLeftOutOfTheAttachAndSentOnDetach) {
  HandWrittenFixture f;
  ASSERT_TRUE(Start(f));
  auto& h = f[kZonal];
  ASSERT_TRUE(h.Apply(Endpoint({{"port", 0}})));
  // Port 0 is treated as unset when attaching, so the body has no "port" member.
  EXPECT_EQ(f.Sent("networkEndpointGroups.attachNetworkEndpoints"),
            (json{{"networkEndpoints", {{{"instance", "i1"}, {"ipAddress", "10.0.0.5"}}}}}));
  // The id writes the zero out, so its last part is not left empty.
  EXPECT_EQ(h.State()->id, "p/r1-a/g1/i1/10.0.0.5/0");
  ASSERT_TRUE(h.Destroy());
  // The detach body keeps the zero, so attach and detach build their bodies by different rules.
  EXPECT_EQ(f.Sent("networkEndpointGroups.detachNetworkEndpoints"),
            (json{{"networkEndpoints", {{{"instance", "i1"}, {"port", 0}, {"ipAddress", "10.0.0.5"}}}}}));
}

TEST(NetworkEndpointTest, ImportFillsTheProvidersScopeAndNeedsAnIntegerPort) {
  HandWrittenFixture f;
  ASSERT_TRUE(Start(f));
  auto& h = f[kZonal];
  ASSERT_TRUE(h.Apply(Endpoint({{"port", 8080}})));
  // The shorter forms take project "p" and zone "r1-a" from the provider, and all four must end in
  // the same full id.
  for (const char* id : {"g1/i1/10.0.0.5/8080", "r1-a/g1/i1/10.0.0.5/8080", "p/r1-a/g1/i1/10.0.0.5/8080",
                         "projects/p/zones/r1-a/networkEndpointGroups/g1/i1/10.0.0.5/8080"}) {
    SCOPED_TRACE(id);
    // Without this the import would start from the state left by the apply or by the previous
    // form. The endpoint itself stays in the store.
    h.SetState(std::nullopt);
    ASSERT_TRUE(h.Import(id));
    EXPECT_EQ(h.State()->id, "p/r1-a/g1/i1/10.0.0.5/8080");
    EXPECT_EQ(h.Get("port"), 8080);
    EXPECT_EQ(h.Attr("zone"), "r1-a");
    EXPECT_EQ(h.Attr("project"), "p");
  }
  h.SetState(std::nullopt);
  // The port part has to parse as an integer, and "web" does not.
  EXPECT_FALSE(h.Import("g1/i1/10.0.0.5/web"));
}

// The id an endpoint was given imports it again, with the instance as
// configured: a name, a path or a link.
TEST(NetworkEndpointTest, ImportTakesTheIdTheEndpointWasGiven) {
  HandWrittenFixture f;
  ASSERT_TRUE(Start(f));
  auto& h = f[kZonal];
  for (const std::string instance :
       {"i1", "zones/r1-a/instances/i1", "projects/p/zones/r1-a/instances/i1",
        "https://www.zentaraapis.com/compute/v1/projects/p/zones/r1-a/instances/i1"}) {
    SCOPED_TRACE(instance);
    h.SetState(std::nullopt);
    const json config = Endpoint({{"instance", instance}, {"port", 8080}});
    auto applied = h.Apply(config);
    ASSERT_TRUE(applied) << applied.error().Message();
    const std::string id = h.State()->id;
    h.SetState(std::nullopt);
    auto imported = h.Import(id);
    ASSERT_TRUE(imported) << imported.error().Message();
    ASSERT_TRUE(h.Exists());
    EXPECT_EQ(h.State()->id, id);
    EXPECT_EQ(h.Get("port"), 8080);
    EXPECT_EQ(h.Attr("network_endpoint_group"), "g1");
    // The config that made the endpoint must plan to no change after the import, or importing
    // would lead to a replacement.
    auto settled = h.Plan(config);
    ASSERT_TRUE(settled) << settled.error().Message();
    EXPECT_TRUE(settled->Empty());
    // Empties the group again, so the next form does not meet an entry with the same instance,
    // address and port.
    ASSERT_TRUE(h.Destroy());
  }
}

TEST(GlobalNetworkEndpointTest, AnAddressOrANameWithAPort) {
  HandWrittenFixture f;
  ASSERT_TRUE(Start(f));
  auto& h = f[kGlobal];
  const json byName = {{"global_network_endpoint_group", "projects/p/global/networkEndpointGroups/g1"},
                       {"fqdn", "www.example.test"},
                       {"port", 443}};
  ASSERT_TRUE(h.Apply(byName));
  // An address that is not set is left out of the body rather than sent as an empty text.
  EXPECT_EQ(f.Sent("networkEndpointGroups.attachNetworkEndpoints"),
            (json{{"networkEndpoints", {{{"fqdn", "www.example.test"}, {"port", 443}}}}}));
  // The address has its own place in the id even when empty, hence the two slashes before the
  // name.
  EXPECT_EQ(h.State()->id, "p/g1//www.example.test/443");
  EXPECT_EQ(h.Attr("global_network_endpoint_group"), "g1");
  auto again = h.Plan(byName);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty());
  ASSERT_TRUE(h.Destroy());
  EXPECT_EQ(f.Sent("networkEndpointGroups.detachNetworkEndpoints"),
            (json{{"networkEndpoints", {{{"fqdn", "www.example.test"}, {"port", 443}}}}}));
  EXPECT_EQ(Stored(f, kGlobalG1), json::array());

  nettest::DebugLog log;
  ASSERT_TRUE(h.Apply({{"global_network_endpoint_group", "g1"}, {"ip_address", "192.0.2.7"}, {"port", 80}}));
  json group = *f.cloud->Resource(kGlobalG1);
  // The stored entry now has the right address and port but also a name. The state's fqdn is
  // empty, and that counts as a difference, so the endpoint is not matched.
  group["networkEndpoints"] = {{{"networkEndpoint", {{"fqdn", "a.test"}, {"ipAddress", "192.0.2.7"}, {"port", 80}}}}};
  f.cloud->Put(kGlobalG1, group);
  ASSERT_TRUE(h.Refresh());
  EXPECT_FALSE(h.Exists());
  EXPECT_NE(log.log.All().find("[DEBUG] Skipping item with fqdn= \"a.test\", looking for "), std::string::npos)
      << log.log.All();
  EXPECT_NE(log.log.All().find("[DEBUG] Removing ComputeGlobalNetworkEndpoint because it couldn't be matched."),
            std::string::npos);

  // An endpoint needs an address or a name, and the plan refuses a config with neither.
  auto neither = h.Plan({{"global_network_endpoint_group", "g1"}, {"port", 80}});
  EXPECT_FALSE(neither);
}

TEST(GlobalNetworkEndpointTest, ImportKeepsEmptyParts) {
  const struct {
    const char* id;
    const char* project;
    const char* address;
    const char* fqdn;
  } cases[] = {
      {"projects/p1/global/networkEndpointGroups/g1/10.0.0.5//443", "p1", "10.0.0.5", ""},
      {"p1/g1//www.example.test/443", "p1", "", "www.example.test"},
      {"g1/10.0.0.5//443", "p", "10.0.0.5", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    HandWrittenFixture f;
    ASSERT_TRUE(Start(f));
    auto& h = f[kGlobal];
    // Nothing is applied first: the import has to find an endpoint put straight into the store.
    // Its empty text for the missing field must match the empty part of the id.
    json group = {{"name", "g1"},
                  {"networkEndpoints", {{{"ipAddress", c.address}, {"fqdn", c.fqdn}, {"port", 443}}}}};
    // Start makes the global group for project "p" alone, so the cases in "p1" need theirs put
    // here.
    f.cloud->Put(std::string("compute/v1/projects/") + c.project + "/global/networkEndpointGroups/g1", group);
    ASSERT_TRUE(h.Import(c.id));
    EXPECT_EQ(h.Attr("project"), c.project);
    EXPECT_EQ(h.Attr("global_network_endpoint_group"), "g1");
    EXPECT_EQ(h.Attr("ip_address"), c.address);
    EXPECT_EQ(h.Attr("fqdn"), c.fqdn);
    EXPECT_EQ(h.Get("port"), 443);
    // Whatever form was imported, the id is rebuilt as project, group, address, name and port,
    // with the empty part kept.
    EXPECT_EQ(h.State()->id, std::string(c.project) + "/g1/" + c.address + "/" + c.fqdn + "/443");
  }
}

// Attaches through the store by hand, holding back the first request of
// `held` until `release` is set.
struct HeldAttach {
  // Guards `order`, which attaches on several threads append to while the test polls it.
  std::mutex mu;
  std::vector<std::string> order;  // group/instance of each attach as it arrives
  std::promise<void> release;
  // Made from `release`, so it has to be declared after it. Once the promise is set, later waits
  // return at once.
  std::shared_future<void> released = release.get_future().share();

  // The handler keeps `this`, so the object must outlive the attaches it serves. The tests call
  // get() on their futures before it goes out of scope.
  void Install(HandWrittenFixture& f, std::string held) {
    f.cloud->Handle("networkEndpointGroups.attachNetworkEndpoints", [this, held](const auto& r, auto& cloud) {
      // Drops the leading slash and the verb, which leaves the store key:
      // "/compute/v1/projects/p/zones/r1-a/networkEndpointGroups/g1/attachNetworkEndpoints"
      // becomes kG1.
      const std::string groupPath = r.path.substr(1, r.path.rfind('/') - 1);
      json body = json::parse(r.body);
      const std::string who = groupPath.substr(groupPath.rfind('/') + 1) + "/" +
                              body["networkEndpoints"][0]["instance"].template get<std::string>();
      {
        // The arrival is noted before the wait, so a held attach is counted. The lock ends with
        // this block, since waiting under it would block Arrived and the other attaches.
        std::lock_guard l(mu);
        order.push_back(who);
      }
      if (who == held) released.wait();
      // Read after the wait: a copy taken earlier would overwrite what was attached in the
      // meantime.
      json group = *cloud.Resource(groupPath);
      // A group that has had no endpoint yet lacks this member, and push_back turns the null it
      // finds there into an array.
      group["networkEndpoints"].push_back(body["networkEndpoints"][0]);
      cloud.Put(groupPath, group);
      return Answer::JSON(cloud.NewOperation("", json::object()));
    });
  }
  size_t Arrived() {
    std::lock_guard l(mu);
    return order.size();
  }
};

TEST(NetworkEndpointTest, EndpointsOfOneGroupTakeTurnsAndOtherGroupsGoAhead) {
  // Another group: its attach arrives while the first is still held.
  {
    // The two harnesses have separate states but one store, like two endpoints applied side by
    // side.
    HandWrittenFixture f;
    ASSERT_TRUE(Start(f, 2));
    HeldAttach held;
    held.Install(f, "g1/i1");
    auto first = std::async(std::launch::async, [&] { return f[kZonal].Apply(Endpoint()); });
    while (held.Arrived() < 1) std::this_thread::yield();
    auto second = std::async(std::launch::async, [&] {
      return f[std::string(kZonal) + "#1"].Apply(Endpoint({{"network_endpoint_group", "g2"}, {"instance", "i2"}}));
    });
    while (held.Arrived() < 2) std::this_thread::yield();
    // Getting here is the check: if both groups shared a key, the second attach would not arrive
    // and the loop above would not end.
    held.release.set_value();
    ASSERT_TRUE(first.get());
    ASSERT_TRUE(second.get());
  }
  // The same group: the second asks for the key, and its attach comes only
  // after the first's attach, wait and read.
  HandWrittenFixture f;
  ASSERT_TRUE(Start(f, 2));
  HeldAttach held;
  held.Install(f, "g1/i1");
  nettest::DebugLog log;
  auto first = std::async(std::launch::async, [&] { return f[kZonal].Apply(Endpoint()); });
  while (held.Arrived() < 1) std::this_thread::yield();
  auto second = std::async(std::launch::async, [&] {
    return f[std::string(kZonal) + "#1"].Apply(Endpoint({{"instance", "i2"}}));
  });
  // "Locking" is logged on asking for the key, before it is held. Two such lines mean the second
  // apply has reached the lock while the first is still stopped in its attach.
  for (;;) {
    auto lines = log.log.Lines();
    if (std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
          return l.find("[DEBUG] Locking \"networkEndpoint/p/r1-a/g1\"") != std::string::npos;
        }) == 2)
      break;
    std::this_thread::yield();
  }
  // The second has asked for the key, yet its attach has not been sent.
  EXPECT_EQ(held.Arrived(), 1u);
  held.release.set_value();
  ASSERT_TRUE(first.get());
  ASSERT_TRUE(second.get());
  // The filter keeps the group calls and drops others, such as operation polls, so the order below
  // depends on the key alone.
  std::vector<std::string> methods;
  for (const auto& r : f.cloud->Requests())
    if (r.method.starts_with("networkEndpointGroups.")) methods.push_back(r.method);
  // Each plan reads the group, outside the key; the second's before the
  // first's attach is let go.
  EXPECT_EQ(methods, (std::vector<std::string>{"networkEndpointGroups.get",
                                               "networkEndpointGroups.attachNetworkEndpoints",
                                               "networkEndpointGroups.get",
                                               "networkEndpointGroups.listNetworkEndpoints",
                                               "networkEndpointGroups.attachNetworkEndpoints",
                                               "networkEndpointGroups.listNetworkEndpoints"}));
  // Both entries are there, so neither attach overwrote the other.
  EXPECT_EQ(Stored(f, kG1).size(), 2u);
}

}  // namespace
}  // namespace provider::network
