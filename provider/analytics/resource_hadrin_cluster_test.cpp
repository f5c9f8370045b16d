/*
 * Drives the zentara_hadrin_cluster resource through plan, apply, refresh and destroy against a
 * fake cloud, and checks both the requests that go out and the state that comes back. The fixture
 * builds a fresh fake, provider and harness for each test, all on one fake clock. Tests make a
 * configuration with Config, hand it to the harness, then look at the recorded requests or at
 * flattened attributes. The longer tests are sequences: state and stored cluster carry over from
 * step to step, so moving or dropping a step changes what the later ones see. The name, image
 * version and timeout helpers are called directly, without the fixture.
 */
#include "provider/analytics/resource_hadrin_cluster.h"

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
// Declared by hand and outside the unnamed namespace below; inside it, this would name a different
// function with internal linkage and the definition would not be found.
platform::Status RegisterResources(core::Registry& registry);

namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The key under which the fake stores the cluster, with no leading slash. Traced request lines
// have one, which is why the expectations join "GET /", "PATCH /" or "DELETE /" to it.
constexpr const char* kHadrinClusterPath = "v1beta2/projects/p/regions/global/clusters/c";

class HadrinCluster : public ::testing::Test {
 protected:
  // The order matters: the fake must be running before its transport and URL can go to the
  // provider, and the harness needs a finished provider.
  void SetUp() override {
    std::optional<core::TestCloud> c =
        core::StartTestCloud({.services = analyticstest::HadrinServices(), .operation_polls = 1}, &clock);
    ASSERT_TRUE(c);
    // Only the fake is moved out; `c->transport` is a separate member and is still used below when
    // the provider is built.
    cloud = std::move(c->fake);
    analyticstest::InstallHadrinClusters(*cloud);
    // Built once per process, shared by the tests and deliberately not freed. The lambda uses
    // EXPECT_TRUE because an ASSERT macro returns without a value and would not compile in a
    // function that returns a pointer.
    static const core::Registry* registry = [] {
      auto* r = new core::Registry();
      EXPECT_TRUE(RegisterResources(*r));
      return r;
    }();
    provider = core::Provider(*registry, {.baseTransport = c->transport, .clock = &clock});
    h.emplace(*provider, "zentara_hadrin_cluster");
    // The endpoint override points at the fake's own URL plus "v1beta2/", so the traced paths
    // begin with /v1beta2/.
    auto st = h->Configure({{"access_token", "t"}, {"project", "p"},
                            {"hadrin_beta_custom_endpoint", cloud->URL() + "v1beta2/"}});
    ASSERT_TRUE(st) << st.error().Message();
  }
  // A cluster of two workers in zone west9-a.
  static json Config(json clusterConfig = json::object(), json extra = json::object()) {
    // In these JSON literals `{{{"zone", "west9-a"}}}` is an array holding one object, the shape
    // of a nested block. The two overrides are merged at the top level only: passing a
    // `worker_config` replaces the whole default block, and passing a `kesh_cluster_config`
    // without a zone loses the zone.
    json cc = {{"kesh_cluster_config", {{{"zone", "west9-a"}}}}, {"worker_config", {{{"num_instances", 2}}}}};
    cc.update(clusterConfig);
    json c = {{"name", "c"}, {"cluster_config", {cc}}};
    c.update(extra);
    return c;
  }
  // Leaves out the operation polls, so expectations name the create, read and delete calls without
  // depending on how often an operation was asked for.
  std::vector<std::string> Trace() const {
    std::vector<std::string> out;
    for (const std::string& line : analyticstest::Trace(*cloud))
      if (line.find("/operations/") == std::string::npos) out.push_back(line);
    return out;
  }
  // Takes the API method name, such as "projects.regions.clusters.create", not the HTTP verb.
  // Later matches overwrite earlier ones, and the result is JSON null when nothing matched.
  json LastBody(const std::string& method) const {
    json out;
    for (const auto& r : cloud->Requests())
      if (r.method == method) out = json::parse(r.body);
    return out;
  }
  // A plan that succeeds yields the marker "<planned>", so a missing refusal shows up as a
  // readable mismatch instead of a read of an error that is not there.
  std::string Refused(const json& config) const {
    auto plan = h->Plan(config);
    return plan ? std::string("<planned>") : plan.error().Message();
  }

