// Conformance of the engine with the REST descriptions of the generated
// shape: the database and hosting shape (a name in the query, operations
// with their response, masks from changed fields, locks and extra retry
// rules), the logging and monitoring template (server-assigned names, fields
// sent even when empty, whole PUT updates), the messaging lifecycle (mask
// tables, existence polls, the undeletable and import variants) and the
// conventions of the DNS, build and scheduling types (a wait whose response
// fills the object).
#include <gtest/gtest.h>

#include "platform/env.h"
#include "platform/rest/api_error.h"
#include "provider/core/common_operation.h"
#include "provider/core/engine_test_support.h"
#include "testing/log_capture.h"

namespace provider::core {
namespace {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;

// ---- The database and hosting shape ----

std::pair<bool, std::string> isBusyError(const platform::Error& err) {
  // Both tests must hold. A 409 without "busy" in its message falls through to the no-retry answer
  // below, so a real conflict such as a duplicate name is reported at once instead of being
  // repeated.
  if (platform::rest::IsApiErrorWithCode(err, 409) && err.Message().find("busy") != std::string::npos)
    return {true, "Waiting for the instance to be free"};
  return {false, ""};
}
// The descriptor refers to this table, so it lives at namespace scope and outlasts every engine
// that a test starts from that descriptor.
constexpr RetryPredicateFn kBusyRetry[] = {isBusyError};

// The flags decide where a value travels. The UrlOnly fields, name and region, are put into URLs
// and stay out of the body; auth_password is sent but must not be logged; host is never configured
// and may be taken from the finished operation.
constexpr Field kInstanceFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew | F::UrlOnly},
    {.key = "region", .flags = F::Optional | F::Computed | F::ForceNew | F::UrlOnly},
    {.key = "memory_size_gb", .kind = Kind::kInt, .flags = F::Required, .mask = "memory_size_gb,memoryGb"},
    {.key = "display_name", .flags = F::Optional},
    {.key = "tier_hint", .flags = F::Optional},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional},
    {.key = "auth_password", .flags = F::Optional | F::ForceNew | F::Sensitive},
    {.key = "host", .flags = F::OutputOnly | F::FromOperation},
};
// The row order is the order of the paths in the update mask, whatever order the configuration
// uses. One row can give several paths, as memory_size_gb does. tier_hint has no row on purpose:
// the mask test uses it to show that a change outside the table adds no path.
constexpr MaskRow kInstanceMask[] = {
    {"labels", "labels"},
    {"display_name", "display_name"},
    {"memory_size_gb", "memory_size_gb,memoryGb"},
};
// Each group excludes slashes, so a group takes exactly one path segment. With "o/r2/i2" the
// second pattern gives project o, region r2 and name i2; with "i9" the last one gives the name
// alone and the rest comes from the provider.
constexpr std::string_view kInstanceImport[] = {
    "projects/(?P<project>[^/]+)/locations/(?P<region>[^/]+)/instances/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};
// Create and later changes wait differently. The create wait also hands back the operation's
// response, from which FromOperation fields are filled, while updates use the plain wait. The lock
// template leaves out the name, so all instances of one project and region share one lock, here
// "redis/p/us-r1".
constexpr ResourceDescriptor kRedisInstance{
    .type = "zentara_test_instance",
    .service = "Redis",
    .thing = "Instance",
    .fields = kInstanceFields,
    .read_sets_region = true,
    .create_url = "{{RedisBasePath}}projects/{{project}}/locations/{{region}}/instances?instanceId={{name}}",
    .read_url = "{{RedisBasePath}}projects/{{project}}/locations/{{region}}/instances/{{name}}",
    .id = "projects/{{project}}/locations/{{region}}/instances/{{name}}",
    .update = UpdateForm::kMaskFromChanges,
    .mask_table = kInstanceMask,
    .timeouts = {10, 10, 10},
    .wait = {WaitKind::kRest, &kRedisOperations},
    .create_wait = {WaitKind::kRestWithResponse, &kRedisOperations},
    .lock = "redis/{{project}}/{{region}}",
    .retry = kBusyRetry,
    .import_patterns = kInstanceImport,
};

// gtest builds a new fixture object for each test, so scripted answers, stored objects and
// recorded requests never carry over from one test to the next.
class RestShape : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so the tests can rely on a started
  // engine. The region setting is what fills {{region}} when a configuration leaves it out.
  void SetUp() override {
    ASSERT_TRUE(f.Start(kRedisInstance, {{"RedisBasePath", "redis/v1beta1/"}}, {{"region", "us-r1"}}));
  }
  EngineFixture f;
};

// One create is followed through all its steps: the request, the wait on its operation, the final
// read and the state. The region is left out of the configuration so that the path shows the
// provider's us-r1.
TEST_F(RestShape, CreateNamesTheObjectInTheQueryWaitsWithResponseAndReads) {
  // The capture has to exist before Apply, since the lock lines checked below are written while it
  // runs.
  DebugLog debug;
  auto applied = f.h->Apply({{"name", "i1"}, {"memory_size_gb", 4}, {"auth_password", "pa55"}, {"display_name", ""}});
  ASSERT_TRUE(applied) << applied.error().Message();
  auto creates = f.Calls("instances.create");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(Query(creates[0], "instanceId"), "i1");
  // The whole body is compared, so anything extra fails too. The name is missing because it went
  // into the query, and the empty display_name is dropped because that field has no AlwaysSent
  // flag. Keys change form on the way: memory_size_gb becomes memorySizeGb.
  EXPECT_EQ(json::parse(creates[0].body), (json{{"memorySizeGb", 4}, {"authPassword", "pa55"}}));
  EXPECT_EQ(f.h->State()->id, "projects/p/locations/us-r1/instances/i1");
  EXPECT_EQ(f.h->Attr("region"), "us-r1") << "the read stores the region";
  auto polls = f.Calls("operations.get");
  ASSERT_EQ(polls.size(), 1u);
  // Searching backwards from position 0 can match at the very start or not at all, so this is a
  // prefix test. The end of the operation's name is chosen by the fake and is left open.
  EXPECT_EQ(polls[0].path.rfind("/redis/v1beta1/projects/p/locations/us-r1/operations/operation-fake-", 0), 0u)
      << polls[0].path;
  EXPECT_TRUE(debug.log.Has("[DEBUG] Locking \"redis/p/us-r1\""));
  EXPECT_TRUE(debug.log.Has("[DEBUG] Unlocked \"redis/p/us-r1\""));
  // The password did travel in the request body checked above, so a log that printed bodies
  // unmasked would be caught here.
  EXPECT_EQ(debug.log.All().find("pa55"), std::string::npos) << debug.log.All();
}

