/*
 * Runs the job resource through a plan-and-apply harness against a fake cloud and a fake clock, so
 * waits of minutes or hours pass at once. The fixture's Start builds a fresh cloud, provider and
 * harness, and tests call it again midway to begin with no jobs or to change how the fake behaves.
 * Tests then compare the recorded requests, the stored attributes and the time that has passed.
 * The last test calls the helper functions directly, with no cloud.
 */
#include "provider/analytics/resource_streyl_job.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/vz/harness.h"
#include "provider/analytics/analytics_test_support.h"
#include "provider/analytics/streyl_cloud_test.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/provider.h"
#include "provider/core/provider_tables.h"
#include "testing/fake_clock.h"

namespace provider::analytics {
// Declared by hand so the fixture can fill a registry with just this package's resources.
platform::Status RegisterResources(core::Registry& registry);

namespace {

using nlohmann::json;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using torvane_testing::fakecloud::Answer;

// The project and region match the settings the fixture configures by default; traces append the
// job id and view to it.
constexpr const char* kStreylJobs = "/v1b3/projects/p/locations/r/jobs";
// Jobs from this template are reported as JOB_TYPE_STREAMING and those from "templates/wordcount"
// as JOB_TYPE_BATCH, so the path a test picks decides between update in place and replacement.
constexpr const char* kStreylStream = "vorn://b/templates/stream-words";

class StreylJob : public ::testing::Test {
 protected:
  void SetUp() override { Start({}); }
  // The steps tune the fake's timing and outcomes. The settings hold the provider's region and
  // zone, so passing an empty object gives a provider with neither.
  void Start(analyticstest::StreylJobSteps steps, json settings = {{"region", "r"}, {"zone", "r-a"}}) {
    std::optional<core::TestCloud> c = core::StartTestCloud({.services = analyticstest::StreylServices(), .clock = &clock}, &clock);
    ASSERT_TRUE(c);
    cloud = std::move(c->fake);
    analyticstest::InstallStreylJobs(*cloud, std::move(steps));
    // Built once for the whole run and deliberately never freed, so repeated calls to Start do not
    // register the resources again.
    static const core::Registry* registry = [] {
      auto* r = new core::Registry();
      EXPECT_TRUE(RegisterResources(*r));
      return r;
    }();
    provider = core::Provider(*registry, {.baseTransport = c->transport, .clock = &clock});
    // Replacing the harness also drops the state it held, so each Start begins with no resource.
    h.emplace(*provider, "zentara_streyl_job");
    // Merged last, so these fixed entries win over any of the same name in the caller's settings.
    settings.update({{"access_token", "t"}, {"project", "p"}, {"streyl_custom_endpoint", cloud->URL() + "v1b3/"}});
    auto st = h->Configure(settings);
    ASSERT_TRUE(st) << st.error().Message();
  }
  // The extra members are merged over the three required ones and can replace them, as the tests
  // that change temp_vorn_location do.
  static json Job(const std::string& vorn = kStreylStream, json extra = json::object()) {
    json c = {{"name", "n"}, {"template_vorn_path", vorn}, {"temp_vorn_location", "vorn://b/tmp"}};
    c.update(extra);
    return c;
  }
  // Later requests overwrite earlier ones, so after retries this is the final attempt's body; it
  // stays null if the method was never called.
  json LastBody(const std::string& method) const {
    json out;
    for (const auto& r : cloud->Requests())
      if (r.method == method) out = json::parse(r.body);
    return out;
  }
  int Count(const std::string& method) const {
    int n = 0;
    for (const auto& r : cloud->Requests()) n += r.method == method;
    return n;
  }
  // A created job, running.
  void Running(json config = Job()) {
    // An assertion that fails in here returns only from this helper, not from the test that called
    // it.
    auto applied = h->Apply(config);
    ASSERT_TRUE(applied) << applied.error().Message();
    // Ten seconds are enough for the fake to move a job from pending to running, but the stored
    // state changes only with the refresh that follows.
    clock.Advance(std::chrono::seconds(10));
    ASSERT_TRUE(h->Refresh());
    ASSERT_EQ(h->Attr("state"), "JOB_STATE_RUNNING");
    // Lets the calling test check its own requests from the first one on, without those of the
    // set-up.
    cloud->ClearRequests();
  }