  // Declared first so that it is destroyed last: the fake cloud and the provider are both given
  // its address.
  torvane_testing::FakeClock clock;
  std::unique_ptr<torvane_testing::fakecloud::FakeCloud> cloud;
  std::shared_ptr<platform::vz::Provider> provider;
  // Optional because the harness takes the provider in its constructor, and that exists only once
  // SetUp has run.
  std::optional<platform::vz::Harness> h;
};

TEST(HadrinClusterChecks, NamesAndImageVersions) {
  // The whole error list is compared, so count and order matter. "Abc" breaks two rules with its
  // one capital and reports the character rule first; 56 letters is the first length over the
  // limit of 55.
  const struct {
    std::string name;
    std::vector<std::string> errors;
  } names[] = {
      {"Abc",
       {"\"name\" can only contain lowercase letters, numbers and hyphens", "\"name\" must start with a letter"}},
      {"abc-", {"\"name\" must end with a number or a letter"}},
      {std::string(56, 'a'), {"\"name\" cannot be longer than 55 characters"}},
      {"a", {}},
  };
  for (const auto& n : names) {
    std::vector<std::string> got;
    for (const auto& e : validateHadrinClusterName(n.name, "name").errors) got.push_back(e.Message());
    EXPECT_EQ(got, n.errors) << n.name;
  }

  // `same` means the difference is suppressed. Parts the configuration leaves out match anything,
  // so a stored 1.4.27-debian9 satisfies "1.4" and "1.4-debian9". It does not work the other way:
  // a stored "1.4" does not satisfy "1.4.27".
  const struct {
    const char* stored;
    const char* configured;
    bool same;
  } versions[] = {
      {"1.4.27-debian9", "1.4", true},         {"1.4.27-debian9", "1.4-debian9", true},
      {"1.4.27-debian9", "1.4.27", true},      {"1.4.27-debian9", "1.4.26", false},
      {"1.4.27-debian9", "1.5", false},        {"1.4.27-debian9", "1.4-ubuntu18", false},
      {"preview", "1.4", false},               {"", "1.4", false},
      {"1.4", "1.4.27", false},
  };
  for (const auto& v : versions)
    EXPECT_EQ(hadrinImageVersionDiffSuppress("k", v.stored, v.configured, nullptr), v.same)
        << v.stored << " against " << v.configured;
  EXPECT_EQ(parseHadrinImageVersion("x").error().Message(), "invalid image version \"x\"");

  // Durations come back as whole seconds with the fraction cut off: 300.5s gives 300, and 1h1s
  // gives 3600 + 1 = 3601.
  const struct {
    const char* text;
    std::int64_t seconds;
  } timeouts[] = {{"300s", 300}, {"300.5s", 300}, {"5m", 300}, {"1h1s", 3601}};
  // The fallback of -1 matches no expected value, so text that fails to parse is reported as a
  // mismatch.
  for (const auto& t : timeouts) EXPECT_EQ(extractInitTimeout(t.text).value_or(-1), t.seconds) << t.text;
  EXPECT_FALSE(extractInitTimeout("x"));
}

