/*
 * Drives the uptime check's descriptor through plan, apply and refresh against a fake cloud, then
 * compares the requests traced, the bodies sent and the attributes stored. Where the service
 * answers differently from what it was sent, a test rewrites the object in the fake and refreshes
 * before it plans again. An empty plan after that is the sign that the configuration has settled.
 */
#include "provider/observability/resource_monitoring_uptime_check_config.h"

#include "provider/core/service_answer_test_support.h"
#include "provider/observability/monitoring_cloud_test.h"

namespace provider::observability {
namespace {

using namespace monitoringtest;

// The period is left out on purpose, so that its default has to show in the create body.
constexpr std::string_view kUptimeCheckSite = R"({"display_name": "site", "timeout": "10s",
  "monitored_resource": [{"type": "uptime_url", "labels": {"host": "www.example.org"}}],
  "http_check": [{"path": "/health"}]})";

// A merge patch merges objects member by member, drops a member given as null and replaces an
// array whole. A patch of http_check therefore loses the "/health" path unless it repeats it.
json UptimeCheckWith(std::string_view patch) {
  json config = J(kUptimeCheckSite);
  config.merge_patch(J(patch));
  return config;
}

TEST(UptimeCheckTest, AMinimalCheckSendsItsPeriodAndUpdatesMaskTheChangedFields) {
  EngineFixture f;
  ASSERT_TRUE(StartMonitoring(f, kMonitoringUptimeCheckConfig));
  auto created = f.h->Apply(J(kUptimeCheckSite));
  ASSERT_TRUE(created) << created.error().What();
  const std::string name = f.h->Attr("name");
  EXPECT_TRUE(name.starts_with("projects/p/uptimeCheckConfigs/")) << name;
  EXPECT_EQ(f.h->State()->id, name);
  EXPECT_EQ(f.h->Attr("uptime_check_id"), name.substr(name.rfind('/') + 1));
  // The read after the create uses the name that the service has just given.
  EXPECT_EQ(Trace(f), (Strings{"POST /v3/projects/p/uptimeCheckConfigs", "GET /v3/" + name}));
  // The period is the default "300s", and the blocks limited to one item go out as plain objects,
  // not arrays.
  EXPECT_EQ(f.Sent("uptimeCheckConfigs.create"), J(R"({"displayName": "site", "period": "300s", "timeout": "10s",
    "httpCheck": {"path": "/health"},
    "monitoredResource": {"type": "uptime_url", "labels": {"host": "www.example.org"}}})"));
  auto again = f.h->Plan(J(kUptimeCheckSite));
  ASSERT_TRUE(again) << again.error().What();
  EXPECT_TRUE(again->Empty()) << DiffText(*again);

  // The steps build on each other: the second still sends the timeout of "20s" from the first, but
  // its mask names only what it changed. The bodies hold unchanged fields too, though not the
  // period or the monitored resource, whose change replaces the check.
  const struct {
    const char* patch;
    std::string mask;
    const char* sent;
  } steps[] = {
      {R"({"timeout": "20s"})", "timeout",
       R"({"displayName": "site", "timeout": "20s", "httpCheck": {"path": "/health"}})"},
      {R"({"display_name": "site 2", "http_check": [{"path": "/", "use_ssl": true, "headers": {"a": "b"}}]})",
       "displayName,httpCheck",
       R"({"displayName": "site 2", "timeout": "20s", "httpCheck": {"path": "/", "useSsl": true,
           "headers": {"a": "b"}}})"},
  };
  json config = J(kUptimeCheckSite);
  for (const auto& s : steps) {
    SCOPED_TRACE(s.patch);
    config.merge_patch(J(s.patch));
    // Clearing the requests first leaves only this step's PATCH and GET in the trace.
    f.cloud->ClearRequests();
    auto updated = f.h->Apply(config);
    ASSERT_TRUE(updated) << updated.error().What();
    EXPECT_EQ(Trace(f), (Strings{"PATCH /v3/" + name + "?updateMask=" + s.mask, "GET /v3/" + name}));
    EXPECT_EQ(f.Sent("uptimeCheckConfigs.patch"), J(s.sent));
    auto same = f.h->Plan(config);
    ASSERT_TRUE(same) << same.error().What();
    EXPECT_TRUE(same->Empty()) << DiffText(*same);
  }

  // These are planned and never applied, so each one is compared with the same state, the one left
  // by the last step. The last case sets monitored_resource to null because only one target may be
  // given.
  for (const char* replaced : {R"({"period": "60s"})", R"({"project": "q"})",
                               R"({"monitored_resource": [{"type": "uptime_url", "labels": {"host": "b"}}]})",
                               R"({"monitored_resource": null, "resource_group": [{"resource_type": "INSTANCE"}]})"}) {
    SCOPED_TRACE(replaced);
    json moved = config;
    moved.merge_patch(J(replaced));
    auto plan = f.h->Plan(moved);
    ASSERT_TRUE(plan) << plan.error().What();
    EXPECT_TRUE(plan->RequiresNew());
  }
}

