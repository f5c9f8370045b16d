/*
 * Drives the alert policy resource through create, update, read, import and refused plans against
 * a fake monitoring cloud, then compares the recorded requests, the stored state and a repeated
 * plan. Configurations use the resource's snake_case fields with blocks as one-element lists,
 * while expected bodies use the service's camelCase members with those blocks as plain objects.
 * Variants of both are made by JSON merge patches on one base policy. A test starts its own
 * fixture with StartMonitoring before it applies or imports anything, and two tests also install a
 * create handler that names conditions.
 */
#include "provider/observability/resource_monitoring_alert_policy.h"

#include "provider/core/service_answer_test_support.h"
#include "provider/observability/monitoring_cloud_test.h"

namespace provider::observability {
namespace {

using namespace monitoringtest;

// A policy of one threshold condition, with what the create sends for it.
constexpr std::string_view kAlertPolicyCpu = R"({"display_name": "cpu", "combiner": "OR",
  "conditions": [{"display_name": "high", "condition_threshold": [{"comparison": "COMPARISON_GT",
                  "duration": "60s", "filter": "metric.type=\"cpu\"", "threshold_value": 0.8}]}]})";
// Differs from the configuration in more than spelling: `enabled` is true here although
// kAlertPolicyCpu leaves it unset, and the one-element `condition_threshold` list is a plain
// object.
constexpr std::string_view kAlertPolicyCpuSent = R"({"displayName": "cpu", "combiner": "OR", "enabled": true,
  "conditions": [{"displayName": "high", "conditionThreshold": {"comparison": "COMPARISON_GT",
                  "duration": "60s", "filter": "metric.type=\"cpu\"", "thresholdValue": 0.8}}]})";

// A merge patch joins objects key by key, removes a key given as null and replaces arrays whole.
// So {"enabled": false} keeps the "high" condition, while a patch holding `conditions` has to
// spell out the full list, and loses the base filter unless it repeats it.
json AlertPolicyWith(std::string_view patch) {
  json config = J(kAlertPolicyCpu);
  config.merge_patch(J(patch));
  return config;
}

// The create names the policy and each condition, as the service does.
void NameAlertPolicyConditions(EngineFixture& f) {
  // Replaces the fake's create answer for this fixture. The named body is both stored and
  // returned, so the GET that follows a create finds the same names.
  f.cloud->Handle("alertPolicies.create", [](const Recorded& r, FakeCloud& c) {
    // Static, so the count runs on across fixtures in one process: the second policy made this way
    // may be ap2 in a fresh fixture. Tests therefore read the name from the state and do not
    // assume ap1.
    static int policies = 0;
    json body = json::parse(r.body);
    const std::string name = "projects/p/alertPolicies/ap" + std::to_string(++policies);
    body["name"] = name;
    int n = 0;
    // Numbers conditions from 1 by position, so the condition at index 0 gets ".../conditions/c1".
    for (json& condition : body["conditions"]) condition["name"] = name + "/conditions/c" + std::to_string(++n);
    c.Put("v3/" + name, body);
    return Answer::JSON(body);
  });
}

