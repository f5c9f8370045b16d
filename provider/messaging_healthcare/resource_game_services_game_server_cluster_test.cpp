/*
 * Checks the game server cluster end to end against a fake cloud: the create and update requests,
 * the diff suppression of the cluster reference, the changes that force a replacement, and reads
 * and imports. Most tests apply GameServicesClusterConfig first and then plan variations of it,
 * which leaves the stored cluster untouched between cases. The realm is the parent that a plan
 * reads, so it has to exist in the fake cloud before a plan that names it can succeed.
 */
#include "provider/messaging_healthcare/resource_game_services_game_server_cluster.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/messaging_healthcare/messaging_test_support.h"

namespace provider::messaging_healthcare {
namespace {

using core::EngineFixture;
using nlohmann::json;

// Where the fake cloud keeps the cluster made from GameServicesClusterConfig; `global` is the
// default location, which that configuration leaves out.
constexpr const char* kGameServicesClusterPath =
    "gameservices/v1beta/projects/p/locations/global/realms/r/gameServerClusters/c";

// The nested blocks are lists of one object each, as the configuration writes them, while the
// service takes plain objects. Tests pass another `cluster` text to vary the reference alone.
json GameServicesClusterConfig(const std::string& cluster = "projects/p/locations/l/clusters/my-cluster") {
  return {{"cluster_id", "c"},
          {"realm_id", "r"},
          {"connection_info", {{{"mivo_cluster_reference", {{{"cluster", cluster}}}}, {"namespace", "games"}}}}};
}

// The cluster id, realm and location appear in the URL and must be missing from the body.
TEST(GameServicesGameServerCluster, CreatesWithTheConnectionAsOneObjectAndWaits) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartGameServices(f, kGameServicesGameServerCluster));
  json config = GameServicesClusterConfig();
  config["labels"] = {{"team", "a"}};
  auto applied = f.h->Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  auto trace = messagingtest::Trace(*f.cloud);
  ASSERT_GE(trace.size(), 2u);
  EXPECT_EQ(trace[0], "GET /gameservices/v1beta/projects/p/locations/global/realms/r") << "the plan reads the realm";
  EXPECT_EQ(trace[1],
            "POST /gameservices/v1beta/projects/p/locations/global/realms/r/gameServerClusters?gameServerClusterId=c");
  EXPECT_EQ(f.Sent("gameServerClusters.create"),
            (json{{"labels", {{"team", "a"}}},
                  {"connectionInfo",
                   {{"mivoClusterReference", {{"cluster", "projects/p/locations/l/clusters/my-cluster"}}},
                    {"namespace", "games"}}}}));
  EXPECT_EQ(messagingtest::OperationPolls(*f.cloud), 2u);
  EXPECT_EQ(f.h->State()->id, "projects/p/locations/global/realms/r/gameServerClusters/c");
  // The configuration never sets `name`; the value comes from the service.
  EXPECT_EQ(f.h->Attr("name"), "projects/p/locations/global/realms/r/gameServerClusters/c");

  // Removing every label sends no labels, and the mask names them.
  config.erase("labels");
  // Without this the polls of the create would be added to those of the update, and the count of
  // two below would not hold.
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(config));
  auto patches = f.Calls("gameServerClusters.patch");
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(core::Query(patches[0], "updateMask"), "labels");
  EXPECT_EQ(json::parse(patches[0].body), json::object());
  EXPECT_EQ(messagingtest::OperationPolls(*f.cloud), 2u) << "the update waits";
}

// The stored text is the full path from the first Apply, and each row is only planned, so every
// case compares with that same text.
TEST(GameServicesGameServerCluster, AClusterNamedByASuffixOfTheStoredPathPlansNothing) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartGameServices(f, kGameServicesGameServerCluster));
  ASSERT_TRUE(f.h->Apply(GameServicesClusterConfig()));
  const struct {
    const char* cluster;
    bool same;
  } cases[] = {
      {"my-cluster", true},
      {"clusters/my-cluster", true},
      {"cluster", true},  // a plain suffix of the text, whatever the "/" boundaries
      {"other", false},
      {"projects/p/locations/l2/clusters/my-cluster", false},
      {"x/projects/p/locations/l/clusters/my-cluster", false},  // longer than the stored text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cluster);
    auto plan = f.h->Plan(GameServicesClusterConfig(c.cluster));
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_EQ(plan->Empty(), c.same);
    if (!c.same) {
      EXPECT_TRUE(plan->RequiresNew());
    }
  }
}

