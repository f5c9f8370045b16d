/*
 * Drives the subnetwork descriptor through the engine against a fake compute API and checks the
 * plans, the requests sent and the resulting state. Subnet builds the smallest configuration and
 * lays a test's extras over it, so a field given in one apply and left out of the next counts as
 * removed. Requests add up over a fixture's life, which is why ClearRequests comes before a step
 * whose calls are listed or counted. The shrink test alone needs no fixture and calls its function
 * directly.
 */
#include "provider/network/resource_compute_subnetwork.h"

#include <gtest/gtest.h>

#include "provider/network/network_test_support.h"

namespace provider::network {
namespace {

using core::EngineFixture;
using nettest::StartCompute;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;

json Subnet(json extra) {
  // `update` throws on anything but an object, so the null that stands for "no extras" becomes an
  // empty one.
  if (extra.is_null()) extra = json::object();
  json c = {{"name", "s1"}, {"network", "default"}, {"ip_cidr_range", "10.0.0.0/24"}};
  // Extras win over the base, which is how a test swaps in another `ip_cidr_range`.
  c.update(extra);
  return c;
}
// A subnetwork fixture whose fake holds the network "default" its
// subnetworks are made on.
::testing::AssertionResult StartSubnetwork(EngineFixture& f) {
  auto started = StartCompute(f, kComputeSubnetwork);
  // Only after a good start is there a cloud to hold the network; a failed start is returned as it
  // is.
  if (started) nettest::HoldNetworks(f, {"default"});
  return started;
}

json Range(const char* name, const char* cidr) { return {{"range_name", name}, {"ip_cidr_range", cidr}}; }

TEST(SubnetworkTest, TheShrinkTest) {
  const struct {
    const char* old;
    const char* neu;
    bool shrinks;
  } cases[] = {
      {"10.0.0.0/24", "10.0.0.0/23", false}, {"10.0.0.0/24", "10.0.0.0/16", false},
      {"10.0.0.0/24", "10.0.0.0/25", true},  {"10.0.0.0/24", "10.0.1.0/24", true},
      {"10.0.0.0/24", "192.168.0.0/24", true}, {"", "10.0.0.0/24", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isShrinkageIpCidr(c.old, c.neu), c.shrinks) << c.old << " -> " << c.neu;
}

TEST(SubnetworkTest, PrimaryRangeChangesWidenInPlaceOrReplace) {
  EngineFixture f;
  ASSERT_TRUE(StartSubnetwork(f));
  ASSERT_TRUE(f.h->Apply(Subnet(nullptr)));
  for (const char* wider : {"10.0.0.0/23", "10.0.0.0/16"}) {
    auto plan = f.h->Plan(Subnet({{"ip_cidr_range", wider}}));
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_FALSE(plan->Empty());
    EXPECT_FALSE(plan->RequiresNew()) << wider;
  }
  for (const char* other : {"10.0.0.0/25", "10.0.1.0/24", "192.168.0.0/24"}) {
    auto plan = f.h->Plan(Subnet({{"ip_cidr_range", other}}));
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_TRUE(plan->RequiresNew()) << other;
  }
  // The base configuration names no region, so the state holds the default, r1, and r2 is a real
  // change.
  auto moved = f.h->Plan(Subnet({{"region", "r2"}}));
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->RequiresNew()) << "a region change replaces";

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(Subnet({{"ip_cidr_range", "10.0.0.0/23"}})));
  // No get comes before the call, since the range group sends no fingerprint; the one at the end
  // reads the result back.
  EXPECT_EQ(f.Methods(), (std::vector<std::string>{"subnetworks.expandIpCidrRange", "operations.get", "subnetworks.get"}));
  EXPECT_EQ(f.Sent("subnetworks.expandIpCidrRange"), (json{{"ipCidrRange", "10.0.0.0/23"}}));
}

TEST(SubnetworkTest, SecondaryRangesCompareAsASet) {
  EngineFixture f;
  ASSERT_TRUE(StartSubnetwork(f));
  ASSERT_TRUE(f.h->Apply(Subnet({{"secondary_ip_range", {Range("a", "10.1.0.0/16"), Range("b", "10.2.0.0/16")}}})));
  // The list differs position by position, but both sides form the same set, so the custom diff
  // clears the change.
  auto reordered = f.h->Plan(Subnet({{"secondary_ip_range", {Range("b", "10.2.0.0/16"), Range("a", "10.1.0.0/16")}}}));
  ASSERT_TRUE(reordered) << reordered.error().Message();
  EXPECT_TRUE(reordered->Empty());

  f.cloud->ClearRequests();
  // Reordered and extended at once: the added item makes the sets differ, so the whole list goes
  // out.
  const json three = {Range("b", "10.2.0.0/16"), Range("a", "10.1.0.0/16"), Range("c", "10.3.0.0/16")};
  ASSERT_TRUE(f.h->Apply(Subnet({{"secondary_ip_range", three}})));
  // The leading get fetches the fingerprint that the PATCH must carry.
  EXPECT_EQ(f.Methods(),
            (std::vector<std::string>{"subnetworks.get", "subnetworks.patch", "operations.get", "subnetworks.get"}));
  json patch = f.Sent("subnetworks.patch");
  // The ranges are sent in the configured order, b before a, and not sorted by the set comparison.
  EXPECT_EQ(patch["secondaryIpRanges"],
            (json{{{"rangeName", "b"}, {"ipCidrRange", "10.2.0.0/16"}},
                  {{"rangeName", "a"}, {"ipCidrRange", "10.1.0.0/16"}},
                  {{"rangeName", "c"}, {"ipCidrRange", "10.3.0.0/16"}}}));
  EXPECT_TRUE(patch["fingerprint"].is_string()) << patch.dump();

  // An emptied list has to travel as []: a merging PATCH without the key would leave the old
  // ranges in place.
  ASSERT_TRUE(f.h->Apply(Subnet({{"secondary_ip_range", json::array()}})));
  EXPECT_EQ(f.Sent("subnetworks.patch")["secondaryIpRanges"], json::array());
}

// The service leaves the flag out when it is off: a configured false reads
// back equal, after a create and after switching it off.
TEST(SubnetworkTest, PrivateAccessConfiguredOffSettles) {
  EngineFixture f;
  ASSERT_TRUE(StartSubnetwork(f));
  const json off = Subnet({{"private_ip_zentara_access", false}});
  ASSERT_TRUE(f.h->Apply(off));
  // A false flag is left out of the create body, and the record then reads back without it.
  EXPECT_FALSE(f.Sent("subnetworks.create").contains("privateIpZentaraAccess"));
  // The first round plans against the record as created, then switches the flag on and off again;
  // the second plans against what that left.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "created off" : "switched off");
    auto plan = f.h->Plan(off);
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->Empty());
    // Absent and "false" are both fine here, so only "true" is ruled out.
    EXPECT_NE(f.h->Attr("private_ip_zentara_access"), "true");
    ASSERT_TRUE(f.h->Apply(Subnet({{"private_ip_zentara_access", true}})));
    ASSERT_TRUE(f.h->Apply(off));
    EXPECT_EQ(f.Sent("subnetworks.setPrivateIpZentaraAccess"), json::object());
  }
}