// The same rule is tried on a POST and on a read, because the retry table belongs to the type and
// not to one kind of request.
TEST_F(RestShape, ExtraRetryRulesRetryEveryRequestOfTheType) {
  f.cloud->Script({.method = "instances.create"}, Answer::Error(409, "instance busy", "conflict"));
  ASSERT_TRUE(f.h->Apply({{"name", "i1"}, {"memory_size_gb", 4}}));
  // Two calls: the scripted 409, then the repeat that succeeds.
  EXPECT_EQ(f.Calls("instances.create").size(), 2u);
  f.cloud->Script({.method = "instances.get"}, Answer::Error(409, "instance busy", "conflict"));
  ASSERT_TRUE(f.h->Refresh());
  // The count covers the whole test: one read at the end of Apply, then the refused read of
  // Refresh and its repeat, which makes three.
  EXPECT_EQ(f.Calls("instances.get").size(), 3u);
}

// The cases build on each other: each configuration is compared with the state that the case
// before it left, so they can't be reordered. The first goes from size 4 without labels to size 8
// with labels, and the second drops display_name, which the first had kept at "one".
TEST_F(RestShape, UpdateMaskListsChangedFieldsInTableOrderWithEveryPath) {
  ASSERT_TRUE(f.h->Apply({{"name", "i1"}, {"memory_size_gb", 4}, {"display_name", "one"}}));
  const struct {
    const char* name;
    json config;
    std::string mask;
    json body;
  } cases[] = {
      {"two fields", {{"memory_size_gb", 8}, {"display_name", "one"}, {"labels", {{"a", "b"}}}},
       "labels,memory_size_gb,memoryGb", {{"memorySizeGb", 8}, {"displayName", "one"}, {"labels", {{"a", "b"}}}}},
      {"an emptied field is masked and left out", {{"memory_size_gb", 8}, {"labels", {{"a", "b"}}}}, "display_name",
       {{"memorySizeGb", 8}, {"labels", {{"a", "b"}}}}},
      {"a change outside the table sends an empty mask",
       {{"memory_size_gb", 8}, {"labels", {{"a", "b"}}}, {"tier_hint", "x"}}, "",
       {{"memorySizeGb", 8}, {"labels", {{"a", "b"}}}, {"tierHint", "x"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the patches of earlier cases would still be recorded, and the count of one
    // below would fail from the second case on.
    f.cloud->ClearRequests();
    json cfg = c.config;
    // The name is ForceNew, so it has to stay i1 in each case for Apply to send an update rather
    // than replace the object.
    cfg["name"] = "i1";
    auto applied = f.h->Apply(cfg);
    ASSERT_TRUE(applied) << applied.error().Message();
    auto patches = f.Calls("instances.patch");
    ASSERT_EQ(patches.size(), 1u);
    // Mask and body are independent. In the first case display_name is unchanged, so it is absent
    // from the mask, yet the body still carries "one" because the body holds each configured field
    // that has a value.
    EXPECT_EQ(Query(patches[0], "updateMask"), c.mask);
    EXPECT_EQ(json::parse(patches[0].body), c.body);
  }
  EXPECT_EQ(f.h->Attr("display_name"), "") << "the masked field was cleared by the service";
}

// A create and an update that fail at the same stage end differently: the create leaves no object
// in the state and wraps the wait's error in a prefix of its own, while the update keeps the
// object and returns the wait's error as it is.
TEST_F(RestShape, AFailedOperationClearsTheIdAndUpdateWaitErrorsAreReturnedUnchanged) {
  // The script applies to the next operation, so it has to be set before the Apply that starts it.
  // The create request itself is accepted; it is the operation that ends with code 9.
  f.cloud->ScriptOperation({.error = {{"code", 9}, {"message", "no capacity"}}});
  auto failed = f.h->Apply({{"name", "i1"}, {"memory_size_gb", 4}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(),
            "Error waiting to create Instance: Error waiting for Creating Instance: Error code 9, message: no capacity");
  EXPECT_FALSE(f.h->Exists());

  // The same name is created again below, so whatever the failed create left at this path is taken
  // away first.
  f.cloud->Remove("redis/v1beta1/projects/p/locations/us-r1/instances/i1");
  ASSERT_TRUE(f.h->Apply({{"name", "i1"}, {"memory_size_gb", 4}}));
  f.cloud->ScriptOperation({.error = {{"code", 3}, {"message", "bad size"}}});
  auto update = f.h->Apply({{"name", "i1"}, {"memory_size_gb", 5}});
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error().Message(), "Error waiting for Updating Instance: Error code 3, message: bad size");
  // The instance still exists after a failed change, so losing it from the state would make the
  // next Apply create it a second time.
  EXPECT_TRUE(f.h->Exists());

  // Here the request itself is refused and no operation starts, so the error gets the "Error
  // updating" prefix with the id instead of the wait's wording.
  f.cloud->Script({.method = "instances.patch"}, Answer::Error(400, "no", "invalid"));
  // 6 differs from both 4 and 5, so a patch is due whichever size the state holds after the failed
  // update.
  auto refused = f.h->Apply({{"name", "i1"}, {"memory_size_gb", 6}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message().rfind(
                "Error updating Instance \"projects/p/locations/us-r1/instances/i1\": ", 0),
            0u)
      << refused.error().Message();
}

TEST_F(RestShape, ImportReadAndDelete) {
  // Project o and region r2 differ from the provider's p and us-r1, so the ids below prove that
  // parts given in the import text win over the provider's settings.
  f.cloud->Put("redis/v1beta1/projects/o/locations/r2/instances/i2", {{"memorySizeGb", "16"}, {"host", "10.0.0.1"}});
  const struct {
    const char* id;
    const char* want;
  } cases[] = {
      {"projects/o/locations/r2/instances/i2", "projects/o/locations/r2/instances/i2"},
      {"o/r2/i2", "projects/o/locations/r2/instances/i2"},
  };
  // Both texts end in the same id because the id is built from the parsed fields and not copied
  // from the input.
  for (const auto& c : cases) {
    ASSERT_TRUE(f.h->Import(c.id)) << c.id;
    EXPECT_EQ(f.h->State()->id, c.want);
    EXPECT_EQ(f.h->Get("memory_size_gb"), 16) << "decimal text read as an integer";
    EXPECT_EQ(f.h->Attr("host"), "10.0.0.1");
  }
  // A bare name takes the provider's project and region; the object is not
  // there, so the import ends without an object.
  ASSERT_TRUE(f.h->Import("i9"));
  EXPECT_FALSE(f.h->Exists());

  // The import of i9 left no object in the state, so the existing one is imported again to give
  // Destroy something to delete.
  ASSERT_TRUE(f.h->Import("o/r2/i2"));
  DebugLog debug;
  ASSERT_TRUE(f.h->Destroy());
  // The requests were never cleared in this test, so the count also shows that no import sent a
  // delete.
  EXPECT_EQ(f.Calls("instances.delete").size(), 1u);
  EXPECT_TRUE(debug.log.Has("[DEBUG] Finished deleting Instance \"projects/o/locations/r2/instances/i2\": "));
  ASSERT_TRUE(f.h->Import("o/r2/i2")) << "gone: the read clears the id";
  EXPECT_FALSE(f.h->Exists());
}

// The lambda copies the base descriptor at compile time and changes one member, so any difference
// between the two types in the test below comes from that flag alone.
constexpr ResourceDescriptor kGoneWhenEmpty = [] {
  ResourceDescriptor d = kRedisInstance;
  d.empty_read_is_gone = true;
  return d;
}();

// The same bodyless answer is given to both types. Without the flag, Refresh succeeds and the
// object stays in the state; with it, the object is dropped and a line about the removal is
// logged.
TEST(RestShapeEmptyRead, AnAnswerWithoutBodyIsGoneOnlyWhereTheTypeSaysSo) {
  for (const bool gone : {false, true}) {
    EngineFixture f;
    ASSERT_TRUE(f.Start(gone ? kGoneWhenEmpty : kRedisInstance, {{"RedisBasePath", "redis/v1beta1/"}},
                        {{"region", "us-r1"}}));
    f.cloud->Put("redis/v1beta1/projects/p/locations/us-r1/instances/i1", {{"memorySizeGb", 4}});
    ASSERT_TRUE(f.h->Import("p/us-r1/i1"));
    // The script is set after the import, because the import does a read of its own and would
    // otherwise use up the 204.
    f.cloud->Script({.method = "instances.get"}, Answer{.status = 204});
    DebugLog debug;
    ASSERT_TRUE(f.h->Refresh());
    EXPECT_EQ(f.h->Exists(), !gone);
    EXPECT_EQ(debug.log.Has("[DEBUG] Removing RedisInstance because it no longer exists."), gone);
  }
}

// An entry needs both the code and the text to match. A 400 with another message, or the same
// message under a 403, remains an ordinary read error.
constexpr GoneError kForgottenGrantee[] = {{.code = 400, .text = "Unknown grantee"}};
// Built like the copy above: the base type plus the list of read errors, which lets the test run
// the same error with and without the list.
constexpr ResourceDescriptor kGoneOnError = [] {
  ResourceDescriptor d = kRedisInstance;
  d.read_gone = kForgottenGrantee;
  return d;
}();

// A matching error turns a failed read into a successful Refresh without an object. In the other
// three cases, including the type without a list, Refresh fails and the object is kept.
TEST(RestShapeGoneRead, OnlyTheReadErrorsATypeNamesMeanGone) {
  // The descriptors are held by pointer. They are constants at namespace scope, so the pointers
  // stay valid for the whole run.
  struct Case {
    const ResourceDescriptor* desc;
    int status;
    std::string message;
    bool gone;
  };
  const std::vector<Case> cases = {
      {&kGoneOnError, 400, "Unknown grantee: x@y.com", true},
      {&kGoneOnError, 400, "Invalid argument", false},
      {&kGoneOnError, 403, "Unknown grantee: x@y.com", false},
      {&kRedisInstance, 400, "Unknown grantee: x@y.com", false},
  };
  for (const Case& c : cases) {
    EngineFixture f;
    ASSERT_TRUE(f.Start(*c.desc, {{"RedisBasePath", "redis/v1beta1/"}}, {{"region", "us-r1"}}));
    f.cloud->Put("redis/v1beta1/projects/p/locations/us-r1/instances/i1", {{"memorySizeGb", 4}});
    ASSERT_TRUE(f.h->Import("p/us-r1/i1"));
    // As with the empty answer, the error is scripted after the import so that Refresh receives it
    // and not the import's read.
    f.cloud->Script({.method = "instances.get"}, Answer::Error(c.status, c.message, "invalid"));
    DebugLog debug;
    auto st = f.h->Refresh();
    EXPECT_EQ(static_cast<bool>(st), c.gone) << c.status << " " << c.message;
    // On an error that does not mean gone, the state must keep the object: a passing fault or a
    // missing permission is no proof that it was deleted.
    EXPECT_EQ(f.h->Exists(), !c.gone);
    if (c.gone) {
      EXPECT_FALSE(debug.log.Has("Removing")) << "no log line: " << debug.log.All();
    } else if (!st) {
      EXPECT_TRUE(st.error().Message().starts_with("Error reading RedisInstance \"projects/p/locations/us-r1/instances/i1\": "))
          << st.error().Message();
    }
  }
}

// ---- The logging and monitoring template ----

std::pair<bool, std::string> isEditConflict(const platform::Error& err) {
  // As in isBusyError, the code alone is not enough: the text singles out the 409 that passes once
  // other edits are finished.
  if (platform::rest::IsApiErrorWithCode(err, 409) && err.Message().find("too many concurrent edits") != std::string::npos)
    return {true, "Waiting for other Monitoring changes to finish"};
  return {false, ""};
}
constexpr RetryPredicateFn kMonitoringRetry[] = {isEditConflict};
// is_cluster is AlwaysSent because false would otherwise count as empty and be left out, as filter
// is. The dotted api path puts client_secret inside a nested object: {"auth": {"clientSecret":
// ...}}.
constexpr Field kGroupFields[] = {
    {.key = "name", .flags = F::OutputOnly},
    {.key = "display_name", .flags = F::Required},
    {.key = "filter", .flags = F::Optional},
    {.key = "is_cluster", .kind = Kind::kBool, .flags = F::Optional | F::AlwaysSent},
    {.key = "client_secret", .flags = F::Optional, .api = "auth.clientSecret"},
};
// The entry is the member's name in the API, not the field key. client_secret carries no Sensitive
// flag, and the create test checks that its value stays out of the log, which prints the answer.
constexpr std::string_view kKeepSecret[] = {"clientSecret"};
// The pattern has to accept slashes, since a group's name is a path of several segments such as
// "projects/p/groups/...".
constexpr std::string_view kGroupImport[] = {"(?P<name>.+)"};
// Both the id and the read URL consist of {{name}}, so neither can be built until server_name has
// copied the name from the create's answer. That is why an answer without it is an error and not
// an empty id.
constexpr ResourceDescriptor kMonitoringGroup{
    .type = "zentara_test_group",
    .service = "Monitoring",
    .thing = "Group",
    .fields = kGroupFields,
    .create_url = "{{MonitoringBasePath}}projects/{{project}}/groups",
    .read_url = "{{MonitoringBasePath}}{{name}}",
    .id = "{{name}}",
    .update_method = "PUT",
    .update = UpdateForm::kWholeObject,
    .lock = "monitoring/groups/{{project}}",
    .retry = kMonitoringRetry,
    .import_patterns = kGroupImport,
    .import_form = ImportForm::kKeepId,
    .server_name = {.member = "name", .field = "name"},
    .secret_members = kKeepSecret,
};

// The steps share one group: it is created, updated, imported by its name and destroyed, and the
// last create then starts from an empty state.
TEST(LoggingTemplate, TheServerNamesTheObjectAndFalseGoesWhenSentEvenEmpty) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kMonitoringGroup, {{"MonitoringBasePath", "monitoring/v3/"}}));
  DebugLog debug;
  auto applied = f.h->Apply({{"display_name", "web"}, {"is_cluster", false}, {"filter", ""}, {"client_secret", "cs-1"}});
  ASSERT_TRUE(applied) << applied.error().Message();
  // filter was configured as "" and is absent, while is_cluster was configured as false and is
  // present; the difference is the AlwaysSent flag.
  EXPECT_EQ(f.Sent("groups.create"),
            (json{{"displayName", "web"}, {"isCluster", false}, {"auth", {{"clientSecret", "cs-1"}}}}));
  const std::string name = f.h->Attr("name");
  EXPECT_EQ(name.rfind("projects/p/groups/", 0), 0u) << name;
  EXPECT_EQ(f.h->State()->id, name) << "the server's name is the id";
  EXPECT_EQ(debug.log.All().find("cs-1"), std::string::npos) << debug.log.All();
  // The line comes before the server's name is taken: the id is still empty.
  EXPECT_TRUE(debug.log.Has("[DEBUG] Finished creating Group \"\": map[string]interface {}{"));

  // A whole PUT of every field, the false boolean again.
  f.cloud->Script({.method = "groups.update"}, Answer::Error(409, "too many concurrent edits", "aborted"));
  ASSERT_TRUE(f.h->Apply({{"display_name", "web2"}, {"is_cluster", false}, {"client_secret", "cs-1"}}));
  EXPECT_EQ(f.Calls("groups.update").size(), 2u) << "the type's retry rule retried the conflict";
  EXPECT_EQ(f.Sent("groups.update"),
            (json{{"displayName", "web2"}, {"isCluster", false}, {"auth", {{"clientSecret", "cs-1"}}}}));
  EXPECT_EQ(f.h->Attr("display_name"), "web2");

  // The import keeps the text it was given as the id.
  ASSERT_TRUE(f.h->Import(name));
  EXPECT_EQ(f.h->State()->id, name);
  EXPECT_EQ(f.h->Attr("display_name"), "web2");
  ASSERT_TRUE(f.h->Destroy());
  // This looks into the fake's own store, so it proves that the object was deleted there and not
  // merely dropped from the state.
  EXPECT_FALSE(f.cloud->Resource("monitoring/v3/" + name));

  // An answer without the name is refused after the create.
  f.cloud->Script({.method = "groups.create"}, Answer::JSON(json::object()));
  // The group was destroyed just before, so this Apply is a create and meets the scripted empty
  // answer.
  auto nameless = f.h->Apply({{"display_name", "x"}});
  ASSERT_FALSE(nameless);
  EXPECT_EQ(nameless.error().Message(), "Create response didn't contain critical fields. Create may not have succeeded.");
}

// ---- The messaging lifecycle ----

constexpr Field kRealmFields[] = {
    {.key = "location", .flags = F::Optional | F::ForceNew | F::UrlOnly, .def = DefaultString("global")},
    {.key = "realm_id", .flags = F::Required | F::ForceNew | F::UrlOnly},
    {.key = "time_zone", .flags = F::Required},
    {.key = "description", .flags = F::Optional},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional},
    {.key = "name", .flags = F::OutputOnly},
};
// Paths are written exactly as the service expects them, here in camel case: a changed time_zone
// gives "timeZone". The left side must match a field key.
constexpr MaskRow kRealmMask[] = {{"labels", "labels"}, {"time_zone", "timeZone"}, {"description", "description"}};
// The shorter form has no project group, so "global/r1" takes the provider's project and ends as
// projects/p/locations/global/realms/r1.
constexpr std::string_view kRealmImport[] = {
    "projects/(?P<project>[^/]+)/locations/(?P<location>[^/]+)/realms/(?P<realm_id>[^/]+)",
    "(?P<location>[^/]+)/(?P<realm_id>[^/]+)",
};
constexpr ResourceDescriptor kRealm{
    .type = "zentara_test_realm",
    .service = "GameServices",
    .thing = "Realm",
    .fields = kRealmFields,
    .create_url = "{{GameServicesBasePath}}projects/{{project}}/locations/{{location}}/realms?realmId={{realm_id}}",
    .read_url = "{{GameServicesBasePath}}projects/{{project}}/locations/{{location}}/realms/{{realm_id}}",
    .id = "projects/{{project}}/locations/{{location}}/realms/{{realm_id}}",
    .update = UpdateForm::kMaskFromChanges,
    .mask_table = kRealmMask,
    .wait = {WaitKind::kRest, &kGameServicesOperations},
    .import_patterns = kRealmImport,
};

