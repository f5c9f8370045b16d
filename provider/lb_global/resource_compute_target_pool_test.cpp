/*
 * Drives the target pool resource through plan, apply, import and destroy against a fake compute
 * service, and compares both the requests it sends and the state it keeps. The fixture teaches the
 * fake the pool's in-place verbs, so what an apply changes is what its closing read brings back
 * into state. Requests recorded by an earlier step are cleared where a test looks at call order or
 * at the first body of the next step. Scripted answers and operations supply the refusals and the
 * endless waits. The conversion functions are also called directly, without a pool.
 */
#include "provider/lb_global/resource_compute_target_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "provider/lb_global/compute_client_test_support.h"

namespace provider::lb_global {
namespace {

using clienttest::Answer;
using clienttest::json;
using clienttest::JsonOf;
using clienttest::ResourceRoute;

// The pool "tp" under project p and region r1, which the configurations here leave out and the
// resource fills in. It serves both as the key in the fake's store and as the text Calls()
// shortens, so the two uses must stay the same path.
constexpr const char* kTargetPoolPath = "compute/v1/projects/p/regions/r1/targetPools/tp";

// Target pools in the fake's store: the instance and health-check verbs add
// and remove the links their entries wrap, setBackup sets or clears the
// backup pool; the server sets the self link and the region link.
class TargetPool : public clienttest::ComputeClientTest {
 protected:
  // The base set-up runs first, and the route is then added to the cloud it leaves ready.
  void SetUp() override {
    clienttest::ComputeClientTest::SetUp();
    ResourceRoute r;
    r.base = "compute/v1/";
    r.collection = "compute/v1/projects/{project}/regions/{region}/targetPools";
    r.object = "compute/v1/projects/{project}/regions/{region}/targetPools/{name}";
    r.operations = ResourceRoute::Operations::kCompute;
    r.server_fields = {"selfLink", "id", "creationTimestamp", "region"};
    // `item` is the key that wraps each link in a request, while the stored list holds the bare
    // links: {"instances": [{"instance": URL}]} sent to /addInstance appends URL to the pool's
    // "instances".
    r.list_verbs = {{.verb = "/addInstance", .member = "instances", .item = "instance"},
                    {.verb = "/removeInstance", .member = "instances", .remove = true, .item = "instance"},
                    {.verb = "/addHealthCheck", .member = "healthChecks", .item = "healthCheck"},
                    {.verb = "/removeHealthCheck", .member = "healthChecks", .remove = true, .item = "healthCheck"}};
    // The request key differs from the stored one: {"target": link} is kept as "backupPool", and a
    // body without "target" clears it.
    r.member_verbs = {{.verb = "/setBackup", .member = "backupPool", .from = "target"}};
    cloud->AddRoute(r);
  }

