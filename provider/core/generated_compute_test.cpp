// Conformance of the engine with the compute descriptions of the generated
// shape: the compute resource lifecycle (field groups with partial state,
// labels, references, objects kept in a parent's list), the generated
// compute pattern (encryption keys, whole-object updates) and the compute
// REST lifecycle (a group sent as the empty object, the link expander, PUT
// updates).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/env.h"
#include "platform/vz/apply.h"
#include "platform/vz/plan.h"
#include "platform/rest/api_error.h"
#include "provider/core/common_operation.h"
#include "provider/core/engine_test_support.h"
#include "provider/core/self_link_helpers.h"
#include "testing/log_capture.h"

namespace provider::core {
namespace {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::OperationScript;

// A global compute object in the shape of a network: a flattened routing
// object, an always-sent boolean with a default, a reference, labels with
// their fingerprint, an integer the API sends as text, a secret.
constexpr std::string_view kModes[] = {"REGIONAL", "GLOBAL", ""};
constexpr Field kThingFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "description", .flags = F::Optional | F::ForceNew},
    {.key = "auto_create", .kind = Kind::kBool, .flags = F::Optional | F::ForceNew | F::AlwaysSent,
     .def = DefaultBool(true)},
    {.key = "routing_mode", .flags = F::Optional | F::Computed, .api = "routingConfig.routingMode",
     .validate = OneOf(kModes)},
    {.key = "network", .flags = F::Optional | F::ForceNew, .suppress = compareSelfLinkOrResourceName,
     .expand = GlobalRef("networks"), .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "priority", .kind = Kind::kInt, .flags = F::Optional | F::Computed},
    {.key = "shared_secret", .flags = F::Optional | F::ForceNew | F::Sensitive},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional},
    {.key = "label_fingerprint", .flags = F::OutputOnly},
    {.key = "creation_timestamp", .flags = F::OutputOnly},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "delete_extras", .kind = Kind::kBool, .flags = F::Optional | F::StateOnly, .def = DefaultBool(false)},
};
constexpr std::string_view kThingImport[] = {
    "projects/(?P<project>[^/]+)/global/things/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};
constexpr std::string_view kRoutingGroup[] = {"routing_mode"};
constexpr std::string_view kLabelsGroup[] = {"labels", "label_fingerprint"};
constexpr UpdateGroup kThingGroups[] = {
    {.fields = kRoutingGroup, .method = "PATCH"},
    {.fields = kLabelsGroup, .url = "{{ComputeBasePath}}projects/{{project}}/global/things/{{name}}/setLabels"},
};
constexpr ResourceDescriptor kComputeThing{
    .type = "zentara_test_thing",
    .service = "Compute",
    .thing = "Thing",
    .fields = kThingFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/things",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/things/{{name}}",
    .id = "projects/{{project}}/global/things/{{name}}",
    .update = UpdateForm::kGroups,
    .groups = kThingGroups,
    .labels_after_create = true,
    .wait = {WaitKind::kCompute},
    .import_patterns = kThingImport,
};

class ComputeLifecycle : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(f.Start(kComputeThing, {{"ComputeBasePath", "compute/v1/"}})); }
  // The root of the links the service answers.
  std::string Root() const { return torvane_testing::fakecloud::ComputeLinkRoot(); }
  EngineFixture f;
};

TEST_F(ComputeLifecycle, CreateSendsTheIncludedFieldsWaitsSetsLabelsAndReads) {
  DebugLog debug;
  auto applied = f.h->Apply({{"name", "t1"},
                             {"description", ""},
                             {"network", "net-a"},
                             {"shared_secret", "s3cr3t"},
                             {"labels", {{"env", "prod"}}}});
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_EQ(f.Sent("things.create"), (json{{"name", "t1"},
                                           {"autoCreate", true},
                                           {"network", "projects/p/global/networks/net-a"},
                                           {"sharedSecret", "s3cr3t"},
                                           {"labels", {{"env", "prod"}}}}))
      << "the empty description stays out, the defaulted always-sent boolean goes, the reference is a link";
  EXPECT_EQ(f.h->State()->id, "projects/p/global/things/t1");
  // Create, its operation poll, the read that learns the label fingerprint,
  // the labels call with that fingerprint, its poll, and the final read.
  EXPECT_EQ(f.Methods(), (std::vector<std::string>{"things.create", "operations.get", "things.get", "things.setLabels",
                                                   "operations.get", "things.get"}));
  json labels = f.Sent("things.setLabels");
  EXPECT_EQ(labels["labels"], (json{{"env", "prod"}}));
  EXPECT_TRUE(labels["labelFingerprint"].is_string() && !labels["labelFingerprint"].get<std::string>().empty());
  EXPECT_EQ(f.h->Attr("self_link"), Root() + "projects/p/global/things/t1");
  EXPECT_EQ(f.h->Attr("project"), "p");
  EXPECT_EQ(f.h->Attr("network"), Root() + "projects/p/global/networks/net-a")
      << "the service answers the reference as a full link";
  // The second plan finds nothing to do (the bare name suppresses the link).
  auto again = f.h->Plan({{"name", "t1"}, {"network", "net-a"}, {"shared_secret", "s3cr3t"}, {"labels", {{"env", "prod"}}}});
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty());

  EXPECT_TRUE(debug.log.Has("[DEBUG] Creating new Thing: map[string]interface {}{"));
  EXPECT_TRUE(debug.log.Has("\"sharedSecret\":\"<redacted>\"")) << debug.log.All();
  EXPECT_TRUE(debug.log.Has("[DEBUG] Finished creating Thing \"projects/p/global/things/t1\": "));
  EXPECT_EQ(debug.log.All().find("s3cr3t"), std::string::npos) << "the secret reaches no log line: " << debug.log.All();
}

// A server may echo what the create sent in the operation's failure, found
// by the poll (whose own request holds no secret) or in the create's answer.
TEST_F(ComputeLifecycle, AnOperationThatEchoesTheCreatesSecretShowsItRedacted) {
  for (int polls : {1, 0}) {
    SCOPED_TRACE(polls);
    f.h->SetState(std::nullopt);
    f.cloud->ScriptOperation(
        {.polls = polls, .error = {{"errors", {{{"code", "INVALID"}, {"message", "key s3cr3t-9 is refused"}}}}}});
    DebugLog debug;
    auto failed = f.h->Apply({{"name", "t" + std::to_string(polls)}, {"shared_secret", "s3cr3t-9"}});
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().Message().starts_with("Error waiting to create Thing: ")) << failed.error().Message();
    EXPECT_TRUE(failed.error().Message().ends_with(": key <redacted> is refused\n")) << failed.error().Message();
    EXPECT_EQ(debug.log.All().find("s3cr3t-9"), std::string::npos) << debug.log.All();
    EXPECT_TRUE(debug.log.Has("key <redacted> is refused")) << "the answer's dump shows it redacted";
  }
  // Outside a wait nothing is redacted that the request did not send.
  EXPECT_TRUE(OperationSecrets().empty());
}

// A short secret is masked where it stands as a value of its own, never
// inside other text: the id ".../things/t1" keeps its "1".
TEST_F(ComputeLifecycle, AShortSecretIsMaskedWhereItStandsOnly) {
  DebugLog debug;
  ASSERT_TRUE(f.h->Apply({{"name", "t1"}, {"shared_secret", "1"}}));
  EXPECT_TRUE(debug.log.Has("[DEBUG] Finished creating Thing \"projects/p/global/things/t1\": ")) << debug.log.All();
  EXPECT_EQ(debug.log.All().find("<redacted>/"), std::string::npos) << debug.log.All();
  EXPECT_EQ(debug.log.All().find("t<redacted>"), std::string::npos) << debug.log.All();

  f.h->SetState(std::nullopt);
  f.cloud->ScriptOperation({.polls = 1, .error = {{"errors", {{{"code", "INVALID"}, {"message", "key 1 of t2 is refused"}}}}}});
  auto failed = f.h->Apply({{"name", "t2"}, {"shared_secret", "1"}});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Message().ends_with(": key <redacted> of t2 is refused\n")) << failed.error().Message();
}

// An entry with a secret, kept in its parent's list.
constexpr Field kKeyedNatFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "router", .flags = F::Required | F::ForceNew | F::UrlOnly},
    {.key = "region", .flags = F::Required | F::ForceNew | F::UrlOnly},
    {.key = "shared_key", .flags = F::Optional | F::Sensitive},
};
constexpr std::string_view kKeyedNatIdentity[] = {"name"};
constexpr std::string_view kKeyedNatImport[] = {"(?P<region>[^/]+)/(?P<router>[^/]+)/(?P<name>[^/]+)"};
constexpr ResourceDescriptor kKeyedNat{
    .type = "zentara_test_keyed_nat",
    .service = "Compute",
    .thing = "KeyedNat",
    .fields = kKeyedNatFields,
    .id = "projects/{{project}}/regions/{{region}}/routers/{{router}}/{{name}}",
    .update = UpdateForm::kWholeObject,
    .wait = {WaitKind::kCompute},
    .import_patterns = kKeyedNatImport,
    .nested = {.parent_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/routers/{{router}}",
               .list_key = "nats",
               .identity = kKeyedNatIdentity,
               .patch_parent = true},
};