TEST_F(HadrinCluster, PlanRefusesEmptyBlocksAndBadValues) {
  // Each row is a configuration that must fail at plan, with a fragment its message must contain.
  // Rows built with Config differ from a valid cluster in one block.
  const struct {
    const char* what;
    json config;
    const char* error;
  } cases[] = {
      {"an empty cluster_config", {{"name", "c"}, {"cluster_config", {json::object()}}}, "must be specified"},
      {"an empty machine block", Config({{"kesh_cluster_config", {json::object()}}}), "must be specified"},
      {"an empty worker group", Config({{"worker_config", {json::object()}}}), "must be specified"},
      {"an empty lifecycle block", Config({{"lifecycle_config", {json::object()}}}), "must be specified"},
      {"an empty security block", Config({{"security_config", {json::object()}}}), "kerberos_config"},
      {"a boot disk of 9", Config({{"worker_config", {{{"disk_config", {{{"boot_disk_size_gb", 9}}}}}}}}),
       "to be at least (10), got 9"},
      {"a disk type in capitals", Config({{"worker_config", {{{"disk_config", {{{"boot_disk_type", "PD-SSD"}}}}}}}}),
       "PD-SSD"},
      {"a component in lower case", Config({{"software_config", {{{"optional_components", {"hive_webhcat"}}}}}}),
       "hive_webhcat"},
      {"a network and a subnetwork",
       Config({{"kesh_cluster_config", {{{"zone", "west9-a"}, {"network", "n"}, {"subnetwork", "s"}}}}}),
       "conflicts with"},
  };
  for (const auto& c : cases) EXPECT_THAT(Refused(c.config), HasSubstr(c.error)) << c.what;
  // The accepted neighbours of the refused rows: 10 is the smallest boot disk allowed, an empty
  // disk type counts as unset rather than as a bad value, and the component name passes in
  // capitals.
  for (const json& fine : {Config({{"worker_config", {{{"disk_config", {{{"boot_disk_size_gb", 10}}}}}}}}),
                           Config({{"worker_config", {{{"disk_config", {{{"boot_disk_type", ""}}}}}}}}),
                           Config({{"software_config", {{{"optional_components", {"HIVE_WEBHCAT"}}}}}})})
    EXPECT_EQ(Refused(fine), "<planned>") << fine.dump();
  // Covers refused and accepted plans alike: none of them may reach the service.
  EXPECT_THAT(cloud->Requests(), IsEmpty());
}