  // The URL a request is expected to carry for an instance of project p, the pool's own project.
  // It starts at the fake's address, whereas links read back from the service are compared under
  // ComputeLinkRoot().
  std::string InstanceUrl(const std::string& zone, const std::string& name) const {
    return cloud->URL() + "compute/v1/projects/p/zones/" + zone + "/instances/" + name;
  }
  // The whole body of an addInstance or removeInstance call for one instance. Comparing against it
  // with equality also proves that no second instance went along.
  static json InstanceChange(const std::string& url) {
    json change = JsonOf(R"({"instances": [{}]})");
    change["instances"][0]["instance"] = url;
    return change;
  }
  // The pool's own calls without the fake's root, operation polls as "poll".
  std::vector<std::string> Calls() const {
    std::vector<std::string> out;
    for (std::string line : Trace()) {
      // Turns "POST compute/v1/projects/p/regions/r1/targetPools/tp/addInstance" into "POST
      // tp/addInstance". A line without the path, such as "poll", passes through unchanged, so
      // waits keep their place in the order.
      if (auto at = line.find(kTargetPoolPath); at != std::string::npos) line.replace(at, strlen(kTargetPoolPath), "tp");
      out.push_back(line);
    }
    return out;
  }
};

// Mixes both written forms in one list: the request must carry two URLs and the state two
// "zone/name" texts, whichever form each instance was configured in.
TEST_F(TargetPool, SendsInstancesAsUrlsAndKeepsThemAsZoneAndName) {
  platform::vz::Harness h = HarnessFor("zentara_compute_target_pool");
  json cfg = JsonOf(R"({"name": "tp", "instances": ["us-a/vm1"]})");
  cfg["instances"].push_back(InstanceUrl("us-b", "vm2"));
  auto applied = h.Apply(cfg);
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_EQ(h.State()->id, "projects/p/regions/r1/targetPools/tp");
  json sent = Sent("targetPools.create").at(0);
  EXPECT_EQ(sent["instances"], json::array({InstanceUrl("us-a", "vm1"), InstanceUrl("us-b", "vm2")}));
  EXPECT_EQ(sent["sessionAffinity"], "NONE");
  // Unset optional settings must be absent from the body, not sent as zero or as an empty list;
  // session affinity is the one sent with a default here.
  EXPECT_FALSE(sent.contains("failoverRatio"));
  EXPECT_FALSE(sent.contains("healthChecks"));
  EXPECT_EQ(h.Get("instances"), JsonOf(R"(["us-a/vm1", "us-b/vm2"])"));
  EXPECT_EQ(h.Attr("region"), "r1");

  // Either form of an instance plans nothing.
  for (const std::string& first : {InstanceUrl("us-a", "vm1"), std::string("us-a/vm1")}) {
    // Besides the form of vm1, this changes the order, and vm2 is now "zone/name" where the apply
    // had its URL. The plan stays empty only if instances compare as a set of references, not as
    // text in sequence.
    json instances = JsonOf(R"(["us-b/vm2"])");
    instances.push_back(first);
    cfg["instances"] = instances;
    auto again = h.Plan(cfg);
    ASSERT_TRUE(again) << again.error().Message();
    EXPECT_TRUE(again->Empty()) << instances.dump();
  }
}

// A link names its own project: it goes as it is, on create and when added
// in place, and the read keeps it so ("zone/name" would name the pool's
// project's instance).
TEST_F(TargetPool, SendsALinkToAnInstanceOfAnotherProjectAsItIs) {
  platform::vz::Harness h = HarnessFor("zentara_compute_target_pool");
  const std::string other = cloud->URL() + "compute/v1/projects/q/zones/us-b/instances/vm2";
  json cfg = JsonOf(R"({"name": "tp", "instances": ["us-a/vm1"]})");
  cfg["instances"].push_back(other);
  auto applied = h.Apply(cfg);
  ASSERT_TRUE(applied) << applied.error().Message();
  json sent = Sent("targetPools.create").at(0)["instances"];
  // The order in which a set is sent is not part of what is tested, so both sides are put in text
  // order: "projects/p" comes before "projects/q" here, and the link before "us-a/vm1" in the
  // stored list below.
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(sent, json::array({InstanceUrl("us-a", "vm1"), other}));
  json stored = h.Get("instances");
  std::sort(stored.begin(), stored.end());
  // As the service answers it: its link.
  EXPECT_EQ(stored, json::array({torvane_testing::fakecloud::ComputeLinkRoot() + "projects/q/zones/us-b/instances/vm2", "us-a/vm1"}));
  // The configured link and the stored one may differ in their root, so an empty plan needs a
  // comparison by project, zone and name.
  auto again = h.Plan(cfg);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());

  const std::string third = cloud->URL() + "compute/v1/projects/q/zones/us-c/instances/vm3";
  cfg["instances"].push_back(third);
  // Without this, at(0) below could still refer to a request of the first apply.
  cloud->ClearRequests();
  applied = h.Apply(cfg);
  ASSERT_TRUE(applied) << applied.error().Message();
  // Only the difference is sent: the two instances already in the pool are not repeated in the
  // body.
  EXPECT_EQ(Sent("targetPools.addInstance").at(0), InstanceChange(third));
  again = h.Plan(cfg);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());
}