TEST(AlertPolicyTest, CreateSendsTheSwitchAlwaysAndLeavesEmptyMembersOut) {
  EngineFixture f;
  ASSERT_TRUE(StartMonitoring(f, kMonitoringAlertPolicy));
  json cpu = J(kAlertPolicyCpuSent);
  // Patches a copy of the service-side body, so `cpu` stays unchanged for the next case. The array
  // rule of AlertPolicyWith holds here too: a patch with `conditions` states the whole expected
  // list.
  auto sentWith = [&cpu](std::string_view patch) {
    json body = cpu;
    body.merge_patch(J(patch));
    return body;
  };
  // Pairs a configuration with the exact create body. In the zero case a threshold of 0 and a
  // trigger of {0, 0} vanish from the body, while in the absence case an empty aggregation stays
  // as {} in its list and an empty `cross_series_reducer` is dropped from its neighbour.
  const struct {
    const char* what;
    json config;
    json sent;
    // The service gives back neither zero values nor empty aggregations:
    // the zero values read as configured, and an empty trigger or
    // aggregation stays as the state holds it, also among others in its
    // list.
    bool plans_nothing = true;
  } cases[] = {
      {"unset enabled is its default", J(kAlertPolicyCpu), cpu},
      {"a false switch is sent", AlertPolicyWith(R"({"enabled": false})"), sentWith(R"({"enabled": false})")},
      {"a zero threshold and an all-zero trigger are no members",
       AlertPolicyWith(R"({"conditions": [{"display_name": "high", "condition_threshold": [{
          "comparison": "COMPARISON_LT", "duration": "60s", "threshold_value": 0,
          "trigger": [{"count": 0, "percent": 0}]}]}]})"),
       sentWith(R"({"conditions": [{"displayName": "high", "conditionThreshold": {
          "comparison": "COMPARISON_LT", "duration": "60s"}}]})")},
      {"a trigger with both sends both, an empty aggregation stays in its list",
       AlertPolicyWith(R"({"conditions": [{"display_name": "gone", "condition_absent": [{"duration": "120s",
          "trigger": [{"count": 2, "percent": 50}],
          "aggregations": [{}, {"alignment_period": "60s", "per_series_aligner": "ALIGN_MEAN",
                               "group_by_fields": ["zone"], "cross_series_reducer": ""}]}]}]})"),
       sentWith(R"({"conditions": [{"displayName": "gone", "conditionAbsent": {"duration": "120s",
          "trigger": {"count": 2, "percent": 50},
          "aggregations": [{}, {"alignmentPeriod": "60s", "perSeriesAligner": "ALIGN_MEAN",
                                "groupByFields": ["zone"]}]}}]})")},
      {"documentation with content alone is markdown",
       AlertPolicyWith(R"({"documentation": [{"content": "page the on-call"}],
                           "notification_channels": ["projects/p/notificationChannels/7"],
                           "user_labels": {"team": "web"}})"),
       sentWith(R"({"documentation": {"content": "page the on-call", "mimeType": "text/markdown"},
                    "notificationChannels": ["projects/p/notificationChannels/7"],
                    "userLabels": {"team": "web"}})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without a state the Apply is a create; otherwise it would update the policy of the case
    // before. Clearing the requests then keeps the trace below to this case's POST and GET.
    f.h->SetState(std::nullopt);
    f.cloud->ClearRequests();
    auto created = f.h->Apply(c.config);
    ASSERT_TRUE(created) << created.error().What();
    // The server chooses the last segment, so the name is taken from the state and then used to
    // check the id and the read's path.
    const std::string name = f.h->Attr("name");
    EXPECT_TRUE(name.starts_with("projects/p/alertPolicies/")) << name;
    EXPECT_EQ(f.h->State()->id, name);
    EXPECT_EQ(Trace(f), (Strings{"POST /v3/projects/p/alertPolicies", "GET /v3/" + name}));
    EXPECT_EQ(f.Sent("alertPolicies.create"), c.sent);
    // Planning the same configuration after the read shows whether values the body left out, such
    // as the zero threshold, come back as differences.
    auto again = f.h->Plan(c.config);
    ASSERT_TRUE(again) << again.error().What();
    EXPECT_EQ(again->Empty(), c.plans_nothing) << DiffText(*again);
  }
}