TEST(SubnetworkTest, LogConfigAndPrivateAccess) {
  EngineFixture f;
  ASSERT_TRUE(StartSubnetwork(f));
  ASSERT_TRUE(f.h->Apply(Subnet({{"private_ip_zentara_access", true}})));
  // `logConfig` is sent even though no block was configured, with logs explicitly off.
  EXPECT_EQ(f.Sent("subnetworks.create"), (json{{"name", "s1"},
                                                {"network", "projects/p/global/networks/default"},
                                                {"ipCidrRange", "10.0.0.0/24"},
                                                {"privateIpZentaraAccess", true},
                                                {"logConfig", {{"enable", false}}}}));
  f.cloud->ClearRequests();
  // This configuration adds the block and drops the access flag, so two groups run: one posts the
  // empty body, the other patches the logs.
  ASSERT_TRUE(f.h->Apply(Subnet({{"log_config", {{{"aggregation_interval", "INTERVAL_1_MIN"}}}}})));
  EXPECT_EQ(f.Sent("subnetworks.setPrivateIpZentaraAccess"), json::object()) << "switched off by an empty body";
  // The service reads the empty body as off, and so does the fake.
  EXPECT_FALSE(
      f.cloud->Resource("compute/v1/projects/p/regions/r1/subnetworks/s1")->contains("privateIpZentaraAccess"));
  EXPECT_EQ(f.Sent("subnetworks.patch")["logConfig"],
            (json{{"enable", true},
                  {"aggregationInterval", "INTERVAL_1_MIN"},
                  {"flowSampling", 0.5},
                  {"metadata", "INCLUDE_ALL_METADATA"}}));
  // Removing the block must send a request of its own, and the plan after it must be empty.
  ASSERT_TRUE(f.h->Apply(Subnet(nullptr)));
  EXPECT_EQ(f.Sent("subnetworks.patch")["logConfig"], (json{{"enable", false}}));
  auto settled = f.h->Plan(Subnet(nullptr));
  ASSERT_TRUE(settled);
  EXPECT_TRUE(settled->Empty());

  // A second fixture, because the null is looked for in a create body, and the first one's
  // subnetwork already exists without this purpose.
  EngineFixture g;
  ASSERT_TRUE(StartSubnetwork(g));
  ASSERT_TRUE(g.h->Apply(Subnet({{"purpose", "INTERNAL_HTTPS_LOAD_BALANCER"}, {"role", "ACTIVE"}})));
  json sent = g.Sent("subnetworks.create");
  // Needed before the next check: `[]` on a json object that is not const inserts a null for a
  // missing key, so the null test alone would pass for a body without `logConfig`.
  ASSERT_TRUE(sent.contains("logConfig"));
  EXPECT_TRUE(sent["logConfig"].is_null());
}