// The instance of the same zone and name in another project is another
// instance, in whichever form either is written: the pool moves to it.
TEST_F(TargetPool, MovesToTheInstanceOfTheSameNameInAnotherProject) {
  // Zone and name equal those of the held instance, so canonicalizeInstanceRef gives "us-a/vm1"
  // for both; only project q tells them apart. The link also uses the beta path, while the state
  // later holds the link as the service answers it, and the two must still settle.
  const std::string other = cloud->URL() + "compute/beta/projects/q/zones/us-a/instances/vm1";
  for (const std::string& held : {std::string("us-a/vm1"), InstanceUrl("us-a", "vm1")}) {
    SCOPED_TRACE(held);
    // The second pass starts with a new harness and creates the same name again, so the pool left
    // by the first pass has to go.
    cloud->Remove(kTargetPoolPath);
    platform::vz::Harness h = HarnessFor("zentara_compute_target_pool");
    json cfg = JsonOf(R"({"name": "tp"})");
    cfg["instances"] = json::array({held});
    ASSERT_TRUE(h.Apply(cfg));
    cfg["instances"] = json::array({other});
    auto plan = h.Plan(cfg);
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_FALSE(plan->Empty());
    cloud->ClearRequests();
    auto applied = h.Apply(cfg);
    ASSERT_TRUE(applied) << applied.error().Message();
    EXPECT_EQ(Sent("targetPools.addInstance").at(0), InstanceChange(other));
    // The removal names the old instance by its full URL in project p, even though the state held
    // it as "us-a/vm1".
    EXPECT_EQ(Sent("targetPools.removeInstance").at(0), InstanceChange(InstanceUrl("us-a", "vm1")));
    EXPECT_EQ(h.Get("instances"), json::array({torvane_testing::fakecloud::ComputeLinkRoot() + "projects/q/zones/us-a/instances/vm1"}));
    auto again = h.Plan(cfg);
    ASSERT_TRUE(again) << again.error().Message();
    EXPECT_TRUE(again->Empty());
    // And back: the pool's own instance, as "zone/name", is not the other.
    cfg["instances"] = json::array({"us-a/vm1"});
    plan = h.Plan(cfg);
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_FALSE(plan->Empty());
  }
}

// "vm1" has one part and "a/b/c" has three, so neither is a zone and a name. The valid "us-c/vm0"
// stands first to show that the message names the offending entry and not simply the first.
TEST_F(TargetPool, RefusesAnInstanceThatIsNeitherALinkNorZoneAndNameAtPlan) {
  for (const char* bad : {"vm1", "a/b/c"}) {
    SCOPED_TRACE(bad);
    platform::vz::Harness h = HarnessFor("zentara_compute_target_pool");
    json cfg = JsonOf(R"({"name": "tp"})");
    cfg["instances"] = json::array({"us-c/vm0", bad});
    auto failed = h.Plan(cfg);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().Message(), std::string("Invalid instance name, require URL or zone/name: ") + bad);
    // The refusal comes from the text alone, before anything is asked of the service.
    EXPECT_TRUE(cloud->Requests().empty());
  }
}

TEST_F(TargetPool, ConvertsInstanceReferences) {
  core::Config config;
  config.ComputeBasePath = "https://compute.example/compute/v1/";
  auto urls = convertInstancesToUrls(config, "p", {"us-a/vm1", "https://elsewhere/x", "us-a/{{project}}"});
  ASSERT_TRUE(urls) << urls.error().Message();
  EXPECT_EQ(*urls, (std::vector<std::string>{"https://compute.example/compute/v1/projects/p/zones/us-a/instances/vm1",
                                             "https://elsewhere/x",
                                             "https://compute.example/compute/v1/projects/p/zones/us-a/instances/"
                                             "%7B%7Bproject%7D%7D"}))
      << "a configured value is a segment, never a template";
  // The project is dropped along with host and version: q does not appear in "z/i". Callers that
  // must tell projects apart therefore need the project as a second input.
  EXPECT_EQ(canonicalizeInstanceRef("https://h/compute/beta/projects/q/zones/z/instances/i"), "z/i");
  EXPECT_EQ(canonicalizeInstanceRef("z/i"), "z/i");
  // For the first URL the third-last segment is "z" and the last "i", giving "z/i". The second has
  // the same two segments but project q, so it stays a link. "a/b", "vm" and the empty text have
  // fewer than three segments.
  EXPECT_EQ(convertInstancesFromUrls({"https://h/compute/v1/projects/p/zones/z/instances/i",
                                      "https://h/compute/v1/projects/q/zones/z/instances/i", "a/b", "vm", ""},
                                     "p"),
            (std::vector<std::string>{"z/i", "https://h/compute/v1/projects/q/zones/z/instances/i", "a/b", "vm", ""}))
      << "values too short to split are kept as they are, and so is another project's instance";
}

