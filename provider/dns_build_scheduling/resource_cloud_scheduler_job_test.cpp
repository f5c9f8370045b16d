/*
 * Checks the scheduler job against a fake cloud: what the create sends, what a plan refuses, and
 * which differences count as changes. Tests that concern the read edit the stored job directly and
 * then refresh, so the service can seem to add or alter members on its own. Where an untouched
 * state is needed, a second harness is opened on the same cloud. An empty plan is the usual proof
 * that a value reads back as configured, and `RequiresNew` the proof that a change replaces the
 * job.
 */
#include "provider/dns_build_scheduling/resource_cloud_scheduler_job.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/core/engine_test_support.h"
#include "provider/core/validation.h"

namespace provider::dns_build_scheduling {
namespace {

using core::EngineFixture;
using ::testing::HasSubstr;
using nlohmann::json;

// `Serve` edits the job at this path, so it works only for "my-job" in project "p" and region
// "r1".
constexpr const char* kCloudSchedulerJobPath = "cloudscheduler/v1/projects/p/locations/r1/jobs/my-job";

json CloudSchedulerJobConfig(json extra = json::object()) {
  json c = {{"name", "my-job"},
            {"region", "r1"},
            {"schedule", "*/5 * * * *"},
            {"http_target", {{{"uri", "https://example.com/ping"}}}}};
  // Top-level members are replaced whole and a null is stored as null, not removed. A test that
  // wants no `http_target` therefore has to erase it itself.
  c.update(extra);
  return c;
}

class CloudSchedulerJobTest : public ::testing::Test {
 protected:
  void Start(json settings = json::object()) {
    ASSERT_TRUE(f.Start(kCloudSchedulerJob, {{"CloudSchedulerBasePath", "cloudscheduler/v1/"}}, std::move(settings)));
  }
  // The service's own members, as it reports them.
  void Serve(const json& members) {
    // The job must have been created already, because the lookup is dereferenced. `merge_patch`
    // merges nested objects and deletes members given as null, so a test names just the members it
    // changes.
    json stored = *f.cloud->Resource(kCloudSchedulerJobPath);
    stored.merge_patch(members);
    f.cloud->Put(kCloudSchedulerJobPath, stored);
    ASSERT_TRUE(f.h->Refresh());
  }
  EngineFixture f;
};

TEST_F(CloudSchedulerJobTest, TheCreateSendsTheFullNameAndAnyChangeReplacesTheJob) {
  Start();
  // Zeros are not sent, so this block leaves no trace in the request. The second plan further down
  // shows that it still reads back as configured.
  const json config = CloudSchedulerJobConfig({{"retry_config", {{{"retry_count", 0}, {"max_doublings", 0}}}}});
  auto created = f.h->Apply(config);
  ASSERT_TRUE(created) << created.error().Message();
  EXPECT_EQ(f.h->State()->id, "projects/p/locations/r1/jobs/my-job");
  const json sent = f.Sent("jobs.create");
  EXPECT_EQ(sent["name"], "projects/p/locations/r1/jobs/my-job");
  EXPECT_EQ(sent["timeZone"], "Etc/UTC");
  EXPECT_FALSE(sent.contains("retryConfig")) << "zero counts alone send no retry block: " << sent.dump();
  EXPECT_EQ(f.h->Attr("name"), "my-job");
  EXPECT_EQ(f.h->Attr("region"), "r1");

  auto again = f.h->Plan(config);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty()) << "a retry block of zeros reads back as configured";
  auto moved = f.h->Plan(CloudSchedulerJobConfig({{"schedule", "0 * * * *"}}));
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->RequiresNew());
}