// One policy goes through three updates in turn. `config` and the expected `sent` both carry over
// from step to step, so the order of the steps matters.
TEST(AlertPolicyTest, UpdatesSendTheWholePolicyWithTheChangedPathsAndTheConditionNames) {
  EngineFixture f;
  ASSERT_TRUE(StartMonitoring(f, kMonitoringAlertPolicy));
  NameAlertPolicyConditions(f);
  json config = AlertPolicyWith(R"({"user_labels": {"team": "web"}, "documentation": [{"content": "runbook"}]})");
  ASSERT_TRUE(f.h->Apply(config));
  const std::string name = f.h->Attr("name");
  EXPECT_EQ(f.h->Attr("conditions.0.name"), name + "/conditions/c1");

  // Starts from the create body plus what the state has gained: the condition's server name and
  // the documentation's default type. The labels are missing on purpose, since the first step's
  // patch adds them as {"team": "api"} before the first comparison.
  json sent = J(kAlertPolicyCpuSent);
  sent["conditions"][0]["name"] = name + "/conditions/c1";
  sent["documentation"] = J(R"({"content": "runbook", "mimeType": "text/markdown"})");
  // `patch` changes the configuration, `sent` changes the expected body and `mask` is the exact
  // updateMask text. The third step still expects "cpu2" and two conditions, left over from the
  // second.
  const struct {
    const char* what;
    const char* patch;
    std::string mask;
    const char* sent;
  } steps[] = {
      {"labels alone", R"({"user_labels": {"team": "api"}})", "userLabels", R"({"userLabels": {"team": "api"}})"},
      {"a name and the conditions, a new condition goes without a name",
       R"({"display_name": "cpu2", "conditions": [
            {"display_name": "high", "condition_threshold": [{"comparison": "COMPARISON_GT", "duration": "60s",
             "filter": "metric.type=\"cpu\"", "threshold_value": 0.8}]},
            {"display_name": "low", "condition_threshold": [{"comparison": "COMPARISON_LT", "duration": "60s"}]}]})",
       "displayName,conditions",
       R"({"displayName": "cpu2", "conditions": [null,
            {"displayName": "low", "conditionThreshold": {"comparison": "COMPARISON_LT", "duration": "60s"}}]})"},
      {"removed labels and documentation are named and not sent", R"({"user_labels": null, "documentation": null})",
       "userLabels,documentation", R"({"userLabels": null, "documentation": null})"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    // A null in the patch removes the key, which is how the last step takes the labels and
    // documentation out of the configuration.
    config.merge_patch(J(s.patch));
    // The expected body: the policy so far with this step's members.
    json patch = J(s.sent);
    // Merging the array directly would replace the list and lose the first condition's server
    // name. Instead the conditions so far are kept and the patch's element 1 is appended; its
    // element 0 is a null that merely holds the place.
    if (patch.contains("conditions")) {
      json conditions = sent["conditions"];
      conditions.push_back(patch["conditions"][1]);
      patch["conditions"] = conditions;
    }
    // For the last step the nulls erase `userLabels` and `documentation` from the expected body,
    // although the mask still names both: the mask without a value is what clears them.
    sent.merge_patch(patch);
    f.cloud->ClearRequests();
    auto updated = f.h->Apply(config);
    ASSERT_TRUE(updated) << updated.error().What();
    // An update is one PATCH with the mask, followed by one read of the same name.
    EXPECT_EQ(Trace(f), (Strings{"PATCH /v3/" + name + "?updateMask=" + s.mask, "GET /v3/" + name}));
    EXPECT_EQ(f.Sent("alertPolicies.patch"), sent);
    auto again = f.h->Plan(config);
    ASSERT_TRUE(again) << again.error().What();
    EXPECT_TRUE(again->Empty()) << DiffText(*again);
  }
  EXPECT_EQ(f.h->Attr("conditions.0.name"), name + "/conditions/c1");
  // The handler gives names on create alone, so the condition added by a PATCH has none in the
  // state, while the first keeps c1 through the steps.
  EXPECT_EQ(f.h->Attr("conditions.1.name"), "");
}

// A threshold of 0 and a trigger of zeros are not sent, an aggregation of
// empty members goes as {}; the service's answer lacks them all. Such a
// policy settles, and a change of its name alone masks the name.
TEST(AlertPolicyTest, AZeroThresholdAZeroTriggerAndAnEmptyAggregationSettle) {
  EngineFixture f;
  ASSERT_TRUE(StartMonitoring(f, kMonitoringAlertPolicy));
  NameAlertPolicyConditions(f);
  json config = AlertPolicyWith(R"({"conditions": [{"display_name": "high", "condition_threshold": [{
      "comparison": "COMPARISON_GT", "duration": "60s", "threshold_value": 0,
      "trigger": [{"count": 0, "percent": 0}], "aggregations": [{}]}]}]})");
  ASSERT_TRUE(f.h->Apply(config));
  // The zero threshold and the zero trigger are gone from the body, but the aggregation list keeps
  // its empty element.
  EXPECT_EQ(f.Sent("alertPolicies.create")["conditions"][0]["conditionThreshold"],
            J(R"({"comparison": "COMPARISON_GT", "duration": "60s", "aggregations": [{}]})"));
  const std::string name = f.h->Attr("name");
  // Rewrites the stored policy into the sparse form of a service answer. The aggregations are
  // erased by hand, and the refresh must come after the Put so that the state is read from this
  // sparse copy.
  json answer = core::WithoutZeroMembers(*f.cloud->Resource("v3/" + name));
  answer["conditions"][0]["conditionThreshold"].erase("aggregations");
  f.cloud->Put("v3/" + name, answer);
  ASSERT_TRUE(f.h->Refresh());
  auto plan = f.h->Plan(config);
  ASSERT_TRUE(plan) << plan.error().What();
  EXPECT_TRUE(plan->Empty()) << DiffText(*plan);

  // Changes the name alone. Were the missing zeros or the empty aggregation taken for a change,
  // `conditions` would appear in the mask next to `displayName`.
  config["display_name"] = "cpu2";
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(config));
  EXPECT_EQ(Trace(f), (Strings{"PATCH /v3/" + name + "?updateMask=displayName", "GET /v3/" + name}));
  auto again = f.h->Plan(config);
  ASSERT_TRUE(again) << again.error().What();
  EXPECT_TRUE(again->Empty()) << DiffText(*again);
}