// location is never configured, so the id also shows the default "global" at work. The second
// Apply changes the time zone, adds labels and drops the description, which touches all three rows
// of the mask table.
TEST(MessagingLifecycle, MaskOrderIsTheTablesAndEveryStepSpeaksItsWords) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kRealm, {{"GameServicesBasePath", "gameservices/v1beta/"}}));
  DebugLog debug;
  ASSERT_TRUE(f.h->Apply({{"realm_id", "r1"}, {"time_zone", "UTC"}, {"description", "d"}}));
  EXPECT_EQ(f.h->State()->id, "projects/p/locations/global/realms/r1");
  EXPECT_TRUE(debug.log.Has("[DEBUG] Creating new Realm: "));
  ASSERT_TRUE(f.h->Apply({{"realm_id", "r1"}, {"time_zone", "Europe/Paris"}, {"labels", {{"k", "v"}}}}));
  auto patch = f.Calls("realms.patch");
  ASSERT_EQ(patch.size(), 1u);
  // The order is the table's: labels come first although the time zone stands before them in the
  // configuration.
  EXPECT_EQ(Query(patch[0], "updateMask"), "labels,timeZone,description");
  EXPECT_EQ(json::parse(patch[0].body), (json{{"timeZone", "Europe/Paris"}, {"labels", {{"k", "v"}}}}))
      << "the emptied description goes by its mask path alone";
  EXPECT_TRUE(debug.log.Has("[DEBUG] Updating Realm \"projects/p/locations/global/realms/r1\": "));

  // A 403 does not mean gone, so Refresh must return an error. Its text joins service and thing to
  // "GameServicesRealm", whereas the create and update lines say just "Realm".
  f.cloud->Script({.method = "realms.get"}, Answer::Error(403, "denied", "forbidden"));
  auto broken = f.h->Refresh();
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().Message().rfind("Error reading GameServicesRealm \"projects/p/locations/global/realms/r1\": ", 0),
            0u)
      << broken.error().Message();
  // One answer was scripted and Refresh used it up, so this read reaches the stored realm again.
  ASSERT_TRUE(f.h->Import("global/r1"));
  ASSERT_TRUE(f.h->Exists());
  EXPECT_EQ(f.h->Attr("time_zone"), "Europe/Paris");
}