TEST(SubnetworkTest, AFailingGroupKeepsTheEarlierOnesAndA404FingerprintReadClearsTheId) {
  EngineFixture f;
  ASSERT_TRUE(StartSubnetwork(f));
  ASSERT_TRUE(f.h->Apply(Subnet({{"purpose", "INTERNAL_HTTPS_LOAD_BALANCER"}, {"role", "ACTIVE"}})));
  // Only the PATCH is refused. The range change uses another method and comes first in the group
  // order, so it goes through.
  f.cloud->Script({.method = "subnetworks.patch"}, Answer::Error(400, "bad role", "invalid"));
  auto failed = f.h->Apply(
      Subnet({{"purpose", "INTERNAL_HTTPS_LOAD_BALANCER"}, {"role", "BACKUP"}, {"ip_cidr_range", "10.0.0.0/23"}}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message().rfind("Error updating Subnetwork \"projects/p/regions/r1/subnetworks/s1\": ", 0),
            0u)
      << failed.error().Message();
  EXPECT_EQ(f.h->Attr("ip_cidr_range"), "10.0.0.0/23") << "the range group ran and was saved";
  EXPECT_EQ(f.h->Attr("role"), "ACTIVE");

  // The range is already saved, so this second apply has only the role left, and its first get is
  // the fingerprint read that meets the 404.
  f.cloud->Script({.method = "subnetworks.get"}, Answer::Error(404, "gone", "notFound"));
  auto gone = f.h->Apply(
      Subnet({{"purpose", "INTERNAL_HTTPS_LOAD_BALANCER"}, {"role", "BACKUP"}, {"ip_cidr_range", "10.0.0.0/23"}}));
  // A subnetwork that has gone is not an error for the update: the apply succeeds and the record
  // is dropped.
  ASSERT_TRUE(gone) << gone.error().Message();
  EXPECT_FALSE(f.h->Exists()) << "the fingerprint read found it gone";
}

TEST(SubnetworkTest, AnEmptiedRoleIsClearedWithTheFingerprint) {
  EngineFixture f;
  ASSERT_TRUE(StartSubnetwork(f));
  ASSERT_TRUE(f.h->Apply(Subnet({{"purpose", "INTERNAL_HTTPS_LOAD_BALANCER"}, {"role", "ACTIVE"}})));
  f.cloud->ClearRequests();
  // The role is left out, not set to "", and that must clear it just the same.
  ASSERT_TRUE(f.h->Apply(Subnet({{"purpose", "INTERNAL_HTTPS_LOAD_BALANCER"}})));
  auto patches = f.Calls("subnetworks.patch");
  ASSERT_EQ(patches.size(), 1u) << "the role group alone";
  json body = json::parse(patches[0].body);
  // The fingerprint and the role, nothing else: unchanged fields stay out of the PATCH.
  EXPECT_EQ(body.size(), 2u) << body.dump();
  EXPECT_TRUE(body["fingerprint"].is_string()) << body.dump();
  ASSERT_TRUE(body.contains("role")) << "the merging PATCH keeps a role it is not sent";
  EXPECT_TRUE(body["role"].is_null()) << body.dump();
  EXPECT_EQ(f.h->Attr("role"), "");
  auto settled = f.h->Plan(Subnet({{"purpose", "INTERNAL_HTTPS_LOAD_BALANCER"}}));
  ASSERT_TRUE(settled) << settled.error().Message();
  EXPECT_TRUE(settled->Empty());

  // The opposite direction: `back()` takes the newest PATCH, as the one that cleared the role is
  // still listed.
  ASSERT_TRUE(f.h->Apply(Subnet({{"purpose", "INTERNAL_HTTPS_LOAD_BALANCER"}, {"role", "BACKUP"}})));
  EXPECT_EQ(json::parse(f.Calls("subnetworks.patch").back().body)["role"], "BACKUP") << "a role set is sent as it is";
}

TEST(SubnetworkTest, ImportByBareName) {
  EngineFixture f;
  ASSERT_TRUE(StartSubnetwork(f));
  // Stored under the full path, so the import finds it only if the bare name is completed with
  // project p and region r1.
  f.cloud->Put("compute/v1/projects/p/regions/r1/subnetworks/s1",
               {{"name", "s1"}, {"ipCidrRange", "10.0.0.0/24"}, {"network", "projects/p/global/networks/default"}});
  ASSERT_TRUE(f.h->Import("s1"));
  EXPECT_EQ(f.h->State()->id, "projects/p/regions/r1/subnetworks/s1");
  EXPECT_EQ(f.h->Attr("region"), "r1");
  EXPECT_EQ(f.h->Attr("fingerprint"), "");
}

}  // namespace
}  // namespace provider::network
