#include "provider/projects/resource_deployment_manager_deployment.h"

#include <gtest/gtest.h>

#include "platform/env.h"
#include "provider/core/engine_test_support.h"
#include "testing/log_capture.h"

namespace provider::projects {
namespace {

using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::ResourceRoute;

constexpr const char* kStored = "deploymentmanager/v2/projects/p/global/deployments/d1";

class Deployment : public ::testing::Test {
 protected:
  void SetUp() override {
    // The service answers with operations polled at their own links.
    f.adjust_routes = [](ResourceRoute& r) {
      r.operations = ResourceRoute::Operations::kCompute;
      r.server_fields.insert(r.server_fields.end(), {"selfLink", "id"});
    };
    ASSERT_TRUE(f.Start(kDeploymentManagerDeployment, {{"DeploymentManagerBasePath", "deploymentmanager/v2/"}}));
  }
  static json Config(json extra = json::object()) {
    json c = {{"name", "d1"}, {"target", {{{"config", {{{"content", "resources: []"}}}}}}}};
    c.update(extra);
    return c;
  }
  std::string Query(const torvane_testing::fakecloud::Recorded& r, const std::string& key) const {
    auto it = r.query.find(key);
    return it == r.query.end() ? "<none>" : it->second;
  }
  EngineFixture f;
};

TEST_F(Deployment, CreateSendsThePoliciesAsQueryAndTheLabelsAlways) {
  auto applied = f.h->Apply(Config());
  ASSERT_TRUE(applied) << applied.error().Message();
  auto creates = f.Calls("deployments.create");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(Query(creates[0], "preview"), "false");
  EXPECT_EQ(Query(creates[0], "createPolicy"), "CREATE_OR_ACQUIRE");
  EXPECT_EQ(json::parse(creates[0].body),
            json::parse(R"({"name":"d1","labels":[],"target":{"config":{"content":"resources: []"}}})"));
  EXPECT_EQ(f.h->State()->id, "projects/p/deployments/d1");
  EXPECT_FALSE(f.h->Attr("self_link").empty());
  auto plan = f.h->Plan(Config());
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty());

