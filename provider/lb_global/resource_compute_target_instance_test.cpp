/*
 * Drives the target instance through create, refresh, plan, destroy and import against a fake
 * cloud, mainly to pin where the zone comes from and what form it takes in the body, the URLs and
 * the state. After a create, several tests rewrite the stored object with links as the service
 * answers them, then refresh and plan: an empty plan shows that the configured names and the
 * stored links are taken as equal.
 */
#include "provider/lb_global/resource_compute_target_instance.h"

#include <gtest/gtest.h>

#include "provider/lb_global/lb_test_support.h"

namespace provider::lb_global {
namespace {

using core::EngineFixture;
using lbtest::J;
using nlohmann::json;
using Methods = std::vector<std::string>;

// The provider's zone us-z differs from the us-a that tests configure, so a URL shows which of the
// two was used.
constexpr const char* kTargetInstanceSettings = R"({"project": "p1", "zone": "us-z"})";
constexpr const char* kServiceLinks = "https://www.zentaraapis.com/compute/v1/projects/p1/zones/";

// The fake keeps the body's zone; the service answers with the zone's link.
void AnswerWithZoneLink(EngineFixture& f, const std::string& object, const std::string& zone) {
  // The object must have been created before this call, since the lookup's result is dereferenced.
  json stored = *f.cloud->Resource(object);
  stored["zone"] = kServiceLinks + zone;
  f.cloud->Put(object, stored);
}

TEST(TargetInstance, AConfiguredZoneGoesInTheGlobalFormAndTheUrlTakesItsName) {
  EngineFixture f;
  ASSERT_TRUE(lbtest::StartCompute(f, kComputeTargetInstance, kTargetInstanceSettings));
  const json cfg = J(R"({"name": "ti", "instance": "vm1", "zone": "us-a"})");
  ASSERT_TRUE(f.h->Apply(cfg));
  const std::string base = f.cloud->URL() + "compute/v1/";
  EXPECT_EQ(f.Sent("targetInstances.create"),
            (json{{"name", "ti"}, {"instance", base + "projects/p1/zones/us-a/instances/vm1"},
                  {"natPolicy", "NO_NAT"}, {"zone", "projects/p1/global/zones/us-a"}}));
  EXPECT_EQ(f.Calls("targetInstances.create").at(0).path, "/compute/v1/projects/p1/zones/us-a/targetInstances");
  EXPECT_EQ(f.h->State()->id, "projects/p1/zones/us-a/targetInstances/ti");

  AnswerWithZoneLink(f, "compute/v1/projects/p1/zones/us-a/targetInstances/ti", "us-a");
  ASSERT_TRUE(f.h->Refresh());
  auto plan = f.h->Plan(cfg);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->Empty()) << "a name against the stored links";

  json described = cfg;
  described["description"] = "d";
  auto replaced = f.h->Plan(described);
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(replaced->RequiresNew()) << "nothing changes in place";
  json natless = cfg;
  natless["nat_policy"] = "no_nat";
  // The accepted values are matched by case, so "no_nat" is refused at plan time.
  EXPECT_FALSE(f.h->Plan(natless));
}

TEST(TargetInstance, WithoutAZoneTheProvidersZoneIsInEveryUrlAndNoneInTheBody) {
  EngineFixture f;
  ASSERT_TRUE(lbtest::StartCompute(f, kComputeTargetInstance, kTargetInstanceSettings));
  const json cfg = J(R"({"name": "ti", "instance": "vm1"})");
  ASSERT_TRUE(f.h->Apply(cfg));
  json sent = f.Sent("targetInstances.create");
  // An unconfigured zone is left out of the body; it reaches the service through the URL and the
  // instance's link, both with the provider's us-z.
  EXPECT_FALSE(sent.contains("zone")) << sent.dump();
  EXPECT_EQ(sent["instance"], f.cloud->URL() + "compute/v1/projects/p1/zones/us-z/instances/vm1");
  EXPECT_EQ(f.Calls("targetInstances.create").at(0).path, "/compute/v1/projects/p1/zones/us-z/targetInstances");

  AnswerWithZoneLink(f, "compute/v1/projects/p1/zones/us-z/targetInstances/ti", "us-z");
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("zone"), std::string(kServiceLinks) + "us-z");
  auto plan = f.h->Plan(cfg);
  ASSERT_TRUE(plan);
  // The zone is computed as well as optional, so a stored link with no configured value against it
  // is no change.
  EXPECT_TRUE(plan->Empty());

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  // The state now holds the zone as a full link, yet the path has "us-z" alone, the link's last
  // segment.
  EXPECT_EQ(lbtest::Paths(f), (Methods{"DELETE /compute/v1/projects/p1/zones/us-z/targetInstances/ti"}));
}

