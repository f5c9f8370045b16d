/*
 * Checks the game server config against a fake cloud: specs sent as written, replacement on a
 * change, refusal of a missing deployment, and reads and imports. The first two tests apply
 * GameServicesConfigConfig and work on from the state it leaves, while the last puts a config into
 * the cloud directly and imports it. Plans read the parent deployment, so the request order
 * matters as much as the bodies.
 */
#include "provider/messaging_healthcare/resource_game_services_game_server_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/messaging_healthcare/messaging_test_support.h"

namespace provider::messaging_healthcare {
namespace {

using core::EngineFixture;
using nlohmann::json;

constexpr const char* kGameServicesConfigPath =
    "gameservices/v1beta/projects/p/locations/global/gameServerDeployments/d/configs/c";
// The uneven spacing shows whether the text passes through untouched: parsed and printed again it
// would come out as `{"replicas":2}`.
constexpr const char* kGameServicesFleetSpec = "{ \"replicas\" :  2 }";

// The selector has an empty label map, the case that must survive both the create and the read
// without planning a change.
json GameServicesConfigConfig() {
  return {{"config_id", "c"},
          {"deployment_id", "d"},
          {"fleet_configs", {{{"fleet_spec", kGameServicesFleetSpec}}}},
          {"scaling_configs",
           {{{"name", "s1"},
             {"fleet_autoscaler_spec", "{\"buffer\":1}"},
             {"selectors", {{{"labels", json::object()}}}},
             {"schedules", {{{"cron_spec", "0 * * * *"}}}}}}}};
}

// The ids and the location travel in the URL, so the expected body holds the fleet and scaling
// configs alone.
TEST(GameServicesGameServerConfig, CreatesWithTheSpecsAsWrittenAndKeepsTheServiceFleetName) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartGameServices(f, kGameServicesGameServerConfig));
  auto applied = f.h->Apply(GameServicesConfigConfig());
  ASSERT_TRUE(applied) << applied.error().Message();
  auto trace = messagingtest::Trace(*f.cloud);
  ASSERT_GE(trace.size(), 2u);
  EXPECT_EQ(trace[0], "GET /gameservices/v1beta/projects/p/locations/global/gameServerDeployments/d")
      << "the plan reads the deployment";
  EXPECT_EQ(trace[1],
            "POST /gameservices/v1beta/projects/p/locations/global/gameServerDeployments/d/configs?configId=c");
  EXPECT_EQ(f.Sent("configs.create"),
            (json{{"fleetConfigs", {{{"fleetSpec", kGameServicesFleetSpec}}}},
                  {"scalingConfigs",
                   {{{"name", "s1"},
                     {"fleetAutoscalerSpec", "{\"buffer\":1}"},
                     {"selectors", {json::object()}},
                     {"schedules", {{{"cronSpec", "0 * * * *"}}}}}}}}))
      << "the spec keeps its white space; a selector without labels is an empty object";
  EXPECT_EQ(messagingtest::OperationPolls(*f.cloud), 2u);
  EXPECT_EQ(f.h->State()->id, "projects/p/locations/global/gameServerDeployments/d/configs/c");
  EXPECT_EQ(f.h->Attr("fleet_configs.0.fleet_spec"), kGameServicesFleetSpec);

  // The service's name of the fleet config is stored and plans nothing.
  json stored = *f.cloud->Resource(kGameServicesConfigPath);
  // The configuration gives no fleet name. As the field is both optional and computed, the name
  // set by the service is kept and does not count as a difference, although the field forces a new
  // config when changed.
  stored["fleetConfigs"][0]["name"] = "fleet-7";
  f.cloud->Put(kGameServicesConfigPath, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("fleet_configs.0.name"), "fleet-7");
  auto plan = f.h->Plan(GameServicesConfigConfig());
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty());
}

// Plans four changes, one at a time, then applies the last and checks the order of requests.
TEST(GameServicesGameServerConfig, AnyChangeReplacesTheConfigAndNoPatchIsSent) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartGameServices(f, kGameServicesGameServerConfig));
  ASSERT_TRUE(f.h->Apply(GameServicesConfigConfig()));
  json respaced = GameServicesConfigConfig();
  // The same JSON value as the stored spec with different white space, which is still a change
  // because the text is compared as it stands.
  respaced["fleet_configs"][0]["fleet_spec"] = "{\"replicas\":2}";
  json cron = GameServicesConfigConfig();
  cron["scaling_configs"][0]["schedules"][0]["cron_spec"] = "30 * * * *";
  json labels = GameServicesConfigConfig();
  labels["scaling_configs"][0]["selectors"][0]["labels"] = {{"region", "eu"}};
  json description = GameServicesConfigConfig();
  description["description"] = "new";
  for (const json& config : {respaced, cron, labels, description}) {
    auto plan = f.h->Plan(config);
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_TRUE(plan->RequiresNew()) << config.dump();
  }
  f.cloud->ClearRequests();
  auto replaced = f.h->Apply(description);
  ASSERT_TRUE(replaced) << replaced.error().Message();
  std::vector<std::string> methods;
  // Leaves out the operation polls, so the expected list shows only the requests on the deployment
  // and the config. Its final GET is the read after the create.
  for (const auto& r : f.cloud->Requests())
    if (r.path.find("/operations/") == std::string::npos) methods.push_back(r.http_method);
  EXPECT_EQ(methods, (std::vector<std::string>{"GET", "GET", "DELETE", "POST", "GET"}))
      << "the deployment read by the plan and again before the delete; delete, then create; no PATCH";

  // Into a deployment the service does not hold: refused by the plan, the
  // live configuration kept.
  json gone = description;
  gone["deployment_id"] = "gone";
  EXPECT_TRUE(messagingtest::PlanRefusesMissingParent(
      f, gone, "GameServerConfig", "gameservices/v1beta/projects/p/locations/global/gameServerDeployments/gone"));
  // The apply must fail before its delete. As the delete comes ahead of the create, going on would
  // remove the live config with no deployment to put the new one in.
  EXPECT_FALSE(f.h->Apply(gone));
  EXPECT_TRUE(f.cloud->Resource(kGameServicesConfigPath)) << "the live configuration is kept";
}

// The stored config has no `scalingConfigs`, which must read as an empty list for each import
// form.
TEST(GameServicesGameServerConfig, NoScalingConfigsReadsEmptyAndImportFormsAgree) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartGameServices(f, kGameServicesGameServerConfig));
  f.cloud->Put(kGameServicesConfigPath, {{"name", "projects/p/locations/global/gameServerDeployments/d/configs/c"},
                                         {"fleetConfigs", {{{"fleetSpec", "{}"}, {"name", "f1"}}}}});
  for (const char* form : {"projects/p/locations/global/gameServerDeployments/d/configs/c", "p/global/d/c",
                           "global/d/c"}) {
    SCOPED_TRACE(form);
    // A separate harness for each form keeps the state of one import out of the next.
    auto h = f.Another();
    auto st = h.Import(form);
    ASSERT_TRUE(st) << st.error().Message();
    EXPECT_EQ(h.State()->id, "projects/p/locations/global/gameServerDeployments/d/configs/c");
    EXPECT_EQ(h.Attr("config_id"), "c");
    EXPECT_EQ(h.Attr("deployment_id"), "d");
    EXPECT_EQ(h.Get("scaling_configs"), json::array());
    EXPECT_EQ(h.Attr("fleet_configs.0.name"), "f1");
  }
}

}  // namespace
}  // namespace provider::messaging_healthcare