// The undeletable variant sends nothing.
constexpr Field kWebAppFields[] = {{.key = "display_name", .flags = F::Optional}, {.key = "name", .flags = F::OutputOnly}};
// With undeletable set, Destroy sends no request and logs a warning. The name comes from the
// create's answer, as it does for the monitoring group.
constexpr ResourceDescriptor kWebApp{
    .type = "zentara_test_web_app",
    .service = "Vospar",
    .thing = "WebApp",
    .fields = kWebAppFields,
    .create_url = "{{VosparBasePath}}projects/{{project}}/webApps",
    .read_url = "{{VosparBasePath}}{{name}}",
    .id = "{{name}}",
    .server_name = {.member = "name", .field = "name"},
    .undeletable = true,
};

TEST(MessagingLifecycle, AnUndeletableTypeOnlyDropsTheObjectFromTheState) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kWebApp, {{"VosparBasePath", "vospar/v1beta1/"}}));
  ASSERT_TRUE(f.h->Apply({{"display_name", "app"}}));
  // The id is copied now because Destroy empties the state, and the warning and the final lookup
  // both need it.
  const std::string id = f.h->State()->id;
  DebugLog debug;
  // Clearing the create's requests lets the check below claim that Destroy sent nothing at all.
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_TRUE(f.cloud->Requests().empty());
  EXPECT_FALSE(f.h->Exists());
  EXPECT_TRUE(debug.log.Has("[WARNING] Vospar WebApp resources cannot be deleted from VELT. The resource " + id +
                            " will be removed from Varozudaz state, but will still be present on the server."));
  // The object is still in the fake's store, which is what the warning tells the user.
  EXPECT_TRUE(f.cloud->Resource("vospar/v1beta1/" + id));
}