  // Declared first so that it is destroyed last: the cloud and the provider below are given its
  // address.
  torvane_testing::FakeClock clock;
  std::unique_ptr<torvane_testing::fakecloud::FakeCloud> cloud;
  std::shared_ptr<platform::vz::Provider> provider;
  std::optional<platform::vz::Harness> h;
};

TEST_F(StreylJob, CreatesFromTheTemplateAndKeepsSettingsWithoutRequests) {
  // The empty ip_configuration is a permitted value that must not show up in the request.
  json config = Job(kStreylStream, {{"labels", {{"team", "a"}}},
                                    {"parameters", {{"in", "vorn://b/in"}}},
                                    {"subnetwork", "projects/p/regions/r/subnetworks/s"},
                                    {"max_workers", 3},
                                    {"additional_experiments", {"x"}},
                                    {"ip_configuration", ""}});
  auto applied = h->Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  // Exactly one create and one read: any polling for a running state would add further GETs and
  // break the match.
  EXPECT_THAT(analyticstest::Trace(*cloud),
              ElementsAre("POST /v1b3/projects/p/locations/r/templates",
                          std::string("GET ") + kStreylJobs + "/j1?view=JOB_VIEW_ALL"));
  // Settings left unset are absent instead of empty, the subnetwork has lost its project prefix,
  // and the zone comes from the provider because the configuration has none.
  EXPECT_EQ(LastBody("projects.locations.templates.create"),
            (json{{"jobName", "n"},
                  {"vornPath", kStreylStream},
                  {"parameters", {{"in", "vorn://b/in"}}},
                  {"environment",
                   {{"maxWorkers", 3},
                    {"subnetwork", "regions/r/subnetworks/s"},
                    {"tempLocation", "vorn://b/tmp"},
                    {"additionalUserLabels", {{"team", "a"}}},
                    {"zone", "r-a"},
                    {"additionalExperiments", {"x"}}}}}));
  EXPECT_EQ(h->State()->id, "j1");
  EXPECT_EQ(h->Attr("job_id"), "j1");
  EXPECT_EQ(h->Attr("type"), "JOB_TYPE_STREAMING");
  EXPECT_EQ(h->Attr("state"), "JOB_STATE_PENDING") << "the create does not wait";
  EXPECT_EQ(h->Attr("labels.zent-streyl-provided-template-type"), "legacy");
  // The stored labels now number two, the configured "team" and the service's own, against one in
  // the configuration; both the extra label and the differing count must be suppressed.
  auto again = h->Plan(config);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty()) << "the service's own label and the count make no difference";
  // Lists each unexpected difference, so a failure shows which attribute caused it.
  for (const auto& [k, a] : again->attributes) ADD_FAILURE() << k << ": " << a.old_value << " -> " << a.new_value;
  json shorter = config;
  shorter["subnetwork"] = "regions/r/subnetworks/s";
  EXPECT_TRUE(h->Plan(shorter)->Empty()) << "the subnetwork as the service takes it";