// A create whose answer echoes the secret it was sent under another member
// (an operation that describes what it does) shows it redacted in the
// "Finished creating" line: an object of its own and an entry of a parent's
// list alike.
TEST(FinishedCreating, AnAnswerThatEchoesASentSecretShowsItRedacted) {
  const std::string secret = "k3y-0f-the-nat-77";
  struct Case {
    const char* name;
    const ResourceDescriptor& desc;
    const char* method;
    json config;
  } cases[] = {
      {"an object of its own", kComputeThing, "things.create", {{"name", "t1"}, {"shared_secret", secret}}},
      {"an entry of a parent's list", kKeyedNat, "routers.patch",
       {{"name", "nat1"}, {"router", "rt"}, {"region", "r1"}, {"shared_key", secret}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineFixture f;
    ASSERT_TRUE(f.Start(c.desc, {{"ComputeBasePath", "compute/v1/"}}));
    const std::string router = "compute/v1/projects/p/regions/r1/routers/rt";
    f.cloud->Put(router, {{"name", "rt"}});
    f.cloud->Handle(c.method, [&](const torvane_testing::fakecloud::Recorded& r,
                                  torvane_testing::fakecloud::FakeCloud& cloud) {
      json body = json::parse(r.body);
      if (body.contains("nats")) {
        json parent = *cloud.Resource(router);
        parent["nats"] = body["nats"];
        cloud.Put(router, parent);
      } else {
        cloud.Put(r.path.substr(1) + "/" + body.value("name", ""), body);
      }
      json op = cloud.NewOperation("", json::object());
      op["description"] = "setting key " + secret;
      return Answer::JSON(op);
    });
    DebugLog debug;
    auto applied = f.h->Apply(c.config);
    ASSERT_TRUE(applied) << applied.error().Message();
    const std::string all = debug.log.All();
    EXPECT_NE(all.find("[DEBUG] Finished creating "), std::string::npos) << all;
    EXPECT_NE(all.find("setting key <redacted>"), std::string::npos) << all;
    EXPECT_EQ(all.find(secret), std::string::npos) << all;
  }
}

TEST_F(ComputeLifecycle, AnAlwaysSentFalseGoesAndReferencesOfEveryFormBecomeLinks) {
  const struct {
    const char* network;
    const char* want;
  } cases[] = {
      {"net-b", "projects/p/global/networks/net-b"},
      {"projects/other/global/networks/net-c", "projects/other/global/networks/net-c"},
      {"https://www.zentaraapis.com/compute/beta/projects/o2/global/networks/net-d",
       "projects/o2/global/networks/net-d"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string name = "t" + std::to_string(++n);
    f.h->SetState(std::nullopt);
    ASSERT_TRUE(f.h->Apply({{"name", name}, {"auto_create", false}, {"network", c.network}}));
    json sent = f.Sent("things.create");
    EXPECT_EQ(sent["autoCreate"], false);
    EXPECT_EQ(sent["network"], c.want);
  }
}

TEST_F(ComputeLifecycle, AFailedOperationClearsTheIdATimedOutOneKeepsIt) {
  f.cloud->ScriptOperation({.error = {{"errors", {{{"code", "QUOTA_EXCEEDED"}, {"message", "quota"}}}}}});
  auto failed = f.h->Apply({{"name", "t1"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "Error waiting to create Thing: Error waiting for Creating Thing: quota\n");
  EXPECT_FALSE(f.h->Exists()) << "the operation finished with an error: no object";

  f.cloud->ScriptOperation({.never = true});
  auto slow = f.h->Apply({{"name", "t2"}, {"timeouts", {{"create", "30s"}}}});
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().Message(),
            "Error waiting to create Thing: Error waiting for Creating Thing: timeout while waiting for state to "
            "become 'DONE' (last state: 'RUNNING', timeout: 1m0s)")
      << "a 30-second time-out still waits a minute";
  ASSERT_TRUE(f.h->Exists()) << "a wait that only timed out keeps the id";
  EXPECT_EQ(f.h->State()->id, "projects/p/global/things/t2");
  // The next refresh adopts the object, which came into being.
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_TRUE(f.h->Exists());
  EXPECT_EQ(f.h->Attr("name"), "t2");
}

TEST_F(ComputeLifecycle, ReadClearsTheIdOn404ReportsOtherErrorsAndFlattens) {
  ASSERT_TRUE(f.h->Apply({{"name", "t1"}}));
  json stored = *f.cloud->Resource("compute/v1/projects/p/global/things/t1");
  stored["priority"] = "65000";
  stored["selfLink"] = "https://www.zentaraapis.com/compute/beta/projects/p/global/things/t1";
  stored["routingConfig"] = {{"routingMode", "GLOBAL"}};
  f.cloud->Put("compute/v1/projects/p/global/things/t1", stored);
  // The service answers its links in the request's version: the beta link
  // goes out as scripted, to show its conversion.
  f.cloud->Script({.method = "things.get"}, Answer::JSON(stored));
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Get("priority"), 65000);
  EXPECT_EQ(f.h->Attr("self_link"), "https://www.zentaraapis.com/compute/v1/projects/p/global/things/t1");
  EXPECT_EQ(f.h->Attr("routing_mode"), "GLOBAL");
  // An answer without the routing object leaves the stored value.
  stored.erase("routingConfig");
  f.cloud->Put("compute/v1/projects/p/global/things/t1", stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("routing_mode"), "GLOBAL");

  f.cloud->Script({.method = "things.get"}, Answer::Error(403, "denied", "forbidden"));
  auto denied = f.h->Refresh();
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().Message().rfind("Error reading ComputeThing \"projects/p/global/things/t1\": ", 0), 0u)
      << denied.error().Message();
  EXPECT_TRUE(f.h->Exists());

  DebugLog debug;
  f.cloud->Remove("compute/v1/projects/p/global/things/t1");
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_FALSE(f.h->Exists());
  EXPECT_TRUE(debug.log.Has("[WARN] Removing ComputeThing \"projects/p/global/things/t1\" because it's gone"));
}

TEST_F(ComputeLifecycle, GroupsRunInOrderAndAFailingGroupKeepsTheEarlierOnesState) {
  ASSERT_TRUE(f.h->Apply({{"name", "t1"}, {"routing_mode", "REGIONAL"}, {"labels", {{"a", "1"}}}}));
  f.cloud->ClearRequests();
  auto second = f.h->Apply({{"name", "t1"}, {"routing_mode", "GLOBAL"}, {"labels", {{"a", "2"}}}});
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_EQ(f.Methods(), (std::vector<std::string>{"things.patch", "operations.get", "things.setLabels",
                                                   "operations.get", "things.get"}));
  EXPECT_EQ(f.Sent("things.patch"), (json{{"routingConfig", {{"routingMode", "GLOBAL"}}}}));
  EXPECT_EQ(f.Sent("things.setLabels")["labels"], (json{{"a", "2"}}));

  // The second group fails: the first group's new value is kept, the
  // second's old value stays.
  f.cloud->Script({.method = "things.setLabels"}, Answer::Error(400, "bad labels", "invalid"));
  auto failed = f.h->Apply({{"name", "t1"}, {"routing_mode", "REGIONAL"}, {"labels", {{"a", "3"}}}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message().rfind("Error updating Thing \"projects/p/global/things/t1\": ", 0), 0u)
      << failed.error().Message();
  EXPECT_EQ(f.h->Attr("routing_mode"), "REGIONAL");
  EXPECT_EQ(f.h->Attr("labels.a"), "2");

  // The labels verb takes its body as the labels: removing them sends the
  // fingerprint alone, and the verb clears them.
  f.cloud->ClearRequests();
  const std::string fingerprint = f.h->Attr("label_fingerprint");
  ASSERT_TRUE(f.h->Apply({{"name", "t1"}, {"routing_mode", "REGIONAL"}}));
  EXPECT_EQ(f.Sent("things.setLabels"), (json{{"labelFingerprint", fingerprint}}));
  EXPECT_EQ(f.h->Attr("labels.a"), "");
  auto cleared = f.h->Plan({{"name", "t1"}, {"routing_mode", "REGIONAL"}});
  ASSERT_TRUE(cleared);
  EXPECT_TRUE(cleared->Empty());
  // A stale label fingerprint is refused by the cloud.
  EXPECT_EQ(f.Calls("things.patch").size(), 0u) << "an unchanged group sends nothing";
}

// A PATCH whose call takes absent labels as none: an emptied member is
// left out although the method merges.
constexpr UpdateGroup kOmittingGroups[] = {
    {.fields = kLabelsGroup, .method = "PATCH", .omit_emptied = true},
};
constexpr ResourceDescriptor kOmittingThing = [] {
  ResourceDescriptor d = kComputeThing;
  d.type = "zentara_test_omitting_thing";
  d.groups = kOmittingGroups;
  return d;
}();

TEST(ComputeGroups, AGroupThatOmitsEmptiedMembersSendsTheFingerprintAlone) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kOmittingThing, {{"ComputeBasePath", "compute/v1/"}}));
  ASSERT_TRUE(f.h->Apply({{"name", "t1"}, {"labels", {{"a", "1"}}}}));
  ASSERT_TRUE(f.h->Apply({{"name", "t1"}, {"labels", {{"a", "2"}}}}));
  EXPECT_EQ(f.Sent("things.patch")["labels"], (json{{"a", "2"}})) << "a changed member that is not empty goes";
  const std::string fingerprint = f.h->Attr("label_fingerprint");
  ASSERT_TRUE(f.h->Apply({{"name", "t1"}}));
  EXPECT_EQ(f.Sent("things.patch"), (json{{"labelFingerprint", fingerprint}}));
}

