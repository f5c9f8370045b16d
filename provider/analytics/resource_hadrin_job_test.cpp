/*
 * Drives the job resource through plan, apply, refresh and destroy against a fake cloud, and
 * checks the converters directly. The fixture joins a fake clock, a fake service and a configured
 * provider behind one harness, so long waits pass without real time. Tests compare the requests
 * the service saw with the attributes left in state, and clear the request log between steps to
 * look at one operation at a time. A test that needs other job states calls Start again, which
 * replaces the service, the provider and the harness together.
 */
#include "provider/analytics/resource_hadrin_job.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/vz/harness.h"
#include "provider/analytics/analytics_test_support.h"
#include "provider/analytics/hadrin_cloud_test.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/provider.h"
#include "provider/core/provider_tables.h"
#include "testing/fake_clock.h"

namespace provider::analytics {
platform::Status RegisterResources(core::Registry& registry);

namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Built on the default region. The fixture configures the provider with another region, so a
// request on this path shows that the provider's region is not used.
constexpr const char* kHadrinJobs = "/v1/projects/p/regions/global/jobs";

// Holds one complete environment per test. Members are destroyed in reverse order, so the clock,
// whose address the provider is given, outlives the harness, the provider and the cloud.
class HadrinJob : public ::testing::Test {
 protected:
  void SetUp() override { Start({}); }
  // May be called again within a test; whatever the earlier harness held in state is then gone. A
  // failed ASSERT here returns from this function alone, not from the test that called it.
  void Start(analyticstest::HadrinJobSteps steps) {
    std::optional<core::TestCloud> c = core::StartTestCloud({.services = analyticstest::HadrinServices(), .clock = &clock}, &clock);
    ASSERT_TRUE(c);
    cloud = std::move(c->fake);
    analyticstest::InstallHadrinJobs(*cloud, std::move(steps));
    // Registration runs once per process and the registry is shared by all tests. It is never
    // freed, so no destructor runs at exit.
    static const core::Registry* registry = [] {
      auto* r = new core::Registry();
      EXPECT_TRUE(RegisterResources(*r));
      return r;
    }();
    provider = core::Provider(*registry, {.baseTransport = c->transport, .clock = &clock});
    h.emplace(*provider, "zentara_hadrin_job");
    auto st = h->Configure({{"access_token", "t"}, {"project", "p"}, {"region", "elsewhere1"},
                            {"hadrin_custom_endpoint", cloud->URL() + "v1/"}});
    ASSERT_TRUE(st) << st.error().Message();
  }
  // The smallest configuration that plans. `extra` is merged at the top level, so a key given
  // there replaces the whole block: `{"pyspark_config", nullptr}` takes the default job out to
  // make room for another type.
  static json PySpark(json extra = json::object()) {
    json c = {{"placement", {{{"cluster_name", "c"}}}},
              {"pyspark_config", {{{"main_python_file_uri", "brim://b/main.py"}}}}};
    c.update(extra);
    return c;
  }
  // `method` is the API method's name, such as `projects.regions.jobs.submit`, not the HTTP verb.
  // The last match wins, and without a match the result is null.
  json LastBody(const std::string& method) const {
    json out;
    for (const auto& r : cloud->Requests())
      if (r.method == method) out = json::parse(r.body);
    return out;
  }
  // Returns the plan's error, or the marker `<planned>` when the plan succeeds, so one string
  // comparison covers both outcomes.
  std::string Refused(const json& config) const {
    auto plan = h->Plan(config);
    return plan ? std::string("<planned>") : plan.error().Message();
  }

