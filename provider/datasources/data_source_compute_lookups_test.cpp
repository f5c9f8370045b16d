/*
 * Runs the object lookups through the provider harness against a fake cloud. Objects are put under
 * their API paths, or an answer is scripted for a method, and the tests then check state, ids,
 * recorded requests, log lines and error texts. Between them they pin how the location is
 * resolved, which name ends up in the id, and which failures count as absence.
 */
#include "provider/datasources/data_source_compute_lookups.h"

#include <gtest/gtest.h>

#include "provider/datasources/compute_lookup_test_support.h"

namespace provider::datasources {
namespace {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::Match;

// Follows one lookup through its outcomes: found by the region derived from a zone, found by an
// explicit region, absent, and refused.
TEST(ComputeObjectLookups, AddressResolvesTheRegionAndHandsAbsenceToTheNotFoundRule) {
  ComputeLookups f;
  ASSERT_TRUE(f.Start({{"zone", "europe-west1-b"}}));
  f.cloud->Put("compute/v1/projects/p/regions/europe-west1/addresses/a",
               {{"address", "10.0.0.1"}, {"status", "IN_USE"}, {"selfLink", "link-a"}});
  // The same name exists in a second region with another address, so reading the wrong region
  // would show up in the state.
  f.cloud->Put("compute/v1/projects/p/regions/us-east1/addresses/a", {{"address", "10.0.0.2"}});

  auto s = f.Read("zentara_compute_address", {{"name", "a"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "projects/p/regions/europe-west1/addresses/a");
  EXPECT_EQ(StateAt(*s, "region"), "europe-west1");
  EXPECT_EQ(StateAt(*s, "address"), "10.0.0.1");
  EXPECT_EQ(StateAt(*s, "self_link"), "link-a");
  // Resolving the region takes no request of its own; the one get is all that is sent.
  EXPECT_EQ(f.Requests(), std::vector<std::string>{"GET compute/v1/projects/p/regions/europe-west1/addresses/a"});

  // The region is given as a link and has to beat the provider's zone; state and id both hold the
  // short "us-east1".
  s = f.Read("zentara_compute_address", {{"name", "a"}, {"region", "https://x/compute/v1/projects/p/regions/us-east1"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "projects/p/regions/us-east1/addresses/a");
  EXPECT_EQ(StateAt(*s, "region"), "us-east1");

  // The log capture has to exist before the read that is expected to write the warning.
  core::DebugLog log;
  s = f.Read("zentara_compute_address", {{"name", "gone"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_TRUE(s->Empty());
  // The text reads oddly because the lookup's "Address Not Found : gone" is inserted as the
  // object's label.
  EXPECT_TRUE(log.log.Has("[WARN] Removing Address Not Found : gone because it's gone")) << log.log.All();

  // Address "a" is still in the cloud, but the scripted answer replaces it for this method. A 403
  // must surface as an error and not be taken for absence.
  f.cloud->Script({.method = "addresses.get"}, Answer::Error(403, "denied", "forbidden"));
  s = f.Read("zentara_compute_address", {{"name", "a"}});
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Message().starts_with("Error reading Address Not Found : a: ")) << s.error().Message();
}

// The provider region r1 serves the regional lookups that give none. The stored objects are
// sparse, holding little more than the members the assertions look at.
TEST(ComputeObjectLookups, EachLookupStoresItsFieldsAndId) {
  ComputeLookups f;
  ASSERT_TRUE(f.Start({{"region", "r1"}}));
  f.cloud->Put("compute/v1/projects/p/regions/r1/forwardingRules/fr",
               {{"name", "fr"}, {"IPAddress", "1.2.3.4"}, {"ports", {"80", "443"}}, {"target", "t"}});
  // Stored under "net" but named "net-api", to show which of the two names the id uses.
  f.cloud->Put("compute/v1/projects/p/global/networks/net",
               {{"name", "net-api"}, {"gatewayIPv4", "10.0.0.1"}, {"subnetworks", {"s1", "s2"}}});
  f.cloud->Put("compute/v1/projects/p/regions/r1/targetVpnGateways/gw",
               {{"region", "https://x/compute/v1/projects/p/regions/r1"},
                {"network", "https://x/compute/beta/projects/p/global/networks/net"}});
  f.cloud->Put("compute/v1/projects/p/regions/r1/resourcePolicies/rp",
               {{"description", "d"}, {"selfLink", "l"}, {"name", "rp"}});
  f.cloud->Put("compute/v1/projects/p/global/addresses/ga", {{"address", "8.8.8.8"}});

  auto fr = f.Read("zentara_compute_forwarding_rule", {{"name", "fr"}});
  ASSERT_TRUE(fr) << fr.error().Message();
  EXPECT_EQ(fr->id, "projects/p/regions/r1/forwardingRules/fr");
  // Checks just the count, as the ports are a set and their order is not part of the contract.
  EXPECT_EQ(StateAt(*fr, "ports.#"), "2");
  EXPECT_EQ(StateAt(*fr, "ip_address"), "1.2.3.4");
  EXPECT_EQ(StateAt(*fr, "project"), "p");

  auto net = f.Read("zentara_compute_network", {{"name", "net"}});
  ASSERT_TRUE(net) << net.error().Message();
  EXPECT_EQ(net->id, "projects/p/global/networks/net-api") << "the id takes the API's name";
  EXPECT_EQ(StateAt(*net, "subnetworks_self_links.1"), "s2");
  // The network read resolves the project for its request and id but does not store it; the
  // resource policy below behaves the same way.
  EXPECT_EQ(StateAt(*net, "project"), "<unset>");

  auto gw = f.Read("zentara_compute_vpn_gateway", {{"name", "gw"}});
  ASSERT_TRUE(gw) << gw.error().Message();
  EXPECT_EQ(gw->id, "projects/p/regions/r1/targetVpnGateways/gw");
  // The region field holds a full link, while the id above has the short "r1".
  EXPECT_EQ(StateAt(*gw, "region"), "https://www.zentaraapis.com/compute/v1/projects/p/regions/r1");
  // The stored network used a beta link, so this shows the rewrite to v1.
  EXPECT_EQ(StateAt(*gw, "network"), "https://www.zentaraapis.com/compute/v1/projects/p/global/networks/net");

  auto rp = f.Read("zentara_compute_resource_policy", {{"name", "rp"}, {"region", "r1"}});
  ASSERT_TRUE(rp) << rp.error().Message();
  EXPECT_EQ(rp->id, "projects/p/regions/r1/resourcePolicies/rp");
  EXPECT_EQ(StateAt(*rp, "self_link"), "l");
  EXPECT_EQ(StateAt(*rp, "project"), "<unset>");

  auto ga = f.Read("zentara_compute_global_address", {{"name", "ga"}});
  ASSERT_TRUE(ga) << ga.error().Message();
  EXPECT_EQ(ga->id, "projects/p/global/addresses/ga");
  EXPECT_EQ(StateAt(*ga, "address"), "8.8.8.8");
}

// Three other regions or names compete with the link: the provider's r9, the field r2 and the name
// "other". The object exists only where the link points, so any other choice would find nothing.
TEST(ComputeObjectLookups, SubnetworkTakesItsLinkOverTheFields) {
  ComputeLookups f;
  ASSERT_TRUE(f.Start({{"region", "r9"}}));
  f.cloud->Put("compute/v1/projects/p1/regions/r1/subnetworks/s1",
               {{"ipCidrRange", "10.1.0.0/16"},
                {"privateIpZentaraAccess", true},
                {"secondaryIpRanges", {{{"rangeName", "b"}, {"ipCidrRange", "10.2.0.0/16"}},
                                       {{"rangeName", "a"}, {"ipCidrRange", "10.3.0.0/16"}}}}});
  auto s = f.Read("zentara_compute_subnetwork", {{"self_link", "https://x/compute/v1/projects/p1/regions/r1/subnetworks/s1"},
                                                 {"name", "other"},
                                                 {"project", "q"},
                                                 {"region", "r2"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "projects/p1/regions/r1/subnetworks/s1");
  EXPECT_EQ(StateAt(*s, "name"), "s1");
  EXPECT_EQ(StateAt(*s, "private_ip_zentara_access"), "true");
  // "b" comes before "a", as in the answer, so the ranges are not sorted.
  EXPECT_EQ(StateAt(*s, "secondary_ip_range.0.range_name"), "b");
  EXPECT_EQ(StateAt(*s, "secondary_ip_range.1.ip_cidr_range"), "10.3.0.0/16");

  // The first link stops at the region and names no subnetwork; it is rejected even before any
  // field is considered. The second case has neither a link nor a name.
  const struct {
    json config;
    std::string error;
  } failures[] = {
      {{{"self_link", "https://x/compute/v1/projects/p1/regions/r1"}},
       "value https://x/compute/v1/projects/p1/regions/r1 was not a self link"},
      {json::object(), "must provide either `self_link` or `name`"},
  };
  for (const auto& c : failures) {
    auto got = f.Read("zentara_compute_subnetwork", c.config);
    ASSERT_FALSE(got) << c.config.dump();
    EXPECT_EQ(got.error().Message(), c.error);
  }
}

// The serial-port read bypasses the shared not-found handling, so the same 404 that empties the
// state in other lookups has to be an error here.
TEST(ComputeObjectLookups, SerialPortSendsThePortAndReturnsAMissingInstanceAsAnError) {
  ComputeLookups f;
  ASSERT_TRUE(f.Start({{"zone", "z1-a"}}));
  f.cloud->Script({.method = "instances.getSerialPortOutput"},
                  Answer::JSON({{"contents", "boot ok"}, {"selfLink", "out-link"}}));
  auto s = f.Read("zentara_compute_instance_serial_port", {{"instance", "vm"}, {"port", 2}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "out-link");
  EXPECT_EQ(StateAt(*s, "contents"), "boot ok");
  EXPECT_EQ(StateAt(*s, "zone"), "z1-a");
  auto requests = f.cloud->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/compute/v1/projects/p/zones/z1-a/instances/vm/serialPort");
  // The port is configured as the number 2 and must reach the query as text.
  EXPECT_EQ(core::Query(requests[0], "port"), "2");

  f.cloud->Script({.method = "instances.getSerialPortOutput"}, Answer::Error(404, "no such instance", "notFound"));
  s = f.Read("zentara_compute_instance_serial_port", {{"instance", "none"}, {"port", 1}});
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().Message().find("no such instance"), std::string::npos) << s.error().Message();
  // The "Error reading" prefix is added by the not-found handler, so its absence shows that the
  // API error was passed on without it.
  EXPECT_EQ(s.error().Message().find("Error reading"), std::string::npos) << s.error().Message();
}

// Checks the chain from the project record to IAM, then a project that does not exist.
TEST(ComputeObjectLookups, DefaultServiceAccountFollowsTheProjectRecordToIam) {
  ComputeLookups f;
  ASSERT_TRUE(f.Start());
  f.cloud->Put("compute/v1/projects/p", {{"defaultServiceAccount", "123-compute@dev.test"}});
  // The account is stored under the "-" project, the form the read requests, while its name member
  // carries the real project "p" that must appear in the id.
  f.cloud->Put("v1/projects/-/serviceAccounts/123-compute@dev.test",
               {{"name", "projects/p/serviceAccounts/123-compute@dev.test"},
                {"email", "123-compute@dev.test"},
                {"uniqueId", "42"},
                {"projectId", "p"},
                {"displayName", "Compute"}});
  auto s = f.Read("zentara_compute_default_service_account", json::object());
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "projects/p/serviceAccounts/123-compute@dev.test");
  EXPECT_EQ(StateAt(*s, "unique_id"), "42");
  EXPECT_EQ(StateAt(*s, "display_name"), "Compute");
  // The order matters: the IAM request depends on the email found in the project record.
  EXPECT_EQ(f.Requests(), (std::vector<std::string>{"GET compute/v1/projects/p",
                                                    "GET v1/projects/-/serviceAccounts/123-compute@dev.test"}));

  core::DebugLog log;
  // No record exists for this project, so the read ends at its first step with an empty state, and
  // the warning carries that step's label.
  s = f.Read("zentara_compute_default_service_account", {{"project", "absent"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_TRUE(s->Empty());
  EXPECT_TRUE(log.log.Has("[WARN] Removing KESH default service account because it's gone")) << log.log.All();
}

}  // namespace
}  // namespace provider::datasources