// The pool is put straight into the store, because a configuration with "vm0" would be refused at
// plan. A read has to cope with it all the same and must not drop or fail on the entry.
TEST_F(TargetPool, ReadsAnInstanceTooShortToSplitAsItIs) {
  json pool = JsonOf(R"({"name": "tp", "instances": ["vm0"]})");
  pool["instances"].push_back(InstanceUrl("us-a", "vm1"));
  cloud->Put(kTargetPoolPath, pool);
  platform::vz::Harness h = HarnessFor("zentara_compute_target_pool");
  auto imported = h.Import("tp");
  ASSERT_TRUE(imported) << imported.error().Message();
  json instances = h.Get("instances");
  std::sort(instances.begin(), instances.end());
  EXPECT_EQ(instances, JsonOf(R"(["us-a/vm1", "vm0"])"));
}

TEST_F(TargetPool, SendsHealthChecksAsRelativeLinksAndReplacesThemRemoveFirst) {
  platform::vz::Harness h = HarnessFor("zentara_compute_target_pool");
  ASSERT_TRUE(h.Apply(JsonOf(R"({"name": "tp", "health_checks": ["hc1"]})")));
  EXPECT_EQ(Sent("targetPools.create").at(0)["healthChecks"], JsonOf(R"(["projects/p/global/httpHealthChecks/hc1"])"));
  // The full relative link and the bare "hc1" name the same health check, so changing between them
  // must not trigger the remove and add calls below.
  auto same = h.Plan(JsonOf(R"({"name": "tp", "health_checks": ["projects/p/global/httpHealthChecks/hc1"]})"));
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->Empty());

  cloud->ClearRequests();
  auto replaced = h.Apply(JsonOf(R"({"name": "tp", "health_checks": ["hc2"]})"));
  ASSERT_TRUE(replaced) << replaced.error().Message();
  // Removal goes first because a pool has at most one health check; adding hc2 first would make it
  // two. Each call is waited for before the next starts, and one read closes the update.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"POST tp/removeHealthCheck", "poll", "POST tp/addHealthCheck", "poll",
                                               "GET tp"}));
  EXPECT_EQ(Sent("targetPools.removeHealthCheck").at(0),
            JsonOf(R"({"healthChecks": [{"healthCheck": "projects/p/global/httpHealthChecks/hc1"}]})"));
  EXPECT_EQ(Sent("targetPools.addHealthCheck").at(0),
            JsonOf(R"({"healthChecks": [{"healthCheck": "projects/p/global/httpHealthChecks/hc2"}]})"));
  EXPECT_EQ(h.Get("health_checks"),
            json::array({torvane_testing::fakecloud::ComputeLinkRoot() + "projects/p/global/httpHealthChecks/hc2"}));

  // A first health check, in another project: an empty removal goes first.
  platform::vz::Harness other = HarnessFor("zentara_compute_target_pool");
  // The first harness left a pool of this name in the store, and this one creates its own.
  cloud->Remove(kTargetPoolPath);
  ASSERT_TRUE(other.Apply(JsonOf(R"({"name": "tp"})")));
  cloud->ClearRequests();
  const std::string link = cloud->URL() + "compute/v1/projects/q/global/httpHealthChecks/hc1";
  json withLink = JsonOf(R"({"name": "tp"})");
  withLink["health_checks"] = json::array({link});
  ASSERT_TRUE(other.Apply(withLink));
  EXPECT_EQ(Sent("targetPools.removeHealthCheck").at(0), json::object());
  // The host and API version of the link are cut off but its project is kept: the check stays in q
  // and is not moved to the pool's project p.
  EXPECT_EQ(Sent("targetPools.addHealthCheck").at(0),
            JsonOf(R"({"healthChecks": [{"healthCheck": "projects/q/global/httpHealthChecks/hc1"}]})"));
}