// The name-splitting import.
constexpr Field kNamespaceFields[] = {
    {.key = "namespace_id", .flags = F::Required | F::ForceNew | F::UrlOnly},
    {.key = "location", .flags = F::Required | F::ForceNew | F::UrlOnly},
    {.key = "name", .flags = F::OutputOnly},
};
// The shapes have six, three and two segments, so the number of segments tells them apart. The
// error for a text that fits none of them quotes them in this order.
constexpr std::string_view kNamespaceShapes[] = {
    "projects/{{project}}/locations/{{location}}/namespaces/{{namespace_id}}",
    "{{project}}/{{location}}/{{namespace_id}}",
    "{{location}}/{{namespace_id}}",
};
// The read URL is built from {{name}}, an output field, so the import has to assemble the full
// name from the matched shape before it can read anything.
constexpr ResourceDescriptor kNamespace{
    .type = "zentara_test_namespace",
    .service = "ServiceDirectory",
    .thing = "Namespace",
    .fields = kNamespaceFields,
    .create_url =
        "{{ServiceDirectoryBasePath}}projects/{{project}}/locations/{{location}}/namespaces?namespaceId={{namespace_id}}",
    .read_url = "{{ServiceDirectoryBasePath}}{{name}}",
    .id = "{{name}}",
    .import_form = ImportForm::kSplitName,
    .name_shapes = kNamespaceShapes,
};