TEST_F(HadrinCluster, CreatesWaitsReadsAndUpdatesByMask) {
  // Written out instead of using Config, which would supply a zone. The failure has to come before
  // any request is sent.
  auto noZone = h->Apply({{"name", "c"}, {"cluster_config", {{{"worker_config", {{{"num_instances", 2}}}}}}}});
  ASSERT_FALSE(noZone);
  EXPECT_THAT(noZone.error().Message(), HasSubstr("zone is mandatory when region is set to 'global'"));
  EXPECT_THAT(cloud->Requests(), IsEmpty());

  json config = Config({{"initialization_action", {{{"script", "brim://b/init.sh"}}}},
                        {"staging_bucket", "mine"},
                        {"software_config", {{{"override_properties", {{"core:a", "1"}}}}}}},
                       {{"labels", {{"team", "a"}}}});
  auto applied = h->Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_THAT(Trace(), ElementsAre("POST /v1beta2/projects/p/regions/global/clusters",
                                   std::string("GET /") + kHadrinClusterPath));
  json sent = LastBody("projects.regions.clusters.create");
  EXPECT_EQ(sent["clusterName"], "c");
  EXPECT_EQ(sent["projectId"], "p");
  EXPECT_EQ(sent["labels"], (json{{"team", "a"}}));
  // Whole objects are compared here and below, so a field that was not configured but sent anyway,
  // even an empty one, fails the test.
  EXPECT_EQ(sent["config"]["keshClusterConfig"], (json{{"zoneUri", "west9-a"}}));
  EXPECT_EQ(sent["config"]["workerConfig"], (json{{"numInstances", 2}}));
  // The configuration gives no timeout; the default of 300 seconds is sent as the text "300s" and
  // read back as the number 300.
  EXPECT_EQ(sent["config"]["initializationActions"],
            (json::array({{{"executableFile", "brim://b/init.sh"}, {"executionTimeout", "300s"}}})));
  EXPECT_EQ(sent["config"]["configBucket"], "mine");
  EXPECT_EQ(h->State()->id, "projects/p/regions/global/clusters/c");
  EXPECT_EQ(h->Attr("cluster_config.0.worker_config.0.instance_names.1"), "c-w-1");
  EXPECT_EQ(h->Attr("cluster_config.0.initialization_action.0.timeout_sec"), "300");
  // Planning the same configuration again must find nothing, which shows that values filled in by
  // the service, such as instance names, do not count as changes.
  auto again = h->Plan(config);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());
  // The region as its path or link is the one place; another is another.
  for (const char* region : {"projects/p/regions/global", "https://www.zentaraapis.com/compute/v1/projects/p/regions/global"}) {
    json written = config;
    written["region"] = region;
    auto same = h->Plan(written);
    ASSERT_TRUE(same) << same.error().Message();
    EXPECT_TRUE(same->Empty()) << region;
  }
  json elsewhere = config;
  elsewhere["region"] = "projects/p/regions/west9";
  EXPECT_THAT(h->Plan(elsewhere)->RequiresNewKeys(), ElementsAre("region"));

  // What the service reports elsewhere shows in `bucket` and `properties`
  // only: the configured values stay.
  json held = *cloud->Resource(kHadrinClusterPath);
  held["config"]["configBucket"] = "theirs";
  held["config"]["softwareConfig"]["properties"] = {{"core:a", "1"}, {"core:b", "2"}};
  // "5m" is 300 seconds, so `timeout_sec` must still read 300 although the text differs from the
  // "300s" that was sent.
  held["config"]["initializationActions"][0]["executionTimeout"] = "5m";
  cloud->Put(kHadrinClusterPath, held);
  ASSERT_TRUE(h->Refresh());
  EXPECT_EQ(h->Attr("cluster_config.0.staging_bucket"), "mine");
  EXPECT_EQ(h->Attr("cluster_config.0.bucket"), "theirs");
  // The ".%" key holds the number of entries in a map: the service's extra core:b must not leak
  // into the configured overrides.
  EXPECT_EQ(h->Attr("cluster_config.0.software_config.0.override_properties.%"), "1");
  EXPECT_EQ(h->Attr("cluster_config.0.software_config.0.properties.core:b"), "2");
  EXPECT_EQ(h->Attr("cluster_config.0.initialization_action.0.timeout_sec"), "300");
  held["config"]["initializationActions"][0]["executionTimeout"] = "x";
  cloud->Put(kHadrinClusterPath, held);
  EXPECT_FALSE(h->Refresh()) << "a timeout that is no duration fails the read";
  held["config"]["initializationActions"][0]["executionTimeout"] = "300.5s";
  cloud->Put(kHadrinClusterPath, held);
  ASSERT_TRUE(h->Refresh());
  EXPECT_EQ(h->Attr("cluster_config.0.initialization_action.0.timeout_sec"), "300");

  // Labels and the worker count: one patch, the mask in table order.
  cloud->ClearRequests();
  // Repeats the earlier blocks so that only the label and the worker count differ from the
  // configuration applied before. The service still holds the other bucket and the 300.5s timeout,
  // and neither may appear in the mask.
  json scaled = Config({{"initialization_action", {{{"script", "brim://b/init.sh"}}}},
                        {"staging_bucket", "mine"},
                        {"software_config", {{{"override_properties", {{"core:a", "1"}}}}}},
                        {"worker_config", {{{"num_instances", 4}}}}},
                       {{"labels", {{"team", "b"}}}});
  ASSERT_TRUE(h->Apply(scaled));
  // Uses the unfiltered trace, since only the first request matters here: it must be the patch.
  auto patches = analyticstest::Trace(*cloud);
  ASSERT_FALSE(patches.empty());
  EXPECT_EQ(patches[0], std::string("PATCH /") + kHadrinClusterPath +
                            "?updateMask=labels,config.worker_config.num_instances");
  // The body carries the cluster's identity and the two changed fields, nothing else.
  EXPECT_EQ(LastBody("projects.regions.clusters.patch"),
            (json{{"clusterName", "c"},
                  {"projectId", "p"},
                  {"labels", {{"team", "b"}}},
                  {"config", {{"workerConfig", {{"numInstances", 4}}}}}}));
  EXPECT_EQ(h->Attr("cluster_config.0.worker_config.0.num_instances"), "4");

  // Both lifecycle fields: one lifecycle record, the idle TTL first.
  cloud->ClearRequests();
  // Starts from the configuration just applied, so the lifecycle block is the only change and the
  // mask holds only its two fields.
  json idle = scaled;
  idle["cluster_config"][0]["lifecycle_config"] = {
      {{"idle_delete_ttl", "600s"}, {"auto_delete_time", "2027-01-02T03:04:05.000000000Z"}}};
  ASSERT_TRUE(h->Apply(idle));
  auto calls = cloud->Requests();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(core::Query(calls[0], "updateMask"),
            "config.lifecycle_config.idle_delete_ttl,config.lifecycle_config.auto_delete_time");
  EXPECT_EQ(LastBody("projects.regions.clusters.patch")["config"],
            (json{{"lifecycleConfig", {{"idleDeleteTtl", "600s"}, {"autoDeleteTime", "2027-01-02T03:04:05.000000000Z"}}}}));
  // Compared as times, not as text: ".000000000Z" and "Z" name the same second.
  json sameInstant = idle;
  sameInstant["cluster_config"][0]["lifecycle_config"][0]["auto_delete_time"] = "2027-01-02T03:04:05Z";
  EXPECT_TRUE(h->Plan(sameInstant)->Empty()) << "the same instant written otherwise";

  // Changes no update request carries are refused at plan.
  const struct {
    // The attribute path that must open the refusal message.
    const char* key;
    json block;
  } fixed[] = {
      {"cluster_config.0.master_config.0.num_instances", {{"master_config", {{{"num_instances", 3}}}}}},
      {"cluster_config.0.software_config.0.optional_components",
       {{"software_config", {{{"override_properties", {{"core:a", "1"}}}, {"optional_components", {"ZEPPELIN"}}}}}}},
      {"cluster_config.0.encryption_config.0.kms_key_name", {{"encryption_config", {{{"kms_key_name", "k"}}}}}},
      {"cluster_config.0.autoscaling_config.0.policy_uri", {{"autoscaling_config", {{{"policy_uri", "pol"}}}}}},
      {"cluster_config.0.security_config.0.kerberos_config",
       {{"security_config",
         {{{"kerberos_config", {{{"kms_key_uri", "k"}, {"root_principal_password_uri", "brim://b/pw"}}}}}}}}},
  };
  for (const auto& f : fixed) {
    json changed = idle;
    // The update replaces whole blocks. That is why the software_config row repeats the override
    // properties already applied: without them their removal would be a second change beside the
    // one under test.
    changed["cluster_config"][0].update(f.block);
    EXPECT_EQ(Refused(changed), std::string(f.key) + " cannot be changed on an existing cluster");
  }

  cloud->ClearRequests();
  ASSERT_TRUE(h->Destroy());
  EXPECT_THAT(Trace(), ElementsAre(std::string("DELETE /") + kHadrinClusterPath));
  EXPECT_FALSE(cloud->Resource(kHadrinClusterPath));
}