// Every form of the instance becomes a full link, and each names the link
// the service answers: the target instance settles whatever the form.
TEST(TargetInstance, EveryFormOfTheInstanceBecomesAFullLink) {
  EngineFixture f;
  ASSERT_TRUE(lbtest::StartCompute(f, kComputeTargetInstance, kTargetInstanceSettings));
  const std::string base = f.cloud->URL() + "compute/v1/";
  const struct {
    std::string given;
    std::string sent;
  } cases[] = {
      {"https://www.zentaraapis.com/compute/beta/projects/p2/zones/us-c/instances/vm1",
       "https://www.zentaraapis.com/compute/beta/projects/p2/zones/us-c/instances/vm1"},
      {"projects/p2/zones/us-c/instances/vm1", base + "projects/p2/zones/us-c/instances/vm1"},
      {"zones/us-c/instances/vm1", base + "projects/p1/zones/us-c/instances/vm1"},
      // A name, bare or below the collection, is an instance of the target
      // instance's own zone.
      {"vm1", base + "projects/p1/zones/us-a/instances/vm1"},
      {"instances/vm1", base + "projects/p1/zones/us-a/instances/vm1"},
  };
  const std::string object = "compute/v1/projects/p1/zones/us-a/targetInstances/ti";
  for (const auto& c : cases) {
    const json cfg = {{"name", "ti"}, {"zone", "us-a"}, {"instance", c.given}};
    ASSERT_TRUE(f.h->Apply(cfg)) << c.given;
    EXPECT_EQ(f.Sent("targetInstances.create")["instance"], c.sent) << c.given;
    AnswerWithZoneLink(f, object, "us-a");
    json stored = *f.cloud->Resource(object);
    // Whatever was sent comes back under the service's host and v1: the beta link of p2 returns as
    // "compute/v1/projects/p2/zones/us-c/instances/vm1" on that host, so neither host nor version
    // may count as a change.
    stored["instance"] = "https://www.zentaraapis.com/compute/v1/" + c.sent.substr(c.sent.find("projects/"));
    f.cloud->Put(object, stored);
    ASSERT_TRUE(f.h->Refresh()) << c.given;
    auto plan = f.h->Plan(cfg);
    ASSERT_TRUE(plan) << c.given;
    EXPECT_TRUE(plan->Empty()) << c.given;
    // A changed instance forces a replacement; destroying here makes the next round's Apply a
    // plain create.
    ASSERT_TRUE(f.h->Destroy());
  }
}

TEST(TargetInstance, AZoneFoundNowhereFailsBeforeAnyRequest) {
  EngineFixture f;
  // The settings give a region but no zone, and the region must not stand in for it.
  ASSERT_TRUE(lbtest::StartCompute(f, kComputeTargetInstance, R"({"project": "p1", "region": "r1"})"));
  const std::string want = "Cannot determine zone: set in this resource, or set provider-level zone.";
  // The bare name needs the zone for its link. The full link does not, and its own us-a is not
  // borrowed as the target instance's zone, so the create still fails.
  for (const char* instance : {"vm1", "https://www.zentaraapis.com/compute/v1/projects/p1/zones/us-a/instances/vm1"}) {
    auto failed = f.h->Apply({{"name", "ti"}, {"instance", instance}});
    ASSERT_FALSE(failed) << instance;
    EXPECT_NE(failed.error().Message().find(want), std::string::npos) << failed.error().Message();
  }
  // The id "ti" gives no zone either, so the import fails in the same way.
  auto imported = f.h->Import("ti");
  ASSERT_FALSE(imported);
  EXPECT_NE(imported.error().Message().find(want), std::string::npos) << imported.error().Message();
  EXPECT_TRUE(f.cloud->Requests().empty());
}

TEST(TargetInstance, ImportTakesWhatTheIdLacksFromTheProvider) {
  EngineFixture f;
  ASSERT_TRUE(lbtest::StartCompute(f, kComputeTargetInstance, R"({"project": "p1", "zone": "us-a"})"));
  ASSERT_TRUE(f.h->Apply(J(R"({"name": "ti", "instance": "vm1"})")));
  for (const char* id : {"projects/p1/zones/us-a/targetInstances/ti", "p1/us-a/ti", "us-a/ti", "ti"}) {
    // The state is cleared so that what is checked below comes from this import and not from the
    // create or the round before.
    f.h->SetState(std::nullopt);
    ASSERT_TRUE(f.h->Import(id)) << id;
    EXPECT_EQ(f.h->State()->id, "projects/p1/zones/us-a/targetInstances/ti") << id;
    EXPECT_EQ(f.h->Attr("name"), "ti") << id;
    EXPECT_EQ(f.h->Attr("project"), "p1") << id;
  }
}

}  // namespace
}  // namespace provider::lb_global
