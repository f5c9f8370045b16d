// Every built resource type imported with ids made to steer its requests
// (fragments and queries that cut a verb off, "." and ".." segments, encoded
// separators, control characters) against the fake cloud: whatever the type
// makes of such an id, no request may leave the object's own path, and no
// import may end the program. The hand-written reads, given answers of
// another shape, fail naming the type and the member.
#include <gtest/gtest.h>

#include <set>

#include "platform/vz/harness.h"
#include "platform/vz/plan.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/endpoints.h"
#include "provider/core/generated_resource.h"
#include "provider/core/request.h"
#include "provider/groups/provider_groups.h"
#include "testing/fake_clock.h"
#include "testing/shards.h"

namespace provider::groups {
namespace {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::Recorded;

const std::string kHostileIds[] = {
    "n1#x",
    "?",
    "n1?x=y",
    "../../../../compute/v1/projects/proj/global/networks/victim#",
    "proj/n1/../../victim",
    "./n1",
    ".",
    "..",
    "n1/..",
    "%2e%2e",
    "n1/%2e%2E/victim",
    "%2F..%2Fvictim",
    "projects/proj/global/networks/n1%2F..%2F..%2Fvictim",
    "n1%3Fx",
    "projects/%2e%2e/victim",
    "n1\r\nX-Injected: 1",
    "projects/proj/zones/z/instances/n1/../../../../victim",
    "folders/../projects/victim",
};

// "." or "..", each dot possibly written "%2E".
bool DotSegment(std::string_view seg) {
  std::string s;
  for (size_t i = 0; i < seg.size(); ++i) {
    if (seg.substr(i, 3) == "%2e" || seg.substr(i, 3) == "%2E") {
      s += '.';
      i += 2;
    } else {
      s += seg[i];
    }
  }
  return s == "." || s == "..";
}

// Why a request left the object's own path, or "".
std::string Escaped(const Recorded& r, const std::string& id) {
  const std::string& target = r.target.empty() ? r.path : r.target;
  const size_t q = target.find('?');
  const std::string path = target.substr(0, q);
  const std::string query = q == std::string::npos ? "" : target.substr(q + 1);
  std::vector<std::string> segments;
  for (size_t b = 0; b <= path.size();) {
    size_t e = path.find('/', b);
    if (e == std::string::npos) e = path.size();
    segments.push_back(path.substr(b, e - b));
    b = e + 1;
  }
  for (const std::string& seg : segments) {
    if (DotSegment(seg)) return "a \".\" or \"..\" segment";
    if (seg == "victim") return "another object's path";
    if (seg.find("X-Injected") != std::string::npos) return "a control character";
  }
  // A fragment or query in the id cuts the rest of the path (a verb) off:
  // the id's part before it would stand alone as a segment.
  const size_t cut = id.find_first_of("#?");
  if (cut != std::string::npos && cut > 0) {
    const std::string before = id.substr(0, cut);
    for (const std::string& seg : segments)
      if (seg == before) return "the path cut at the id's \"" + std::string(1, id[cut]) + "\"";
  }
  // Nor may the id add to the query.
  for (size_t b = 0; b <= query.size() && !query.empty();) {
    size_t e = query.find('&', b);
    if (e == std::string::npos) e = query.size();
    const std::string key = query.substr(b, query.find('=', b) < e ? query.find('=', b) - b : e - b);
    if (key == "x" || key.find(':') != std::string::npos || key.find("X-Injected") != std::string::npos)
      return "a query parameter of the id's own";
    b = e + 1;
  }
  return "";
}

// Every endpoint setting pointed at the fake cloud: the default base path's
// path below the fake's root.
json SettingsFor(const std::string& root) {
  json settings = {{"project", "proj"},
                   {"region", "r1"},
                   {"zone", "z1"},
                   {"access_token", "token-1"},
                   {"batching", json::array({{{"enable_batching", false}}})}};
  for (const core::EndpointSetting& e : core::EndpointSettings()) {
    const std::string& base = *e.defaultBasePath;
    size_t scheme = base.find("://");
    size_t path = scheme == std::string::npos ? std::string::npos : base.find('/', scheme + 3);
    settings[std::string(e.key)] = root + (path == std::string::npos ? "" : base.substr(path + 1));
  }
  return settings;
}

// Each built type imports apart from the others: the types are split over
// shards that run side by side.
class HostileImportIds : public torvane_testing::Sharded<8> {};

TEST_P(HostileImportIds, NoBuiltTypeSendsARequestOutsideTheObjectsPath) {
  torvane_testing::FakeClock clock;
  std::optional<core::TestCloud> cloud = core::StartTestCloud({}, &clock);
  ASSERT_TRUE(cloud);
  auto p = Provider({.baseTransport = cloud->transport, .clock = &clock});
  auto settings = platform::vz::MapToResourceConfig(p->schema, SettingsFor(cloud->fake->URL()));
  ASSERT_TRUE(settings) << settings.error().What();
  ASSERT_TRUE(p->Configure(*settings));

  std::vector<std::string> types;
  for (const std::string& n : p->resource_catalog->Names())
    if (p->resource_catalog->Built(n)) types.push_back(n);
  ASSERT_GT(types.size(), 150u);
  types = Shard(types);

  // Each id twice: the cloud knows no object (every read is a 404), and the
  // cloud answers every request with an empty object (and the object found
  // is then destroyed).
  std::set<std::string> failures;
  size_t requests = 0;
  for (bool found : {false, true}) {
    if (found) cloud->fake->Script({}, Answer::JSON(json::object()), 1'000'000'000);
    for (const std::string& type : types) {
      for (const std::string& id : kHostileIds) {
        cloud->fake->ClearRequests();
        auto imported = p->ImportState({id, type}, id);
        if (imported)
          for (const platform::vz::InstanceState& s : *imported) {
            auto refreshed = p->Refresh({s.id, type}, s);
            // The removal of what the import found stays on its path too.
            if (refreshed && *refreshed)
              (void)p->Apply({s.id, type}, &**refreshed, platform::vz::InstanceDiff::Destroy());
          }
        for (const Recorded& r : cloud->fake->Requests()) {
          ++requests;
          if (std::string why = Escaped(r, id); !why.empty())
            failures.insert(type + " with " + json(id).dump() + ": " + r.http_method + " " + r.target + ": " + why);
        }
      }
    }
  }
  for (const std::string& f : failures) ADD_FAILURE() << f;
  // The ids are refused by most types, but not all refuse every one.
  EXPECT_GT(requests, 0u);
}
TORVANE_SHARDS(HostileImportIds);

// Every settable text field that fills a path segment of one of its type's
// URL templates (found from the templates, for every registered descriptor)
// refuses an empty text at plan time, naming the field: with it the
// requests would reach the collection's address ("domainmappings/"), or a
// path of empty segments ("gameServerDeployments//rollout").
TEST(EmptyPathValues, EveryFieldThatFillsAPathSegmentRefusesAnEmptyTextAtPlanTime) {
  auto p = Provider();
  size_t checked = 0;
  for (const core::ResourceDescriptor* d : DefaultRegistry().Descriptors()) {
    const platform::vz::Resource* r = p->ResourceType(std::string(d->type));
    ASSERT_NE(r, nullptr) << d->type;
    std::set<std::string> keys;
    for (const std::string& t : core::UrlTemplatesOf(*d))
      for (const std::string& key : core::urlPathPlaceholders(t)) keys.insert(key);
    for (const std::string& key : keys) {
      if (key == "project" || key == "region" || key == "zone") continue;  // the provider's when empty
      auto it = r->schema.find(key);
      if (it == r->schema.end() || it->second.type != platform::vz::ValueType::kString ||
          !it->second.UserSettable())
        continue;
      platform::vz::Harness h(*p, std::string(d->type));
      auto plan = h.Plan(json{{key, ""}});
      ++checked;
      EXPECT_FALSE(plan) << d->type << "." << key;
      if (plan) continue;
      EXPECT_NE(plan.error().What().find("invalid value for " + key + ": an empty value is not allowed in a URL path"),
                std::string::npos)
          << d->type << "." << key << ": " << plan.error().What();
    }
  }
  EXPECT_GT(checked, 100u);
}

// Import ids with empty parts, and the states they would leave, reach no
// request with an empty path segment, for every built type: the id's parts
// fill path segments, and an empty one would address the collection or
// another path. The types are split over shards that run side by side.
class EmptyPathIds : public torvane_testing::Sharded<4> {};

TEST_P(EmptyPathIds, NoBuiltTypeSendsARequestWithAnEmptySegmentForAnIdWithEmptyParts) {
  torvane_testing::FakeClock clock;
  std::optional<core::TestCloud> cloud = core::StartTestCloud({}, &clock);
  ASSERT_TRUE(cloud);
  auto p = Provider({.baseTransport = cloud->transport, .clock = &clock});
  auto settings = platform::vz::MapToResourceConfig(p->schema, SettingsFor(cloud->fake->URL()));
  ASSERT_TRUE(settings) << settings.error().What();
  ASSERT_TRUE(p->Configure(*settings));
  // An empty first, middle and last part, and an empty part of a full name.
  const std::string ids[] = {"/n1", "proj//n1", "n1/", "projects/proj/locations//things/n1"};
  // Every request answered with an empty object: the imported object is
  // found, refreshed and destroyed.
  cloud->fake->Script({}, Answer::JSON(json::object()), 1'000'000'000);
  std::vector<std::string> types;
  for (const std::string& n : p->resource_catalog->Names())
    if (p->resource_catalog->Built(n)) types.push_back(n);
  std::set<std::string> failures;
  size_t requests = 0;
  for (const std::string& type : Shard(types)) {
    for (const std::string& id : ids) {
      cloud->fake->ClearRequests();
      auto imported = p->ImportState({id, type}, id);
      if (imported)
        for (const platform::vz::InstanceState& s : *imported) {
          auto refreshed = p->Refresh({s.id, type}, s);
          if (refreshed && *refreshed)
            (void)p->Apply({s.id, type}, &**refreshed, platform::vz::InstanceDiff::Destroy());
        }
      for (const Recorded& r : cloud->fake->Requests()) {
        ++requests;
        const std::string& target = r.target.empty() ? r.path : r.target;
        const std::string path = target.substr(0, target.find('?'));
        if (path.find("//") != std::string::npos)
          failures.insert(type + " with " + json(id).dump() + ": " + r.http_method + " " + target);
      }
    }
  }
  for (const std::string& f : failures) ADD_FAILURE() << f;
  EXPECT_GT(requests, 0u);
}
TORVANE_SHARDS(EmptyPathIds);

// The reads written by hand check every member they take: an answer that is
// no object, a member of another type or a number no 64-bit integer holds is
// an error naming the type and the member, and the state stays as it was.
TEST(HandWrittenReads, AnAnswerOfAnotherShapeIsAnErrorNamingTheTypeAndTheMember) {
  torvane_testing::FakeClock clock;
  std::optional<core::TestCloud> cloud = core::StartTestCloud({}, &clock);
  ASSERT_TRUE(cloud);
  auto p = Provider({.baseTransport = cloud->transport, .clock = &clock});
  const json settings = SettingsFor(cloud->fake->URL());
  struct Case {
    const char* type;
    std::string id;
    json attributes;
    std::string answer;
    std::string want;
    // The request answered so, when not the read's first GET.
    const char* method = "GET";
    const char* path = "";
    int times = 1;  // a check of existence reads it first
  };
  const Case cases[] = {
      {"zentara_compute_instance", "projects/proj/zones/z1/instances/i1",
       {{"name", "i1"}, {"zone", "z1"}, {"project", "proj"}}, "",
       "Error reading Instance: the answer is null, not an object"},
      {"zentara_compute_instance_from_template", "projects/proj/zones/z1/instances/i1",
       {{"name", "i1"}, {"zone", "z1"}, {"project", "proj"}},
       R"({"name": "i1", "disks": [{"boot": true, "deviceName": 7}]})",
       "Error reading Instance: member \"disks.0.deviceName\" of the answer is a number, not a text"},
      {"zentara_compute_instance_group", "projects/proj/zones/z1/instanceGroups/g1",
       {{"name", "g1"}, {"zone", "z1"}, {"project", "proj"}},
       R"({"name": "g1", "namedPorts": [{"name": "http", "port": 1e300}]})",
       "Error reading InstanceGroup: member \"namedPorts.0.port\" of the answer is 1e+300, not a whole number "
       "within the 64-bit range"},
      {"zentara_compute_network_peering", "net1/peer1",
       {{"name", "peer1"}, {"network", "projects/proj/global/networks/net1"}},
       R"({"name": "net1", "peerings": [{"name": "peer1", "importCustomRoutes": "yes"}]})",
       "Error reading Network: member \"peerings.0.importCustomRoutes\" of the answer is a text, not a boolean"},
      {"zentara_compute_security_policy", "projects/proj/global/securityPolicies/sp",
       {{"name", "sp"}, {"project", "proj"}}, R"({"name": "sp", "rules": [{"priority": 1, "preview": "no"}]})",
       "Error reading SecurityPolicy: member \"rules.0.preview\" of the answer is a text, not a boolean"},
      {"zentara_compute_target_pool", "projects/proj/regions/r1/targetPools/tp",
       {{"name", "tp"}, {"project", "proj"}, {"region", "r1"}}, R"({"name": "tp", "instances": ["us-a/vm1", 7]})",
       "Error reading TargetPool: member \"instances.1\" of the answer is a number, not a text"},
      {"zentara_endpoints_service", "svc.example", {{"service_name", "svc.example"}, {"project", "proj"}},
       R"({"id": "c1", "apis": [{"name": "a", "methods": "m"}]})",
       "Error reading ManagedService: member \"apis.0.methods\" of the answer is a text, not a list"},
      {"zentara_project_iam_custom_role", "projects/proj/roles/r1", {{"role_id", "r1"}, {"project", "proj"}},
       R"({"name": "projects/proj/roles/r1", "includedPermissions": ["a", 7]})",
       "Error reading Role: member \"includedPermissions.1\" of the answer is a number, not a text"},
      {"zentara_project_iam_custom_role", "projects/proj/roles/r1", {{"role_id", "r1"}, {"project", "proj"}},
       "[]", "Error reading Role: the answer is a list, not an object"},
      {"zentara_compute_instance_template", "projects/proj/global/instanceTemplates/t1",
       {{"name", "t1"}, {"project", "proj"}},
       R"({"name": "t1", "properties": {"guestAccelerators": [{"acceleratorCount": "many"}]}})",
       "Error reading InstanceTemplate: member \"properties.guestAccelerators.0.acceleratorCount\" of the answer is "
       "many, not a whole number within the 64-bit range"},
      {"zentara_compute_instance_group_manager", "projects/proj/zones/z1/instanceGroupManagers/m1",
       {{"name", "m1"}, {"zone", "z1"}, {"project", "proj"}},
       R"({"name": "m1", "statefulPolicy": {"preservedState": {"disks": {"d1": {"autoDelete": false}}}}})",
       "Error reading InstanceGroupManager: member \"statefulPolicy.preservedState.disks.d1.autoDelete\" of the "
       "answer is a boolean, not a text"},
      {"zentara_compute_region_instance_group_manager", "projects/proj/regions/r1/instanceGroupManagers/m1",
       {{"name", "m1"}, {"region", "r1"}, {"project", "proj"}},
       R"({"name": "m1", "distributionPolicy": {"zones": [{"zone": 7}]}})",
       "Error reading InstanceGroupManager: member \"distributionPolicy.zones.0.zone\" of the answer is a number, "
       "not a text"},
      {"zentara_compute_attached_disk", "proj/z1/i1:d1",
       {{"instance", "projects/proj/zones/z1/instances/i1"}, {"disk", "d1"}, {"zone", "z1"}, {"project", "proj"}},
       R"({"name": "i1", "disks": [{"source": "d1", "mode": 1}]})",
       "Error reading Instance: member \"disks.0.mode\" of the answer is a number, not a text"},
      {"zentara_compute_router_interface", "r1/rt1/if1",
       {{"name", "if1"}, {"router", "rt1"}, {"region", "r1"}, {"project", "proj"}},
       R"({"name": "rt1", "interfaces": [{"name": "if1", "ipRange": ["x"]}]})",
       "Error reading Router: member \"interfaces.0.ipRange\" of the answer is a list, not a text"},
      {"zentara_compute_project_default_network_tier", "proj", {{"project", "proj"}},
       R"({"defaultNetworkTier": true})",
       "Error reading Project: member \"defaultNetworkTier\" of the answer is a boolean, not a text"},
      {"zentara_compute_project_metadata_item", "k1", {{"key", "k1"}, {"project", "proj"}},
       R"({"commonInstanceMetadata": {"items": [{"key": 3, "value": "v"}]}})",
       "Error reading Project: member \"commonInstanceMetadata.items.0.key\" of the answer is a number, not a text"},
      {"zentara_compute_project_metadata", "proj", {{"project", "proj"}}, R"({"commonInstanceMetadata": "x"})",
       "Error reading Project: member \"commonInstanceMetadata\" of the answer is a text, not an object"},
      {"zentara_compute_shared_vpc_host_project", "proj", {{"project", "proj"}}, R"({"xpnProjectStatus": 7})",
       "Error reading Project: member \"xpnProjectStatus\" of the answer is a number, not a text"},
      // The bucket and the object access list decode into records, which
      // name the member.
      {"zentara_storage_bucket", "b1", {{"name", "b1"}, {"project", "proj"}},
       R"({"name": "b1", "versioning": {"enabled": "yes"}})",
       "cannot decode versioning.enabled: want bool, got string"},
      {"zentara_storage_object_acl", "o1-acl", {{"bucket", "b1"}, {"object", "o1"}},
       R"({"items": [{"role": 7, "entity": "allUsers"}]})", "cannot decode role: want string, got integer"},
      {"zentara_logging_project_sink", "projects/proj/sinks/s1", {{"name", "s1"}, {"project", "proj"}},
       R"({"name": "s1", "filter": 7})",
       "Error reading LogSink: member \"filter\" of the answer is a number, not a text"},
      {"zentara_logging_project_exclusion", "projects/proj/exclusions/e1", {{"name", "e1"}, {"project", "proj"}},
       R"({"name": "e1", "disabled": "no"})",
       "Error reading LogExclusion: member \"disabled\" of the answer is a text, not a boolean"},
      {"zentara_logging_project_bucket_config", "projects/proj/locations/global/buckets/_Default",
       {{"project", "proj"}, {"location", "global"}, {"bucket_id", "_Default"}},
       R"({"name": "projects/proj/locations/global/buckets/_Default", "retentionDays": 1.5})",
       "Error reading LogBucket: member \"retentionDays\" of the answer is 1.5, not a whole number within the "
       "64-bit range"},
      {"zentara_container_cluster", "projects/proj/locations/z1/clusters/c1",
       {{"name", "c1"}, {"location", "z1"}, {"project", "proj"}}, R"({"name": 7})",
       "Error reading Cluster: cannot decode name: want string, got integer"},
      {"zentara_container_node_pool", "proj/z1/c1/np1",
       {{"name", "np1"}, {"cluster", "c1"}, {"location", "z1"}, {"project", "proj"}}, R"({"name": 7})",
       "Error reading NodePool: cannot decode name: want string, got integer", "GET",
       "/v1beta1/projects/proj/locations/z1/clusters/c1/nodePools/np1", 2},
      {"zentara_project", "projects/proj", {{"project_id", "proj"}},
       R"({"lifecycleState": "ACTIVE", "projectId": "proj", "labels": {"a": 1}})",
       "Error reading Project: member \"labels.a\" of the answer is a number, not a text"},
      {"zentara_folder", "folders/f1", {{"display_name", "f1"}, {"parent", "organizations/o1"}},
       R"({"name": "folders/f1", "lifecycleState": ["ACTIVE"]})",
       "Error reading Folder: member \"lifecycleState\" of the answer is a list, not a text"},
      {"zentara_organization_policy", "o1/constraints/c1", {{"org_id", "o1"}, {"constraint", "c1"}},
       R"({"constraint": "constraints/c1", "listPolicy": {"allowedValues": "a"}})",
       "Error reading Policy: member \"listPolicy.allowedValues\" of the answer is a text, not a list", "POST"},
      {"zentara_service_account", "projects/proj/serviceAccounts/sa1@proj.example",
       {{"account_id", "sa1"}, {"project", "proj"}}, R"({"email": 5})",
       "Error reading ServiceAccount: member \"email\" of the answer is a number, not a text"},
      {"zentara_service_account_key", "projects/proj/serviceAccounts/sa1/keys/k1",
       {{"service_account_id", "sa1"}}, R"({"name": "k1", "publicKeyData": {}})",
       "Error reading ServiceAccountKey: member \"publicKeyData\" of the answer is an object, not a text"},
      {"zentara_runtimeconfig_config", "projects/proj/configs/c1", {{"name", "c1"}, {"project", "proj"}},
       R"({"name": "projects/proj/configs/c1", "description": 7})",
       "Error reading RuntimeConfig: member \"description\" of the answer is a number, not a text"},
      {"zentara_runtimeconfig_variable", "projects/proj/configs/c1/variables/v1",
       {{"name", "v1"}, {"parent", "c1"}, {"project", "proj"}},
       R"({"name": "projects/proj/configs/c1/variables/v1", "text": 7})",
       "Error reading Variable: member \"text\" of the answer is a number, not a text"},
      {"zentara_project_usage_export_bucket", "proj", {{"project", "proj"}, {"bucket_name", "b1"}},
       R"({"usageExportLocation": {"bucketName": 7}})",
       "Error reading Project: member \"usageExportLocation.bucketName\" of the answer is a number, not a text"},
      {"zentara_service_networking_connection", "projects%2Fproj%2Fglobal%2Fnetworks%2Fn1:svc.example",
       {{"network", "projects/proj/global/networks/n1"}, {"service", "svc.example"}},
       R"({"projectNumber": true})",
       "Error reading Project: member \"projectNumber\" of the answer is a boolean, not an id"},
      // A number no 64-bit integer holds, or an integer text just below
      // -2^63 (read as the double -2^63), is refused by the store, not cast.
      {"zentara_composer_environment", "projects/proj/locations/r1/environments/e1",
       {{"name", "e1"}, {"region", "r1"}, {"project", "proj"}},
       R"({"name": "projects/proj/locations/r1/environments/e1", "config": {"nodeCount": 1e300}})",
       "1e+300 is beyond the 64-bit integer range"},
      {"zentara_hadrin_cluster", "projects/proj/regions/global/clusters/c1",
       {{"name", "c1"}, {"region", "global"}, {"project", "proj"}},
       R"({"clusterName": "c1", "projectId": "proj", "config": {"masterConfig": {"numInstances": -9223372036854775809}}})",
       "-9.223372036854776e+18 is beyond the 64-bit integer range"},
      {"zentara_compute_router_nat", "proj/r1/rt1/nat1",
       {{"name", "nat1"}, {"router", "rt1"}, {"region", "r1"}, {"project", "proj"}},
       R"({"name": "rt1", "nats": [{"name": "nat1", "udpIdleTimeoutSec": 1e300}]})",
       "1e+300 is beyond the 64-bit integer range"},
      // The IAM targets read their policies checked.
      {"zentara_project_iam_policy", "proj", {{"project", "proj"}},
       R"({"bindings": [{"role": "roles/viewer", "members": "user:a@example.test"}]})",
       "Error reading Policy: member \"bindings.0.members\" of the answer is a text, not a list", "POST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.answer);
    platform::vz::Harness h(*p, c.type);
    ASSERT_TRUE(h.Configure(settings));
    platform::vz::InstanceState state;
    state.id = c.id;
    state.attributes["id"] = c.id;
    for (const auto& [k, v] : c.attributes.items()) state.attributes[k] = v.get<std::string>();
    state.meta["schema_version"] = std::to_string(h.resource().schema_version);
    h.SetState(state);
    // The read's first request is the object's own.
    cloud->fake->Script({.http_method = c.method, .path = c.path}, {.status = 200, .body = c.answer}, c.times);
    platform::Status st = h.Refresh();
    EXPECT_FALSE(st);
    if (st) continue;
    EXPECT_NE(st.error().What().find(c.want), std::string::npos) << st.error().What();
    EXPECT_EQ(h.State(), std::optional(state)) << "a failed read changes nothing";
  }

  // The instance made from a template reads the template's disks checked.
  platform::vz::Harness h(*p, "zentara_compute_instance_from_template");
  ASSERT_TRUE(h.Configure(settings));
  cloud->fake->Script({.http_method = "GET"},
                      {.status = 200, .body = R"({"name": "t1", "properties": {"disks": [{"boot": "yes"}]}})"}, 5);
  auto applied = h.Apply({{"name", "i2"}, {"zone", "z1"}, {"source_instance_template", "t1"}});
  ASSERT_FALSE(applied);
  EXPECT_NE(applied.error().What().find(
                "Error reading InstanceTemplate: member \"properties.disks.0.boot\" of the answer is a text, not a "
                "boolean"),
            std::string::npos)
      << applied.error().What();
  EXPECT_FALSE(h.Exists());
}

}  // namespace
}  // namespace provider::groups