TEST_F(HadrinCluster, ReferencesAndGroupsAreSentInTheirApiForms) {
  json config = Config(
      {{"kesh_cluster_config",
        {{{"zone", "west9-a"}, {"subnetwork", "s"}, {"service_account_scopes", {"storage-ro"}}, {"tags", {"t"}}}}},
       {"master_config",
        {{{"machine_type", "projects/p/zones/west9-a/machineTypes/n1-standard-4"},
          {"accelerators", {{{"accelerator_type", "projects/p/zones/west9-a/acceleratorTypes/tpu"},
                             {"accelerator_count", 1}}}}}}},
       {"preemptible_worker_config", {{{"num_instances", 2}}}}});
  ASSERT_TRUE(h->Apply(config));
  json sent = LastBody("projects.regions.clusters.create")["config"];
  // The region comes from the zone, west9-a giving west9, because the cluster's own region is
  // "global" and cannot be used in a subnetwork path.
  EXPECT_EQ(sent["keshClusterConfig"]["subnetworkUri"], "projects/p/regions/west9/subnetworks/s")
      << "a cluster of the global region runs in its zone's region";
  EXPECT_EQ(sent["keshClusterConfig"]["serviceAccountScopes"],
            json::array({"https://www.zentaraapis.com/auth/devstorage.read_only"}));
  // The machine type is cut down to its last path segment, while the accelerator type just below
  // is sent as the full path it was given.
  EXPECT_EQ(sent["masterConfig"]["machineTypeUri"], "n1-standard-4");
  EXPECT_EQ(sent["masterConfig"]["accelerators"][0]["acceleratorTypeUri"],
            "projects/p/zones/west9-a/acceleratorTypes/tpu");
  // The preemptible flag is added by the resource; the configuration only gives a count.
  EXPECT_EQ(sent["secondaryWorkerConfig"], (json{{"numInstances", 2}, {"isPreemptible", true}}));
  auto again = h->Plan(config);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty()) << "links read back as the configured short forms";
  // Adds nothing when the plan is empty; otherwise it names each attribute that differs, with its
  // old and new value.
  for (const auto& [k, a] : again->attributes) ADD_FAILURE() << k << ": " << a.old_value << " -> " << a.new_value;
  // State holds the short name although the configuration has the full path, so the empty plan
  // above depends on the two being treated as equal.
  EXPECT_EQ(h->Attr("cluster_config.0.master_config.0.machine_type"), "n1-standard-4");

  // A second harness on the same provider and fake, with a state of its own. It creates "d", since
  // "c" still exists in the fake.
  platform::vz::Harness other(*provider, "zentara_hadrin_cluster");
  ASSERT_TRUE(other.Configure({{"access_token", "t"}, {"project", "p"},
                               {"hadrin_beta_custom_endpoint", cloud->URL() + "v1beta2/"}}));
  // The block replaces the default one and names only a network, because network and subnetwork
  // conflict. A network path is global, so unlike the subnetwork's it has no region.
  json networked = Config({{"kesh_cluster_config", {{{"zone", "west9-a"}, {"network", "n"}}}}}, {{"name", "d"}});
  ASSERT_TRUE(other.Apply(networked));
  EXPECT_EQ(LastBody("projects.regions.clusters.create")["config"]["keshClusterConfig"]["networkUri"],
            "projects/p/global/networks/n");
  EXPECT_TRUE(other.Plan(networked)->Empty());
}