// The service leaves switches that are off out of what it answers: a check
// configured with them off settles, and a change of another field masks
// that field alone.
TEST(UptimeCheckTest, SwitchesOffSettleAgainstTheServicesAnswer) {
  EngineFixture f;
  ASSERT_TRUE(StartMonitoring(f, kMonitoringUptimeCheckConfig));
  json config = UptimeCheckWith(
      R"({"http_check": [{"path": "/health", "use_ssl": false, "validate_ssl": false, "mask_headers": false}]})");
  ASSERT_TRUE(f.h->Apply(config));
  const std::string name = f.h->Attr("name");
  // The stored object loses its zero members here, so the refresh meets an answer without the
  // switches instead of one that says false.
  f.cloud->Put("v3/" + name, core::WithoutZeroMembers(*f.cloud->Resource("v3/" + name)));
  ASSERT_TRUE(f.h->Refresh());
  auto plan = f.h->Plan(config);
  ASSERT_TRUE(plan) << plan.error().What();
  EXPECT_TRUE(plan->Empty()) << DiffText(*plan);

  // If a missing switch counted as different from a false one, the mask would also name httpCheck.
  config["timeout"] = "20s";
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(config));
  EXPECT_EQ(Trace(f), (Strings{"PATCH /v3/" + name + "?updateMask=timeout", "GET /v3/" + name}));
}

TEST(UptimeCheckTest, TheConfiguredPasswordStaysAndReachesNoLogLine) {
  EngineFixture f;
  ASSERT_TRUE(StartMonitoring(f, kMonitoringUptimeCheckConfig));
  // The log capture has to be in place before the apply whose lines are searched at the end.
  DebugLog debug;
  json config = UptimeCheckWith(R"({"http_check": [{"path": "/", "auth_info": [{"username": "probe",
                                                                                "password": "hunter2-secret"}]}]})");
  auto created = f.h->Apply(config);
  ASSERT_TRUE(created) << created.error().What();
  EXPECT_EQ(f.Sent("uptimeCheckConfigs.create")["httpCheck"]["authInfo"],
            J(R"({"username": "probe", "password": "hunter2-secret"})"));
  // The service gives the password back obscured, or not at all.
  const std::string object = "v3/" + f.h->Attr("name");
  // The null stands for the answer without a password: the member is erased below, not left as
  // null.
  for (const json& answered : {json("******"), json(nullptr)}) {
    SCOPED_TRACE(answered.dump());
    json stored = *f.cloud->Resource(object);
    stored["httpCheck"]["authInfo"]["password"] = answered;
    if (answered.is_null()) stored["httpCheck"]["authInfo"].erase("password");
    f.cloud->Put(object, stored);
    ASSERT_TRUE(f.h->Refresh());
    EXPECT_EQ(f.h->Attr("http_check.0.auth_info.0.password"), "hunter2-secret");
    EXPECT_EQ(f.h->Attr("http_check.0.auth_info.0.username"), "probe");
    auto plan = f.h->Plan(config);
    ASSERT_TRUE(plan) << plan.error().What();
    EXPECT_TRUE(plan->Empty()) << DiffText(*plan);
  }
  // Only the timeout changes, yet the body carries the whole httpCheck. It must hold the
  // configured password, not the obscured text that the service answered.
  config["timeout"] = "30s";
  ASSERT_TRUE(f.h->Apply(config));
  EXPECT_EQ(f.Sent("uptimeCheckConfigs.patch")["httpCheck"]["authInfo"]["password"], "hunter2-secret");
  // Finding no password in the log proves nothing if the log is empty, so the test also looks for
  // the create line and the traffic dumps.
  bool creating = false;
  for (const std::string& line : debug.log.Lines()) {
    EXPECT_EQ(line.find("hunter2-secret"), std::string::npos) << line;
    creating = creating || line.find("[DEBUG] Creating new UptimeCheckConfig: ") != std::string::npos;
  }
  EXPECT_TRUE(creating) << "the debug lines were not captured";
  EXPECT_TRUE(debug.log.Has("---[ REQUEST ]")) << "the traffic dumps were not captured";
  EXPECT_TRUE(debug.log.Has("\"password\"")) << "the member shows, its value masked";
}