// A group whose verb takes one member under a name of its own.
platform::Result<json> PriorityAsCount(platform::vz::ResourceData&, const Config&, json body) {
  return json{{"newCount", body["priority"]}};
}
constexpr std::string_view kPriorityGroup[] = {"priority"};
constexpr UpdateGroup kEncodedGroups[] = {
    {.fields = kPriorityGroup,
     .url = "{{ComputeBasePath}}projects/{{project}}/global/things/{{name}}/resize",
     .encoder = PriorityAsCount},
};
constexpr ResourceDescriptor kEncodedGroupThing = [] {
  ResourceDescriptor d = kComputeThing;
  d.type = "zentara_test_encoded_group_thing";
  d.groups = kEncodedGroups;
  return d;
}();

TEST(ComputeGroups, AGroupEncoderRewritesTheGroupsBody) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kEncodedGroupThing, {{"ComputeBasePath", "compute/v1/"}}));
  ASSERT_TRUE(f.h->Apply({{"name", "t1"}, {"priority", 2}}));
  ASSERT_TRUE(f.h->Apply({{"name", "t1"}, {"priority", 5}}));
  ASSERT_EQ(f.Calls("things.resize").size(), 1u);
  EXPECT_EQ(f.Sent("things.resize"), (json{{"newCount", 5}}));
}

TEST_F(ComputeLifecycle, ImportTakesEveryPatternAndTheProvidersProject) {
  f.cloud->Put("compute/v1/projects/p/global/things/t1", {{"name", "t1"}});
  f.cloud->Put("compute/v1/projects/o/global/things/t2", {{"name", "t2"}});
  const struct {
    const char* id;
    const char* want;
  } cases[] = {
      {"projects/o/global/things/t2", "projects/o/global/things/t2"},
      {"o/t2", "projects/o/global/things/t2"},
      {"t1", "projects/p/global/things/t1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(f.h->Import(c.id));
    EXPECT_EQ(f.h->State()->id, c.want);
    EXPECT_EQ(f.h->Attr("name"), f.h->State()->id.substr(f.h->State()->id.rfind('/') + 1));
  }
  auto bad = f.h->Import("//");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(),
            "Import id \"//\" doesn't match any of the accepted formats: [projects/(?P<project>[^/]+)/global/"
            "things/(?P<name>[^/]+) (?P<project>[^/]+)/(?P<name>[^/]+) (?P<name>[^/]+)]");
}

TEST_F(ComputeLifecycle, AnImportedObjectHoldsTheDefaultOfAStateOnlyField) {
  f.cloud->Put("compute/v1/projects/p/global/things/t1", {{"name", "t1"}, {"autoCreate", true}});
  ASSERT_TRUE(f.h->Import("t1"));
  EXPECT_EQ(f.h->Attr("delete_extras"), "false");
  auto plan = f.h->Plan({{"name", "t1"}});
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->Empty()) << "the field the cloud never holds does not appear in the plan";
  // A value the configuration set stays.
  ASSERT_TRUE(f.h->Apply({{"name", "t1"}, {"delete_extras", true}}));
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("delete_extras"), "true");
}

TEST_F(ComputeLifecycle, DeleteWaitsAnd404IsSuccess) {
  DebugLog debug;
  ASSERT_TRUE(f.h->Apply({{"name", "t1"}}));
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_EQ(f.Methods(), (std::vector<std::string>{"things.delete", "operations.get"}));
  EXPECT_FALSE(f.cloud->Resource("compute/v1/projects/p/global/things/t1"));
  EXPECT_TRUE(debug.log.Has("[DEBUG] Deleting Thing \"projects/p/global/things/t1\""));
  EXPECT_TRUE(debug.log.Has("[DEBUG] Finished deleting Thing \"projects/p/global/things/t1\": "));

  ASSERT_TRUE(f.h->Apply({{"name", "t2"}}));
  f.cloud->Remove("compute/v1/projects/p/global/things/t2");
  ASSERT_TRUE(f.h->Destroy()) << "gone already: deleted";
  EXPECT_TRUE(debug.log.Has("[WARN] Removing Thing because it's gone"));

  ASSERT_TRUE(f.h->Apply({{"name", "t3"}}));
  f.cloud->Script({.method = "things.delete"}, Answer::Error(400, "in use", "resourceInUseByAnotherResource"));
  auto failed = f.h->Destroy();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message().rfind("Error reading Thing: ", 0), 0u) << failed.error().Message();
  EXPECT_TRUE(f.h->Exists());
}

// An object kept in a parent's list, written by rewriting the list.
constexpr Field kNatFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "router", .flags = F::Required | F::ForceNew | F::UrlOnly},
    {.key = "region", .flags = F::Required | F::ForceNew | F::UrlOnly},
    {.key = "min_ports", .kind = Kind::kInt, .flags = F::Optional},
    {.key = "ips", .kind = Kind::kList, .flags = F::Optional | F::AlwaysSent},
};
constexpr std::string_view kNatIdentity[] = {"name"};
constexpr std::string_view kNatImport[] = {
    "projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/routers/(?P<router>[^/]+)/(?P<name>[^/]+)",
    "(?P<region>[^/]+)/(?P<router>[^/]+)/(?P<name>[^/]+)",
};
constexpr ResourceDescriptor kRouterNatThing{
    .type = "zentara_test_router_nat",
    .service = "Compute",
    .thing = "RouterNat",
    .fields = kNatFields,
    .id = "projects/{{project}}/regions/{{region}}/routers/{{router}}/{{name}}",
    .update = UpdateForm::kWholeObject,
    .timeouts = {10, 10, 10},
    .wait = {WaitKind::kCompute},
    .lock = "router/{{region}}/{{router}}",
    .import_patterns = kNatImport,
    .nested = {.parent_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/routers/{{router}}",
               .list_key = "nats",
               .identity = kNatIdentity,
               .patch_parent = true},
};

TEST(NestedList, AnUpdateKeepsUnknownMembersAndDropsTheOnesItEmptied) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kRouterNatThing, {{"ComputeBasePath", "compute/v1/"}}));
  const std::string router = "compute/v1/projects/p/regions/r1/routers/rt";
  json cfg = {{"name", "nat1"}, {"router", "rt"}, {"region", "r1"}, {"min_ports", 64}, {"ips", {"a"}}};
  f.cloud->Put(router, {{"name", "rt"}, {"nats", {{{"name", "other"}}}}});
  ASSERT_TRUE(f.h->Apply(cfg));
  json stored = *f.cloud->Resource(router);
  stored["nats"][1]["serverSide"] = "kept";
  f.cloud->Put(router, stored);

  cfg.erase("min_ports");
  cfg["ips"] = json::array();
  ASSERT_TRUE(f.h->Apply(cfg));
  EXPECT_EQ(f.Sent("routers.patch"),
            (json{{"nats", {{{"name", "other"}}, {{"name", "nat1"}, {"ips", json::array()}, {"serverSide", "kept"}}}}}))
      << "the removed number leaves the entry; the emptied always-sent list goes as []";
  auto again = f.h->Plan(cfg);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty()) << "nothing planned again after the removal";

  // A list member that holds no list refuses the write before any PATCH.
  f.cloud->Put(router, {{"name", "rt"}, {"nats", "broken"}});
  f.cloud->ClearRequests();
  cfg["min_ports"] = 8;
  auto bad = f.h->Apply(cfg);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "expected list for nested field \"nats\"");
  EXPECT_TRUE(f.Calls("routers.patch").empty());
}

// A list rewritten through a verb of the parent instead of a PATCH.
constexpr ResourceDescriptor kPortThing{
    .type = "zentara_test_group_port",
    .service = "Compute",
    .thing = "GroupPort",
    .fields = kNatFields,
    .id = "projects/{{project}}/regions/{{region}}/routers/{{router}}/{{name}}",
    .timeouts = {6, 0, 6},
    .wait = {WaitKind::kCompute},
    .lock = "router/{{region}}/{{router}}",
    .import_patterns = kNatImport,
    .nested = {.parent_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/routers/{{router}}",
               .list_key = "nats",
               .identity = kNatIdentity,
               .patch_parent = true,
               .write_url =
                   "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/routers/{{router}}/setNats",
               .write_method = "POST"},
};

TEST(NestedList, AListWrittenThroughAVerbOfTheParent) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kPortThing, {{"ComputeBasePath", "compute/v1/"}}));
  const std::string router = "compute/v1/projects/p/regions/r1/routers/rt";
  f.cloud->Put(router, {{"name", "rt"}, {"nats", {{{"name", "old"}, {"extra", 1}}}}});
  const json cfg = {{"name", "n1"}, {"router", "rt"}, {"region", "r1"}, {"min_ports", 8}};
  ASSERT_TRUE(f.h->Apply(cfg));
  std::vector<std::string> writes;
  for (const auto& r : f.cloud->Requests())
    if (r.http_method != "GET") writes.push_back(r.http_method + " " + r.path);
  EXPECT_EQ(writes, (std::vector<std::string>{"POST /" + router + "/setNats"})) << "no PATCH of the parent";
  EXPECT_EQ((*f.cloud->Resource(router))["nats"],
            (json{{{"name", "old"}, {"extra", 1}}, {{"name", "n1"}, {"minPorts", 8}}}));
  auto again = f.h->Plan(cfg);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty());

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  ASSERT_EQ(f.cloud->Requests().size(), 3u);  // the list read, the verb, the operation
  EXPECT_EQ(f.cloud->Requests()[1].path, "/" + router + "/setNats");
  EXPECT_EQ(json::parse(f.cloud->Requests()[1].body), (json{{"nats", {{{"name", "old"}, {"extra", 1}}}}}));
}

