/*
 * Drives the DNS policy descriptor through the engine against a fake cloud and checks the bodies,
 * the order and the absence of requests as well as the resulting state. Tests begin with Start and
 * then apply, plan, destroy or import policies built by the Policy helper. Failures are scripted
 * as answers of the fake cloud, and the recorded requests are cleared between steps wherever a
 * later check counts or lists them.
 */
#include "provider/dns_build_scheduling/resource_dns_policy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/core/engine_test_support.h"

namespace provider::dns_build_scheduling {
namespace {

using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;

// Two networks of one project with different names, so that one policy can hold both without a
// clash.
constexpr const char* kNet1 = "https://www.zentaraapis.com/compute/v1/projects/p/global/networks/net1";
constexpr const char* kNet2 = "https://www.zentaraapis.com/compute/v1/projects/p/global/networks/net2";

json Policy(json extra = json::object()) {
  json c = {{"name", "pol1"}};
  c.update(extra);
  return c;
}

class DnsPolicyTest : public ::testing::Test {
 protected:
  void Start() { ASSERT_TRUE(f.Start(kDNSPolicy, {{"DNSBasePath", "dns/v1/"}})); }
  EngineFixture f;
};

TEST_F(DnsPolicyTest, AnUpdateSendsEverySetFieldOfTheGroupAndSwitchesTurnedOffAsFalse) {
  Start();
  // Sets every field of the update group but the description, one switch on and one off, so that
  // the PATCH below can be checked for fields that did not change.
  const json full = Policy({{"enable_logging", true},
                            {"enable_inbound_forwarding", false},
                            {"networks", {{{"network_url", kNet1}}}},
                            {"alternative_name_server_config",
                             {{{"target_name_servers", {{{"ipv4_address", "172.16.1.10"}}}}}}}});
  ASSERT_TRUE(f.h->Apply(full));
  EXPECT_EQ(f.Sent("policies.create")["enableInboundForwarding"], false) << "a configured false is sent";

  json described = full;
  // Only the description changes, yet the PATCH must repeat the other four fields of the group.
  // The name stays out because it cannot change in place.
  described["description"] = "new words";
  auto updated = f.h->Apply(described);
  ASSERT_TRUE(updated) << updated.error().Message();
  ASSERT_EQ(f.Calls("policies.patch").size(), 1u);
  json sent = f.Sent("policies.patch");
  EXPECT_EQ(sent["description"], "new words");
  EXPECT_EQ(sent["enableLogging"], true);
  EXPECT_EQ(sent["enableInboundForwarding"], false);
  EXPECT_EQ(sent["networks"], (json{{{"networkUrl", kNet1}}}));
  EXPECT_EQ(sent["alternativeNameServerConfig"], (json{{"targetNameServers", {{{"ipv4Address", "172.16.1.10"}}}}}));
  EXPECT_FALSE(sent.contains("name"));

  json quiet = described;
  quiet["enable_logging"] = false;
  ASSERT_TRUE(f.h->Apply(quiet));
  ASSERT_EQ(f.Calls("policies.patch").size(), 2u);
  // Sent gives the latest request of that method: the first PATCH had true here, the second must
  // have false.
  EXPECT_EQ(f.Sent("policies.patch")["enableLogging"], false);
  EXPECT_EQ(f.h->Get("enable_logging"), false) << "the answer leaves the switch out: the state reads it as off";

  // Nothing of the group changed: nothing is sent.
  auto same = f.h->Plan(quiet);
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->Empty());
}

TEST_F(DnsPolicyTest, AFailedPatchStoresNoNewValues) {
  Start();
  ASSERT_TRUE(f.h->Apply(Policy({{"description", "old"}})));
  f.cloud->Script({.method = "policies.patch"}, Answer::Error(400, "bad policy", "invalid"));
  auto failed = f.h->Apply(Policy({{"description", "new"}}));
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Message(), ::testing::StartsWith("Error updating Policy \"projects/p/policies/pol1\": "));
  // If the new text were stored after the failure, the next plan would find nothing to change and
  // the update would be lost.
  EXPECT_EQ(f.h->Attr("description"), "old");
}

TEST_F(DnsPolicyTest, ADestroyUnbindsTheNetworksFirstAndAFailedUnbindingKeepsThePolicy) {
  Start();
  ASSERT_TRUE(f.h->Apply(Policy({{"networks", {{{"network_url", kNet1}}, {{"network_url", kNet2}}}}})));
  EXPECT_EQ(f.h->Attr("networks.#"), "2");

  f.cloud->ClearRequests();
  f.cloud->Script({.method = "policies.patch"}, Answer::Error(400, "cannot unbind", "invalid"));
  auto failed = f.h->Destroy();
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Message(),
              ::testing::StartsWith("Error updating Policy \"projects/p/policies/pol1\": "));
  // The failed PATCH must end the destroy before the DELETE. The policy then stays in the state,
  // which lets the second destroy below try again.
  EXPECT_TRUE(f.Calls("policies.delete").empty());
  EXPECT_TRUE(f.h->Exists());

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_EQ(f.Methods(), (std::vector<std::string>{"policies.patch", "policies.delete"}));
  // The null has to be written out: a PATCH without the member would leave the networks bound.
  EXPECT_EQ(f.Sent("policies.patch"), (json{{"networks", nullptr}}));

  // Without networks only the DELETE goes.
  f.h->SetState(std::nullopt);
  // The state was emptied just before, so this apply creates a policy that never had networks.
  ASSERT_TRUE(f.h->Apply(Policy()));
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_EQ(f.Methods(), (std::vector<std::string>{"policies.delete"}));
}

TEST_F(DnsPolicyTest, TwoNetworksOfOneNameInTwoProjectsAreRefusedAndImportsAgree) {
  Start();
  const std::string other = "https://www.zentaraapis.com/compute/v1/projects/q/global/networks/net1";
  auto refused = f.h->Apply(Policy({{"networks", {{{"network_url", kNet1}}, {{"network_url", other}}}}}));
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().Message(), ::testing::HasSubstr(other));
  // The clash is found from the configuration alone, so not even a create goes out and the next
  // apply starts with no policy.
  EXPECT_TRUE(f.cloud->Requests().empty());

  ASSERT_TRUE(f.h->Apply(Policy({{"enable_logging", true}})));
  for (const char* id : {"projects/p/policies/pol1", "p/pol1", "pol1"}) {
    SCOPED_TRACE(id);
    auto h = f.Another();
    ASSERT_TRUE(h.Import(id));
    EXPECT_EQ(h.State()->id, "projects/p/policies/pol1");
    // The id does not contain this value, so it shows that the import also read the policy.
    EXPECT_EQ(h.Attr("enable_logging"), "true");
  }
}

}  // namespace
}  // namespace provider::dns_build_scheduling