// The two stored namespaces differ only in their project. A project lost or mixed up during the
// split would therefore still find an object, but with the wrong id.
TEST(MessagingLifecycle, NameSplittingImportTakesEveryShape) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kNamespace, {{"ServiceDirectoryBasePath", "servicedirectory/v1beta1/"}}));
  f.cloud->Put("servicedirectory/v1beta1/projects/p/locations/l1/namespaces/n1",
               {{"name", "projects/p/locations/l1/namespaces/n1"}});
  f.cloud->Put("servicedirectory/v1beta1/projects/o/locations/l1/namespaces/n1",
               {{"name", "projects/o/locations/l1/namespaces/n1"}});
  const struct {
    const char* id;
    const char* want;
  } cases[] = {
      {"projects/o/locations/l1/namespaces/n1", "projects/o/locations/l1/namespaces/n1"},
      {"o/l1/n1", "projects/o/locations/l1/namespaces/n1"},
      {"l1/n1", "projects/p/locations/l1/namespaces/n1"},
  };
  for (const auto& c : cases) {
    auto st = f.h->Import(c.id);
    ASSERT_TRUE(st) << c.id << ": " << st.error().Message();
    ASSERT_TRUE(f.h->Exists()) << c.id;
    EXPECT_EQ(f.h->State()->id, c.want);
    EXPECT_EQ(f.h->Attr("namespace_id"), "n1");
    EXPECT_EQ(f.h->Attr("location"), "l1");
  }
  // Four segments fit none of the shapes, so the import fails with an error that names the text
  // and lists what was expected.
  auto bad = f.h->Import("a/b/c/d");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(),
            "Saw a/b/c/d when the name is expected to have shape projects/{{project}}/locations/{{location}}/"
            "namespaces/{{namespace_id}}, {{project}}/{{location}}/{{namespace_id}} or {{location}}/{{namespace_id}}");
}

// An existence poll after a create whose answer is the object: a poll that
// never finds it only logs.
constexpr Field kTopicFields[] = {{.key = "name", .flags = F::Required | F::ForceNew | F::UrlOnly},
                                  {.key = "labels", .kind = Kind::kMap, .flags = F::Optional}};
// The create is a PUT to the URL that reads use later. There is no operation to follow, so the
// engine polls that URL until the topic can be read.
constexpr ResourceDescriptor kTopic{
    .type = "zentara_test_topic",
    .service = "Pubsub",
    .thing = "Topic",
    .fields = kTopicFields,
    .create_url = "{{PubsubBasePath}}projects/{{project}}/topics/{{name}}",
    .read_url = "{{PubsubBasePath}}projects/{{project}}/topics/{{name}}",
    .id = "projects/{{project}}/topics/{{name}}",
    .create_method = "PUT",
    .create_wait = {WaitKind::kExistence},
};

// The first topic is visible at once, which shows the normal sequence. The second is never
// visible, and the poll's failure must end up as a log line and not as the result of Apply.
TEST(MessagingLifecycle, AnExistencePollThatNeverSucceedsOnlyLogs) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kTopic, {{"PubsubBasePath", "pubsub/v1/"}}));
  ASSERT_TRUE(f.h->Apply({{"name", "t1"}}));
  EXPECT_EQ(f.Methods(), (std::vector<std::string>{"topics.create", "topics.get", "topics.get"}))
      << "created by a PUT to the object, polled once, read";

  // The count of 1000 is there to outlast the polling, so that the final read gets a 404 as well.
  f.cloud->Script({.method = "topics.get"}, Answer::Error(404, "not yet", "notFound"), 1000);
  DebugLog debug;
  // With an empty state the next Apply is a plain create of t2 and does not have to replace t1
  // first.
  f.h->SetState(std::nullopt);
  // The short create timeout limits how long the poll goes on before it gives up.
  auto second = f.h->Apply({{"name", "t2"}, {"timeouts", {{"create", "1m"}}}});
  EXPECT_TRUE(debug.log.Has("[ERROR] Unable to confirm eventually consistent Topic \"projects/p/topics/t2\" finished "
                            "updating: \"got pending status \\\"not found\\\"\""))
      << debug.log.All();
  ASSERT_TRUE(second) << "a 404 on the final read means gone";
  EXPECT_FALSE(f.h->Exists());
}

// ---- The conventions of the DNS, build and scheduling types ----

platform::Result<std::optional<json>> DecodeRepository(platform::vz::ResourceData&, const Config&, json response) {
  // The empty optional inside a successful result means that there is no object, which is
  // different from an error. The default "" keeps answers that have no state member, and value()
  // throws if the answer is not a JSON object.
  if (response.value("state", "") == "DELETING") return std::optional<json>();
  return std::optional<json>(std::move(response));
}
// The descriptor stores the address of this table, so it has to be a lasting constant.
constexpr Hooks kRepositoryHooks{.decoder = DecodeRepository};
// The name is marked FromOperation and is not configured: it is unknown until the operation has
// finished. format is the one configured field that goes into the body, since the other two are
// UrlOnly.
constexpr Field kRepositoryFields[] = {
    {.key = "repository_id", .flags = F::Required | F::ForceNew | F::UrlOnly},
    {.key = "location", .flags = F::Required | F::ForceNew | F::UrlOnly},
    {.key = "format", .flags = F::Required | F::ForceNew},
    {.key = "name", .flags = F::OutputOnly | F::FromOperation},
};
// Because the id is just {{name}}, it can't be set before the create wait has delivered the
// operation's response. The decoder hook sees that response as well as the answers to later reads.
constexpr ResourceDescriptor kRepository{
    .type = "zentara_test_repository",
    .service = "ArtifactRegistry",
    .thing = "Repository",
    .fields = kRepositoryFields,
    .create_url =
        "{{ArtifactRegistryBasePath}}projects/{{project}}/locations/{{location}}/repositories?repository_id={{repository_id}}",
    .read_url = "{{ArtifactRegistryBasePath}}{{name}}",
    .id = "{{name}}",
    .wait = {WaitKind::kRest, &kArtifactRegistryOperations},
    .create_wait = {WaitKind::kRestWithResponse, &kArtifactRegistryOperations},
    .hooks = &kRepositoryHooks,
};

