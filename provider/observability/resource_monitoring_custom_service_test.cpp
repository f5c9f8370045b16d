/*
 * Checks the custom service resource against a fake monitoring cloud: where the id travels, which
 * fields an update masks, and how reads and imports fill the state. The tests apply or import a
 * configuration, compare the recorded requests and then plan again, expecting no difference once
 * state and configuration agree.
 */
#include "provider/observability/resource_monitoring_custom_service.h"

#include "provider/observability/monitoring_cloud_test.h"

namespace provider::observability {
namespace {

using namespace monitoringtest;

// Runs a create without an id, a create with one, and then plans that must replace the service or
// be refused.
TEST(CustomServiceTest, TheIdTravelsInTheQueryAloneAndTheBodyIsACustomService) {
  EngineFixture f;
  ASSERT_TRUE(StartMonitoring(f, kMonitoringCustomService));
  // Without an id the server makes one; the read takes it from the name.
  auto created = f.h->Apply(json::object());
  ASSERT_TRUE(created) << created.error().What();
  const std::string name = f.h->Attr("name");
  // An unset id still leaves the query key in the URL, with an empty value.
  EXPECT_EQ(Trace(f), (Strings{"POST /v3/projects/p/services?serviceId=", "GET /v3/" + name}));
  EXPECT_EQ(f.Sent("services.create"), J(R"({"custom": {}})"));
  EXPECT_TRUE(name.starts_with("projects/p/services/")) << name;
  EXPECT_EQ(f.h->Attr("service_id"), name.substr(name.rfind('/') + 1));
  EXPECT_EQ(f.h->State()->id, name);
  auto again = f.h->Plan(json::object());
  ASSERT_TRUE(again) << again.error().What();
  EXPECT_TRUE(again->Empty()) << DiffText(*again);

  // Drops the first service from the state so that the next Apply creates a new one and does not
  // change the old.
  f.h->SetState(std::nullopt);
  f.cloud->ClearRequests();
  json config = J(R"({"service_id": "checkout", "display_name": "Checkout",
                      "telemetry": [{"resource_name": "//container.zentaraapis.com/projects/p/clusters/c"}]})");
  ASSERT_TRUE(f.h->Apply(config));
  EXPECT_EQ(Trace(f), (Strings{"POST /v3/projects/p/services?serviceId=checkout", "GET /v3/projects/p/services/checkout"}));
  EXPECT_EQ(f.Sent("services.create"), J(R"({"custom": {}, "displayName": "Checkout",
    "telemetry": {"resourceName": "//container.zentaraapis.com/projects/p/clusters/c"}})"));
  EXPECT_EQ(f.h->State()->id, "projects/p/services/checkout");

  // Both the id and the project are part of the service's name, so changing either one calls for a
  // new service. These are plans alone; nothing is applied.
  for (const char* change : {R"({"service_id": "cart"})", R"({"project": "q"})"}) {
    json moved = config;
    moved.update(J(change));
    auto plan = f.h->Plan(moved);
    ASSERT_TRUE(plan) << plan.error().What();
    EXPECT_TRUE(plan->RequiresNew()) << change;
  }
  // Cleared so that the empty list at the end speaks for the refused plan by itself. "Check_Out"
  // fails the pattern by its capitals and its underscore.
  f.cloud->ClearRequests();
  auto bad = f.h->Plan(J(R"({"service_id": "Check_Out"})"));
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().What().find("doesn't match regexp"), std::string::npos) << bad.error().What();
  EXPECT_TRUE(f.Methods().empty());
}

TEST(CustomServiceTest, UpdatesMaskTheChangedFields) {
  EngineFixture f;
  ASSERT_TRUE(StartMonitoring(f, kMonitoringCustomService));
  ASSERT_TRUE(f.h->Apply(J(R"({"service_id": "s1", "display_name": "one"})")));
  const std::string object = "/v3/projects/p/services/s1";
  // The steps build on one service. `custom` is in the body of each update but not in the mask,
  // because the encoder adds it and it is no changed field. In the last step the mask names
  // `telemetry` while the body lacks it, which removes the block.
  const struct {
    const char* config;
    std::string mask;
    json sent;
  } steps[] = {
      {R"({"service_id": "s1", "display_name": "two"})", "displayName", J(R"({"custom": {}, "displayName": "two"})")},
      {R"({"service_id": "s1", "display_name": "three", "telemetry": [{"resource_name": "r"}]})",
       "displayName,telemetry", J(R"({"custom": {}, "displayName": "three", "telemetry": {"resourceName": "r"}})")},
      {R"({"service_id": "s1", "display_name": "three"})", "telemetry", J(R"({"custom": {}, "displayName": "three"})")},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.config);
    f.cloud->ClearRequests();
    auto updated = f.h->Apply(J(s.config));
    ASSERT_TRUE(updated) << updated.error().What();
    EXPECT_EQ(Trace(f), (Strings{"PATCH " + object + "?updateMask=" + s.mask, "GET " + object}));
    EXPECT_EQ(f.Sent("services.patch"), s.sent);
    auto again = f.h->Plan(J(s.config));
    ASSERT_TRUE(again) << again.error().What();
    EXPECT_TRUE(again->Empty()) << DiffText(*again);
  }
  // After the masked removal the read leaves an empty list, not a block with an empty name.
  EXPECT_EQ(f.h->Get("telemetry"), json::array());
}

TEST(CustomServiceTest, ReadsRetryConflictsAndAnImportedNameGivesTheId) {
  EngineFixture f;
  ASSERT_TRUE(StartMonitoring(f, kMonitoringCustomService));
  f.cloud->Put("v3/projects/p/services/web", J(R"({"name": "projects/p/services/web", "displayName": "Web",
                                                   "custom": {}, "telemetry": {}})"));
  // The conflict is scripted for the read, so the import succeeds only if GETs are retried as well
  // as writes.
  f.cloud->Script({.method = "services.get"}, Answer::Error(409, "Too many concurrent edits", "aborted"));
  auto imported = f.h->Import("projects/p/services/web");
  ASSERT_TRUE(imported) << imported.error().What();
  EXPECT_EQ(f.Calls("services.get").size(), 2u) << "the conflict was retried";
  EXPECT_EQ(f.h->State()->id, "projects/p/services/web");
  EXPECT_EQ(f.h->Attr("service_id"), "web");
  EXPECT_EQ(f.h->Attr("project"), "p");
  EXPECT_EQ(f.h->Get("telemetry"), json::array()) << "an empty block is no block";
  auto plan = f.h->Plan(J(R"({"display_name": "Web", "service_id": "web"})"));
  ASSERT_TRUE(plan) << plan.error().What();
  EXPECT_TRUE(plan->Empty()) << DiffText(*plan);
}

}  // namespace
}  // namespace provider::observability