// Imports a stored policy with awkward values: empty objects within lists, a count given as text
// and a count with a fraction.
TEST(AlertPolicyTest, ReadsTakeCountsAsIntegersAndDropEmptyObjects) {
  EngineFixture f;
  ASSERT_TRUE(StartMonitoring(f, kMonitoringAlertPolicy));
  f.cloud->Put("v3/projects/p/alertPolicies/9", J(R"({"name": "projects/p/alertPolicies/9", "displayName": "cpu",
    "combiner": "AND", "enabled": false, "creationRecord": {"mutateTime": "2020-01-01T00:00:00Z", "mutatedBy": "ann"},
    "conditions": [{}, {"name": "projects/p/alertPolicies/9/conditions/1", "displayName": "a",
                        "conditionAbsent": {"duration": "60s", "trigger": {"count": "5"}}},
                   {"name": "projects/p/alertPolicies/9/conditions/2", "displayName": "t",
                    "conditionThreshold": {"comparison": "COMPARISON_GT", "duration": "60s", "thresholdValue": 3,
                                           "trigger": {"count": 5.9}, "aggregations": [{}, {"alignmentPeriod": "60s"}]}}],
    "documentation": {}})"));
  // Import takes "project name" or the name alone. The second form carries no separate project, so
  // "p" has to come out of the name itself.
  const struct {
    std::string id, project;
  } imports[] = {{"p projects/p/alertPolicies/9", "p"}, {"projects/p/alertPolicies/9", "p"}};
  for (const auto& c : imports) {
    SCOPED_TRACE(c.id);
    auto imported = f.h->Import(c.id);
    ASSERT_TRUE(imported) << imported.error().What();
    // The id stays the text given to the import, including the leading "p " of the first form, and
    // so may differ from the policy's name.
    EXPECT_EQ(f.h->State()->id, c.id);
    EXPECT_EQ(f.h->Attr("project"), c.project);
    // Three conditions are stored and the empty one is dropped, so the indexes shift: state index
    // 0 is the stored element 1.
    EXPECT_EQ(f.h->Attr("conditions.#"), "2");
    EXPECT_EQ(f.h->Attr("conditions.0.condition_absent.0.trigger.0.count"), "5");
    // The stored 5.9 is cut to 5 and not rounded to 6; the text "5" above reads as 5 as well.
    EXPECT_EQ(f.h->Attr("conditions.1.condition_threshold.0.trigger.0.count"), "5");
    EXPECT_EQ(f.h->Attr("conditions.1.condition_threshold.0.aggregations.#"), "1");
    EXPECT_EQ(f.h->Attr("conditions.1.condition_threshold.0.aggregations.0.alignment_period"), "60s");
    EXPECT_EQ(f.h->Attr("creation_record.0.mutated_by"), "ann");
    // An empty documentation object reads as no block, not as one block of empty fields.
    EXPECT_EQ(f.h->Get("documentation"), json::array());
    EXPECT_EQ(f.h->Get("labels"), json::array());
    // The service leaves the false switch out: the state reads it as false.
    EXPECT_EQ(f.h->Get("enabled"), false);
  }
}

// Covers both ends of a failure: bad configurations stop at the plan, and a concurrent-edit
// conflict during create is overcome.
TEST(AlertPolicyTest, RefusesRemovedLabelsAndUnknownWordsBeforeAnyRequestAndRetriesConflicts) {
  EngineFixture f;
  ASSERT_TRUE(StartMonitoring(f, kMonitoringAlertPolicy));
  const struct {
    json config;
    std::string error;
  } refused[] = {
      {AlertPolicyWith(R"({"labels": ["a"]})"),
       "labels is removed as it was never used. See user_labels for the correct field"},
      {AlertPolicyWith(R"({"combiner": "or"})"), "expected combiner to be one of"},
      {AlertPolicyWith(R"({"conditions": [{"display_name": "x", "condition_threshold": [{"comparison": "GT",
                           "duration": "60s"}]}]})"),
       "comparison to be one of"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.error);
    auto plan = f.h->Plan(c.config);
    ASSERT_FALSE(plan);
    EXPECT_NE(plan.error().What().find(c.error), std::string::npos) << plan.error().What();
  }
  // Checked before the create below, which does send requests; moving it down would make it fail.
  EXPECT_TRUE(f.Methods().empty());

  // The scripted conflict answers the first create, and the second attempt gets the fake's usual
  // answer, hence two calls.
  f.cloud->Script({.method = "alertPolicies.create"}, Answer::Error(409, "Too many concurrent edits", "aborted"));
  auto created = f.h->Apply(J(kAlertPolicyCpu));
  ASSERT_TRUE(created) << created.error().What();
  EXPECT_EQ(f.Calls("alertPolicies.create").size(), 2u) << "the conflict was retried";
}

}  // namespace
}  // namespace provider::observability