// A list of bare links written through verbs of the parent.
constexpr Field kLinkEntryFields[] = {
    {.key = "holder", .flags = F::Required | F::ForceNew | F::UrlOnly},
    {.key = "name", .flags = F::Required | F::ForceNew},
};
constexpr std::string_view kLinkIdentity[] = {"name"};
platform::Result<json> LinkEntryBody(platform::vz::ResourceData& d, const Config&, json) {
  return json{{"links", {"projects/p/links/" + d.Get("name").get<std::string>()}}};
}
platform::Result<std::optional<json>> LinkEntryName(platform::vz::ResourceData&, const Config&, json entry) {
  if (entry.contains("name") && entry["name"].is_string())
    entry["name"] = GetResourceNameFromSelfLink(entry["name"].get<std::string>());
  return std::optional<json>(std::move(entry));
}
platform::Result<std::optional<json>> LinkEntryDeleteBody(platform::vz::ResourceData& d, const Config& c) {
  TV_TRY(json body, LinkEntryBody(d, c, json::object()));
  return std::optional<json>(std::move(body));
}
constexpr Hooks kLinkEntryHooks{.encoder = LinkEntryBody, .decoder = LinkEntryName, .delete_body = LinkEntryDeleteBody};
constexpr ResourceDescriptor kLinkEntryThing{
    .type = "zentara_test_link_entry",
    .service = "Compute",
    .thing = "LinkEntry",
    .fields = kLinkEntryFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/holders/{{holder}}/addLinks",
    .delete_url = "{{ComputeBasePath}}projects/{{project}}/global/holders/{{holder}}/removeLinks",
    .id = "{{project}}/{{holder}}/{{name}}",
    .delete_method = "POST",
    .wait = {WaitKind::kCompute},
    .nested = {.parent_url = "{{ComputeBasePath}}projects/{{project}}/global/holders/{{holder}}",
               .list_key = "links",
               .identity = kLinkIdentity,
               .scalar_member = "name"},
    .hooks = &kLinkEntryHooks,
};

TEST(NestedList, BareValuesAreMatchedThroughTheDecoderAndAnAbsentListHoldsNothing) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kLinkEntryThing, {{"ComputeBasePath", "compute/v1/"}}));
  const std::string holder = "compute/v1/projects/p/global/holders/h";
  f.cloud->Put(holder, {{"name", "h"}, {"links", {nullptr, "https://elsewhere.example/projects/q/links/other"}}});
  const json cfg = {{"holder", "h"}, {"name", "l1"}};
  auto applied = f.h->Apply(cfg);
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_EQ(f.Sent("holders.addLinks"), (json{{"links", {"projects/p/links/l1"}}}));
  EXPECT_EQ(f.h->State()->id, "p/h/l1");
  EXPECT_EQ(f.h->Attr("name"), "l1");
  auto again = f.h->Plan(cfg);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty());

  ASSERT_TRUE(f.h->Destroy());
  EXPECT_EQ(f.Sent("holders.removeLinks"), (json{{"links", {"projects/p/links/l1"}}}));
  EXPECT_EQ((*f.cloud->Resource(holder))["links"].size(), 2u);

  // A parent without the list holds no entry, even one whose own name is the
  // configured one.
  ASSERT_TRUE(f.h->Apply({{"holder", "h"}, {"name", "h"}}));
  f.cloud->Put(holder, {{"name", "h"}});
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_FALSE(f.h->Exists());
}

TEST(NestedList, EntriesAreAppendedReplacedAndRemovedInTheParentsList) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kRouterNatThing, {{"ComputeBasePath", "compute/v1/"}}));
  const std::string router = "compute/v1/projects/p/regions/r1/routers/rt";
  f.cloud->Put(router, {{"name", "rt"}, {"nats", {{{"name", "other"}, {"minPorts", 8}}}}});
  json cfg = {{"name", "nat1"}, {"router", "rt"}, {"region", "r1"}, {"min_ports", 64}};
  ASSERT_TRUE(f.h->Apply(cfg));
  EXPECT_EQ(f.Sent("routers.patch"),
            (json{{"nats", {{{"name", "other"}, {"minPorts", 8}}, {{"name", "nat1"}, {"minPorts", 64}}}}}));
  EXPECT_EQ(f.h->State()->id, "projects/p/regions/r1/routers/rt/nat1");
  EXPECT_EQ(f.h->Get("min_ports"), 64);

  // A second create of the same name is refused without a request.
  EngineFixture g;
  ASSERT_TRUE(g.Start(kRouterNatThing, {{"ComputeBasePath", "compute/v1/"}}));
  g.cloud->Put(router, {{"name", "rt"}, {"nats", {{{"name", "nat1"}}}}});
  auto dup = g.h->Apply(cfg);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().Message(),
            "Unable to create RouterNat, existing object already found: map[name:nat1]");
  EXPECT_TRUE(g.Calls("routers.patch").empty());

  cfg["min_ports"] = 128;
  ASSERT_TRUE(f.h->Apply(cfg));
  EXPECT_EQ((*f.cloud->Resource(router))["nats"][1], (json{{"name", "nat1"}, {"minPorts", 128}}));

  // Gone from the list: the read drops it.
  f.cloud->Put(router, {{"name", "rt"}, {"nats", {{{"name", "other"}}}}});
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_FALSE(f.h->Exists());

  ASSERT_TRUE(f.h->Import("r1/rt/other"));
  EXPECT_EQ(f.h->State()->id, "projects/p/regions/r1/routers/rt/other");
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_EQ(f.Sent("routers.patch"), (json{{"nats", json::array()}}));
  // A delete of an entry that is not there succeeds without a PATCH.
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Import("r1/rt/other"));
  EXPECT_FALSE(f.h->Exists());
}

// Names kept as bare texts in a list inside an object of the parent
// ("cdnPolicy.keyNames"), each read as {"keyName": name}.
constexpr Field kNamedKeyFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew, .api = "keyName"},
    {.key = "parent", .flags = F::Required | F::ForceNew | F::UrlOnly},
};
constexpr std::string_view kNamedKeyIdentity[] = {"name"};
constexpr std::string_view kNamedKeyImport[] = {"(?P<parent>[^/]+)/(?P<name>[^/]+)"};
constexpr ResourceDescriptor kNamedKeyThing{
    .type = "zentara_test_named_key",
    .service = "Compute",
    .thing = "NamedKey",
    .fields = kNamedKeyFields,
    .id = "projects/{{project}}/global/buckets/{{parent}}",
    .wait = {WaitKind::kCompute},
    .import_patterns = kNamedKeyImport,
    .nested = {.parent_url = "{{ComputeBasePath}}projects/{{project}}/global/buckets/{{parent}}",
               .list_key = "cdnPolicy.keyNames",
               .identity = kNamedKeyIdentity,
               .scalar_member = "keyName"},
};

TEST(NestedList, BareNamesInsideAnObjectOfTheParent) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kNamedKeyThing, {{"ComputeBasePath", "compute/v1/"}}));
  const std::string parent = "compute/v1/projects/p/global/buckets/bk";
  struct Case {
    json record;
    const char* import;
    bool found;
  };
  const Case cases[] = {
      {{{"cdnPolicy", {{"keyNames", {"a", nullptr, "b"}}}}}, "bk/b", true},
      {{{"cdnPolicy", {{"keyNames", {"a", nullptr, "b"}}}}}, "bk/B", false},
      {{{"cdnPolicy", {{"maxAge", 5}}}}, "bk/b", false},
      {{{"name", "bk"}}, "bk/b", false},
  };
  for (const Case& c : cases) {
    f.cloud->Put(parent, c.record);
    ASSERT_TRUE(f.h->Import(c.import)) << c.import;
    EXPECT_EQ(f.h->Exists(), c.found) << c.record.dump() << " " << c.import;
    if (c.found) {
      EXPECT_EQ(f.h->Attr("name"), "b");
      EXPECT_EQ(f.h->State()->id, "projects/p/global/buckets/bk");
    }
  }
  f.cloud->Put(parent, {{"cdnPolicy", {{"keyNames", "b"}}}});
  auto st = f.h->Import("bk/b");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "expected list or map for value cdnPolicy.keyNames. Actual value: b");
}

// A reference that the templates take as parsed: a link into another
// project reaches that project's parent; the id and the lock follow it.
constexpr Field kLinkedKeyFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew, .api = "keyName"},
    {.key = "parent", .flags = F::Required | F::ForceNew | F::TemplateRef | F::KeepIfAbsent,
     .expand = GlobalRef("buckets")},
};
constexpr ResourceDescriptor kLinkedKeyThing{
    .type = "zentara_test_linked_key",
    .service = "Compute",
    .thing = "LinkedKey",
    .fields = kLinkedKeyFields,
    .id = "projects/{{project}}/global/buckets/{{parent}}",
    .wait = {WaitKind::kCompute},
    .lock = "key/{{project}}/{{parent}}",
    .import_form = ImportForm::kNone,
    .nested = {.parent_url = "{{ComputeBasePath}}projects/{{project}}/global/buckets/{{parent}}",
               .list_key = "cdnPolicy.keyNames",
               .identity = kNamedKeyIdentity,
               .scalar_member = "keyName"},
};

