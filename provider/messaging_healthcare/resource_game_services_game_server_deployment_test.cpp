/*
 * Takes the deployment through create, update, replacement plan and delete against a fake cloud,
 * and imports it by each accepted form. The checks compare recorded requests with the state kept
 * by the harness, and the requests are cleared between steps so that each count covers one step.
 */
#include "provider/messaging_healthcare/resource_game_services_game_server_deployment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/messaging_healthcare/messaging_test_support.h"

namespace provider::messaging_healthcare {
namespace {

using core::EngineFixture;
using nlohmann::json;

// Without a leading slash, as the fake cloud keys its objects; the expected DELETE line adds it.
constexpr const char* kGameServicesDeploymentPath =
    "gameservices/v1beta/projects/p/locations/global/gameServerDeployments/d";

TEST(GameServicesGameServerDeployment, CreatesUpdatesAndDeletesWaitingEachTime) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartGameServices(f, kGameServicesGameServerDeployment));
  // No location is given, so the default "global" has to show up in the URL and the id.
  json config = {{"deployment_id", "d"}, {"description", "one"}};
  auto applied = f.h->Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  auto trace = messagingtest::Trace(*f.cloud);
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace[0], "POST /gameservices/v1beta/projects/p/locations/global/gameServerDeployments?deploymentId=d");
  // The deployment id went in the query and the location in the path, so the description is all
  // that is left for the body.
  EXPECT_EQ(f.Sent("gameServerDeployments.create"), (json{{"description", "one"}}));
  EXPECT_EQ(messagingtest::OperationPolls(*f.cloud), 2u);
  EXPECT_EQ(f.h->State()->id, "projects/p/locations/global/gameServerDeployments/d");
  EXPECT_EQ(f.h->Attr("name"), "projects/p/locations/global/gameServerDeployments/d");

  config["description"] = "two";
  config["labels"] = {{"game", "chess"}};
  f.cloud->ClearRequests();
  auto updated = f.h->Apply(config);
  ASSERT_TRUE(updated) << updated.error().Message();
  auto patches = f.Calls("gameServerDeployments.patch");
  ASSERT_EQ(patches.size(), 1u);
  // Both the changed description and the newly added labels are named, in field table order, in a
  // single patch.
  EXPECT_EQ(core::Query(patches[0], "updateMask"), "description,labels");
  EXPECT_EQ(messagingtest::OperationPolls(*f.cloud), 2u);
  EXPECT_TRUE(f.h->Plan(config)->Empty());

  json moved = config;
  moved["location"] = "asia-east1";
  // Only a plan is made, so the deployment under "global" is still there for the destroy below.
  EXPECT_TRUE(f.h->Plan(moved)->RequiresNew()) << "another location is another deployment";

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_EQ(messagingtest::Trace(*f.cloud)[0], "DELETE /" + std::string(kGameServicesDeploymentPath));
  EXPECT_EQ(messagingtest::OperationPolls(*f.cloud), 2u);
  // Looks at the fake cloud itself rather than the state: the object has to be gone from the
  // service.
  EXPECT_FALSE(f.cloud->Resource(kGameServicesDeploymentPath));
}

TEST(GameServicesGameServerDeployment, ImportFormsAgree) {
  EngineFixture f;
  // The project is set to "p1" here, and "global/d", which names none, has to pick it up.
  ASSERT_TRUE(messagingtest::StartGameServices(f, kGameServicesGameServerDeployment, {{"project", "p1"}}));
  f.cloud->Put("gameservices/v1beta/projects/p1/locations/global/gameServerDeployments/d",
               {{"name", "projects/p1/locations/global/gameServerDeployments/d"}});
  for (const char* form : {"projects/p1/locations/global/gameServerDeployments/d", "p1/global/d", "global/d"}) {
    SCOPED_TRACE(form);
    auto st = f.h->Import(form);
    ASSERT_TRUE(st) << st.error().Message();
    EXPECT_EQ(f.h->State()->id, "projects/p1/locations/global/gameServerDeployments/d");
    EXPECT_EQ(f.h->Attr("deployment_id"), "d");
    EXPECT_EQ(f.h->Attr("location"), "global");
    EXPECT_EQ(f.h->Attr("project"), "p1");
  }
}

}  // namespace
}  // namespace provider::messaging_healthcare