  // on_delete alone is stored without a request.
  cloud->ClearRequests();
  json cancel = config;
  cancel["on_delete"] = "cancel";
  // Goes through the update function, which must return before launching anything.
  ASSERT_TRUE(h->Apply(cancel));
  EXPECT_THAT(Count("projects.locations.templates.launch"), 0);
  EXPECT_THAT(Count("projects.locations.jobs.update"), 0);
  EXPECT_EQ(h->Attr("on_delete"), "cancel");
}

TEST_F(StreylJob, RefusesWhatItCannotSend) {
  const struct {
    const char* what;
    json config;
    const char* error;
  } cases[] = {
      {"a bare subnetwork", Job(kStreylStream, {{"subnetwork", "s"}}),
       "could not convert subnetwork \"s\" to a valid format recognizable by the Streyl API"},
      {"an ip setting in lower case", Job(kStreylStream, {{"ip_configuration", "worker_ip_public"}}),
       "worker_ip_public"},
      {"an on_delete outside its list", Job(kStreylStream, {{"on_delete", "Drain"}}), "Drain"},
  };
  // The last two cases are refused by the schema's validation, the first one by the conversion
  // made while the environment is built.
  for (const auto& c : cases) {
    auto got = h->Apply(c.config);
    ASSERT_FALSE(got) << c.what;
    EXPECT_THAT(got.error().Message(), HasSubstr(c.error)) << c.what;
  }
  // With a region but no zone, building the environment fails, and the request list of this fresh
  // cloud must stay empty.
  Start({}, {{"region", "r"}});
  auto noZone = h->Apply(Job());
  ASSERT_FALSE(noZone);
  EXPECT_THAT(noZone.error().Message(), HasSubstr("Cannot determine zone: set in this resource, or set provider-level zone."));
  EXPECT_THAT(cloud->Requests(), IsEmpty());

  // Without a region the requests take the project form.
  Start({}, json::object());
  // The zone "ab" satisfies the need for one but gives no region, unlike "r-a", which gives "r".
  // The calls must therefore leave out the location.
  ASSERT_TRUE(h->Apply(Job(kStreylStream, {{"zone", "ab"}})));
  EXPECT_THAT(analyticstest::Trace(*cloud), ElementsAre("POST /v1b3/projects/p/templates",
                                                         "GET /v1b3/projects/p/jobs/j1?view=JOB_VIEW_ALL"));
}

// A job made without a zone or region runs in the provider's: they are
// stored as the create used them, so writing them out later, in any form,
// changes nothing, and another zone or region is another job, made there.
TEST_F(StreylJob, TheProvidersZoneAndRegionAreStoredAsTheCreateUsedThem) {
  Running();
  EXPECT_EQ(h->Attr("region"), "r");
  EXPECT_EQ(h->Attr("zone"), "r-a");
  // Name, path and full link of the same place, including a zone written under "locations", must
  // all compare as equal to the stored short names.
  for (const json& written :
       {Job(kStreylStream, {{"region", "r"}, {"zone", "r-a"}}),
        Job(kStreylStream, {{"region", "projects/p/regions/r"}, {"zone", "projects/p/zones/r-a"}}),
        Job(kStreylStream, {{"region", "https://www.zentaraapis.com/compute/v1/projects/p/regions/r"},
                            {"zone", "projects/p/locations/r-a"}})}) {
    auto plan = h->Plan(written);
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_TRUE(plan->Empty()) << written.dump();
  }
  // The zone "r-b" lies in the same region as the stored one and still requires a new job.
  for (const json& moved : {Job(kStreylStream, {{"zone", "r-b"}}), Job(kStreylStream, {{"region", "s"}})}) {
    auto plan = h->Plan(moved);
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_TRUE(plan->RequiresNew()) << moved.dump();
  }
  // A zone of another region, the region left out: the new job goes to the
  // zone's region, as a first create would.
  const std::string batch = "vorn://b/templates/wordcount";
  Start({});
  ASSERT_TRUE(h->Apply(Job(batch)));
  cloud->ClearRequests();
  // The provider's region is "r" and the first job was stored with it, yet the zone "s-b" has to
  // win over both when the new job is placed.
  ASSERT_TRUE(h->Apply(Job(batch, {{"zone", "s-b"}})));
  EXPECT_EQ(LastBody("projects.locations.templates.create")["environment"]["zone"], "s-b");
  // Looks for one entry because the trace also holds the requests that stop the old job.
  EXPECT_THAT(analyticstest::Trace(*cloud), Contains("POST /v1b3/projects/p/locations/s/templates"));
  EXPECT_EQ(h->Attr("region"), "s");
}

TEST_F(StreylJob, BatchJobsAreReplacedStreamingJobsUpdatedInPlace) {
  const std::string batch = "vorn://b/templates/wordcount";
  ASSERT_TRUE(h->Apply(Job(batch)));
  EXPECT_EQ(h->Attr("type"), "JOB_TYPE_BATCH");
  // The first two change settings without ForceNew in the schema, so their replacement comes from
  // the batch check in the plan hook.
  for (const json& changed : {Job(batch + "-2"), Job(batch, {{"temp_vorn_location", "vorn://b/tmp2"}}),
                              Job(batch, {{"labels", {{"team", "b"}}}})}) {
    auto plan = h->Plan(changed);
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_TRUE(plan->RequiresNew()) << changed.dump();
  }
  // The one setting a batch job may change without being replaced.
  auto onDelete = h->Plan(Job(batch, {{"on_delete", "cancel"}}));
  ASSERT_TRUE(onDelete);
  EXPECT_FALSE(onDelete->RequiresNew());

  // A streaming job: the launch is retried while the job is not running
  // yet, and the replacement's id is stored once it has left pending.
  Start({});
  // Applied without the Running helper, so the job is still pending when the update starts and the
  // first launch is refused.
  ASSERT_TRUE(h->Apply(Job()));
  cloud->ClearRequests();
  json moved = Job(kStreylStream, {{"temp_vorn_location", "vorn://b/tmp2"}});
  auto plan = h->Plan(moved);
  ASSERT_TRUE(plan);
  EXPECT_FALSE(plan->RequiresNew());
  auto applied = h->Apply(moved);
  ASSERT_TRUE(applied) << applied.error().Message();
  auto trace = analyticstest::Trace(*cloud);
  const std::string launch =
      "POST /v1b3/projects/p/locations/r/templates:launch?vornPath=" + std::string(kStreylStream);
  EXPECT_GE(Count("projects.locations.templates.launch"), 2) << "the first launch found no running job";
  EXPECT_EQ(trace.front(), launch);
  // The configuration sets no labels or parameters: parameters are left out, while the label the
  // service added is held in the state and sent back. The template path is missing here because it
  // travels in the query.
  EXPECT_EQ(LastBody("projects.locations.templates.launch"),
            (json{{"jobName", "n"},
                  {"environment",
                   {{"tempLocation", "vorn://b/tmp2"},
                    {"zone", "r-a"},
                    {"additionalUserLabels", {{"zent-streyl-provided-template-type", "legacy"}}}}},
                  {"update", true}}))
      << "the labels held, the service's own among them";
  EXPECT_THAT(trace, Contains(std::string("GET ") + kStreylJobs + "/j2?view=JOB_VIEW_ALL"));
  EXPECT_EQ(h->State()->id, "j2");
  EXPECT_EQ(h->Attr("state"), "JOB_STATE_RUNNING");
  EXPECT_EQ(h->Attr("temp_vorn_location"), "vorn://b/tmp2");
  // The replaced job ends in JOB_STATE_UPDATED, one of the states the delete counts as terminal.
  EXPECT_EQ(cloud->Resource("v1b3/projects/p/locations/r/jobs/j1")->value("x-fake-state", ""), "JOB_STATE_UPDATED");

  // A replacement that fails leaves the job it was to replace.
  Start({.replacement_state = "JOB_STATE_FAILED"});
  // Starts from a running job so that the launch itself succeeds and the failure comes from the
  // wait for the replacement.
  Running();
  auto failed = h->Apply(moved);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(),
            "Error updating job with job ID \"j1\": the replacement job with ID \"j2\" failed with state "
            "\"JOB_STATE_FAILED\".");
  // The new id is stored only after a successful wait, so the state must still name the old job.
  EXPECT_EQ(h->State()->id, "j1");
}