// The decoder's empty result is tried in both places. On a read it removes the object from the
// state and Refresh succeeds; on the create's response it makes Apply fail.
TEST(ScheduledTypesConventions, TheFinishedOperationsResponseNamesTheObjectAndTheDecoderCanRemoveIt) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kRepository, {{"ArtifactRegistryBasePath", "artifactregistry/v1beta1/"}}));
  ASSERT_TRUE(f.h->Apply({{"repository_id", "repo"}, {"location", "l1"}, {"format", "DOCKER"}}));
  EXPECT_EQ(f.h->State()->id, "projects/p/locations/l1/repositories/repo") << "the id comes after the wait";
  EXPECT_EQ(f.h->Attr("format"), "DOCKER");

  // The stored object is copied and put back with one member added, so the state member is all
  // that can change the outcome of the read.
  json stored = *f.cloud->Resource("artifactregistry/v1beta1/projects/p/locations/l1/repositories/repo");
  stored["state"] = "DELETING";
  f.cloud->Put("artifactregistry/v1beta1/projects/p/locations/l1/repositories/repo", stored);
  DebugLog debug;
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_FALSE(f.h->Exists());
  EXPECT_TRUE(debug.log.Has("[DEBUG] Removing ArtifactRegistryRepository because it no longer exists."));

  // A decoder that finds nothing in the operation's response fails the create.
  f.cloud->Put("artifactregistry/v1beta1/projects/p/locations/l1/repositories/repo", stored);
  f.cloud->Remove("artifactregistry/v1beta1/projects/p/locations/l1/repositories/repo");
  f.cloud->ScriptOperation({});
  // The handler replaces the create's usual answer with an operation whose response is already
  // DELETING, for which DecodeRepository returns the empty optional.
  f.cloud->Handle("repositories.create", [](const torvane_testing::fakecloud::Recorded&,
                                            torvane_testing::fakecloud::FakeCloud& cloud) {
    return Answer::JSON(cloud.NewOperation("projects/p/locations/l1/operations", {{"state", "DELETING"}}));
  });
  // The refresh above dropped the repository from the state, so this is a fresh create and goes
  // through the handler.
  auto failed = f.h->Apply({{"repository_id", "repo2"}, {"location", "l1"}, {"format", "DOCKER"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "Error decoding response from operation, could not find object");
}

// ---- What a create learns from its answer and from its operation ----

// The operation the create starts names the index it makes in its metadata.
constexpr Field kOperationNamedFields[] = {
    {.key = "name", .flags = F::OutputOnly | F::Identity, .answer = "metadata.index"},
    {.key = "group", .flags = F::Required | F::ForceNew | F::UrlOnly},
};
// Only wait is set, yet the create waits under it too: the operation that never ends makes Apply
// fail in the test below. The name is read from metadata.index of the answer, which is known
// before that wait starts.
constexpr ResourceDescriptor kOperationNamed{
    .type = "zentara_test_named_index",
    .service = "Glimmet",
    .thing = "Index",
    .fields = kOperationNamedFields,
    .create_url = "{{GlimmetBasePath}}projects/{{project}}/groups/{{group}}/indexes",
    .read_url = "{{GlimmetBasePath}}{{name}}",
    .id = "{{name}}",
    .wait = {WaitKind::kRest, &kGlimmetOperations},
    .import_form = ImportForm::kPassthrough,
};

// An identity known before the wait pays off when the wait fails: the index may already exist, and
// with its id in the state the next read can find it instead of a later Apply creating another.
TEST(CreateLearns, AnIdentityFromAnotherMemberOfTheAnswerIsSetBeforeTheWait) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kOperationNamed, {{"GlimmetBasePath", "glimmet/v1/"}}));
  f.cloud->Put("glimmet/v1/projects/p/groups/g", {{"name", "projects/p/groups/g"}});
  f.cloud->ScriptOperation({.never = true});
  auto slow = f.h->Apply({{"group", "g"}, {"timeouts", {{"create", "30s"}}}});
  ASSERT_FALSE(slow);
  ASSERT_TRUE(f.h->Exists()) << "a wait that ran out keeps the index it made";
  const std::string id = f.h->State()->id;
  EXPECT_EQ(id.rfind("projects/p/groups/g/indexes/", 0), 0u) << id;
  // The id template is {{name}}, so the field and the id must be the same text.
  EXPECT_EQ(f.h->Attr("name"), id);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_TRUE(f.h->Exists()) << "the next read finds it";

  // An operation that does not name the index: nothing is kept.
  f.h->SetState(std::nullopt);
  // This operation's response does hold a name, but the field looks at metadata.index in the
  // create's answer and nowhere else, so the create fails and no id is set.
  f.cloud->Script({.method = "indexes.create"},
                  Answer::JSON(f.cloud->NewOperation("projects/p", {{"name", "projects/p/groups/g/indexes/9"}})));
  auto unnamed = f.h->Apply({{"group", "g"}});
  ASSERT_FALSE(unnamed);
  EXPECT_EQ(unnamed.error().Message(),
            "Error setting computed identity field \"name\": the create answer has no \"metadata.index\"");
  EXPECT_FALSE(f.h->Exists());
}