  // Policies and preview replace; a description is changed in place.
  const struct {
    const char* name;
    json change;
    bool replaces;
  } cases[] = {
      {"delete policy", {{"delete_policy", "ABANDON"}}, true},
      {"create policy", {{"create_policy", "ACQUIRE"}}, true},
      {"into preview", {{"preview", true}}, true},
      {"description", {{"description", "x"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto changed = f.h->Plan(Config(c.change));
    ASSERT_TRUE(changed) << changed.error().Message();
    EXPECT_FALSE(changed->Empty());
    EXPECT_EQ(changed->RequiresNew(), c.replaces);
  }

  for (const char* id : {"projects/p/deployments/d1", "p/d1", "d1"}) {
    SCOPED_TRACE(id);
    auto imported = f.h->Import(id);
    ASSERT_TRUE(imported) << imported.error().Message();
    EXPECT_EQ(f.h->State()->id, "projects/p/deployments/d1");
    // The policies are never read: the first ones written after an import
    // are stored in place, never by replacing the deployment taken over.
    for (const json& policies : {json::object(), json{{"delete_policy", "ABANDON"}, {"create_policy", "ACQUIRE"}}}) {
      auto after = f.h->Plan(Config(policies));
      ASSERT_TRUE(after) << after.error().Message();
      EXPECT_FALSE(after->RequiresNew()) << policies.dump();
    }
  }
  ASSERT_TRUE(f.h->Apply(Config()));
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  auto deletes = f.Calls("deployments.delete");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(Query(deletes[0], "deletePolicy"), "DELETE");
  EXPECT_FALSE(f.cloud->Resource(kStored));
  ASSERT_TRUE(f.h->Apply(Config()));
  f.cloud->Remove(kStored);
  f.cloud->ClearRequests();
  EXPECT_TRUE(f.h->Destroy()) << "already gone";
  EXPECT_EQ(f.cloud->Requests().size(), 1u) << "no wait follows a 404";
}

TEST_F(Deployment, APreviewLeavesPreviewInPlaceAndReplacesOtherwise) {
  json preview = Config({{"preview", true}, {"labels", {{{"key", "a"}, {"value", "1"}}}}});
  ASSERT_TRUE(f.h->Apply(preview));
  EXPECT_EQ(Query(f.Calls("deployments.create").at(0), "preview"), "true");
  for (const json& change : {json{{"labels", {{{"key", "a"}, {"value", "2"}}}}},
                             json{{"target", {{{"config", {{{"content", "resources: [1]"}}}}}}}}}) {
    SCOPED_TRACE(change.dump());
    json next = preview;
    next.update(change);
    auto plan = f.h->Plan(next);
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_TRUE(plan->RequiresNew());
  }
  json described = preview;
  described["description"] = "x";
  auto plan = f.h->Plan(described);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_FALSE(plan->RequiresNew());

  // Leaving preview with a new target: two rounds, each with the fingerprint
  // of a fresh read; the first carries only the fingerprint.
  json deployed = preview;
  deployed["preview"] = false;
  deployed["target"] = json::array({{{"config", json::array({{{"content", "resources: [1]"}}})}}});
  f.cloud->ClearRequests();
  auto applied = f.h->Apply(deployed);
  ASSERT_TRUE(applied) << applied.error().Message();
  std::vector<std::string> rounds;
  for (const auto& r : f.cloud->Requests())
    if (r.method == "deployments.get" || r.method == "deployments.patch") rounds.push_back(r.method);
  EXPECT_EQ(rounds, (std::vector<std::string>{"deployments.get", "deployments.patch", "deployments.get",
                                              "deployments.patch", "deployments.get"}));
  auto patches = f.Calls("deployments.patch");
  ASSERT_EQ(patches.size(), 2u);
  json first = json::parse(patches[0].body);
  json second = json::parse(patches[1].body);
  EXPECT_EQ(first.size(), 1u) << first;
  ASSERT_TRUE(first.contains("fingerprint"));
  EXPECT_NE(first["fingerprint"], second["fingerprint"]) << "the second round read a fresh fingerprint";
  EXPECT_EQ(second["target"], json::parse(R"({"config":{"content":"resources: [1]"}})"));
  EXPECT_EQ(Query(patches[0], "preview"), "false");
  EXPECT_EQ(Query(patches[0], "deletePolicy"), "DELETE");
}

TEST_F(Deployment, AFailedCreateAbandonsWhatItLeftAndRecordsNothing) {
  torvane_testing::LogCapture log{4};
  f.cloud->ScriptOperation({.error = {{"errors", {{{"code", "RESOURCE_ERROR"}, {"message", "bad template"}}}}}});
  auto failed = f.h->Apply(Config());
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Message().starts_with("Error waiting to create Deployment: ")) << failed.error().Message();
  EXPECT_FALSE(f.h->Exists());
  auto deletes = f.Calls("deployments.delete");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(Query(deletes[0], "deletePolicy"), "ABANDON");
  EXPECT_FALSE(f.cloud->Resource(kStored));
  EXPECT_TRUE(log.Has("[WARN] Invalid Deployment was successfully deleted")) << log.All();

  // A time-out keeps the id and cleans nothing.
  f.cloud->ClearRequests();
  f.cloud->ScriptOperation({.never = true});
  auto slow = f.h->Apply(Config({{"timeouts", {{"create", "1m"}}}}));
  ASSERT_FALSE(slow);
  EXPECT_TRUE(f.h->Exists());
  EXPECT_TRUE(f.Calls("deployments.delete").empty());
}

// The poll fetches the operation's link with the provider's token, and never
// on another server: a link there (a private endpoint or a proxy passes on
// the service's links, which name the service's own host) is polled by its
// operations path on the configured endpoint; any other such link is never
// fetched, and the update or create that named it does not succeed. The
// deployment such a create asked for may exist: the state keeps its id.
TEST_F(Deployment, AnOperationLinkOnAnotherOriginIsNeverPolledThere) {
  using torvane_testing::fakecloud::Answer;
  auto other = torvane_testing::fakecloud::FakeCloud::Start({});
  ASSERT_TRUE(other) << other.error().Message();
  (*other)->Script({.http_method = "GET"}, Answer::JSON({{"name", "op1"}, {"status", "DONE"}}), 10);

  // The service's own link, passed on: the same path here.
  const std::string proxied = (*other)->URL() + "deploymentmanager/v2/projects/p/global/operations/op1";
  f.cloud->Script({.http_method = "GET", .path = "/deploymentmanager/v2/projects/p/global/operations/op1"},
                  Answer::JSON({{"name", "op1"}, {"status", "DONE"}}));
  ASSERT_TRUE(f.h->Apply(Config()));
  f.cloud->ClearRequests();
  f.cloud->Script({.method = "deployments.patch"},
                  Answer::JSON({{"name", "op1"}, {"status", "RUNNING"}, {"selfLink", proxied}}));
  auto changed = f.h->Apply(Config({{"description", "x"}}));
  ASSERT_TRUE(changed) << changed.error().Message();
  EXPECT_EQ(f.Calls("deployments.patch").size(), 1u);
  EXPECT_TRUE((*other)->Requests().empty());

  // Any other path there is no operation of the service.
  const std::string elsewhere = (*other)->URL() + "deploymentmanager/v2/operations/op1";
  const json running = {{"name", "op1"}, {"status", "RUNNING"}, {"selfLink", elsewhere}};
  const std::string refusal = "invalid value for operation selfLink: \"" + elsewhere + "\" is not on " +
                              f.cloud->URL().substr(0, f.cloud->URL().size() - 1);
  f.cloud->Script({.method = "deployments.patch"}, Answer::JSON(running));
  auto updated = f.h->Apply(Config({{"description", "y"}}));
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().Message(), refusal);

  f.h->SetState(std::nullopt);
  f.cloud->Remove(kStored);
  f.cloud->Script({.method = "deployments.create"}, Answer::JSON(running));
  auto created = f.h->Apply(Config());
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().Message(), "Error waiting to create Deployment: " + refusal +
                                           "; the Deployment may have been made: the state keeps its id "
                                           "\"projects/p/deployments/d1\"");
  ASSERT_TRUE(f.h->Exists());
  EXPECT_EQ(f.h->State()->id, "projects/p/deployments/d1");
  EXPECT_TRUE(f.Calls("deployments.delete").empty()) << "nothing is known of the operation";
  EXPECT_TRUE((*other)->Requests().empty());
}

}  // namespace
}  // namespace provider::projects