  torvane_testing::FakeClock clock;
  std::unique_ptr<torvane_testing::fakecloud::FakeCloud> cloud;
  std::shared_ptr<platform::vz::Provider> provider;
  std::optional<platform::vz::Harness> h;
};

// Checks the exactly-one-of groups and the value limits from the schema, on both sides of each
// limit.
TEST_F(HadrinJob, PlanRefusesJobBlocksOutOfTheirGroups) {
  // Sets both halves of the pair on purpose; either one alone would be valid.
  const json spark = {{"main_class", "M"}, {"main_jar_file_uri", "brim://b/m.jar"}};
  const struct {
    const char* what;
    json config;
    const char* error;
  } cases[] = {
      {"no job block", {{"placement", {{{"cluster_name", "c"}}}}}, "one of `"},
      {"two job blocks", PySpark({{"hive_config", {{{"query_list", {"select 1"}}}}}}), "only one of `"},
      {"a main class and a jar", PySpark({{"pyspark_config", nullptr}, {"spark_config", {spark}}}),
       "only one of `spark_config.0.main_class,spark_config.0.main_jar_file_uri`"},
      {"neither main class nor jar", PySpark({{"pyspark_config", nullptr}, {"hadoop_config", {{{"args", {"a"}}}}}}),
       "one of `hadoop_config.0.main_class,hadoop_config.0.main_jar_file_uri` must be specified"},
      {"a query file and a list",
       PySpark({{"pyspark_config", nullptr},
                {"pig_config", {{{"query_file_uri", "brim://b/q"}, {"query_list", {"x"}}}}}}),
       "only one of `pig_config.0.query_file_uri,pig_config.0.query_list`"},
      {"eleven failures an hour", PySpark({{"scheduling", {{{"max_failures_per_hour", 11}}}}}),
       "to be at most (10), got 11"},
      {"a job id with a dot", PySpark({{"reference", {{{"job_id", "a.b"}}}}}), "doesn't match regexp"},
      {"a job id of 101", PySpark({{"reference", {{{"job_id", std::string(101, 'a')}}}}}), "doesn't match regexp"},
  };
  for (const auto& c : cases) EXPECT_THAT(Refused(c.config), HasSubstr(c.error)) << c.what;
  // The values at the limit: 10 failures pass where 11 do not, and an id of 99 letters plus a dash
  // is exactly 100 characters, where 101 are refused.
  for (const json& fine : {PySpark({{"scheduling", {{{"max_failures_per_hour", 10}}}}}),
                           PySpark({{"reference", {{{"job_id", std::string(99, 'a') + "-"}}}}}),
                           PySpark({{"pyspark_config", nullptr},
                                    {"sparksql_config", {{{"query_file_uri", "brim://b/q.sql"}}}}})})
    EXPECT_EQ(Refused(fine), "<planned>") << fine.dump();
  // Neither the refused nor the accepted plans reach the service.
  EXPECT_THAT(cloud->Requests(), IsEmpty());
}

// Follows one job through its life: submit and wait, a plan without changes, an update in place,
// then a forced destroy.
TEST_F(HadrinJob, SubmitsWaitsForTheEndAndDeletesWithForce) {
  json config = PySpark({{"scheduling", {{{"max_failures_per_hour", 3}}}}});
  auto applied = h->Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  auto trace = analyticstest::Trace(*cloud);
  // The submit, at least one GET from the wait and the one from the closing read make three; the
  // number of polls is left open.
  ASSERT_GE(trace.size(), 3u);
  EXPECT_EQ(trace.front(), std::string("POST ") + kHadrinJobs + ":submit") << "the region defaults to global";
  for (std::size_t i = 1; i < trace.size(); ++i) EXPECT_EQ(trace[i], std::string("GET ") + kHadrinJobs + "/job-1");
  // Compares the whole body, so it also proves what is absent: no job id, labels or empty lists.
  // The empty `loggingConfig` has to survive the pruning.
  EXPECT_EQ(LastBody("projects.regions.jobs.submit"),
            (json{{"job",
                   {{"placement", {{"clusterName", "c"}}},
                    {"reference", {{"projectId", "p"}}},
                    {"pysparkJob", {{"mainPythonFileUri", "brim://b/main.py"}, {"loggingConfig", json::object()}}},
                    {"scheduling", {{"maxFailuresPerHour", 3}}}}}}));
  EXPECT_EQ(h->State()->id, "projects/p/regions/global/jobs/job-1");
  EXPECT_EQ(h->Attr("reference.0.job_id"), "job-1");
  EXPECT_EQ(h->Attr("status.0.state"), "DONE");
  EXPECT_EQ(h->Attr("placement.0.cluster_uuid"), "uuid-c");
  EXPECT_EQ(h->Attr("driver_output_resource_uri"), "brim://hadrin-staging/jobs/job-1/driveroutput");
  EXPECT_EQ(h->Attr("scheduling.0.max_failures_per_hour"), "3");
  // Planning the same configuration again must find nothing to do, even though the read has filled
  // in fields that were never configured.
  auto again = h->Plan(config);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());
  // Prints each differing attribute when the check above fails; an empty plan adds nothing.
  for (const auto& [k, a] : again->attributes) ADD_FAILURE() << k << ": " << a.old_value << " -> " << a.new_value;
  // The region as its path is the one place the job was submitted in.
  json written = config;
  written["region"] = "projects/p/regions/global";
  auto same = h->Plan(written);
  ASSERT_TRUE(same) << same.error().Message();
  EXPECT_TRUE(same->Empty());