TEST_F(CloudSchedulerJobTest, TargetsAndTokensAreCheckedAtPlanTime) {
  Start();
  // Each token block is valid by itself, so the refusal can come only from the check that looks at
  // both.
  json both = CloudSchedulerJobConfig();
  both["http_target"][0]["oauth_token"] = {{{"service_account_email", "a@p.example"}}};
  both["http_target"][0]["oidc_token"] = {{{"service_account_email", "a@p.example"}}};
  auto refused = f.h->Plan(both);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().Message(),
              HasSubstr("Error in http_target: only one of oauth_token or oidc_token can be specified, but not both."));
  json oidc = CloudSchedulerJobConfig();
  oidc["http_target"][0]["oidc_token"] = {{{"service_account_email", "a@p.example"}}};
  EXPECT_TRUE(f.h->Plan(oidc));

  json none = CloudSchedulerJobConfig();
  none.erase("http_target");
  EXPECT_FALSE(f.h->Plan(none)) << "no target";
  json two = CloudSchedulerJobConfig({{"pubsub_target", {{{"topic_name", "projects/p/topics/t"}, {"data", "x"}}}}});
  EXPECT_FALSE(f.h->Plan(two)) << "two targets";
  // Exercises the header validator that the schema hook puts in place, as the field row has none.
  json reserved = CloudSchedulerJobConfig();
  reserved["http_target"][0]["headers"] = {{"X-Zentara-Trace", "1"}};
  auto header = f.h->Plan(reserved);
  ASSERT_FALSE(header);
  EXPECT_THAT(header.error().Message(), HasSubstr("Cannot set the X-Zentara-Trace header on"));
  // Holds for the whole test, since it only plans and never applies.
  EXPECT_TRUE(f.Methods().empty()) << "nothing is sent for a refused plan";
}

TEST_F(CloudSchedulerJobTest, ValuesTheServiceFillsItselfPlanNothing) {
  Start();
  // An empty deadline is left out of the request and stays empty in the state. The default "180s"
  // of the next configuration is then compared against that empty value.
  json scoped = CloudSchedulerJobConfig({{"attempt_deadline", ""}});
  scoped["http_target"][0]["oauth_token"] = {
      {{"service_account_email", "a@p.example"}, {"scope", core::canonicalizeServiceScope("cloud-platform")}}};
  ASSERT_TRUE(f.h->Apply(scoped));
  EXPECT_FALSE(f.Sent("jobs.create").contains("attemptDeadline"));
  EXPECT_EQ(f.h->Attr("attempt_deadline"), "");
  json unscoped = CloudSchedulerJobConfig();  // attempt_deadline "180s" by default, against "" in the state
  unscoped["http_target"][0]["oauth_token"] = {{{"service_account_email", "a@p.example"}}};
  auto plan = f.h->Plan(unscoped);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty());
  // Puts a different scope into the state. Dropping it from the configuration must now count as a
  // change, as the suppression covers the full cloud-platform scope alone.
  json other = scoped;
  other["http_target"][0]["oauth_token"][0]["scope"] = "https://example.com/other";
  ASSERT_TRUE(f.h->Apply(other));
  auto changed = f.h->Plan(unscoped);
  ASSERT_TRUE(changed);
  EXPECT_TRUE(changed->RequiresNew()) << "another scope is not the service's default";

  auto h = f.Another();
  // The audience equals the uri of the target, the one value for which leaving it out later plans
  // no change.
  json audience = CloudSchedulerJobConfig({{"name", "other-job"}});
  audience["http_target"][0]["oidc_token"] = {
      {{"service_account_email", "a@p.example"}, {"audience", "https://example.com/ping"}}};
  ASSERT_TRUE(h.Apply(audience));
  json bare = audience;
  bare["http_target"][0]["oidc_token"][0].erase("audience");
  bare["attempt_deadline"] = "";  // against "180s" in the state
  auto same = h.Plan(bare);
  ASSERT_TRUE(same) << same.error().Message();
  EXPECT_TRUE(same->Empty());
}