TEST(TemplateRef, TemplatesTakeTheParsedReference) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kLinkedKeyThing, {{"ComputeBasePath", "compute/v1/"}}));
  const json record = {{"cdnPolicy", {{"keyNames", {"k"}}}}};
  f.cloud->Put("compute/v1/projects/p2/global/buckets/bk", record);
  f.cloud->Put("compute/v1/projects/p/global/buckets/bk", record);
  struct Case {
    std::string parent;
    std::string read;  // the path the read fetched; "" when it fails first
  };
  const Case cases[] = {
      {"https://x/compute/v1/projects/p2/global/buckets/bk", "/compute/v1/projects/p2/global/buckets/bk"},
      {"projects/p2/global/buckets/bk", "/compute/v1/projects/p2/global/buckets/bk"},
      {"bk", "/compute/v1/projects/p/global/buckets/bk"},
      {"https://x/compute/v1/projects/p/global/buckets/bk?x", ""},
  };
  for (const Case& c : cases) {
    f.cloud->ClearRequests();
    platform::vz::InstanceState st;
    st.id = "projects/p/global/buckets/old";
    st.attributes = {{"id", st.id}, {"name", "k"}, {"parent", c.parent}, {"project", "p"}};
    f.h->SetState(st);
    auto refreshed = f.h->Refresh();
    if (c.read.empty()) {
      ASSERT_FALSE(refreshed) << c.parent;
      EXPECT_NE(refreshed.error().Message().find("invalid value for parent: \"?\" is not allowed in a URL path"),
                std::string::npos)
          << refreshed.error().Message();
      EXPECT_TRUE(f.cloud->Requests().empty());
      continue;
    }
    ASSERT_TRUE(refreshed) << c.parent << ": " << refreshed.error().Message();
    ASSERT_EQ(f.cloud->Requests().size(), 1u) << c.parent;
    EXPECT_EQ(f.cloud->Requests()[0].path, c.read) << c.parent;
    EXPECT_TRUE(f.h->Exists()) << c.parent;
    EXPECT_EQ(f.h->Attr("parent"), c.parent) << "the read keeps the configured text";
  }
  // A type without an importer refuses the import by name.
  auto imported = f.h->Import("projects/p/global/buckets/bk");
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error().Message(), "resource zentara_test_linked_key doesn't support import");
}

// The generated compute pattern: an encryption key whose raw key is masked,
// whole-object updates with PUT, and integers.
constexpr Field kKeyFields[] = {
    {.key = "raw_key", .flags = F::Optional | F::ForceNew | F::Sensitive},
    {.key = "sha256", .flags = F::Computed},
};
constexpr Field kDiskFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "zone", .flags = F::Optional | F::Computed | F::ForceNew | F::UrlOnly},
    {.key = "size", .kind = Kind::kInt, .flags = F::Optional | F::Computed, .api = "sizeGb"},
    {.key = "type", .flags = F::Optional | F::ForceNew, .expand = ZonalRef("diskTypes"), .flatten = {Flatten::Tag::kName}},
    {.key = "disk_encryption_key", .kind = Kind::kList, .flags = F::Optional | F::ForceNew, .nested = kKeyFields,
     .max_items = 1},
    {.key = "description", .flags = F::Optional},
};
constexpr std::string_view kDiskImport[] = {"projects/(?P<project>[^/]+)/zones/(?P<zone>[^/]+)/disks/(?P<name>[^/]+)",
                                            "(?P<name>[^/]+)"};
constexpr ResourceDescriptor kComputeDisk{
    .type = "zentara_test_disk",
    .service = "Compute",
    .thing = "Disk",
    .fields = kDiskFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/zones/{{zone}}/disks",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/zones/{{zone}}/disks/{{name}}",
    .id = "projects/{{project}}/zones/{{zone}}/disks/{{name}}",
    .update_method = "PUT",
    .update = UpdateForm::kWholeObject,
    .timeouts = {5, 4, 4},
    .wait = {WaitKind::kCompute},
    .import_patterns = kDiskImport,
    .secret_members = {},
};

TEST(GeneratedComputePattern, ZonalObjectsRawKeysWholeUpdatesAndImportDefaults) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kComputeDisk, {{"ComputeBasePath", "compute/v1/"}}, {{"zone", "z1"}}));
  DebugLog debug;
  ASSERT_TRUE(f.h->Apply({{"name", "d1"}, {"type", "pd-ssd"}, {"size", 0}, {"disk_encryption_key", {{{"raw_key", "k3y"}}}}}));
  EXPECT_EQ(f.Sent("disks.create"), (json{{"name", "d1"},
                                          {"type", "projects/p/zones/z1/diskTypes/pd-ssd"},
                                          {"diskEncryptionKey", {{"rawKey", "k3y"}}}}))
      << "a size of 0 is not sent";
  // Zonal operations are polled at their own path.
  auto polls = f.Calls("operations.get");
  ASSERT_EQ(polls.size(), 1u);
  EXPECT_EQ(polls[0].path.rfind("/compute/v1/projects/p/zones/z1/operations/", 0), 0u) << polls[0].path;
  EXPECT_EQ(debug.log.All().find("k3y"), std::string::npos) << debug.log.All();
  EXPECT_TRUE(debug.log.Has("\"rawKey\":\"<redacted>\""));

  json stored = *f.cloud->Resource("compute/v1/projects/p/zones/z1/disks/d1");
  stored["sizeGb"] = "20";
  stored["type"] = f.cloud->URL() + "compute/v1/projects/p/zones/z1/diskTypes/pd-ssd";
  stored["diskEncryptionKey"] = json::object();
  f.cloud->Put("compute/v1/projects/p/zones/z1/disks/d1", stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Get("size"), 20);
  EXPECT_EQ(f.h->Attr("type"), "pd-ssd");
  EXPECT_EQ(f.h->Get("disk_encryption_key"), json::array()) << "an empty key object gives no block";

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply({{"name", "d1"}, {"type", "pd-ssd"}, {"size", 30}, {"description", "grown"}}));
  ASSERT_EQ(f.Calls("disks.update").size(), 1u);
  EXPECT_EQ(f.Sent("disks.update"), (json{{"name", "d1"},
                                          {"type", "projects/p/zones/z1/diskTypes/pd-ssd"},
                                          {"sizeGb", 30},
                                          {"description", "grown"}}))
      << "a whole-object update carries the whole object";
  EXPECT_TRUE(debug.log.Has("[DEBUG] Updating Disk \"projects/p/zones/z1/disks/d1\": "));

  // An emptied description stays out of the PUT, which clears it.
  auto emptied = f.h->Apply({{"name", "d1"}, {"type", "pd-ssd"}, {"size", 30}});
  ASSERT_TRUE(emptied) << emptied.error().Message();
  EXPECT_FALSE(f.Sent("disks.update").contains("description"));
  EXPECT_FALSE(f.cloud->Resource("compute/v1/projects/p/zones/z1/disks/d1")->contains("description"));

  ASSERT_TRUE(f.h->Import("d1"));
  EXPECT_EQ(f.h->State()->id, "projects/p/zones/z1/disks/d1") << "zone and project from the provider";
}

// The compute REST lifecycle: a group whose only field was removed is sent
// as the empty object, and the link expander.
constexpr Field kProxyFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "url_map", .flags = F::Required, .expand = GlobalRef("urlMaps"), .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "ssl_policy", .flags = F::Optional, .expand = GlobalRef("sslPolicies")},
    {.key = "target", .flags = F::Optional, .expand = LinkExpand()},
};
constexpr std::string_view kUrlMapGroup[] = {"url_map"};
constexpr std::string_view kSslPolicyGroup[] = {"ssl_policy"};
constexpr UpdateGroup kProxyGroups[] = {
    {.fields = kUrlMapGroup, .url = "{{ComputeBasePath}}projects/{{project}}/global/targetHttpsProxies/{{name}}/setUrlMap"},
    {.fields = kSslPolicyGroup,
     .url = "{{ComputeBasePath}}projects/{{project}}/global/targetHttpsProxies/{{name}}/setSslPolicy"},
};
constexpr std::string_view kProxyImport[] = {"(?P<name>[^/]+)"};
constexpr ResourceDescriptor kProxy{
    .type = "zentara_test_proxy",
    .service = "Compute",
    .thing = "TargetHttpsProxy",
    .fields = kProxyFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/targetHttpsProxies",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/targetHttpsProxies/{{name}}",
    .id = "projects/{{project}}/global/targetHttpsProxies/{{name}}",
    .update = UpdateForm::kGroups,
    .groups = kProxyGroups,
    .wait = {WaitKind::kCompute},
    .import_patterns = kProxyImport,
};

TEST(ComputeRestLifecycle, ARemovedReferenceSendsItsGroupEmptyAndLinksExpandByForm) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kProxy, {{"ComputeBasePath", "compute/v1/"}}, {{"region", "r9"}}));
  const std::string root = f.cloud->URL() + "compute/v1/";
  const struct {
    const char* target;
    std::string want;
  } links[] = {
      {"https://elsewhere/x", "https://elsewhere/x"},
      {"projects/q/zones/z/instances/i", root + "projects/q/zones/z/instances/i"},
      {"zones/z/instances/i", root + "projects/p/zones/z/instances/i"},
      {"pool-1", root + "projects/p/regions/r9/pool-1"},
  };
  int n = 0;
  for (const auto& c : links) {
    f.h->SetState(std::nullopt);
    ASSERT_TRUE(f.h->Apply({{"name", "px" + std::to_string(++n)}, {"url_map", "um"}, {"target", c.target}}));
    EXPECT_EQ(f.Sent("targetHttpsProxies.create")["target"], c.want) << c.target;
  }
  ASSERT_TRUE(f.h->Apply({{"name", "px4"}, {"url_map", "um"}, {"target", "pool-1"}, {"ssl_policy", "strict"}}));
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply({{"name", "px4"}, {"url_map", "um"}, {"target", "pool-1"}}));
  EXPECT_EQ(f.Sent("targetHttpsProxies.setSslPolicy"), json::object())
      << "the removed reference's group is sent, the verb clearing it";
  EXPECT_FALSE(f.cloud->Resource("compute/v1/projects/p/global/targetHttpsProxies/px4")->contains("sslPolicy"));
}