TEST_F(HadrinCluster, OperationsAndAnswersThatEndBadly) {
  // An operation that ended in an error made nothing: the id goes.
  cloud->ScriptOperation({.error = {{"code", 3}, {"message", "bad image"}}});
  auto failed = h->Apply(Config());
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Message(), HasSubstr("bad image"));
  EXPECT_FALSE(h->Exists());
  // Clears the cluster's path so that the next create of the same name starts from an empty
  // service.
  cloud->Remove(kHadrinClusterPath);

  // One still running when the wait ran out keeps it.
  cloud->ScriptOperation({.never = true});
  // The scripted operation does not finish, so the apply can end only when its wait gives up.
  auto late = h->Apply(Config());
  ASSERT_FALSE(late);
  EXPECT_THAT(late.error().Message(), HasSubstr("Error waiting for creating Hadrin cluster"));
  // Unlike the failed create above, the cluster may still come into being, so its id has to stay
  // in state for later reads and deletes to find it.
  ASSERT_TRUE(h->Exists());
  EXPECT_EQ(h->State()->id, "projects/p/regions/global/clusters/c");

  // An answer without the configuration records reads them empty.
  cloud->Put(kHadrinClusterPath, {{"clusterName", "c"}, {"projectId", "p"}});
  auto refreshed = h->Refresh();
  ASSERT_TRUE(refreshed) << refreshed.error().Message();
  EXPECT_EQ(h->Attr("cluster_config.0.bucket"), "");
  EXPECT_EQ(h->Attr("cluster_config.0.kesh_cluster_config.0.zone"), "");

  // A cluster deleted elsewhere: the read drops it, and so does a delete.
  cloud->Remove(kHadrinClusterPath);
  // A cluster that is gone is not an error for the read: the refresh succeeds and leaves no
  // resource in state.
  ASSERT_TRUE(h->Refresh());
  EXPECT_FALSE(h->Exists());
  cloud->Put(kHadrinClusterPath, {{"clusterName", "c"}, {"projectId", "p"}});
  ASSERT_TRUE(h->Refresh());
  cloud->Remove(kHadrinClusterPath);
  EXPECT_TRUE(h->Destroy()) << "a delete answered 404 is done";
}

}  // namespace
}  // namespace provider::analytics