TEST_F(StreylJob, DeleteStopsTheJobAndWaitsBoundedly) {
  // Drained: the stop request, then reads until the job has stopped.
  Running();
  ASSERT_TRUE(h->Destroy());
  EXPECT_EQ(analyticstest::Trace(*cloud).front(), std::string("PUT ") + kStreylJobs + "/j1");
  // Draining is the schema's default, as this configuration sets no on_delete.
  EXPECT_EQ(LastBody("projects.locations.jobs.update"), (json{{"requestedState", "JOB_STATE_DRAINING"}}));
  EXPECT_FALSE(h->Exists());
  EXPECT_EQ(cloud->Resource("v1b3/projects/p/locations/r/jobs/j1")->value("x-fake-requested", ""),
            "JOB_STATE_DRAINING");

  // Cancelled while not yet ready for it: the stop is retried 5 s apart.
  Start({});
  // The job is still pending, so the first stop request is refused and has to be sent again.
  ASSERT_TRUE(h->Apply(Job(kStreylStream, {{"on_delete", "cancel"}})));
  cloud->ClearRequests();
  ASSERT_TRUE(h->Destroy());
  EXPECT_GE(Count("projects.locations.jobs.update"), 2);
  EXPECT_EQ(LastBody("projects.locations.jobs.update"), (json{{"requestedState", "JOB_STATE_CANCELLED"}}));
  EXPECT_THAT(clock.Sleeps(), Contains(platform::Duration(std::chrono::seconds(5))));

  // One never ready for it: the stop's own error after 15 minutes.
  Start({.running_after = std::chrono::hours(2)});
  // The job needs two hours to start, far longer than the 15 minutes for which the stop is
  // retried.
  ASSERT_TRUE(h->Apply(Job()));
  const auto before = clock.Now();
  auto neverReady = h->Destroy();
  ASSERT_FALSE(neverReady);
  EXPECT_THAT(neverReady.error().Message(), HasSubstr("not yet ready for canceling"));
  EXPECT_GE(clock.Now() - before, std::chrono::minutes(15));
  // The upper bound leaves two minutes for pauses that run past the limit, and shows that the
  // separate wait for a terminal state was never entered.
  EXPECT_LT(clock.Now() - before, std::chrono::minutes(17));

  // A stored final state is not polled, whatever the stop request answers.
  Start({});
  Running();
  json held = *cloud->Resource("v1b3/projects/p/locations/r/jobs/j1");
  held["x-fake-state"] = "JOB_STATE_DONE";
  cloud->Put("v1b3/projects/p/locations/r/jobs/j1", held);
  // The change was made inside the fake alone; without this refresh the stored state would still
  // be running and the delete would poll.
  ASSERT_TRUE(h->Refresh());
  cloud->ClearRequests();
  ASSERT_TRUE(h->Destroy());
  // An exact match: one stop request and not a single read.
  EXPECT_THAT(analyticstest::Trace(*cloud), ElementsAre(std::string("PUT ") + kStreylJobs + "/j1"));

  // One that never stops fails after the delete's 20 minutes, named with
  // its last state.
  Start({.stop_after = std::chrono::hours(5)});
  // Running already, so the stop is accepted at once and the whole delay comes from the wait for a
  // terminal state.
  Running();
  const auto start = clock.Now();
  auto stuck = h->Destroy();
  ASSERT_FALSE(stuck);
  EXPECT_EQ(stuck.error().Message(),
            "Error waiting for job with job ID \"j1\" to terminate: it is still in state \"JOB_STATE_DRAINING\"");
  EXPECT_GE(clock.Now() - start, std::chrono::minutes(20));
  // A failed delete must keep the resource, and the next step depends on that to delete it a
  // second time.
  EXPECT_TRUE(h->Exists());

  // One found gone while waiting is deleted.
  cloud->Script({.method = "projects.locations.jobs.get"}, Answer::Error(404, "gone"));
  // The not-found answer clears the id during the read, which the waiting loop takes as success.
  EXPECT_TRUE(h->Destroy());
  EXPECT_FALSE(h->Exists());
}