TEST(UptimeCheckTest, AGroupIdBareOrFullSendsTheIdAndStoresTheFullName) {
  EngineFixture f;
  ASSERT_TRUE(StartMonitoring(f, kMonitoringUptimeCheckConfig));
  for (const char* id : {"7", "projects/p/groups/7"}) {
    SCOPED_TRACE(id);
    json config = UptimeCheckWith(R"({"monitored_resource": null})");
    config["resource_group"] = json::array({{{"resource_type", "INSTANCE"}, {"group_id", id}}});
    // Dropping the state makes the second round create a check of its own instead of planning
    // against the one from the first.
    f.h->SetState(std::nullopt);
    auto created = f.h->Apply(config);
    ASSERT_TRUE(created) << created.error().What();
    EXPECT_EQ(f.Sent("uptimeCheckConfigs.create")["resourceGroup"],
              J(R"({"resourceType": "INSTANCE", "groupId": "7"})"));
    EXPECT_EQ(f.h->Attr("resource_group.0.group_id"), "projects/p/groups/7");
    // With the bare "7" configured and the full name stored, the plan is empty only if the two
    // count as equal.
    auto plan = f.h->Plan(config);
    ASSERT_TRUE(plan) << plan.error().What();
    EXPECT_TRUE(plan->Empty()) << DiffText(*plan);
  }
  // An answer without a group id stores none.
  const std::string object = "v3/" + f.h->Attr("name");
  // The object is the one from the loop's last round, whose state is still held. Erasing the id
  // leaves the group itself in place.
  json stored = *f.cloud->Resource(object);
  stored["resourceGroup"].erase("groupId");
  f.cloud->Put(object, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("resource_group.0.group_id"), "");
}

TEST(UptimeCheckTest, RefusesRemovedFieldsAndWrongChoicesBeforeAnyRequest) {
  EngineFixture f;
  ASSERT_TRUE(StartMonitoring(f, kMonitoringUptimeCheckConfig));
  // Each row breaks one rule of the field tables, and its error is matched as a part of the
  // message, so the text around it may vary.
  const struct {
    json config;
    std::string error;
  } refused[] = {
      {UptimeCheckWith(R"({"is_internal": true})"), "This field never worked, and will be removed in 3.0.0."},
      {UptimeCheckWith(R"({"internal_checkers": [{"name": "n"}]})"),
       "This field never worked, and will be removed in 3.0.0."},
      {UptimeCheckWith(R"({"tcp_check": [{"port": 22}]})"), "only one of `http_check,tcp_check` can be specified"},
      {UptimeCheckWith(R"({"http_check": null})"), "one of `http_check,tcp_check` must be specified"},
      {UptimeCheckWith(R"({"monitored_resource": null, "resource_group": [{"resource_type": "instance"}]})"),
       "expected resource_group.0.resource_type to be one of"},
      {UptimeCheckWith(R"({"http_check": [{"validate_ssl": true}]})"), "must be specified"},
      // Not sent: the service would choose 80 (or 443 with SSL).
      {UptimeCheckWith(R"({"http_check": [{"port": 0}]})"),
       "expected http_check.0.port to be in the range (1 - 65535), got 0"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.config.dump());
    auto plan = f.h->Plan(c.config);
    ASSERT_FALSE(plan);
    EXPECT_NE(plan.error().What().find(c.error), std::string::npos) << plan.error().What();
  }
  // No request may have been made by now, which shows that the plans were refused from the
  // configuration alone.
  EXPECT_TRUE(f.Methods().empty());
}

}  // namespace
}  // namespace provider::observability
