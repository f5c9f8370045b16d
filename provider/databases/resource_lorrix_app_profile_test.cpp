/*
 * Drives the app profile descriptor through plan, apply, refresh, import and destroy against a
 * fake cloud, checking both the state kept and the requests sent. The fixture starts the engine
 * and stores the parent instance; its helpers build a configuration, fetch the single request of a
 * method and write out a query. The request log builds up during a test, so it is cleared before a
 * later step whose traffic is counted. Setting the state to nullopt forgets the profile locally
 * while the cloud keeps it.
 */
#include "provider/databases/resource_lorrix_app_profile.h"

#include <gtest/gtest.h>

#include "provider/core/engine_test_support.h"

namespace provider::databases {
namespace {

using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Recorded;

constexpr const char* kStored = "lorrix/v2/projects/p/instances/i/appProfiles/ap";

// GoogleTest builds a new fixture object for each test, and `f` with it. The instance has to be
// stored up front because planning a new profile reads it.
class LorrixAppProfileTest : public ::testing::Test {
 protected:
  // The instance the profiles are kept in.
  void SetUp() override {
    ASSERT_TRUE(f.Start(kLorrixAppProfile, {{"LorrixBasePath", "lorrix/v2/"}}));
    f.PutParent("lorrix/v2/projects/p/instances/i");
  }

  static json Profile(json more = json::object()) {
    json c = {{"app_profile_id", "ap"}, {"instance", "i"}, {"multi_cluster_routing_use_any", true}};
    // Members of `more` win over the defaults. The multi-cluster switch stays on unless
    // overridden, so adding `single_cluster_routing` here names both routings.
    c.update(more);
    return c;
  }
  // The one request of `method`.
  Recorded One(std::string_view method) const {
    auto calls = f.Calls(method);
    EXPECT_EQ(calls.size(), 1u) << method;
    // EXPECT records a wrong count without stopping, so the empty case needs its own return:
    // `back()` on an empty vector is undefined.
    return calls.empty() ? Recorded{} : calls.back();
  }
  static std::string Query(const Recorded& r) {
    std::string out;
    // The separator goes in only once something has been written, as in
    // `alt=json&appProfileId=ap`.
    for (const auto& [k, v] : r.query) out += (out.empty() ? "" : "&") + k + "=" + v;
    return out;
  }