  // force_delete alone changes nothing at the service.
  cloud->ClearRequests();
  json forced = config;
  forced["force_delete"] = true;
  auto plan = h->Plan(forced);
  ASSERT_TRUE(plan);
  EXPECT_FALSE(plan->RequiresNew());
  ASSERT_TRUE(h->Apply(forced));
  // The single GET is the read that the update consists of.
  EXPECT_THAT(analyticstest::Trace(*cloud), ElementsAre(std::string("GET ") + kHadrinJobs + "/job-1"));
  EXPECT_EQ(h->Attr("force_delete"), "true");

  // A finished job refuses the cancel; the delete goes on.
  cloud->ClearRequests();
  ASSERT_TRUE(h->Destroy());
  const std::string job = std::string(kHadrinJobs) + "/job-1";
  // The refused cancel is followed by one GET for a job that has already ended, and the delete by
  // one GET that finds it gone.
  EXPECT_THAT(analyticstest::Trace(*cloud),
              ElementsAre("POST " + job + ":cancel", "GET " + job, "DELETE " + job, "GET " + job));
  EXPECT_EQ(LastBody("projects.regions.jobs.cancel"), json::object());
  // The fake stores resources without the leading slash, so substr(1) removes it.
  EXPECT_FALSE(cloud->Resource(job.substr(1)));
}

// Covers jobs that do not end well, a wait that runs out, and an answer with most of its members
// missing. Each part starts a fresh environment.
TEST_F(HadrinJob, FailedJobsCreateAndLateWaitsKeepTheJob) {
  // A job that ends in ERROR is a created job.
  Start({.states = {{"PENDING", std::chrono::seconds(0)}, {"ERROR", std::chrono::seconds(20)}}});
  // The apply succeeds although the job fails: the outcome is reported in the status block and not
  // as an error.
  ASSERT_TRUE(h->Apply(PySpark({{"reference", {{{"job_id", "mine"}}}}, {"region", "west9"}})));
  EXPECT_EQ(h->State()->id, "projects/p/regions/west9/jobs/mine");
  EXPECT_EQ(h->Attr("status.0.state"), "ERROR");
  EXPECT_THAT(h->Attr("status.0.details"), HasSubstr("driver exited"));
  ASSERT_TRUE(h->Destroy());
  EXPECT_FALSE(cloud->Resource("v1/projects/p/regions/west9/jobs/mine"));

  // A job still running when the wait runs out stays in state; destroying it
  // with force cancels it first and waits for the cancel.
  Start({.states = {{"PENDING", std::chrono::seconds(0)}, {"RUNNING", std::chrono::seconds(10)}}});
  // The job never leaves RUNNING, so the create timeout ends the wait on the fake clock.
  auto late = h->Apply(PySpark({{"force_delete", true}}));
  ASSERT_FALSE(late);
  EXPECT_THAT(late.error().Message(), HasSubstr("Error waiting for Creating Hadrin job"));
  // Holds because the id is set before the wait begins.
  ASSERT_TRUE(h->Exists());
  EXPECT_EQ(h->State()->id, "projects/p/regions/global/jobs/job-1");
  // Works on the state kept by the failed create, which has to hold enough to find the job again.
  ASSERT_TRUE(h->Refresh());
  EXPECT_EQ(h->Attr("status.0.state"), "RUNNING");
  cloud->ClearRequests();
  ASSERT_TRUE(h->Destroy());
  auto trace = analyticstest::Trace(*cloud);
  // Cancel, at least one GET, delete and at least one more GET. `force_delete` must have been kept
  // in state for the cancel to come first.
  ASSERT_GE(trace.size(), 4u);
  EXPECT_EQ(trace.front(), std::string("POST ") + kHadrinJobs + "/job-1:cancel");
  EXPECT_THAT(trace, ::testing::Contains(std::string("DELETE ") + kHadrinJobs + "/job-1"));

  // An answer without the placement, status or labels reads them empty.
  Start({.states = {{"PENDING", std::chrono::seconds(0)}, {"DONE", std::chrono::seconds(10)}}});
  ASSERT_TRUE(h->Apply(PySpark()));
  // Replaces the stored job with one that has just its reference, to see what the read makes of
  // the gaps.
  cloud->Put("v1/projects/p/regions/global/jobs/job-1",
             {{"reference", {{"jobId", "job-1"}}}, {"x-fake-submitted-ms", std::int64_t{0}}});
  ASSERT_TRUE(h->Refresh());
  EXPECT_EQ(h->Attr("placement.0.cluster_name"), "") << "a job without its placement reads it empty";
  // The `%` key holds the number of entries in a map.
  EXPECT_EQ(h->Attr("labels.%"), "0");
}

