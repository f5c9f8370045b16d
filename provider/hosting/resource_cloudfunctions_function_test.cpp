/*
 * Runs the function resource through a plugin harness against an in-process fake cloud and checks
 * three things: the requests sent, the state stored, and whether the next plan is empty. The
 * fixture builds a new fake, clock, provider and harness for each test, and the provider's
 * transport leads to that fake. Tests also edit the fake's stored function directly, so that a
 * later refresh, apply or destroy meets a service that has changed. The request log grows until it
 * is cleared, so a check on a later step clears it first.
 */
#include "provider/hosting/resource_cloudfunctions_function.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/vz/harness.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/provider.h"
#include "provider/core/provider_tables.h"
#include "provider/hosting/cloud_functions_cloud_test.h"
#include "provider/hosting/hosting_test_support.h"
#include "testing/fake_clock.h"

namespace provider::hosting {
// Declared outside the unnamed namespace on purpose: inside it, this would declare a separate
// function with internal linkage and no definition.
platform::Status RegisterResources(core::Registry& registry);

namespace {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The full name serves both as the resource id and as the `name` in request bodies.
constexpr const char* kCloudFunctionName = "projects/p/locations/r/functions/f";
// The key of the same function in the fake's store: the API version comes first and there is no
// leading slash, so expected traces add the slash themselves.
constexpr const char* kCloudFunctionPath = "v1/projects/p/locations/r/functions/f";

// Shared setup and helpers. A test that needs a second, empty state calls NewHarness(), which
// still talks to the same provider and cloud.
class CloudFunctionsFunction : public ::testing::Test {
 protected:
  void SetUp() override {
    // One poll finishes an operation, which is why the traces below show a single POLL line after
    // a create or a delete.
    std::optional<core::TestCloud> c =
        core::StartTestCloud({.services = hostingtest::CloudFunctionsServices(), .operation_polls = 1}, &clock);
    // A fatal failure here ends SetUp and gtest skips the test body, so no test runs with a null
    // `cloud`.
    ASSERT_TRUE(c);
    cloud = std::move(c->fake);
    hostingtest::InstallCloudFunctions(*cloud);
    // Filled once and kept for the life of the process, since each test's provider can use the
    // same registry. The check inside is an EXPECT because ASSERT needs a function returning void.
    static const core::Registry* registry = [] {
      auto* r = new core::Registry();
      EXPECT_TRUE(RegisterResources(*r));
      return r;
    }();
    provider = core::Provider(*registry, {.baseTransport = c->transport, .clock = &clock});
    h = NewHarness();
  }
  // Project and region are set on the provider, so configurations leave them out and the tests see
  // "p" and "r" filled in. The endpoint is joined without a separator, so URL() has to end in a
  // slash.
  platform::vz::Harness NewHarness() {
    platform::vz::Harness out(*provider, "zentara_cloudfunctions_function");
    auto st = out.Configure({{"access_token", "t"}, {"project", "p"}, {"region", "r"},
                             {"cloud_functions_custom_endpoint", cloud->URL() + "v1/"}});
    EXPECT_TRUE(st) << st.error().Message();
    return out;
  }
  // The smallest HTTPS configuration, with `extra` laid over it. The merge is by top-level key: a
  // nested object in `extra` replaces the old one whole, and a null stays in as a null.
  static json Config(json extra = json::object()) {
    json c = {{"name", "f"},
              {"runtime", "nodejs10"},
              {"source_archive_bucket", "b"},
              {"source_archive_object", "o"},
              {"trigger_http", true}};
    c.update(extra);
    return c;
  }
  // A function triggered by events of `type` on `resource`.
  static json EventConfig(const std::string& type, const std::string& resource, json extra = json::object()) {
    // `extra` goes in before the trigger is set, so a `trigger_http` or `event_trigger` given
    // there does not survive.
    json c = Config(extra);
    c.erase("trigger_http");
    // The outer braces make a list holding one block, hence the `[0]` and `.0.` used to reach it
    // later.
    c["event_trigger"] = {{{"event_type", type}, {"resource", resource}}};
    return c;
  }
  std::vector<std::string> Trace() const { return hostingtest::Trace(*cloud); }
  // The last matching request wins, so earlier ones need not be cleared. The result is null when
  // none matched.
  json LastBody(const std::string& method) const {
    json out;
    for (const auto& r : cloud->Requests())
      if (r.method == method) out = json::parse(r.body);
    return out;
  }