TEST_F(CloudSchedulerJobTest, TheReadDropsTheHeadersTheServiceAddsAndKeepsTheStatesRouting) {
  Start();
  ASSERT_TRUE(f.h->Apply(CloudSchedulerJobConfig()));
  const std::string ambrin(AmbrinRequestUserAgent);
  // `headers` is what the service reports and `want` is what must be left in the state after the
  // refresh.
  struct Case {
    const char* name;
    json headers;
    json want;
  } cases[] = {
      {"the scheduler's own agent", {{"User-Agent", "Zentara-Cloud-Scheduler"}}, json::object()},
      {"the platform's agent", {{"User-Agent", ambrin}}, json::object()},
      {"an agent of its own", {{"User-Agent", "my-agent " + ambrin}}, {{"User-Agent", "my-agent"}}},
      {"added names",
       {{"X-Zentara-Trace", "t"}, {"Foo-X-Ambrin-Bar", "b"}, {"Content-Length", "3"}, {"content-length", "3"}},
       {{"content-length", "3"}}},
      {"content types",
       {{"Content-Type", "application/octet-stream"}},
       json::object()},
      {"a set content type", {{"Content-Type", "application/json"}}, {{"Content-Type", "application/json"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the headers of the previous case first. The patch merges maps, so without this step
    // the names from earlier cases would still be there and spoil the comparison.
    Serve({{"httpTarget", {{"headers", nullptr}}}});
    Serve({{"httpTarget", {{"headers", c.headers}}}});
    EXPECT_EQ(f.h->Get("http_target.0.headers"), c.want);
  }

  auto app = f.Another();
  // The null `http_target` only overrides the helper's default; it is erased below so that a
  // single target remains in the configuration.
  const json routed = CloudSchedulerJobConfig(
      {{"name", "app-job"},
       {"http_target", nullptr},
       {"ambrin_http_target", {{{"relative_uri", "/run"}, {"ambrin_routing", {{{"service", "worker"}}}}}}}});
  json config = routed;
  config.erase("http_target");
  ASSERT_TRUE(app.Apply(config));
  const std::string path = "cloudscheduler/v1/projects/p/locations/r1/jobs/app-job";
  json stored = *f.cloud->Resource(path);
  // The service now reports another service name and a version that was never configured. The
  // refresh must ignore both, because the state already holds this target.
  stored["ambrinHttpTarget"]["ambrinRouting"] = {{"service", "other"}, {"version", "v9"}};
  f.cloud->Put(path, stored);
  ASSERT_TRUE(app.Refresh());
  EXPECT_EQ(app.Attr("ambrin_http_target.0.ambrin_routing.0.service"), "worker");
  EXPECT_EQ(app.Attr("ambrin_http_target.0.ambrin_routing.0.version"), "");

  // A fresh harness has no target in its state, so the import takes the routing from the service's
  // answer, including the "v9" that the refresh above left out.
  auto imported = f.Another();
  ASSERT_TRUE(imported.Import("projects/p/locations/r1/jobs/app-job"));
  EXPECT_EQ(imported.Attr("ambrin_http_target.0.ambrin_routing.0.version"), "v9") << "nothing in the state yet";
}

TEST_F(CloudSchedulerJobTest, AnImportOfTheBareNameTakesTheProvidersProjectAndRegion) {
  Start({{"project", "P"}, {"region", "R"}});
  // The job is placed straight into the cloud, so its project and region can reach the state only
  // through the import and the provider's settings.
  f.cloud->Put("cloudscheduler/v1/projects/P/locations/R/jobs/my-job",
               {{"name", "projects/P/locations/R/jobs/my-job"},
                {"pubsubTarget", {{"topicName", "projects/P/topics/t"}, {"data", "eA=="}}}});
  ASSERT_TRUE(f.h->Import("my-job"));
  EXPECT_EQ(f.h->State()->id, "projects/P/locations/R/jobs/my-job");
  EXPECT_EQ(f.h->Attr("name"), "my-job");
  EXPECT_EQ(f.h->Attr("region"), "R");
  EXPECT_EQ(f.h->Attr("pubsub_target.0.data"), "eA==");
}

TEST_F(CloudSchedulerJobTest, HeaderValuesNeverReachTheLog) {
  // Opened before `Start` so that the log is captured from the first request on.
  core::DebugLog debug;
  Start();
  json config = CloudSchedulerJobConfig();
  config["http_target"][0]["headers"] = {{"Authorization", "Bearer header-secret-1"}};
  ASSERT_TRUE(f.h->Apply(config));
  // Masking must touch the log alone: the service still has to receive the real value.
  EXPECT_EQ(f.Sent("jobs.create")["httpTarget"]["headers"]["Authorization"], "Bearer header-secret-1");
  std::string log;
  for (const std::string& line : debug.log.Lines()) log += line + "\n";
  // Shows that the create was in fact logged. Without it the next check would also pass on an
  // empty log.
  EXPECT_THAT(log, HasSubstr("Creating new Job"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("header-secret-1")));
}

}  // namespace
}  // namespace provider::dns_build_scheduling