// Covers a job that vanished before a delete, before a refresh and before a forced destroy, and
// then an error that must not pass for one. Each apply submits a new job, which is why the names
// go on to `job-2` and `job-3`.
TEST_F(HadrinJob, JobsGoneElsewhereAreGone) {
  ASSERT_TRUE(h->Apply(PySpark()));
  // `force_delete` is off here, so the delete is the first call of the destroy and meets this
  // answer.
  cloud->Script({.method = "projects.regions.jobs.delete"}, torvane_testing::fakecloud::Answer::Error(404, "gone"));
  EXPECT_TRUE(h->Destroy()) << "a delete answered 404 is done";
  EXPECT_FALSE(h->Exists());

  ASSERT_TRUE(h->Apply(PySpark()));
  cloud->Remove("v1/projects/p/regions/global/jobs/job-2");
  ASSERT_TRUE(h->Refresh());
  EXPECT_FALSE(h->Exists()) << "the read drops a job that is gone";

  // Gone before a forced destroy: the cancel's 404 ends it, without a wait.
  ASSERT_TRUE(h->Apply(PySpark({{"force_delete", true}})));
  cloud->Remove("v1/projects/p/regions/global/jobs/job-3");
  cloud->ClearRequests();
  const auto before = clock.Now();
  EXPECT_TRUE(h->Destroy());
  EXPECT_FALSE(h->Exists());
  // Waiting would have moved the fake clock on towards the delete timeout of 20 minutes, so less
  // than a minute shows that no such wait took place.
  EXPECT_LT(clock.Now() - before, std::chrono::minutes(1));

  ASSERT_TRUE(h->Apply(PySpark()));
  // Only a 404 counts as deleted; a 403 must come back to the caller with its message.
  cloud->Script({.method = "projects.regions.jobs.delete"},
                torvane_testing::fakecloud::Answer::Error(403, "Permission denied on job"));
  auto refused = h->Destroy();
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().Message(), HasSubstr("Permission denied on job"));
}