  // Declared first so that it is destroyed last: the cloud and the provider are both given its
  // address.
  torvane_testing::FakeClock clock;
  std::unique_ptr<torvane_testing::fakecloud::FakeCloud> cloud;
  std::shared_ptr<platform::vz::Provider> provider;
  std::optional<platform::vz::Harness> h;
};

TEST_F(CloudFunctionsFunction, CreatesFromAnArchiveWaitsAndReadsBack) {
  auto applied = h->Apply(Config());
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_THAT(Trace(), ElementsAre("POST /v1/projects/p/locations/r/functions",
                                   "POLL /v1/projects/p/locations/r/operations/operation-fake-1",
                                   std::string("GET /") + kCloudFunctionPath));
  // Memory, timeout and ingress are not in Config(), so these are the resource's defaults. The
  // timeout of 60 is sent as "60s", and bucket "b" with object "o" becomes one URL. Project and
  // region travel in the path and the name only.
  EXPECT_EQ(LastBody("projects.locations.functions.create"),
            (json{{"name", kCloudFunctionName},
                  {"runtime", "nodejs10"},
                  {"sourceArchiveUrl", "brim://b/o"},
                  {"availableMemoryMb", 256},
                  {"timeout", "60s"},
                  {"httpsTrigger", json::object()},
                  {"ingressSettings", "ALLOW_ALL"}}));
  EXPECT_EQ(h->State()->id, kCloudFunctionName);
  EXPECT_EQ(h->Attr("https_trigger_url"), "https://r-p.functions.test/f");
  EXPECT_EQ(h->Attr("project"), "p");
  EXPECT_EQ(h->Attr("region"), "r");
  EXPECT_TRUE(h->Plan(Config())->Empty());

  // What the service reports is read as it stands.
  json held = *cloud->Resource(kCloudFunctionPath);
  held["timeout"] = "540s";
  // The bucket ends at the first slash after the scheme, and the rest is the object: "b" and
  // "dir/o".
  held["sourceArchiveUrl"] = "brim://b/dir/o";
  cloud->Put(kCloudFunctionPath, held);
  ASSERT_TRUE(h->Refresh());
  EXPECT_EQ(h->Attr("timeout"), "540");
  EXPECT_EQ(h->Attr("source_archive_bucket"), "b");
  EXPECT_EQ(h->Attr("source_archive_object"), "dir/o");
  // Text that is no number of seconds has to fail the refresh instead of being stored as some
  // default.
  held["timeout"] = "soon";
  cloud->Put(kCloudFunctionPath, held);
  EXPECT_FALSE(h->Refresh());

  cloud->ClearRequests();
  ASSERT_TRUE(h->Destroy());
  EXPECT_THAT(Trace(), ElementsAre(std::string("DELETE /") + kCloudFunctionPath,
                                   "POLL /v1/projects/p/locations/r/operations/operation-fake-2"));
  EXPECT_FALSE(cloud->Resource(kCloudFunctionPath));
}

// Labels and variables of the empty text are values: they go in the create
// and in the patch that adds them, and read back equal.
TEST_F(CloudFunctionsFunction, EmptyTextsOfLabelsAndVariablesAreKept) {
  const json config = Config({{"labels", {{"team", ""}, {"env", "x"}}},
                              {"environment_variables", {{"EMPTY", ""}, {"A", "1"}}}});
  ASSERT_TRUE(h->Apply(config));
  json created = LastBody("projects.locations.functions.create");
  EXPECT_EQ(created["labels"], (json{{"team", ""}, {"env", "x"}}));
  EXPECT_EQ(created["environmentVariables"], (json{{"EMPTY", ""}, {"A", "1"}}));
  auto again = h->Plan(config);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());