// Realm, location and namespace are changed one at a time, so each has to force the replacement by
// itself.
TEST(GameServicesGameServerCluster, TheUrlPartsAndTheNamespaceForceANewCluster) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartGameServices(f, kGameServicesGameServerCluster));
  ASSERT_TRUE(f.h->Apply(GameServicesClusterConfig()));
  // The plan reads the realm it would create in. Both target realms are added here, as otherwise
  // the plans would fail before they could show a replacement.
  for (const char* realm : {"projects/p/locations/global/realms/r2", "projects/p/locations/us-central1/realms/r"})
    f.PutParent(std::string("gameservices/v1beta/") + realm, {{"name", realm}});
  json otherRealm = GameServicesClusterConfig();
  otherRealm["realm_id"] = "r2";
  json otherLocation = GameServicesClusterConfig();
  otherLocation["location"] = "us-central1";
  json otherNamespace = GameServicesClusterConfig();
  otherNamespace["connection_info"][0]["namespace"] = "arena";
  for (const json& config : {otherRealm, otherLocation, otherNamespace}) {
    auto plan = f.h->Plan(config);
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_TRUE(plan->RequiresNew()) << config.dump();
  }

  // A move into a realm the service does not hold is refused by the plan,
  // which reads the realm as the create needs it, and nothing is written.
  json gone = GameServicesClusterConfig();
  gone["realm_id"] = "gone";
  EXPECT_TRUE(messagingtest::PlanRefusesMissingParent(f, gone, "GameServerCluster",
                                                      "gameservices/v1beta/projects/p/locations/global/realms/gone"));
}

// Put replaces the whole stored cluster, so the first refresh sees one without a connection and
// reads an empty list. In the second an empty reference object also reads as no block, while the
// namespace beside it is kept.
TEST(GameServicesGameServerCluster, TheConnectionAsTheServiceGivesIt) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartGameServices(f, kGameServicesGameServerCluster));
  ASSERT_TRUE(f.h->Apply(GameServicesClusterConfig()));
  const json name = "projects/p/locations/global/realms/r/gameServerClusters/c";
  f.cloud->Put(kGameServicesClusterPath, {{"name", name}});
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Get("connection_info"), json::array()) << "no connectionInfo";
  f.cloud->Put(kGameServicesClusterPath,
               {{"name", name}, {"connectionInfo", {{"mivoClusterReference", json::object()}, {"namespace", "games"}}}});
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("connection_info.0.namespace"), "games");
  EXPECT_EQ(f.h->Get("connection_info.0.mivo_cluster_reference"), json::array());
}

// Each form is imported by a harness of its own on the same cloud, so no state carries over from
// the create or from the form before.
TEST(GameServicesGameServerCluster, ImportFormsGiveTheFullId) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartGameServices(f, kGameServicesGameServerCluster));
  ASSERT_TRUE(f.h->Apply(GameServicesClusterConfig()));
  for (const char* form :
       {"projects/p/locations/global/realms/r/gameServerClusters/c", "p/global/r/c", "global/r/c"}) {
    SCOPED_TRACE(form);
    auto h = f.Another();
    auto st = h.Import(form);
    ASSERT_TRUE(st) << st.error().Message();
    EXPECT_EQ(h.State()->id, "projects/p/locations/global/realms/r/gameServerClusters/c");
    EXPECT_EQ(h.Attr("realm_id"), "r");
    EXPECT_EQ(h.Attr("cluster_id"), "c");
    // The import stores the full cluster path, and the short `my-cluster` still plans nothing
    // because it ends that path.
    EXPECT_TRUE(h.Plan(GameServicesClusterConfig("my-cluster"))->Empty());
  }
}

}  // namespace
}  // namespace provider::messaging_healthcare
