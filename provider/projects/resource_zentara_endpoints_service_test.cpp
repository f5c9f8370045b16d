/*
 * Runs the endpoints-service type through a harness against a fake cloud, checking both the
 * requests it sends and the state it leaves behind. A test calls Existing() first when the create
 * is meant to find the service; without it the look-ups find nothing and the service is made. The
 * recorded trace pins the order of submit, rollout and their waits, and the bodies are compared as
 * JSON. The fake keeps the requests of earlier steps, so a test that counts or indexes calls after
 * a second step clears them first.
 */
#include "provider/projects/resource_zentara_endpoints_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "provider/projects/group_cloud_test.h"

namespace provider::projects {
namespace {

using namespace projecttest;
using ::testing::HasSubstr;

constexpr const char* kService = "svc.example.com";

// Managed services as InstallManagedServices serves them.
class EndpointsServiceTest : public GroupTest {
 protected:
  std::vector<const platform::rest::Service*> Services() const override {
    return {&core::api::ServiceManagementV1::Service()};
  }
  void SetUp() override {
    GroupTest::SetUp();
    InstallManagedServices(*cloud);
    // Built last, after the base fixture and the managed-service handlers are in place, which is
    // why the member is an optional.
    harness.emplace(MakeHarness("zentara_endpoints_service", resourceEndpointsService()));
  }
  // Puts the bare service, with no configuration. The fake's keys have no leading slash
  // ("v1/services/svc.example.com"), while recorded request paths do.
  void Existing() { cloud->Put(std::string("v1/services/") + kService, {{"serviceName", kService}}); }
  // The smallest configuration that plans: it names no project and leaves out both gRPC fields.
  static json OpenAPI() { return {{"service_name", kService}, {"openapi_config", "info: x\n"}}; }
  std::optional<platform::vz::Harness> harness;
};

TEST_F(EndpointsServiceTest, AnExistingServiceIsAdoptedAndTheOpenAPIDocumentRolledOut) {
  Existing();
  auto applied = harness->Apply(OpenAPI());
  ASSERT_TRUE(applied) << applied.error().What();
  const std::string service = std::string("/v1/services/") + kService;
  // The plan looks the service up as the create does, then the create.
  EXPECT_EQ(Trace(), (Strings{"GET " + service, "GET " + service, "POST " + service + "/configs:submit", "wait",
                              "POST " + service + "/rollouts", "wait", "GET " + service + "/config",
                              "GET " + service + "/config"}));
  // The look-up found the service, so the create must adopt it and not post a new one.
  EXPECT_TRUE(Calls("services.create").empty());
  // The document travels base64-encoded: the text "info: x\n" from OpenAPI() becomes the
  // fileContents below.
  EXPECT_EQ(Body(Calls("services.configs.submit").at(0)),
            json({{"configSource",
                   {{"files", {{{"fileContents", "aW5mbzogeAo="}, {"filePath", "heredoc.yaml"}, {"fileType", "OPEN_API_YAML"}}}}}}}));
  Recorded rollout = Calls("services.rollouts.create").at(0);
  EXPECT_EQ(Body(rollout), json({{"serviceName", kService}, {"trafficPercentStrategy", {{"percentages", {{"cfg-1", 100.0}}}}}}));
  // JSON equality takes 100 and 100.0 as the same number, so only a search of the raw body pins
  // the written form "100.0".
  EXPECT_THAT(rollout.body, HasSubstr("100.0"));

  EXPECT_EQ(harness->State()->id, kService);
  EXPECT_EQ(harness->Attr("config_id"), "cfg-1");
  EXPECT_EQ(harness->Attr("dns_address"), kService);
  // List elements are addressed by index in the flat state, so these lines also check that nested
  // blocks were flattened in order.
  EXPECT_EQ(harness->Attr("apis.0.name"), "example.v1.Echo");
  EXPECT_EQ(harness->Attr("apis.0.methods.0.request_type"), "type.example.com/EchoRequest");
  EXPECT_EQ(harness->Attr("endpoints.0.address"), "10.0.0.1");

  // Any change submits and rolls out again.
  cloud->ClearRequests();
  // Only the document differs from the first apply. The fake numbers its configurations, so cfg-2
  // in the rollout proves that the new submit's answer was used and not the stored config_id.
  auto changed = harness->Apply({{"service_name", kService}, {"openapi_config", "info: y\n"}});
  ASSERT_TRUE(changed) << changed.error().What();
  EXPECT_EQ(Body(Calls("services.rollouts.create").at(0))["trafficPercentStrategy"]["percentages"],
            json({{"cfg-2", 100.0}}));
  EXPECT_EQ(harness->Attr("config_id"), "cfg-2");
}

// Existing() is not called, so the look-up misses and the create has to post the service itself.
TEST_F(EndpointsServiceTest, ANewServiceIsMadeFirst) {
  auto applied = harness->Apply(OpenAPI());
  ASSERT_TRUE(applied) << applied.error().What();
  std::vector<Recorded> creates = Calls("services.create");
  ASSERT_EQ(creates.size(), 1u);
  // OpenAPI() names no project, so "p-one" comes from a default outside the resource's own
  // configuration.
  EXPECT_EQ(Body(creates[0]), json({{"producerProjectId", "p-one"}, {"serviceName", kService}}));
  // The plan's look-up of the service, then the create's.
  Strings trace = Trace();
  // Guards the indexing below, which would run past the end of a shorter trace.
  ASSERT_GE(trace.size(), 4u);
  EXPECT_EQ(trace[0], trace[1]);
  // The new service's operation is waited for before anything is submitted to it.
  EXPECT_EQ(trace[2], "POST /v1/services");
  EXPECT_EQ(trace[3], "wait");
}

// The two inputs are treated differently: grpc_config is plain text and is encoded on the way out,
// while protoc_output_base64 is already encoded and must arrive unchanged. JSON arrays compare in
// order, so swapping the files would fail the test.
TEST_F(EndpointsServiceTest, TheGrpcCaseSendsTwoFilesInOrder) {
  Existing();
  auto applied = harness->Apply(
      {{"service_name", kService}, {"grpc_config", "name: svc.example.com\n"}, {"protoc_output_base64", "CgNhYmM="}});
  ASSERT_TRUE(applied) << applied.error().What();
  EXPECT_EQ(Body(Calls("services.configs.submit").at(0))["configSource"]["files"],
            json({{{"fileContents", "bmFtZTogc3ZjLmV4YW1wbGUuY29tCg=="}, {"filePath", "heredoc.yaml"},
                   {"fileType", "SERVICE_CONFIG_YAML"}},
                  {{"fileContents", "CgNhYmM="}, {"filePath", "api_def.pb"}, {"fileType", "FILE_DESCRIPTOR_SET_PROTO"}}}));
}

// Each row names a configuration or an answer that must end the apply before a rollout, with the
// number of submits and service look-ups allowed until then. The first three rows expect zero of
// both, since the plan itself refuses them.
TEST_F(EndpointsServiceTest, WhatStopsTheRollout) {
  const std::string incomplete =
      "Could not parse config - either openapi_config or both grpc_config and protoc_output_base64 must be set.";
  struct Case {
    const char* name;
    json config;
    std::function<void()> arrange;
    std::string error;
    std::size_t submits;
    std::size_t gets;  // the plan's look-up included
  };
  const Case cases[] = {
      // Refused at plan, before a managed service is looked up or made.
      {"only grpc_config", {{"service_name", kService}, {"grpc_config", "name: x\n"}}, [] {}, incomplete, 0, 0},
      {"only the descriptors", {{"service_name", kService}, {"protoc_output_base64", "AAA="}}, [] {}, incomplete, 0, 0},
      {"no configuration", {{"service_name", kService}}, [] {}, incomplete, 0, 0},
      {"a submit answer without the new configuration", OpenAPI(),
       [&] {
         // Answers with an operation whose response is an empty object, so the wait succeeds but
         // yields no configuration id. Nothing in the loop puts the old handler back, so this row
         // belongs at the end.
         cloud->Handle("services.configs.submit", [](const Recorded&, FakeCloud& c) {
           return Answer::JSON(c.NewOperation("operations", json::object()));
         });
       },
       "returned no service config to roll out", 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Makes the counts below belong to this row alone.
    cloud->ClearRequests();
    Existing();
    c.arrange();
    auto applied = harness->Apply(c.config);
    ASSERT_FALSE(applied);
    EXPECT_THAT(applied.error().What(), HasSubstr(c.error));
    EXPECT_EQ(Calls("services.get").size(), c.gets);
    EXPECT_TRUE(Calls("services.create").empty());
    EXPECT_EQ(Calls("services.configs.submit").size(), c.submits);
    EXPECT_TRUE(Calls("services.rollouts.create").empty());
    // No id may be kept after a failed create, even when the submit itself went through as in the
    // last row.
    EXPECT_FALSE(harness->Exists());
  }
  // A plan is enough here: the conflict is found from the configuration's fields alone.
  auto both = harness->Plan({{"service_name", kService}, {"openapi_config", "a"}, {"grpc_config", "b"}});
  ASSERT_FALSE(both);
  EXPECT_THAT(both.error().What(), HasSubstr("\"openapi_config\": conflicts with grpc_config"));
}

TEST_F(EndpointsServiceTest, ReadTakesNotFoundAsGoneAndDeleteLeavesTheStateEitherWay) {
  Existing();
  ASSERT_TRUE(harness->Apply(OpenAPI()));
  // Kept so that the delete part can start from a full state after the refresh below has dropped
  // the resource.
  auto state = harness->State();
  // A refused read says nothing about whether the service exists, so the refresh must fail and
  // keep the state.
  cloud->Script({.method = "services.getConfig"}, Answer::Error(403, "The caller does not have permission", "forbidden"));
  platform::Status failed = harness->Refresh();
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().What(), HasSubstr("does not have permission"));
  EXPECT_TRUE(harness->Exists());
  // Only the configuration is removed and the service object stays in the fake, so it is the
  // missing configuration that makes the read drop the resource.
  cloud->Remove(std::string("v1/services/") + kService + "/config");
  platform::Status refreshed = harness->Refresh();
  ASSERT_TRUE(refreshed) << refreshed.error().What();
  EXPECT_FALSE(harness->Exists()) << "deleted outside: gone";
  harness->SetState(state);

  // The operation finishes, but with an error inside it. The destroy has to report that error and
  // still clear the id.
  cloud->Script({.method = "operations.get"}, Answer::JSON({{"name", "operations/x"}, {"done", true},
                                                            {"error", {{"code", 13}, {"message", "internal"}}}}));
  platform::Status destroyed = harness->Destroy();
  ASSERT_FALSE(destroyed);
  EXPECT_THAT(destroyed.error().What(), HasSubstr("internal"));
  EXPECT_FALSE(harness->Exists()) << "a failed delete wait still removes the resource";

  // A service that is gone already counts as deleted.
  Existing();
  ASSERT_TRUE(harness->Apply(OpenAPI()));
  // Removed behind the type's back, so the destroy meets a service that is not there and must
  // still succeed.
  cloud->Remove(std::string("v1/services/") + kService);
  destroyed = harness->Destroy();
  ASSERT_TRUE(destroyed) << destroyed.error().What();
  EXPECT_FALSE(harness->Exists());
}

// Calls the migration directly for its three outcomes, then once through a refresh to show that a
// stored state reaches it.
TEST_F(EndpointsServiceTest, StateMigrationFromVersionZero) {
  platform::vz::InstanceState withOutput{.id = kService,
                                         .attributes = {{"service_name", kService}, {"protoc_output", "abc"}},
                                         .meta = {}};
  auto migrated = migrateEndpointsService(0, withOutput, platform::vz::Meta());
  ASSERT_TRUE(migrated) << migrated.error().What();
  // "abc" is encoded to "YWJj" under the new key; the old key stays in the map with an empty
  // value.
  EXPECT_EQ(migrated->attributes.at("protoc_output_base64"), "YWJj");
  EXPECT_EQ(migrated->attributes.at("protoc_output"), "");

  platform::vz::InstanceState without{.id = kService,
                                      .attributes = {{"service_name", kService}, {"protoc_output", ""}},
                                      .meta = {}};
  migrated = migrateEndpointsService(0, without, platform::vz::Meta());
  ASSERT_TRUE(migrated);
  // An empty protoc_output leaves nothing to encode, so the state comes back unchanged, without a
  // new key.
  EXPECT_EQ(*migrated, without);

  auto other = migrateEndpointsService(2, without, platform::vz::Meta());
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().What(), "Unexpected schema version: 2");

  // A stored version-0 state refreshes through the migration.
  Existing();
  cloud->Put(std::string("v1/services/") + kService + "/config", {{"id", "cfg-9"}, {"name", kService}});
  // The version stored in the state's meta is what sends the refresh through the migration before
  // the read. cfg-9 was put into the fake by hand, so finding it shows that the read ran
  // afterwards.
  withOutput.meta["schema_version"] = "0";
  harness->SetState(withOutput);
  platform::Status refreshed = harness->Refresh();
  ASSERT_TRUE(refreshed) << refreshed.error().What();
  EXPECT_EQ(harness->Attr("protoc_output_base64"), "YWJj");
  EXPECT_EQ(harness->Attr("config_id"), "cfg-9");
}

}  // namespace
}  // namespace provider::projects