// Needs no service, so it does without the fixture. Hadoop shares Spark's fields and is checked
// once after the loop.
TEST(HadrinJobConverters, EveryJobTypeRoundTrips) {
  const json logging = {{{"driver_log_levels", {{"root", "INFO"}}}}};
  // Each block spells out all fields of its type, because flattening writes the empty ones too,
  // while the record lists just those that are sent. In the Spark case an empty
  // `main_jar_file_uri` is in the block and missing from the record.
  const struct {
    const char* what;
    json (*expand)(const json&);
    json (*flatten)(const json&);
    json block;
    json record;
  } cases[] = {
      {"pyspark", expandPySparkJob, flattenPySparkJob,
       {{"main_python_file_uri", "brim://b/m.py"}, {"args", {"a"}}, {"python_file_uris", {"brim://b/p.py"}},
        {"jar_file_uris", {"brim://b/j.jar"}}, {"file_uris", json::array()}, {"archive_uris", {"brim://b/a.zip"}},
        {"properties", {{"k", "v"}}}, {"logging_config", logging}},
       {{"mainPythonFileUri", "brim://b/m.py"}, {"args", {"a"}}, {"pythonFileUris", {"brim://b/p.py"}},
        {"jarFileUris", {"brim://b/j.jar"}}, {"archiveUris", {"brim://b/a.zip"}}, {"properties", {{"k", "v"}}},
        {"loggingConfig", {{"driverLogLevels", {{"root", "INFO"}}}}}}},
      {"spark", expandSparkJob, flattenSparkJob,
       {{"main_class", "M"}, {"main_jar_file_uri", ""}, {"args", json::array()}, {"jar_file_uris", json::array()},
        {"file_uris", {"brim://b/f"}}, {"archive_uris", json::array()}, {"properties", json::object()},
        {"logging_config", json::array({{{"driver_log_levels", json::object()}}})}},
       {{"mainClass", "M"}, {"fileUris", {"brim://b/f"}}, {"loggingConfig", json::object()}}},
      {"hive", expandHiveJob, flattenHiveJob,
       {{"continue_on_failure", true}, {"query_list", {"a", "b"}}, {"query_file_uri", ""},
        {"properties", json::object()}, {"script_variables", {{"x", "1"}}}, {"jar_file_uris", json::array()}},
       {{"continueOnFailure", true}, {"queryList", {{"queries", {"a", "b"}}}}, {"scriptVariables", {{"x", "1"}}}}},
      {"pig, its logging sent", expandPigJob, flattenPigJob,
       {{"continue_on_failure", false}, {"query_list", json::array()}, {"query_file_uri", "brim://b/q.pig"},
        {"properties", json::object()}, {"script_variables", json::object()}, {"jar_file_uris", json::array()},
        {"logging_config", logging}},
       {{"queryFileUri", "brim://b/q.pig"}, {"loggingConfig", {{"driverLogLevels", {{"root", "INFO"}}}}}}},
      {"spark SQL, its logging sent", expandSparkSqlJob, flattenSparkSqlJob,
       {{"query_list", {"select 1"}}, {"query_file_uri", ""}, {"properties", json::object()},
        {"script_variables", json::object()}, {"jar_file_uris", {"brim://b/u.jar"}}, {"logging_config", logging}},
       {{"queryList", {{"queries", {"select 1"}}}}, {"jarFileUris", {"brim://b/u.jar"}},
        {"loggingConfig", {{"driverLogLevels", {{"root", "INFO"}}}}}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expand(c.block), c.record) << c.what;
    // Flattening returns the block in a list of one, hence the wrapping.
    EXPECT_EQ(c.flatten(c.record), json::array({c.block})) << c.what;
  }
  EXPECT_EQ(expandHadoopJob({{"main_jar_file_uri", "brim://b/m.jar"}}),
            (json{{"mainJarFileUri", "brim://b/m.jar"}, {"loggingConfig", json::object()}}))
      << "a block without logging_config sends an empty record";
  // The counterpart to Hadoop above: for Pig, a missing logging block sends nothing.
  EXPECT_EQ(expandPigJob({{"query_file_uri", "q"}}), (json{{"queryFileUri", "q"}}));
  EXPECT_EQ(flattenHiveJob(json::object())[0]["query_list"], json::array());
  // An absent logging record gives an empty list, whereas the empty record in the Spark case gives
  // one block with no levels.
  EXPECT_EQ(flattenPySparkJob(json::object())[0]["logging_config"], json::array());
}

}  // namespace
}  // namespace provider::analytics