// A whole-object PATCH: the updatable fields, a force-new field only when
// it is marked to go in updates.
constexpr Field kRuleFilterFields[] = {
    {.key = "cidr_ranges", .kind = Kind::kList, .flags = F::Optional},
};
constexpr Field kRuleFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew | F::InUpdate},
    {.key = "direction", .flags = F::Optional | F::Computed | F::ForceNew},
    {.key = "description", .flags = F::Optional},
    {.key = "disabled", .kind = Kind::kBool, .flags = F::Optional | F::AlwaysSent},
    {.key = "filter", .kind = Kind::kList, .flags = F::Optional, .nested = kRuleFilterFields, .max_items = 1},
};
constexpr std::string_view kRuleImport[] = {"(?P<name>[^/]+)"};
constexpr ResourceDescriptor kRule{
    .type = "zentara_test_rule",
    .service = "Compute",
    .thing = "Rule",
    .fields = kRuleFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/rules",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/rules/{{name}}",
    .id = "projects/{{project}}/global/rules/{{name}}",
    .update = UpdateForm::kWholeObject,
    .wait = {WaitKind::kCompute},
    .import_patterns = kRuleImport,
};

TEST(WholeObjectPatch, SendsTheUpdatableFieldsAndTheMarkedForceNewOnes) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kRule, {{"ComputeBasePath", "compute/v1/"}}));
  ASSERT_TRUE(f.h->Apply({{"name", "r1"}, {"direction", "EGRESS"}, {"description", "a"}, {"disabled", false}}));
  ASSERT_TRUE(f.h->Apply({{"name", "r1"}, {"direction", "EGRESS"}, {"description", "b"}, {"disabled", false}}));
  EXPECT_EQ(f.Sent("rules.patch"), (json{{"name", "r1"}, {"description", "b"}, {"disabled", false}}))
      << "no direction: a PATCH leaves the fields it does not name alone";
}

// The changed-to-empty rule on update: a removed block goes as {}, so the
// service drops it instead of keeping it and planning it again forever.
TEST(WholeObjectPatch, ARemovedBlockIsSentEmpty) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kRule, {{"ComputeBasePath", "compute/v1/"}}));
  json cfg = {{"name", "r1"}, {"filter", {{{"cidr_ranges", {"10.0.0.0/8"}}}}}};
  ASSERT_TRUE(f.h->Apply(cfg));
  EXPECT_EQ(f.Sent("rules.create")["filter"], (json{{"cidrRanges", {"10.0.0.0/8"}}}));
  cfg.erase("filter");
  cfg["description"] = "d";
  ASSERT_TRUE(f.h->Apply(cfg));
  EXPECT_EQ(f.Sent("rules.patch"), (json{{"name", "r1"}, {"description", "d"}, {"filter", json::object()}}));
  f.cloud->ClearRequests();
  cfg["description"] = "e";
  ASSERT_TRUE(f.h->Apply(cfg));
  EXPECT_EQ(f.Sent("rules.patch"), (json{{"name", "r1"}, {"description", "e"}})) << "an unchanged absent block stays out";
}

// A member of an exactly-one group that the change emptied while another
// member is now set is left out even of a merging PATCH: the member set
// replaces it, and the service refuses a body that names both.
constexpr std::string_view kRefPair[] = {"source.0.branch", "source.0.tag"};
constexpr std::string_view kSourcePair[] = {"source", "template"};
constexpr Field kPickSourceFields[] = {
    {.key = "branch", .flags = F::Optional, .exactly_one_of = kRefPair},
    {.key = "tag", .flags = F::Optional, .exactly_one_of = kRefPair},
};
constexpr Field kPickTemplateFields[] = {{.key = "repo", .flags = F::Optional}};
constexpr Field kPickFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew | F::InUpdate},
    {.key = "description", .flags = F::Optional},
    // The group sits on one of its members alone; it binds both.
    {.key = "template", .kind = Kind::kList, .flags = F::Optional, .nested = kPickTemplateFields, .max_items = 1},
    {.key = "source", .kind = Kind::kList, .flags = F::Optional, .nested = kPickSourceFields, .max_items = 1,
     .exactly_one_of = kSourcePair},
};
constexpr ResourceDescriptor kPick = [] {
  ResourceDescriptor d = kRule;
  d.type = "zentara_test_pick";
  d.fields = kPickFields;
  return d;
}();

TEST(WholeObjectPatch, AnEmptiedMemberOfAChoiceMadeOtherwiseStaysOut) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kPick, {{"ComputeBasePath", "compute/v1/"}}));
  ASSERT_TRUE(f.h->Apply({{"name", "r1"}, {"template", {{{"repo", "r"}}}}}));
  ASSERT_TRUE(f.h->Apply({{"name", "r1"}, {"source", {{{"branch", "main"}}}}}));
  EXPECT_EQ(f.Sent("rules.patch"), (json{{"name", "r1"}, {"source", {{"branch", "main"}}}}))
      << "the template given up for the source goes by the source alone, not as {}";
  ASSERT_TRUE(f.h->Apply({{"name", "r1"}, {"source", {{{"tag", "v1"}}}}}));
  EXPECT_EQ(f.Sent("rules.patch"), (json{{"name", "r1"}, {"source", {{"tag", "v1"}}}}))
      << "the branch given up for the tag is not sent as \"\"";
  ASSERT_TRUE(f.h->Apply({{"name", "r1"}, {"description", "d"}, {"source", {{{"tag", "v1"}}}}}));
  ASSERT_TRUE(f.h->Apply({{"name", "r1"}, {"source", {{{"tag", "v1"}}}}}));
  EXPECT_EQ(f.Sent("rules.patch"), (json{{"name", "r1"}, {"description", ""}, {"source", {{"tag", "v1"}}}}))
      << "a member of no group emptied still goes empty";
}

}  // namespace
}  // namespace provider::core

namespace provider::core {
namespace {

using torvane_testing::fakecloud::Answer;

// An entry of a router's list whose `router` takes the router's name, path
// or link, compared as one router: the URLs, the lock and the id take its
// name.
constexpr Field kLinkedPeerFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "router", .flags = F::Required | F::ForceNew | F::UrlOnly, .suppress = compareSelfLinkOrResourceName},
    {.key = "region", .flags = F::Optional | F::Computed | F::ForceNew | F::UrlOnly,
     .suppress = compareSelfLinkOrResourceName},
    {.key = "asn", .kind = Kind::kInt, .flags = F::Required | F::ForceNew},
};
constexpr std::string_view kLinkedPeerIdentity[] = {"name"};
constexpr ResourceDescriptor kLinkedPeerThing{
    .type = "zentara_test_router_peer",
    .service = "Compute",
    .thing = "RouterBgpPeer",
    .fields = kLinkedPeerFields,
    .id = "projects/{{project}}/regions/{{region}}/routers/{{router}}/{{name}}",
    .update = UpdateForm::kWholeObject,
    .timeouts = {10, 10, 10},
    .wait = {WaitKind::kCompute},
    .lock = "router/{{region}}/{{router}}",
    .nested = {.parent_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/routers/{{router}}",
               .list_key = "bgpPeers",
               .identity = kLinkedPeerIdentity,
               .patch_parent = true},
};

std::vector<std::string> Writes(const EngineFixture& f) {
  std::vector<std::string> out;
  for (const std::string& m : f.Methods())
    if (!m.ends_with(".get")) out.push_back(m);
  return out;
}

TEST(PathReferences, ALinkToTheObjectTheURLNamesGoesAsItsNameInEveryForm) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kLinkedPeerThing, {{"ComputeBasePath", "compute/v1/"}}, {{"region", "r1"}}));
  const std::string router = "compute/v1/projects/p/regions/r1/routers/rt";
  f.cloud->Put(router, {{"name", "rt"}});
  const std::string link = "https://www.zentaraapis.com/compute/v1/projects/p/regions/r1/routers/rt";
  for (const std::string& form : {link, std::string("projects/p/regions/r1/routers/rt"),
                                  std::string("regions/r1/routers/rt")}) {
    SCOPED_TRACE(form);
    f.cloud->ClearRequests();
    auto made = f.h->Apply({{"name", "peer1"}, {"router", form}, {"asn", 1}});
    ASSERT_TRUE(made) << made.error().Message();
    EXPECT_EQ(f.h->State()->id, "projects/p/regions/r1/routers/rt/peer1");
    ASSERT_EQ(f.Calls("routers.patch").size(), 1u);
    EXPECT_EQ(f.Calls("routers.patch")[0].path, "/" + router);
    EXPECT_EQ(f.h->Attr("router"), form) << "the state keeps what was configured";
    auto again = f.h->Plan({{"name", "peer1"}, {"router", "rt"}, {"asn", 1}});
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->Empty()) << "the name and the form are one router";
    ASSERT_TRUE(f.h->Destroy());
  }

  // Made with the name, then the link with a change that replaces the peer:
  // the link and the name compare as one router both ways, and the new
  // peer's request goes to the router by its name.
  ASSERT_TRUE(f.h->Apply({{"name", "peer1"}, {"router", "rt"}, {"asn", 1}}));
  auto same = f.h->Plan({{"name", "peer1"}, {"router", link}, {"asn", 1}});
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->Empty());
  f.cloud->ClearRequests();
  auto replaced = f.h->Apply({{"name", "peer1"}, {"router", link}, {"asn", 2}});
  ASSERT_TRUE(replaced) << replaced.error().Message();
  EXPECT_EQ(replaced->RequiresNewKeys(), std::vector<std::string>{"asn"});
  EXPECT_EQ(f.cloud->Resource(router)->at("bgpPeers"), (json{{{"name", "peer1"}, {"asn", 2}}}));
}