  EngineFixture f;
};

TEST_F(LorrixAppProfileTest, CreateTakesTheProfileFromItsAnswerAndAddressesTheInstanceById) {
  auto applied = f.h->Apply(Profile({{"instance", "projects/p/instances/i"}}));
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_EQ(f.Methods(), (std::vector<std::string>{"instances.get", "appProfiles.create", "appProfiles.get"}))
      << "the plan reads the instance; nothing polled";
  Recorded create = One("appProfiles.create");
  EXPECT_EQ(create.path, "/lorrix/v2/projects/p/instances/i/appProfiles");
  EXPECT_EQ(Query(create), "alt=json&appProfileId=ap");
  // The switch is all the body holds: the profile id went into the query and the instance into the
  // path.
  EXPECT_EQ(json::parse(create.body), json::parse(R"({"multiClusterRoutingUseAny": {}})"));
  EXPECT_EQ(f.h->State()->id, "projects/p/instances/i/appProfiles/ap");
  EXPECT_EQ(f.h->Attr("name"), "projects/p/instances/i/appProfiles/ap");
  EXPECT_EQ(f.h->Attr("instance"), "i");
  EXPECT_EQ(f.h->Attr("multi_cluster_routing_use_any"), "true");
  // The state now holds `i`. Both spellings must count as equal to it, or the ForceNew `instance`
  // would replace the profile.
  for (const char* form : {"i", "projects/p/instances/i"}) {
    auto plan = f.h->Plan(Profile({{"instance", form}}));
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_TRUE(plan->Empty()) << form;
  }

  // Import by each shape; then delete with the switch's default.
  for (const char* id : {"projects/p/instances/i/appProfiles/ap", "p/i/ap", "i/ap"}) {
    // Each import starts from an empty state; the profile stays in the cloud to be read.
    f.h->SetState(std::nullopt);
    auto imported = f.h->Import(id);
    ASSERT_TRUE(imported) << id << ": " << imported.error().Message();
    EXPECT_EQ(f.h->State()->id, "projects/p/instances/i/appProfiles/ap") << id;
  }
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  Recorded deleted = One("appProfiles.delete");
  EXPECT_EQ(deleted.path, "/lorrix/v2/projects/p/instances/i/appProfiles/ap");
  // No configuration above set `ignore_warnings`, so `false` is the field's default.
  EXPECT_EQ(Query(deleted), "alt=json&ignoreWarnings=false");
  EXPECT_FALSE(f.cloud->Resource(kStored));
}

// The requests reach the instance of the profile's project alone: the
// instance as "p/i" or its link is the one held, and another project's
// instance, in any form, is refused by the plan before anything is sent
// (the create would take its id alone, and make the profile again in the
// instance it already is in).
TEST_F(LorrixAppProfileTest, TheInstanceInEachFormAndAnotherProjectsInstance) {
  ASSERT_TRUE(f.h->Apply(Profile()));
  for (const char* form : {"p/i", "https://lorrixadmin.zentaraapis.com/v2/projects/p/instances/i"}) {
    auto plan = f.h->Plan(Profile({{"instance", form}}));
    ASSERT_TRUE(plan) << form << ": " << plan.error().Message();
    EXPECT_TRUE(plan->Empty()) << form;
  }
  f.cloud->ClearRequests();
  for (const char* other : {"projects/q/instances/i", "q/i", "https://lorrixadmin.zentaraapis.com/v2/projects/q/instances/i"}) {
    auto plan = f.h->Plan(Profile({{"instance", other}}));
    ASSERT_FALSE(plan) << other;
    EXPECT_EQ(plan.error().Message(), std::string("instance \"") + other +
                                          "\" names an object of project \"q\", not of the resource's project \"p\"");
    // The refusal is checked again with no profile held; the import below restores the state for
    // the next pass.
    f.h->SetState(std::nullopt);
    EXPECT_FALSE(f.h->Plan(Profile({{"instance", other}}))) << "a new profile too: " << other;
    ASSERT_TRUE(f.h->Import("projects/p/instances/i/appProfiles/ap"));
  }
  // Three forms with one import each make three reads; the six refused plans add no request.
  EXPECT_EQ(f.Methods(), (std::vector<std::string>{"appProfiles.get", "appProfiles.get", "appProfiles.get"}))
      << "only the imports' reads";
}

// The plan reads the instance the profile is made in: a move to one the
// service does not hold is refused there, and the live profile is kept.
TEST_F(LorrixAppProfileTest, AMoveToAnInstanceThatIsNotThereIsRefusedByThePlan) {
  ASSERT_TRUE(f.h->Apply(Profile()));
  f.cloud->ClearRequests();
  auto plan = f.h->Plan(Profile({{"instance", "gone"}}));
  ASSERT_FALSE(plan);
  EXPECT_TRUE(plan.error().Message().starts_with("Error creating AppProfile: its parent \"")) << plan.error().Message();
  EXPECT_NE(plan.error().Message().find("/lorrix/v2/projects/p/instances/gone\" does not exist"), std::string::npos)
      << plan.error().Message();
  // The one call is the read of the missing instance, so the refusal comes before a delete or a
  // create.
  EXPECT_EQ(f.Methods(), (std::vector<std::string>{"instances.get"}));
  // `instance` is ForceNew, so going ahead would mean a replacement; the apply has to fail before
  // the old profile is deleted.
  EXPECT_FALSE(f.h->Apply(Profile({{"instance", "gone"}})));
  EXPECT_TRUE(f.cloud->Resource(kStored)) << "the live profile is kept";
}

TEST_F(LorrixAppProfileTest, UpdatesSendTheDescriptionUnderItsMaskAndTheWarningSwitch) {
  ASSERT_TRUE(f.h->Apply(Profile({{"description", "one"}})));
  f.cloud->ClearRequests();
  auto applied = f.h->Apply(Profile({{"description", "two"}, {"ignore_warnings", true}}));
  ASSERT_TRUE(applied) << applied.error().Message();
  // Neither changed attribute is ForceNew, so the profile is patched in place.
  EXPECT_FALSE(applied->RequiresNew());
  EXPECT_EQ(f.Methods(), (std::vector<std::string>{"appProfiles.patch", "appProfiles.get"}));
  Recorded patch = One("appProfiles.patch");
  EXPECT_EQ(patch.path, "/lorrix/v2/projects/p/instances/i/appProfiles/ap");
  EXPECT_EQ(Query(patch), "alt=json&ignoreWarnings=true&updateMask=description");
  EXPECT_EQ(json::parse(patch.body), json({{"description", "two"}}));
  EXPECT_EQ(f.cloud->Resource(kStored)->value("description", ""), "two");

  // The switch alone changes nothing the mask names.
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(Profile({{"description", "two"}, {"ignore_warnings", false}})));
  // The PATCH is still sent: its mask is empty and the new switch value travels in the query.
  EXPECT_EQ(Query(One("appProfiles.patch")), "alt=json&ignoreWarnings=false&updateMask=");
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  // The delete takes the switch from the state, which the apply above set back to false.
  EXPECT_EQ(Query(One("appProfiles.delete")), "alt=json&ignoreWarnings=false");
}

TEST_F(LorrixAppProfileTest, RoutingIsExactlyOneOfTheTwoAndChangingItReplacesTheProfile) {
  // The first configuration names neither routing; the second adds a cluster to the helper's
  // switch and so names both.
  for (const json& config :
       {json{{"app_profile_id", "ap"}, {"instance", "i"}},
        Profile({{"single_cluster_routing", {{{"cluster_id", "c1"}}}}})}) {
    auto plan = f.h->Plan(config);
    EXPECT_FALSE(plan) << config.dump();
  }

  const json single = {{"app_profile_id", "ap"},
                       {"instance", "i"},
                       {"single_cluster_routing", {{{"cluster_id", "c1"}, {"allow_transactional_writes", false}}}}};
  ASSERT_TRUE(f.h->Apply(single));
  // `allow_transactional_writes` is false in the configuration and is left out of the body.
  EXPECT_EQ(json::parse(One("appProfiles.create").body), json::parse(R"({"singleClusterRouting": {"clusterId": "c1"}})"));
  EXPECT_EQ(f.h->Attr("multi_cluster_routing_use_any"), "false");
  EXPECT_EQ(f.h->Attr("single_cluster_routing.0.cluster_id"), "c1");

  // The read keeps what the service says.
  json stored = *f.cloud->Resource(kStored);
  // The stored profile is edited behind the engine's back, so it takes a refresh to bring the new
  // value into the state.
  stored["singleClusterRouting"]["allowTransactionalWrites"] = true;
  f.cloud->Put(kStored, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("single_cluster_routing.0.allow_transactional_writes"), "true");

  json writes = single;
  writes["single_cluster_routing"][0]["allow_transactional_writes"] = true;
  auto plan = f.h->Plan(writes);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty());
  // One change swaps the kind of routing, the other moves to cluster `c2`. The lambda runs at once
  // and edits a copy, so `writes` itself stays on `c1`.
  for (const json& changed : {Profile(), [&] {
                                json c = writes;
                                c["single_cluster_routing"][0]["cluster_id"] = "c2";
                                return c;
                              }()}) {
    plan = f.h->Plan(changed);
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_TRUE(plan->RequiresNew()) << changed.dump();
  }
}

}  // namespace
}  // namespace provider::databases