  json more = config;
  more["labels"]["flag"] = "";
  cloud->ClearRequests();
  ASSERT_TRUE(h->Apply(more));
  // The patch carries the whole label map, not just the added "flag", and leaves out the unchanged
  // variables.
  EXPECT_EQ(LastBody("projects.locations.functions.patch"),
            (json{{"name", kCloudFunctionName}, {"labels", {{"team", ""}, {"env", "x"}, {"flag", ""}}}}));
  auto settled = h->Plan(more);
  ASSERT_TRUE(settled) << settled.error().Message();
  EXPECT_TRUE(settled->Empty());
}

TEST_F(CloudFunctionsFunction, RefusesBeforeAnyRequest) {
  struct Case {
    const char* name;
    json config;
    std::vector<std::string> errors;
  };
  // The timeout cases sit just outside the range at both ends, 0 and 541. A null value marks a key
  // that the loop below removes.
  const Case cases[] = {
      {"a memory size off the list", Config({{"available_memory_mb", 300}}),
       {"Allowed values for memory (in MB) are: 128,256,512,1024,2048 . Got 300"}},
      {"no time", Config({{"timeout", 0}}), {"expected timeout to be in the range (1 - 540), got 0"}},
      {"too long", Config({{"timeout", 541}}), {"expected timeout to be in the range (1 - 540), got 541"}},
      {"upper-case label keys, each named", Config({{"labels", {{"Team", "a"}, {"ok", "b"}, {"eNv", "c"}}}}),
       {"\"Team\" is an invalid label key. See ", "\"eNv\" is an invalid label key. See "}},
      {"neither trigger", Config({{"trigger_http", nullptr}}),
       {"One of `event_trigger` or `trigger_http` is required: You must specify a trigger when deploying a new "
        "function."}},
      {"an HTTPS trigger turned off", Config({{"trigger_http", false}}),
       {"One of `event_trigger` or `trigger_http` is required"}},
      {"no source", Config({{"source_archive_object", nullptr}}),
       {"either source_repository or both of source_archive_bucket+source_archive_object must be set"}},
      {"a name with a dot", Config({{"name", "f.1"}}), {"doesn't match regexp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json config = c.config;
    // Erasing returns the iterator to the next element, so the loop steps forward only when it
    // keeps one.
    for (auto it = config.begin(); it != config.end();) it = it->is_null() ? config.erase(it) : std::next(it);
    auto applied = h->Apply(config);
    ASSERT_FALSE(applied);
    // One message has to hold every listed error, so both bad label keys are reported together and
    // not just the first.
    for (const std::string& e : c.errors) EXPECT_THAT(applied.error().Message(), HasSubstr(e));
    // The log is not cleared between cases, so this also shows that no earlier case sent anything.
    EXPECT_TRUE(cloud->Requests().empty());
  }
  // The accepted edges: the largest memory size, the longest timeout, and a lower-case label key
  // outside ASCII. It only plans, so nothing is created.
  EXPECT_TRUE(h->Plan(Config({{"available_memory_mb", 2048}, {"timeout", 540}, {"labels", {{"команда", "a"}}}})));
}

TEST_F(CloudFunctionsFunction, ABareEventResourceIsCompletedByItsEventType) {
  struct Case {
    const char* type;
    const char* resource;
    const char* sent;
  };
  // The event type's prefix picks the collection and the provider's project completes the path:
  // "x" on a storage event becomes "projects/p/buckets/x". A resource that is already a full path
  // keeps its own project, "q" here.
  const Case cases[] = {
      {"zentara.storage.object.finalize", "x", "projects/p/buckets/x"},
      {"providers/cloud.pubsub/eventTypes/topic.publish", "x", "projects/p/topics/x"},
      {"providers/cloud.glimmet/eventTypes/document.write", "x", "projects/p/databases/(default)/documents/x"},
      {"zentara.storage.object.delete", "projects/q/buckets/y", "projects/q/buckets/y"},
      // No known prefix: the resource goes as given.
      {"providers/other/eventTypes/thing.made", "x", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    platform::vz::Harness fh = NewHarness();
    auto applied = fh.Apply(EventConfig(c.type, c.resource));
    ASSERT_TRUE(applied) << applied.error().Message();
    // Without a `failure_policy` block the trigger still carries an empty policy object, unlike a
    // retry of false, which leaves the key out.
    EXPECT_EQ(LastBody("projects.locations.functions.create")["eventTrigger"],
              (json{{"eventType", c.type}, {"resource", c.sent}, {"failurePolicy", json::object()}}));
    EXPECT_EQ(fh.Attr("event_trigger.0.resource"), c.sent);
    // State holds "projects/p/buckets/x" while the configuration says "x". The plan is empty
    // because the stored value ends with the configured one.
    EXPECT_TRUE(fh.Plan(EventConfig(c.type, c.resource))->Empty()) << "the full form reads back as configured";
    // Each case creates the same function "f", so it is removed before the next one.
    ASSERT_TRUE(fh.Destroy());
  }
}

TEST_F(CloudFunctionsFunction, UpdatesSendTheMaskOfWhatChanged) {
  const std::string type = "zentara.storage.object.finalize";
  ASSERT_TRUE(h->Apply(EventConfig(type, "x")));
  // Gathers the update mask of each patch since the last clear, so one expectation covers both the
  // number of patches and the fields they name.
  auto patches = [&] {
    std::vector<std::string> out;
    for (const auto& r : cloud->Requests())
      if (r.method == "projects.locations.functions.patch") out.push_back(core::Query(r, "updateMask"));
    return out;
  };

  cloud->ClearRequests();
  ASSERT_TRUE(h->Apply(EventConfig(type, "x", {{"labels", {{"team", "a"}}}})));
  EXPECT_THAT(patches(), ElementsAre("labels"));
  EXPECT_EQ(LastBody("projects.locations.functions.patch"),
            (json{{"name", kCloudFunctionName}, {"labels", {{"team", "a"}}}}));

  cloud->ClearRequests();
  json retried = EventConfig(type, "x", {{"labels", {{"team", "a"}}}, {"max_instances", 3}});
  retried["event_trigger"][0]["failure_policy"] = {{{"retry", true}}};
  ASSERT_TRUE(h->Apply(retried));
  // Turning on retry names both the trigger and the nested retry path, and the new instance limit
  // shares the same single patch.
  EXPECT_THAT(patches(), ElementsAre("eventTrigger,eventTrigger.failurePolicy.retry,maxInstances"));
  EXPECT_EQ(LastBody("projects.locations.functions.patch")["eventTrigger"]["failurePolicy"],
            (json{{"retry", json::object()}}));
  EXPECT_EQ(h->Attr("event_trigger.0.failure_policy.0.retry"), "true");

  // Another object in the same bucket: the archive's URL alone.
  cloud->ClearRequests();
  retried["source_archive_object"] = "o2";
  ASSERT_TRUE(h->Apply(retried));
  // Bucket and object have no mask entries of their own; a change to either is a change of the
  // joined URL.
  EXPECT_THAT(patches(), ElementsAre("sourceArchiveUrl"));
  EXPECT_EQ(LastBody("projects.locations.functions.patch")["sourceArchiveUrl"], "brim://b/o2");

  // A change no mask entry names sends nothing and reads.
  cloud->ClearRequests();
  json unlisted = retried;
  unlisted["https_trigger_url"] = "https://elsewhere.test/";
  ASSERT_TRUE(h->Apply(unlisted));
  EXPECT_TRUE(patches().empty());
  EXPECT_THAT(Trace(), ElementsAre(std::string("GET /") + kCloudFunctionPath));

  // A refused patch keeps every stored value.
  cloud->Script({.method = "projects.locations.functions.patch"}, Answer::Error(400, "bad labels", "invalid"));
  // Changes one stored value and one that was empty, to show that a failed update saves neither.
  json relabelled = retried;
  relabelled["labels"] = {{"team", "b"}};
  relabelled["description"] = "new";
  auto refused = h->Apply(relabelled);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().Message(), HasSubstr("Error while updating cloudfunction configuration: "));
  EXPECT_THAT(refused.error().Message(), HasSubstr("bad labels"));
  EXPECT_EQ(h->Attr("labels.team"), "a");
  EXPECT_EQ(h->Attr("description"), "");
}

TEST_F(CloudFunctionsFunction, IdsTakeTheFirstFormThatMatches) {
  ASSERT_TRUE(h->Apply(Config()));
  for (const char* id : {"f", "p/r/f", kCloudFunctionName}) {
    platform::vz::Harness other = NewHarness();
    auto imported = other.Import(id);
    ASSERT_TRUE(imported) << id << ": " << imported.error().Message();
    EXPECT_EQ(other.State()->id, id) << "the id stays as given";
    EXPECT_EQ(other.Attr("name"), "f");
    // For the bare "f" these come from the provider's settings; the longer forms carry them in the
    // id.
    EXPECT_EQ(other.Attr("project"), "p");
    EXPECT_EQ(other.Attr("region"), "r");
    EXPECT_EQ(other.Attr("source_archive_object"), "o");
  }
  // Two parts match the bare name only, at the first: "p/f" is the
  // function "p" of the provider's project and region.
  cloud->Put("v1/projects/p/locations/r/functions/p",
             {{"name", "projects/p/locations/r/functions/p"}, {"runtime", "go113"}, {"timeout", "60s"}});
  platform::vz::Harness other = NewHarness();
  auto imported = other.Import("p/f");
  ASSERT_TRUE(imported) << imported.error().Message();
  EXPECT_EQ(other.State()->id, "p/f");
  EXPECT_EQ(other.Attr("name"), "p");
  // "go113" shows that "p" was read, as "f" runs on "nodejs10".
  EXPECT_EQ(other.Attr("runtime"), "go113");
}

// No retry sends no policy, which the service then leaves out: the block
// stays as configured, and so does a change from retry to none.
TEST_F(CloudFunctionsFunction, ARetryOfFalseSettles) {
  const std::string type = "zentara.storage.object.finalize";
  json config = EventConfig(type, "x");
  config["event_trigger"][0]["failure_policy"] = {{{"retry", false}}};
  ASSERT_TRUE(h->Apply(config));
  EXPECT_FALSE(LastBody("projects.locations.functions.create")["eventTrigger"].contains("failurePolicy"));
  auto again = h->Plan(config);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());
  // The refresh reads a trigger that was created without a policy, and the configured `retry =
  // false` must still not show as a change.
  ASSERT_TRUE(h->Refresh());
  again = h->Plan(config);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty()) << "after a refresh too";

  json retried = config;
  retried["event_trigger"][0]["failure_policy"] = {{{"retry", true}}};
  ASSERT_TRUE(h->Apply(retried));
  EXPECT_EQ(h->Attr("event_trigger.0.failure_policy.0.retry"), "true");
  cloud->ClearRequests();
  ASSERT_TRUE(h->Apply(config));
  EXPECT_FALSE(LastBody("projects.locations.functions.patch")["eventTrigger"].contains("failurePolicy"));
  // The service as it answers a function without a policy.
  json stored = *cloud->Resource(kCloudFunctionPath);
  // Erased by hand so that the refresh meets a trigger with no policy, whatever the fake kept from
  // before the patch.
  stored["eventTrigger"].erase("failurePolicy");
  cloud->Put(kCloudFunctionPath, stored);
  ASSERT_TRUE(h->Refresh());
  again = h->Plan(config);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());
}