// The apply of a replacement whose plan was made without the type's create
// check: the apply itself checks the new object's create before the old
// one's delete.
void ApplyReplacementPlannedUnchecked(EngineFixture& f, const json& config, platform::vz::ApplyResult& applied) {
  platform::vz::Resource unchecked = f.h->resource();
  unchecked.check_create = nullptr;
  const platform::vz::Meta& meta = f.h->provider().meta();
  auto diff = platform::vz::Plan(unchecked, &*f.h->State(), platform::vz::ResourceConfig{config}, meta);
  ASSERT_TRUE(diff) << diff.error().Message();
  ASSERT_TRUE(diff->RequiresNew());
  applied = platform::vz::Apply(f.h->resource(), &*f.h->State(), *diff, meta);
}

// What the create would refuse, the plan refuses: a link to another
// project's router (which the URL below this project cannot name) and an
// id element the engine refuses, before any request, and a replacement so
// refused keeps the object it would have deleted.
TEST(PathReferences, WhatTheCreateRefusesThePlanRefusesAndAReplacementKeepsTheObject) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kLinkedPeerThing, {{"ComputeBasePath", "compute/v1/"}}, {{"region", "r1"}}));
  const std::string router = "compute/v1/projects/p/regions/r1/routers/rt";
  f.cloud->Put(router, {{"name", "rt"}});
  const std::string refused = "invalid value for router: \"/\" is not allowed in a URL path";
  const json elsewhere = {{"name", "peer1"}, {"router", "projects/q/regions/r1/routers/rt"}, {"asn", 2}};
  auto plan = f.h->Plan(elsewhere);
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().Message(), refused);
  auto dotted = f.h->Plan({{"name", ".."}, {"router", "rt"}, {"asn", 1}});
  ASSERT_FALSE(dotted);
  EXPECT_EQ(dotted.error().Message(),
            "Error constructing id: invalid value for name: a \"..\" path element is not allowed in a URL path");
  EXPECT_TRUE(f.Methods().empty());

  ASSERT_TRUE(f.h->Apply({{"name", "peer1"}, {"router", "rt"}, {"asn", 1}}));
  f.cloud->ClearRequests();
  auto replace = f.h->Plan(elsewhere);
  ASSERT_FALSE(replace);
  EXPECT_EQ(replace.error().Message(), refused);

  // The apply of a replacement planned without the check still checks the
  // new peer's request before the old one's delete.
  platform::vz::ApplyResult applied;
  ASSERT_NO_FATAL_FAILURE(ApplyReplacementPlannedUnchecked(f, elsewhere, applied));
  ASSERT_TRUE(applied.error);
  EXPECT_EQ(applied.error->Message(), refused);
  ASSERT_TRUE(applied.state);
  EXPECT_EQ(applied.state->id, "projects/p/regions/r1/routers/rt/peer1");
  EXPECT_TRUE(Writes(f).empty()) << "the old peer stays";
  EXPECT_EQ(f.cloud->Resource(router)->at("bgpPeers").size(), 1u);
}

// A text the URL completes below the resource's project names an object of
// that project: the same router written with another project's path is
// another router, never no change, and the plan refuses it (the URL cannot
// name it). The region the provider gave the peer is stored as the URLs
// took it, so writing it out later, in any form, changes nothing; a
// location is no object of a project, and another region is another peer.
TEST(PathReferences, AnotherProjectsObjectIsAnotherAndTheProvidersRegionIsStored) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kLinkedPeerThing, {{"ComputeBasePath", "compute/v1/"}}, {{"region", "r1"}}));
  f.cloud->Put("compute/v1/projects/p/regions/r1/routers/rt", {{"name", "rt"}});
  ASSERT_TRUE(f.h->Apply({{"name", "peer1"}, {"router", "rt"}, {"asn", 1}}));
  EXPECT_EQ(f.h->Attr("region"), "r1");
  f.cloud->ClearRequests();

  auto other = f.h->Plan({{"name", "peer1"}, {"router", "projects/q/regions/r1/routers/rt"}, {"asn", 1}});
  ASSERT_FALSE(other) << "planned as no change";
  EXPECT_EQ(other.error().Message(), "invalid value for router: \"/\" is not allowed in a URL path");

  const std::string link = "https://www.zentaraapis.com/compute/beta/projects/p/regions/r1";
  for (const std::string& region : {std::string("r1"), std::string("projects/p/regions/r1"), link,
                                    std::string("projects/q/regions/r1")}) {
    auto plan = f.h->Plan({{"name", "peer1"}, {"router", "rt"}, {"region", region}, {"asn", 1}});
    ASSERT_TRUE(plan) << region << ": " << plan.error().Message();
    EXPECT_TRUE(plan->Empty()) << region;
  }
  EXPECT_TRUE(f.Methods().empty());
  // The peer's create reads the router it goes to: one in the other region
  // is read, and is another peer's.
  f.cloud->Put("compute/v1/projects/p/regions/r2/routers/rt", {{"name", "rt"}});
  auto moved = f.h->Plan({{"name", "peer1"}, {"router", "rt"}, {"region", "projects/p/regions/r2"}, {"asn", 1}});
  ASSERT_TRUE(moved) << moved.error().Message();
  EXPECT_EQ(moved->RequiresNewKeys(), std::vector<std::string>{"region"});
  EXPECT_EQ(f.Methods(), std::vector<std::string>{"routers.get"});
}

// A URL that the request layer would refuse (a link put into its path) is
// refused by the plan, before any request.
constexpr Field kParentedFields[] = {
    {.key = "parent", .flags = F::Required | F::ForceNew | F::UrlOnly},
    {.key = "name", .flags = F::Required | F::ForceNew | F::UrlOnly},
};
constexpr ResourceDescriptor kParentedThing{
    .type = "zentara_test_parented",
    .service = "KMS",
    .thing = "Thing",
    .fields = kParentedFields,
    .project = false,
    .create_url = "{{KMSBasePath}}{{parent}}/things?thingId={{name}}",
    .read_url = "{{KMSBasePath}}{{parent}}/things/{{name}}",
    .id = "{{parent}}/things/{{name}}",
    .wait = {WaitKind::kNone},
};

TEST(CreateChecks, AURLTheRequestLayerRefusesIsRefusedAtPlan) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kParentedThing, {{"KMSBasePath", "v1/"}}));
  auto plan = f.h->Plan({{"parent", "https://kms.example.com/v1/projects/p/locations/l"}, {"name", "t"}});
  ASSERT_FALSE(plan);
  EXPECT_NE(plan.error().Message().find("refusing to send a request"), std::string::npos) << plan.error().Message();
  EXPECT_TRUE(f.Methods().empty());
  auto fine = f.h->Plan({{"parent", "projects/p/locations/l"}, {"name", "t"}});
  ASSERT_TRUE(fine) << fine.error().Message();
}

// The object a create URL is made in or from: the URL without its query
// and its last segment, or without its ":verb".
TEST(CreateChecks, TheParentOfACreateURL) {
  const struct {
    std::string url, parent;
  } cases[] = {
      {"v1/projects/p/locations/l/keyRings/r/cryptoKeys?cryptoKeyId=k", "v1/projects/p/locations/l/keyRings/r"},
      {"sql/v1beta4/projects/p/instances/i/databases", "sql/v1beta4/projects/p/instances/i"},
      {"compute/v1/projects/p/zones/z/disks/d/createSnapshot", "compute/v1/projects/p/zones/z/disks/d"},
      {"https://h:8080/v1/projects/p/secrets/s:addVersion", "https://h:8080/v1/projects/p/secrets/s"},
      {"v1/projects/p/keys/k:encrypt?x=a:b/c", "v1/projects/p/keys/k"},
  };
  for (const auto& c : cases) EXPECT_EQ(CreateParentUrl(c.url), c.parent) << c.url;
}

// A create made in a parent, or from a source another field names, reads
// that object at plan as its own read does: one that is not there (404) is
// refused, naming it, with nothing written, and a replacement so refused
// keeps the object it would have deleted. Any other failure of the read is
// the create's to meet; an unset source is not read.
constexpr Field kRingedFields[] = {
    {.key = "ring", .flags = F::Required | F::ForceNew | F::UrlOnly},
    {.key = "name", .flags = F::Required | F::ForceNew | F::UrlOnly},
    {.key = "copy_of", .flags = F::Optional | F::ForceNew, .expand = GlobalRef("snapshots"),
     .source = "{{ComputeBasePath}}"},
};
constexpr ResourceDescriptor kRingedThing{
    .type = "zentara_test_ringed",
    .service = "KMS",
    .thing = "Key",
    .fields = kRingedFields,
    .create_url = "{{KMSBasePath}}{{ring}}/keys?keyId={{name}}",
    .read_url = "{{KMSBasePath}}{{ring}}/keys/{{name}}",
    .id = "{{ring}}/keys/{{name}}",
    .wait = {WaitKind::kNone},
    .create_reads_parent = true,
};