TEST_F(TargetPool, NamesTheHealthCheckWhenTheInsertFindsNoSuchHttpHealthCheck) {
  // The special message needs both a configured health check and a 404. The second case takes away
  // the health check and the third the 404, and each must fall back to the general text. `want` is
  // compared as a prefix, since the rest of the message comes from the failure.
  const struct {
    const char* name;
    const char* cfg;
    Answer answer;
    std::string want;
  } cases[] = {
      {"a health check that is no HTTP one",
       R"({"name": "tp", "health_checks": ["hc1"]})",
       Answer::Error(404, "The resource 'projects/p/global/httpHealthChecks/hc1' was not found", "notFound"),
       "Health check hc1 is not a valid HTTP health check"},
      {"another 404",
       R"({"name": "tp"})",
       Answer::Error(404, "The resource 'projects/p/global/httpHealthChecks/hc1' was not found", "notFound"),
       "Error creating TargetPool: "},
      {"another failure with a health check",
       R"({"name": "tp", "health_checks": ["hc1"]})",
       Answer::Error(403, "httpHealthChecks denied", "forbidden"),
       "Error creating TargetPool: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cloud->Script({.method = "targetPools.create"}, c.answer);
    platform::vz::Harness h = HarnessFor("zentara_compute_target_pool");
    auto failed = h.Apply(JsonOf(c.cfg));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().Message().rfind(c.want, 0), 0u) << failed.error().Message();
    // A refused create leaves nothing in state, unlike a create that was accepted but whose wait
    // ran out.
    EXPECT_FALSE(h.Exists());
  }
}

TEST_F(TargetPool, UpdatesHealthChecksThenInstancesThenTheBackup) {
  cloud->Put("compute/v1/projects/p/regions/r1/targetPools/bk", {{"name", "bk"}});  // the backup, held
  platform::vz::Harness h = HarnessFor("zentara_compute_target_pool");
  ASSERT_TRUE(
      h.Apply(JsonOf(R"({"name": "tp", "health_checks": ["hc1"], "instances": ["us-a/a"], "backup_pool": "bk"})")));
  EXPECT_EQ(h.Attr("backup_pool"), torvane_testing::fakecloud::ComputeLinkRoot() + "projects/p/regions/r1/targetPools/bk");
  cloud->ClearRequests();
  // Changes all three in-place parts at once, the backup pool by leaving it out, so that their
  // order shows in a single trace.
  auto applied = h.Apply(JsonOf(R"({"name": "tp", "health_checks": ["hc2"], "instances": ["us-a/b"]})"));
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_FALSE(applied->RequiresNew());
  // Instances go the other way round from the health check: "b" is added before "a" is removed, so
  // the pool does not stand empty between the two calls.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"POST tp/removeHealthCheck", "poll", "POST tp/addHealthCheck", "poll",
                                               "POST tp/addInstance", "poll", "POST tp/removeInstance", "poll",
                                               "POST tp/setBackup", "poll", "GET tp"}));
  EXPECT_EQ(Sent("targetPools.addInstance").at(0), InstanceChange(InstanceUrl("us-a", "b")));
  EXPECT_EQ(Sent("targetPools.removeInstance").at(0), InstanceChange(InstanceUrl("us-a", "a")));
  EXPECT_EQ(Sent("targetPools.setBackup").at(0), json::object()) << "a removed backup pool sends no target";
  EXPECT_EQ(h.Get("instances"), JsonOf(R"(["us-a/b"])"));
  EXPECT_EQ(h.Attr("backup_pool"), "");

  // Only an added instance: the removal is still sent, empty.
  cloud->ClearRequests();
  ASSERT_TRUE(h.Apply(JsonOf(R"({"name": "tp", "health_checks": ["hc2"], "instances": ["us-a/b", "us-a/c"]})")));
  // Health check and backup pool are unchanged, so neither of their verbs is called; the steps
  // depend on what changed, but the instance step sends both of its calls.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"POST tp/addInstance", "poll", "POST tp/removeInstance", "poll",
                                               "GET tp"}));
  EXPECT_EQ(Sent("targetPools.removeInstance").at(0), json::object());

  auto replace = h.Plan(JsonOf(
      R"({"name": "tp", "health_checks": ["hc2"], "instances": ["us-a/b", "us-a/c"], "failover_ratio": 0.5})"));
  ASSERT_TRUE(replace) << replace.error().Message();
  EXPECT_TRUE(replace->RequiresNew()) << "a new failover ratio replaces the pool";
}