// The id ends with what the finished operation gives.
constexpr Field kOperationIdFields[] = {
    {.key = "kind", .flags = F::Required | F::ForceNew},
    {.key = "index_id", .flags = F::OutputOnly | F::FromOperation},
};
constexpr std::string_view kOperationIdImport[] = {"(?P<index_id>[^/]+)"};
// The last segment of the id is an output of the operation. Before the wait ends, the template
// would give "projects/p/indexes/", so that text must never be stored as an id.
constexpr ResourceDescriptor kOperationId{
    .type = "zentara_test_indexed",
    .service = "Datastore",
    .thing = "Index",
    .fields = kOperationIdFields,
    .create_url = "{{DatastoreBasePath}}projects/{{project}}/indexes",
    .read_url = "{{DatastoreBasePath}}projects/{{project}}/indexes/{{index_id}}",
    .id = "projects/{{project}}/indexes/{{index_id}}",
    .wait = {WaitKind::kRest, &kDatastoreOperations},
    .create_wait = {WaitKind::kRestWithResponse, &kDatastoreOperations},
    .import_patterns = kOperationIdImport,
};

// An id still lacking the operation's part names the collection: a failed
// operation leaves nothing, and a wait that runs out keeps the operation
// rather than that id.
TEST(CreateLearns, AFailedWaitLeavesNoIdThatStillLacksTheOperationsPart) {
  // A successful create comes first to show the complete id; the two failures that follow are
  // measured against it.
  EngineFixture f;
  ASSERT_TRUE(f.Start(kOperationId, {{"DatastoreBasePath", "datastore/v1/"}}));
  ASSERT_TRUE(f.h->Apply({{"kind", "Task"}}));
  const std::string index = f.h->Attr("index_id");
  // An empty index_id would let the comparison below pass with the bare collection path, so it is
  // ruled out first.
  ASSERT_FALSE(index.empty());
  EXPECT_EQ(f.h->State()->id, "projects/p/indexes/" + index);

  const struct {
    const char* name;
    torvane_testing::fakecloud::OperationScript op;
  } cases[] = {
      {"the wait ran out", {.never = true}},
      {"the operation failed", {.error = {{"code", 9}, {"message", "no"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case must start as a create. The first case leaves a pending entry in the state, which
    // the second would otherwise pick up.
    f.h->SetState(std::nullopt);
    f.cloud->ScriptOperation(c.op);
    auto failed = f.h->Apply({{"kind", "Task"}, {"timeouts", {{"create", "1m"}}}});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().Message().rfind("Error waiting to create Index: ", 0), 0u) << failed.error().Message();
    // After a timeout the operation may still finish, so the state keeps a marker for the pending
    // create. After a failed operation there is nothing to come back to, and the state stays
    // empty.
    if (c.op.never) {
      ASSERT_TRUE(f.h->Exists());
      EXPECT_TRUE(IsPendingCreate(f.h->State()->id)) << f.h->State()->id;
      continue;
    }
    EXPECT_FALSE(f.h->Exists()) << "\"projects/p/indexes/\" names the collection, not the index";
  }
}

// A configured field that the finished operation reports back.
constexpr std::string_view kReportedImport[] = {"(?P<name>[^/]+)"};
// The name has a long form and a short one. "t1" is expanded to "projects/p/things/t1" for the
// body, and the long name that comes back is cut to its last segment, so the state compares equal
// to the configuration.
constexpr Field kReportedFields[] = {
    {.key = "name",
     .flags = F::Required | F::ForceNew | F::FromOperation,
     .expand = TemplateExpand("projects/{{project}}/things/{{name}}"),
     .flatten = {Flatten::Tag::kName}},
    {.key = "size", .kind = Kind::kInt, .flags = F::Optional | F::ForceNew},
};
// The URLs and the id are built with the short name. If the long one were stored in the field, the
// id would become projects/p/things/projects/p/things/t1.
constexpr ResourceDescriptor kReported{
    .type = "zentara_test_reported",
    .service = "Redis",
    .thing = "Thing",
    .fields = kReportedFields,
    .create_url = "{{RedisBasePath}}projects/{{project}}/things?thingId={{name}}",
    .read_url = "{{RedisBasePath}}projects/{{project}}/things/{{name}}",
    .id = "projects/{{project}}/things/{{name}}",
    .wait = {WaitKind::kRest, &kRedisOperations},
    .create_wait = {WaitKind::kRestWithResponse, &kRedisOperations},
    .import_patterns = kReportedImport,
};

// The create wait expects an operation, but a service may answer with the finished object. That
// must count as success, and a field that would have come from the operation keeps its configured
// value.
TEST(CreateLearns, ACreateAnsweredWithoutAnOperationKeepsWhatTheOperationWouldGive) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kReported, {{"RedisBasePath", "redis/v1/"}}));
  ASSERT_TRUE(f.h->Apply({{"name", "t1"}}));
  EXPECT_EQ(f.Sent("things.create"), (json{{"name", "projects/p/things/t1"}}));
  EXPECT_EQ(f.h->Attr("name"), "t1") << "the last segment of the name the operation reports";

  // The service answers with the object itself: there is no operation to
  // take the name from, so the configured one stays, and with it the id.
  f.h->SetState(std::nullopt);
  // The answer has a size but no name, so a create that cleared the name for lack of an operation
  // would be noticed in the id and in the field.
  f.cloud->Script({.method = "things.create"}, Answer::JSON({{"size", 3}}));
  // The scripted answer stands in for the fake's own create, so the object that the final read
  // needs is stored by hand.
  f.cloud->Put("redis/v1/projects/p/things/t2", {{"name", "projects/p/things/t2"}, {"size", 3}});
  auto applied = f.h->Apply({{"name", "t2"}, {"size", 3}});
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_EQ(f.h->State()->id, "projects/p/things/t2");
  EXPECT_EQ(f.h->Attr("name"), "t2");
  EXPECT_EQ(f.h->Get("size"), 3);
}

}  // namespace
}  // namespace provider::core