TEST(CreateChecks, TheParentAndTheSourcesTheCreateNamesAreReadAtPlan) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kRingedThing, {{"KMSBasePath", "v1/"}, {"ComputeBasePath", "compute/v1/"}}));
  f.cloud->AddRoute({.collection = "v1/projects/{project}/rings", .object = "v1/projects/{project}/rings/{name}"});
  f.cloud->AddRoute({.collection = "compute/v1/projects/{project}/global/snapshots",
                     .object = "compute/v1/projects/{project}/global/snapshots/{name}"});
  f.cloud->Put("v1/projects/p/rings/r1", {{"name", "projects/p/rings/r1"}});
  f.cloud->Put("compute/v1/projects/p/global/snapshots/s1", {{"name", "s1"}});
  auto writes = [&] {
    std::vector<std::string> out;
    for (const std::string& m : f.Methods())
      if (!m.ends_with(".get")) out.push_back(m);
    return out;
  };

  auto missing = f.h->Plan({{"ring", "projects/p/rings/nowhere"}, {"name", "k"}});
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().Message(),
              ::testing::StartsWith("Error creating Key: its parent \"" + f.cloud->URL() +
                                    "v1/projects/p/rings/nowhere\" does not exist: "));
  auto noSource = f.h->Plan({{"ring", "projects/p/rings/r1"}, {"name", "k"}, {"copy_of", "s-missing"}});
  ASSERT_FALSE(noSource);
  EXPECT_THAT(noSource.error().Message(),
              ::testing::StartsWith(
                  "Error creating Key: its copy_of \"projects/p/global/snapshots/s-missing\" does not exist: "));
  EXPECT_TRUE(writes().empty());

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Plan({{"ring", "projects/p/rings/r1"}, {"name", "k"}}));
  EXPECT_EQ(f.Methods().size(), 1u) << "the parent alone: an unset source is not read";

  ASSERT_TRUE(f.h->Apply({{"ring", "projects/p/rings/r1"}, {"name", "k"}, {"copy_of", "s1"}}));
  const std::string made = "v1/projects/p/rings/r1/keys/k";
  ASSERT_TRUE(f.cloud->Resource(made));

  // A replacement onto a ring, or from a snapshot, that is not there keeps
  // the live key, at plan and at the apply of a plan made without the check.
  for (const json& moved : {json{{"ring", "projects/p/rings/nowhere"}, {"name", "k"}, {"copy_of", "s1"}},
                            json{{"ring", "projects/p/rings/r1"}, {"name", "k"}, {"copy_of", "s-missing"}}}) {
    SCOPED_TRACE(moved.dump());
    f.cloud->ClearRequests();
    auto plan = f.h->Plan(moved);
    ASSERT_FALSE(plan);
    EXPECT_THAT(plan.error().Message(), ::testing::HasSubstr("does not exist"));
    platform::vz::ApplyResult applied;
    ASSERT_NO_FATAL_FAILURE(ApplyReplacementPlannedUnchecked(f, moved, applied));
    ASSERT_TRUE(applied.error);
    EXPECT_THAT(applied.error->Message(), ::testing::HasSubstr("does not exist"));
    EXPECT_TRUE(writes().empty()) << "the live key stays";
    EXPECT_TRUE(f.cloud->Resource(made));
  }

  // A parent the caller may not read is the create's to meet.
  f.cloud->Script({.http_method = "GET", .path = "/v1/projects/p/rings/r2"}, Answer::Error(403, "denied", "forbidden"));
  auto denied = f.h->Plan({{"ring", "projects/p/rings/r2"}, {"name", "k"}, {"copy_of", "s1"}});
  ASSERT_TRUE(denied) << denied.error().Message();
}

// A create checks the id it will store before it sends the request: an id
// the engine refuses would leave an object made and never tracked, and
// every apply would make another.
constexpr Field kEntryFields[] = {
    {.key = "bucket", .flags = F::Required | F::ForceNew | F::UrlOnly},
    {.key = "entity", .flags = F::Required | F::ForceNew},
};
constexpr ResourceDescriptor kEntryThing{
    .type = "zentara_test_entry",
    .service = "Storage",
    .thing = "BucketAccessControl",
    .fields = kEntryFields,
    .project = false,
    .create_url = "{{StorageBasePath}}b/{{%bucket}}/acl",
    .read_url = "{{StorageBasePath}}b/{{%bucket}}/acl/{{%entity}}",
    .id = "{{bucket}}/{{entity}}",
};

TEST(CreateChecks, TheIdIsCheckedBeforeTheRequest) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kEntryThing, {{"StorageBasePath", "storage/v1/"}}));
  f.cloud->Put("storage/v1/b/b1", {{"name", "b1"}});
  const json config = {{"bucket", "b1"}, {"entity", "user-a/.."}};
  const std::string refused =
      "Error constructing id: invalid value for entity: a \"..\" path element is not allowed in a URL path";
  auto plan = f.h->Plan(config);
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().Message(), refused);
  platform::vz::Resource unchecked = f.h->resource();
  unchecked.check_create = nullptr;
  const platform::vz::Meta& meta = f.h->provider().meta();
  auto diff = platform::vz::Plan(unchecked, nullptr, platform::vz::ResourceConfig{config}, meta);
  ASSERT_TRUE(diff);
  platform::vz::ApplyResult applied = platform::vz::Apply(unchecked, nullptr, *diff, meta);
  ASSERT_TRUE(applied.error);
  EXPECT_EQ(applied.error->Message(), refused);
  EXPECT_TRUE(f.Methods().empty()) << "nothing created";
  // A "/" is no element of its own in an escaped segment: that entry is made.
  ASSERT_TRUE(f.h->Apply({{"bucket", "b1"}, {"entity", "user-a/b"}}));
  EXPECT_EQ(f.h->State()->id, "b1/user-a/b");
}

// A name sent in the create's body and placed in the object's own URL
// after it: a value that URL cannot hold (a "/" in its one segment, no name
// at all) is refused before the create, and before a replacement's delete.
// A name the service gives an object left unnamed is not asked for.
constexpr Field kBodyNamedFields[] = {
    {.key = "name", .flags = F::Optional | F::ForceNew},
    {.key = "size", .kind = Kind::kInt, .flags = F::Optional | F::ForceNew},
};
constexpr ResourceDescriptor kBodyNamedThing{
    .type = "zentara_test_body_named",
    .service = "KMS",
    .thing = "Thing",
    .fields = kBodyNamedFields,
    .create_url = "{{KMSBasePath}}projects/{{project}}/things",
    .read_url = "{{KMSBasePath}}projects/{{project}}/things/{{name}}",
    .id = "projects/{{project}}/things/{{name}}",
    .wait = {WaitKind::kNone},
};
constexpr Field kServerNamedFields[] = {
    {.key = "name", .flags = F::Optional | F::Computed | F::ForceNew},
};
constexpr ResourceDescriptor kServerNamedThing{
    .type = "zentara_test_server_named",
    .service = "KMS",
    .thing = "Thing",
    .fields = kServerNamedFields,
    .create_url = "{{KMSBasePath}}projects/{{project}}/things",
    .read_url = "{{KMSBasePath}}projects/{{project}}/things/{{name}}",
    .id = "projects/{{project}}/things/{{name}}",
    .wait = {WaitKind::kNone},
    .server_name = {.member = "name", .field = "name", .id_from_template = true},
};

TEST(CreateChecks, ANameTheObjectsURLCannotHoldIsRefusedBeforeAnyWrite) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kBodyNamedThing, {{"KMSBasePath", "v1/"}}, {{"project", "p"}}));
  const struct {
    json config;
    std::string refused;
  } cases[] = {
      {{{"name", "corp/policy"}}, "invalid value for name: \"/\" is not allowed in a URL path"},
      {{{"size", 1}}, "invalid value for name: an empty value is not allowed in a URL path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config.dump());
    auto plan = f.h->Plan(c.config);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().Message(), c.refused);
  }
  EXPECT_TRUE(f.Methods().empty());

  ASSERT_TRUE(f.h->Apply({{"name", "corp"}}));
  f.cloud->ClearRequests();
  auto replace = f.h->Plan({{"name", "corp/policy"}});
  ASSERT_FALSE(replace) << "a replacement planned";
  EXPECT_EQ(replace.error().Message(), cases[0].refused);
  // Planned without the check, the apply checks before the delete.
  platform::vz::Resource unchecked = f.h->resource();
  unchecked.check_create = nullptr;
  const platform::vz::Meta& meta = f.h->provider().meta();
  auto diff = platform::vz::Plan(unchecked, &*f.h->State(), platform::vz::ResourceConfig{{{"name", "corp/policy"}}}, meta);
  ASSERT_TRUE(diff) << diff.error().Message();
  platform::vz::ApplyResult applied = platform::vz::Apply(f.h->resource(), &*f.h->State(), *diff, meta);
  ASSERT_TRUE(applied.error);
  EXPECT_EQ(applied.error->Message(), cases[0].refused);
  EXPECT_TRUE(Writes(f).empty()) << "the live object stays";
  EXPECT_TRUE(f.cloud->Resource("v1/projects/p/things/corp"));

  EngineFixture named;
  ASSERT_TRUE(named.Start(kServerNamedThing, {{"KMSBasePath", "v1/"}}, {{"project", "p"}}));
  auto unnamed = named.h->Plan(json::object());
  ASSERT_TRUE(unnamed) << unnamed.error().Message();
}

}  // namespace
}  // namespace provider::core