TEST(StreylJobHelpers, SubnetworksStatesAndLabels) {
  EXPECT_EQ(toValidSubnetworkFormat("https://compute.example/v1/projects/p/regions/r/subnetworks/s").value_or(""),
            "regions/r/subnetworks/s");
  EXPECT_EQ(resourceStreylJobMapRequestedState("drain").value_or(""), "JOB_STATE_DRAINING");
  EXPECT_EQ(resourceStreylJobMapRequestedState("cancel").value_or(""), "JOB_STATE_CANCELLED");
  EXPECT_EQ(resourceStreylJobMapRequestedState("x").error().Message(), "Invalid `on_delete` policy: x");
  const struct {
    const char* key;
    const char* old_value;
    const char* new_value;
    bool same;
  } labels[] = {
      {"labels.zent-streyl-provided-template-type", "legacy", "", true},
      {"labels.zent-streyl-provided-template-type", "legacy", "mine", false},
      {"labels.%", "2", "1", true},
      {"labels.team", "a", "", false},
  };
  // No resource data is passed, which counts as an existing job, so the "labels.%" case is
  // expected to be suppressed.
  for (const auto& l : labels)
    EXPECT_EQ(resourceStreylJobLabelDiffSuppress(l.key, l.old_value, l.new_value, nullptr), l.same) << l.key;
  EXPECT_TRUE(resourceStreylJobSubnetworkDiffSuppress("subnetwork", "projects/p/regions/r/subnetworks/s",
                                                      "regions/r/subnetworks/s", nullptr));
  // The bare "s" has no region to compare, so it is never treated as equal to a full path.
  EXPECT_FALSE(resourceStreylJobSubnetworkDiffSuppress("subnetwork", "regions/r/subnetworks/s", "s", nullptr));
}

}  // namespace
}  // namespace provider::analytics