// The backup pool goes as it is written and is read back as the link the
// service answers: a name, path or link of either API version of that pool
// plans nothing, another pool changes it in place.
TEST_F(TargetPool, ABackupPoolInAnyFormOfItsLinkSettles) {
  // The fake holds "bk" so that it can be named as a backup; "bk2" further down is only planned
  // and needs no entry.
  cloud->Put("compute/v1/projects/p/regions/r1/targetPools/bk", {{"name", "bk"}});  // the backup, held
  platform::vz::Harness h = HarnessFor("zentara_compute_target_pool");
  ASSERT_TRUE(h.Apply(JsonOf(R"({"name": "tp", "backup_pool": "bk"})")));
  const std::string path = "projects/p/regions/r1/targetPools/bk";
  // The state holds the link the service answered, so even the bare "bk" that was applied differs
  // from it as text. All four forms must compare equal to that link by the pool they name.
  for (const std::string& backup : {std::string("bk"), path, torvane_testing::fakecloud::ComputeLinkRoot() + path,
                                    torvane_testing::fakecloud::ComputeLinkRoot("compute/beta/") + path}) {
    auto plan = h.Plan({{"name", "tp"}, {"backup_pool", backup}});
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_TRUE(plan->Empty()) << backup;
  }
  auto other = h.Plan(JsonOf(R"({"name": "tp", "backup_pool": "bk2"})"));
  ASSERT_TRUE(other) << other.error().Message();
  EXPECT_FALSE(other->Empty());
  EXPECT_FALSE(other->RequiresNew());
}

