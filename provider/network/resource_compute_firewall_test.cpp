/*
 * Tests the firewall resource at two levels. The hash and migration functions are called directly,
 * while plans, applies, refreshes and imports run through the engine fixture against its fake
 * cloud, whose recorded requests and stored resources are then checked. Tests that change the
 * stored resource put it back into the cloud and refresh before reading attributes, because the
 * state sees such a change only through a read.
 */
#include "provider/network/resource_compute_firewall.h"

#include <gtest/gtest.h>

#include "provider/network/network_test_support.h"

namespace provider::network {
namespace {

using core::EngineFixture;
using nettest::DebugLog;
using nettest::StartCompute;
using nlohmann::json;

// The update works on top-level keys: an "allow" in extra replaces the default block whole, and a
// "deny" is added beside it. A default key cannot be removed this way.
json Rule(json extra) {
  json c = {{"name", "fw1"}, {"network", "default"}, {"allow", {{{"protocol", "tcp"}, {"ports", {"80", "443"}}}}}};
  c.update(extra);
  return c;
}

// The text is checked first, then its effect: blocks that hash alike collapse into one set
// element, and a later change of case alone gives an empty plan.
TEST(FirewallTest, RuleHashesIgnoreProtocolCaseAndPortOrder) {
  EXPECT_EQ(firewallRuleHashText({{"protocol", "TCP"}, {"ports", {"80", "443"}}}), "tcp-443-80-");
  EXPECT_EQ(firewallRuleHashText({{"protocol", "tcp"}, {"ports", {"443", "80"}}}), "tcp-443-80-");
  EXPECT_EQ(firewallRuleHashText({{"protocol", "udp"}}), "udp-");
  EXPECT_EQ(resourceComputeFirewallRuleHash({{"protocol", "TCP"}, {"ports", {"80"}}}),
            resourceComputeFirewallRuleHash({{"protocol", "tcp"}, {"ports", {"80"}}}));

  EngineFixture f;
  ASSERT_TRUE(StartCompute(f, kComputeFirewall));
  // Two blocks that differ only in the case of the protocol. Both hash the text "tcp-80-", so the
  // set holds one, and the request shows the spelling of the first.
  auto config = Rule({{"allow", {{{"protocol", "TCP"}, {"ports", {"80"}}}, {{"protocol", "tcp"}, {"ports", {"80"}}}}}});
  ASSERT_TRUE(f.h->Apply(config));
  EXPECT_EQ(f.Sent("firewalls.create")["allowed"], (json{{{"IPProtocol", "TCP"}, {"ports", {"80"}}}}))
      << "one element, its protocol as configured";
  auto lower = f.h->Plan(Rule({{"allow", {{{"protocol", "tcp"}, {"ports", {"80"}}}}}}));
  ASSERT_TRUE(lower);
  EXPECT_TRUE(lower->Empty()) << "only the case changed";
}

// The steps build on each other: the rule created first is the one refreshed, patched, refreshed
// again and finally planned for replacement, so their order matters.
TEST(FirewallTest, CreateAndUpdateBodies) {
  EngineFixture f;
  ASSERT_TRUE(StartCompute(f, kComputeFirewall));
  ASSERT_TRUE(f.h->Apply(Rule({{"description", "d"}, {"source_tags", {"web"}}})));
  // Compares the whole body, so an extra member fails too. Priority comes from its default and
  // logConfig from the encoder, though neither was configured; disabled is absent in spite of its
  // AlwaysSent flag.
  EXPECT_EQ(f.Sent("firewalls.create"), (json{{"name", "fw1"},
                                              {"network", "projects/p/global/networks/default"},
                                              {"allowed", {{{"IPProtocol", "tcp"}, {"ports", {"80", "443"}}}}},
                                              {"description", "d"},
                                              {"priority", 1000},
                                              {"sourceTags", {"web"}},
                                              {"logConfig", {{"enable", false}}}}));
  // The server's direction is read back and plans nothing.
  json stored = *f.cloud->Resource("compute/v1/projects/p/global/firewalls/fw1");
  stored["direction"] = "INGRESS";
  // Changes the cloud's copy behind the engine's back, standing in for a direction filled in by
  // the service.
  f.cloud->Put("compute/v1/projects/p/global/firewalls/fw1", stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("direction"), "INGRESS");

  // Emptied description and tags, logging on, a new network: one PATCH.
  f.cloud->ClearRequests();
  // Direction is still not configured while the state now holds "INGRESS". As the field is
  // Computed, this must stay an update, although direction is ForceNew.
  auto updated = f.h->Apply(Rule({{"network", "other"}, {"enable_logging", true}}));
  ASSERT_TRUE(updated) << updated.error().Message();
  // The requests are cleared just before, so this list is the complete update: the patch, one look
  // at its operation and the read that follows.
  EXPECT_EQ(f.Methods(), (std::vector<std::string>{"firewalls.patch", "operations.get", "firewalls.get"}));
  json patch = f.Sent("firewalls.patch");
  EXPECT_EQ(patch["network"], "projects/p/global/networks/other");
  EXPECT_EQ(patch["description"], "") << "a cleared description is sent empty, or the service keeps it";
  EXPECT_EQ(f.cloud->Resource("compute/v1/projects/p/global/firewalls/fw1")->value("description", ""), "");
  EXPECT_EQ(patch["sourceTags"], json::array());
  EXPECT_EQ(patch["logConfig"], (json{{"enable", true}}));
  // Sets that are not configured must be in the patch as well, since a member left out of it would
  // keep its old value in the service.
  for (const char* set : {"allowed", "denied", "destinationRanges", "sourceRanges", "sourceServiceAccounts",
                          "sourceTags", "targetServiceAccounts", "targetTags"})
    EXPECT_TRUE(patch.contains(set)) << set << " in " << patch.dump();
  EXPECT_FALSE(patch.contains("direction"));
  EXPECT_EQ(f.h->Attr("enable_logging"), "true");

  // A logConfig that is absent or empty keeps the stored value.
  for (json logConfig : {json(), json::object()}) {
    // Fetched again in each round because the patch has changed the cloud's copy since the earlier
    // read. The null case drops the member; the other leaves it as {}.
    stored = *f.cloud->Resource("compute/v1/projects/p/global/firewalls/fw1");
    if (logConfig.is_null())
      stored.erase("logConfig");
    else
      stored["logConfig"] = logConfig;
    f.cloud->Put("compute/v1/projects/p/global/firewalls/fw1", stored);
    ASSERT_TRUE(f.h->Refresh());
    EXPECT_EQ(f.h->Attr("enable_logging"), "true") << logConfig.dump();
  }

  // Only direction differs from the configuration applied last, so the replacement can be put down
  // to its ForceNew flag.
  auto replaced = f.h->Plan(Rule({{"network", "other"}, {"enable_logging", true}, {"direction", "EGRESS"}}));
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(replaced->RequiresNew());
}

TEST(FirewallTest, InvalidConfigurationsAreRefusedBeforeAnyRequest) {
  EngineFixture f;
  ASSERT_TRUE(StartCompute(f, kComputeFirewall));
  // Eleven accounts, one more than the max_items of 10.
  json accounts = json::array();
  for (int i = 0; i < 11; ++i) accounts.push_back("sa" + std::to_string(i) + "@p.iam");
  // One broken rule for each case, in order: too many accounts, tags together with service
  // accounts, a priority one above 65535, both allow and deny, neither of them, and an upper-case
  // letter in the name. The fifth is written out because Rule would supply an allow block.
  const json cases[] = {
      Rule({{"target_service_accounts", accounts}}),
      Rule({{"source_tags", {"a"}}, {"source_service_accounts", {"x@p.iam"}}}),
      Rule({{"priority", 65536}}),
      Rule({{"deny", {{{"protocol", "udp"}}}}}),
      {{"name", "fw1"}, {"network", "default"}},
      Rule({{"name", "Fw1"}}),
  };
  for (const json& c : cases) EXPECT_FALSE(f.h->Plan(c)) << c.dump();
  // Planning has to fail on the configuration alone, so the fake cloud must have seen no call.
  EXPECT_TRUE(f.Methods().empty());
}

TEST(FirewallTest, ImportForms) {
  EngineFixture f;
  // Started directly with project p1, which the bare "my-rule" form relies on for its project.
  ASSERT_TRUE(f.Start(kComputeFirewall, {{"ComputeBasePath", "compute/v1/"}}, {{"project", "p1"}}));
  f.cloud->Put("compute/v1/projects/p1/global/firewalls/my-rule",
               {{"name", "my-rule"}, {"network", "projects/p1/global/networks/default"}});
  for (const char* id : {"my-rule", "p1/my-rule", "projects/p1/global/firewalls/my-rule"}) {
    // Clears what the previous import left, so that each form has to fill the state by itself.
    f.h->SetState(std::nullopt);
    ASSERT_TRUE(f.h->Import(id)) << id;
    EXPECT_EQ(f.h->State()->id, "projects/p1/global/firewalls/my-rule") << id;
  }
}

// Covers the renumbering, a state without port keys, an empty state, an unknown version and a
// malformed key.
TEST(FirewallTest, VersionZeroPortsMoveToListIndices) {
  platform::vz::InstanceState old;
  old.id = "projects/p/global/firewalls/fw1";
  // Two rules, so that the positions must start again at 0 for the second. The hashes 505, 606 and
  // 707 sort the same as text and as numbers.
  old.attributes = {{"id", old.id},
                    {"allow.#", "2"},
                    {"allow.101.protocol", "tcp"},
                    {"allow.101.ports.#", "2"},
                    {"allow.101.ports.505", "80"},
                    {"allow.101.ports.606", "443"},
                    {"allow.202.protocol", "udp"},
                    {"allow.202.ports.#", "1"},
                    {"allow.202.ports.707", "53"},
                    {"name", "fw1"}};
  // The config pointer may be null because the migration does not use it. The state is passed by
  // value, so old stays in its version 0 form for the cases below.
  auto migrated = resourceComputeFirewallMigrateState(0, old, nullptr);
  ASSERT_TRUE(migrated) << migrated.error().Message();
  EXPECT_EQ(migrated->attributes, (platform::vz::FlatMap{{"id", old.id},
                                                         {"allow.#", "2"},
                                                         {"allow.101.protocol", "tcp"},
                                                         {"allow.101.ports.#", "2"},
                                                         {"allow.101.ports.0", "80"},
                                                         {"allow.101.ports.1", "443"},
                                                         {"allow.202.protocol", "udp"},
                                                         {"allow.202.ports.#", "1"},
                                                         {"allow.202.ports.0", "53"},
                                                         {"name", "fw1"}}));

  // Without a key under "allow." there is nothing to rename, and the attributes must come back
  // unchanged.
  platform::vz::InstanceState plain;
  plain.id = "x";
  plain.attributes = {{"name", "fw1"}, {"priority", "10"}};
  EXPECT_EQ(resourceComputeFirewallMigrateState(0, plain, nullptr)->attributes, plain.attributes);
  {
    DebugLog debug;
    platform::vz::InstanceState empty;
    EXPECT_EQ(*resourceComputeFirewallMigrateState(0, empty, nullptr), empty);
    EXPECT_TRUE(debug.log.Has("[DEBUG] Empty InstanceState; nothing to migrate."));
  }
  auto version = resourceComputeFirewallMigrateState(2, old, nullptr);
  ASSERT_FALSE(version);
  EXPECT_EQ(version.error().Message(), "Unexpected schema version: 2");
  // The added key has the right four parts, but "x1" is not a number. One such key fails the
  // migration even though the others are well formed.
  platform::vz::InstanceState bad = old;
  bad.attributes["allow.x1.ports.9"] = "1";
  auto format = resourceComputeFirewallMigrateState(0, bad, nullptr);
  ASSERT_FALSE(format);
  EXPECT_EQ(format.error().Message(), "migration error: found port key in unexpected format: allow.x1.ports.9");
}

}  // namespace
}  // namespace provider::network