TEST_F(CloudFunctionsFunction, GoneFunctionsFailedAndUnfinishedCreates) {
  ASSERT_TRUE(h->Apply(Config()));
  // Removed behind the provider's back: the state still holds the id when the refresh asks for it.
  cloud->Remove(kCloudFunctionPath);
  ASSERT_TRUE(h->Refresh());
  EXPECT_FALSE(h->Exists()) << "a 404 on read forgets it";

  ASSERT_TRUE(h->Apply(Config()));
  cloud->Remove(kCloudFunctionPath);
  EXPECT_TRUE(h->Destroy()) << "a DELETE answered 404 is deleted";

  // From here on a create starts an operation but stores no function, so the outcome depends only
  // on how that operation is scripted.
  cloud->Handle("projects.locations.functions.create", [](const auto&, auto& c) {
    json op = c.NewOperation("projects/p/locations/r/operations", json::object());
    return Answer::JSON(op);
  });
  cloud->ScriptOperation({.error = {{"code", 3}, {"message", "build failed"}}});
  auto failed = h->Apply(Config());
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Message(), HasSubstr("Error code 3, message: build failed"));
  // The id is dropped, so the next apply creates the function again instead of updating one that
  // is not there.
  EXPECT_FALSE(h->Exists()) << "an operation that ended in an error made nothing";

  // This operation never finishes, so the create ends when its wait runs out, not with an error
  // from the service.
  cloud->ScriptOperation({.never = true});
  auto late = h->Apply(Config());
  ASSERT_FALSE(late);
  EXPECT_THAT(late.error().Message(), HasSubstr("Error waiting for Creating CloudFunctions Function"));
  ASSERT_TRUE(h->State());
  // Keeping the id lets a later refresh find the function, or forget it if the service answers
  // 404.
  EXPECT_EQ(h->State()->id, kCloudFunctionName) << "the function may still come";
}

}  // namespace
}  // namespace provider::hosting