// An update saves its progress step by step. The health check step finishes, the instance step is
// refused at its first call, and the state must then match what the service really holds, so that
// the next plan covers just the remainder.
TEST_F(TargetPool, AFailedInstanceChangeKeepsTheHealthCheckChange) {
  platform::vz::Harness h = HarnessFor("zentara_compute_target_pool");
  ASSERT_TRUE(h.Apply(JsonOf(R"({"name": "tp", "health_checks": ["hc1"], "instances": ["us-a/a"]})")));
  cloud->ClearRequests();
  cloud->Script({.method = "targetPools.addInstance"}, Answer::Error(400, "Instance is in another region"));
  auto failed = h.Apply(JsonOf(R"({"name": "tp", "health_checks": ["hc2"], "instances": ["us-a/b"]})"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message().rfind("Error updating instances: ", 0), 0u) << failed.error().Message();
  // The add comes first, so its failure stops the update before "us-a/a" is taken out of the pool.
  EXPECT_EQ(Sent("targetPools.removeInstance").size(), 0u);
  // The value is "hc2" as configured rather than a link, because the read that would replace it
  // with the service's answer is not reached after a failure.
  EXPECT_EQ(h.Get("health_checks"), JsonOf(R"(["hc2"])")) << "the health-check step is saved";
  EXPECT_EQ(h.Get("instances"), JsonOf(R"(["us-a/a"])")) << "the instance step is not";
}

TEST_F(TargetPool, WaitsStopAfterFourMinutes) {
  platform::vz::Harness h = HarnessFor("zentara_compute_target_pool");
  ASSERT_TRUE(h.Apply(JsonOf(R"({"name": "tp"})")));
  // The operation never finishes, so only the resource's own time limit can end the wait.
  cloud->ScriptOperation({.never = true});
  const auto started = clock.Now();
  auto failed = h.Apply(JsonOf(R"({"name": "tp", "backup_pool": "bk"})"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message().rfind("Error waiting for Updating Target Pool: ", 0), 0u)
      << failed.error().Message();
  // Both ends are checked: the wait must not give up before four minutes, and the extra minute
  // leaves room for the last poll to run past the limit.
  EXPECT_GE(clock.Now() - started, std::chrono::minutes(4));
  EXPECT_LT(clock.Now() - started, std::chrono::minutes(5));

  // A create whose wait runs out keeps the pool.
  cloud->Remove(kTargetPoolPath);
  cloud->ScriptOperation({.never = true});
  platform::vz::Harness created = HarnessFor("zentara_compute_target_pool");
  ASSERT_FALSE(created.Apply(JsonOf(R"({"name": "tp"})")));
  // The service had accepted the create, so the pool may exist although the apply failed. Keeping
  // its id lets a later run read or delete it instead of losing track of it.
  ASSERT_TRUE(created.Exists());
  EXPECT_EQ(created.State()->id, "projects/p/regions/r1/targetPools/tp");
}

TEST_F(TargetPool, DeletesAndCountsAPoolAlreadyGoneAsDeleted) {
  platform::vz::Harness h = HarnessFor("zentara_compute_target_pool");
  ASSERT_TRUE(h.Apply(JsonOf(R"({"name": "tp"})")));
  ASSERT_TRUE(h.Destroy());
  EXPECT_FALSE(cloud->Resource(kTargetPoolPath));
  ASSERT_TRUE(h.Apply(JsonOf(R"({"name": "tp"})")));
  // Deletes the pool in the store while the state still lists it, so the destroy meets a pool that
  // is already gone.
  cloud->Remove(kTargetPoolPath);
  auto gone = h.Destroy();
  ASSERT_TRUE(gone) << gone.error().Message();
  EXPECT_FALSE(h.Exists());

  // Any other failure stays an error.
  ASSERT_TRUE(h.Apply(JsonOf(R"({"name": "tp"})")));
  cloud->Script({.method = "targetPools.delete"}, Answer::Error(403, "denied", "forbidden"));
  auto failed = h.Destroy();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message().rfind("Error deleting TargetPool: ", 0), 0u) << failed.error().Message();
}

TEST_F(TargetPool, ImportsByTheFourIdForms) {
  // Three pools share the name "n" and differ in project or region. Each has its own path as
  // description, so the description read back shows which one was fetched.
  for (const char* path : {"compute/v1/projects/q/regions/r2/targetPools/n", "compute/v1/projects/p/regions/r2/targetPools/n",
                           "compute/v1/projects/p/regions/r1/targetPools/n"})
    cloud->Put(path, JsonOf(std::string(R"({"name": "n", "description": ")") + path + "\"}"));
  const struct {
    const char* id;
    const char* want;
  } cases[] = {
      {"projects/q/regions/r2/targetPools/n", "projects/q/regions/r2/targetPools/n"},
      {"q/r2/n", "projects/q/regions/r2/targetPools/n"},
      {"r2/n", "projects/p/regions/r2/targetPools/n"},
      {"n", "projects/p/regions/r1/targetPools/n"},
  };
  // Missing parts are filled from the left: "r2/n" takes project p, and "n" takes p and region r1.
  // Whatever the form, the id in state is the full path.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    platform::vz::Harness h = HarnessFor("zentara_compute_target_pool");
    auto imported = h.Import(c.id);
    ASSERT_TRUE(imported) << imported.error().Message();
    ASSERT_TRUE(h.Exists());
    EXPECT_EQ(h.State()->id, c.want);
    EXPECT_EQ(h.Attr("description"), std::string("compute/v1/") + c.want);
  }
}

}  // namespace
}  // namespace provider::lb_global
