// The identity families, request forms and dialects of the target table,
// exercised through rows that exist only here: a new target is one row.
#include "provider/access/iam_target.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/vz/resource_data.h"
#include "provider/access/access_test_support.h"
#include "provider/access/resource_iam_member.h"
#include "provider/core/kms_utils.h"
#include "provider/core/self_link_helpers.h"

namespace provider::access {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// A REST target of the pattern family, with its project and zone scope.
IamTarget InstanceRow() {
  // The write call starts as a copy of this read call, so the URL template and the user project
  // flag are the same in both. The first %s takes the object's full name and the second the verb:
  // for "my-vm" the path ends in "projects/P/zones/Z/instances/my-vm/getIamPolicy".
  const PolicyCall call{.method = "GET",
                        .query = CallQuery::kOptionsV3Flat,
                        .url = "{{ComputeBasePath}}%s/%s",
                        .verb = "getIamPolicy",
                        .userProject = true};
  PolicyCall write = call;
  write.method = "POST";
  // Clears the version option that came over with the copy; otherwise the write would carry the
  // read's query too.
  write.query = CallQuery::kNone;
  write.verb = "setIamPolicy";
  write.body = CallBody::kPolicy;
  // The patterns are not anchored and the first match decides, so they run from the longest form
  // to the shortest. The last one matches any non-empty name: placed first, it would read
  // "z2/my-vm" as instance "z2". The lock key and description list no values, which makes them
  // take the full id.
  return {
      .stem = "TestInstance",
      .prefix = "test_instance",
      .fields = {{.name = "project"},
                 {.name = "zone"},
                 {.name = "instance_name", .required = true, .suppress = core::compareSelfLinkOrResourceName}},
      .patterns = PatternIdentity{
          .scope = {{.field = "project", .from = Scope::kProject}, {.field = "zone", .from = Scope::kZone}},
          .name = {.field = "instance_name", .group = "instance_name"},
          .patterns = {"projects/(?P<project>[^/]+)/zones/(?P<zone>[^/]+)/instances/(?P<instance_name>[^/]+)",
                       "(?P<project>[^/]+)/(?P<zone>[^/]+)/(?P<instance_name>[^/]+)",
                       "(?P<zone>[^/]+)/(?P<instance_name>[^/]+)", "(?P<instance_name>[^/]+)"}},
      .parser = {.kind = ParserKind::kPatterns},
      .id = {"projects/%s/zones/%s/instances/%s", {"project", "zone", "instance_name"}},
      .lockKey = {"iam-compute-instance-%s"},
      .description = {"compute instance %q"},
      .read = call,
      .write = write,
      .dialect = {.toService = "", .fromService = "Cannot convert a policy to a resource manager policy"},
  };
}

// The compute policy methods as the fake cloud routes them.
constexpr platform::rest::Method kInstancePolicyMethods[] = {
    {"instances.getIamPolicy", "GET", "projects/{project}/zones/{zone}/instances/{resource}/getIamPolicy"},
    {"instances.setIamPolicy", "POST", "projects/{project}/zones/{zone}/instances/{resource}/setIamPolicy",
     platform::rest::Body::kRequired},
};
// The request test points the compute endpoint at "compute/v1/", the service and version given
// here, so the two must stay in step.
constexpr platform::rest::Service kInstancePolicies{"compute", "v1", "", kInstancePolicyMethods};

using TargetFamilyTest = AccessTest;

// Resolves names without any policy service running, since neither building an updater nor parsing
// an import id needs the policy itself. The row goes straight to Build and Parse; the folder type
// given to Configure only serves to set the provider's project and zone.
TEST_F(TargetFamilyTest, PatternTargetsResolveShortAndFullNames) {
  StartCloud({});
  Configure("zentara_folder_iam_member", {{"project", "P"}, {"zone", "Z"}});
  const IamTarget row = InstanceRow();
  struct Case {
    const char* name;
    json fields;
    std::string id, project, zone, error;
  };
  // With provider project P and zone field z1, "z2/my-vm" fits the two-part pattern: the zone is
  // z2 from the name, and the project, which that pattern does not name, is P. "a/b/c/d" fits the
  // three-part pattern from its start and "d" is left over. The empty name fits nothing, as each
  // group needs at least one character.
  const Case cases[] = {
      {"short name", {{"instance_name", "my-vm"}}, "projects/P/zones/Z/instances/my-vm", "P", "Z", ""},
      {"the name's zone beats the field", {{"instance_name", "z2/my-vm"}, {"zone", "z1"}},
       "projects/P/zones/z2/instances/my-vm", "P", "z2", ""},
      {"first three segments", {{"instance_name", "a/b/c/d"}}, "projects/a/zones/b/instances/c", "a", "b", ""},
      {"a full link", {{"instance_name", "https://compute.zentaraapis.com/v1/projects/q/zones/y/instances/v"}},
       "projects/q/zones/y/instances/v", "q", "y", ""},
      {"a zone link", {{"instance_name", "my-vm"}, {"zone", "https://x/zones/z9"}},
       "projects/P/zones/z9/instances/my-vm", "P", "z9", ""},
      {"an empty name", {{"instance_name", ""}}, "", "", "",
       "Import id \"\" doesn't match any of the accepted formats: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built b = Build(row, c.fields);
    if (!c.error.empty()) {
      ASSERT_FALSE(b.updater);
      EXPECT_THAT(b.updater.error().What(), HasSubstr(c.error));
      // The closing bracket ends the printed list of patterns, so this checks that the list runs
      // through to the last one.
      EXPECT_THAT(b.updater.error().What(), HasSubstr("(?P<instance_name>[^/]+)]"));
      // A failed build has no updater, so the checks below must not run for it.
      continue;
    }
    ASSERT_TRUE(b.updater) << b.updater.error().What();
    EXPECT_EQ((*b.updater)->GetResourceId(), c.id);
    // The lock key comes from the resolved name, so "my-vm" and its full path lock the same
    // object.
    EXPECT_EQ((*b.updater)->GetMutexKey(), "iam-compute-instance-" + c.id);
    EXPECT_EQ((*b.updater)->DescribeResource(), "compute instance \"" + c.id + "\"");
    // Building also writes back: the name field now holds the full path, and project and zone hold
    // the resolved values, wherever they came from.
    EXPECT_EQ(b.d->Get("instance_name"), c.id);
    EXPECT_EQ(b.d->Get("project"), c.project);
    EXPECT_EQ(b.d->Get("zone"), c.zone);
  }

  // Without any project the first pattern's group has no value.
  Configure("zentara_folder_iam_member", {{"zone", "Z"}});
  // "my-vm" fits the last pattern, which names neither project nor zone. The zone still comes from
  // the provider, so the project is the value reported.
  Built none = Build(row, {{"instance_name", "my-vm"}});
  ASSERT_FALSE(none.updater);
  EXPECT_EQ(none.updater.error().What(), "No value was found for project during import");

  // The parser writes the canonical name into the name field and the id.
  Configure("zentara_folder_iam_member", {{"project", "P"}, {"zone", "Z"}});
  Parsed parsed = Parse(row, "z3/vm-2");
  ASSERT_TRUE(parsed.status);
  EXPECT_EQ(parsed.d->Id(), "projects/P/zones/z3/instances/vm-2");
  EXPECT_EQ(parsed.d->Get("instance_name"), "projects/P/zones/z3/instances/vm-2");
}

// Registers the row as a real member resource and drives it through apply, plan and import, so the
// requests are checked as the fake service receives them.
TEST_F(TargetFamilyTest, RestTargetsSendTheirRequestsThroughTheRequestLayer) {
  StartCloud({&kInstancePolicies});
  ServePolicies("instances.getIamPolicy", "instances.setIamPolicy");
  const IamTarget row = InstanceRow();
  platform::vz::ResourceMap extra;
  // The row is not part of the provider's own table, so its resource is handed to Configure under
  // the type name used here. The last argument turns batching off.
  extra.emplace("test_instance_iam_member",
                *ResourceIamMemberWithBatching(TargetSchema(row), TargetUpdaterFunc(row), TargetParserFunc(row), false));
  Configure("test_instance_iam_member",
            {{"project", "P"}, {"zone", "Z"}, {"user_project_override", true},
             {"compute_custom_endpoint", cloud->URL() + "compute/v1/"}},
            extra);
  auto applied = harness->Apply({{"instance_name", "my-vm"}, {"role", "roles/viewer"}, {"member", "user:a@x"}});
  ASSERT_TRUE(applied) << applied.error().What();
  EXPECT_EQ(harness->State()->id, "projects/P/zones/Z/instances/my-vm/roles/viewer/user:a@x");
  // The configured short name shows no change against the stored full name.
  EXPECT_TRUE(harness->Plan({{"instance_name", "my-vm"}, {"role", "roles/viewer"}, {"member", "user:a@x"}})->Empty());

  const Recorded read = Calls("instances.getIamPolicy").front();
  EXPECT_EQ(read.http_method, "GET");
  EXPECT_EQ(read.path, "/compute/v1/projects/P/zones/Z/instances/my-vm/getIamPolicy");
  auto v = read.query.find("optionsRequestedPolicyVersion");
  ASSERT_NE(v, read.query.end());
  EXPECT_EQ(v->second, "3");
  EXPECT_EQ(read.header.Get("X-Zent-User-Project"), "P");
  // The bindings sit under a "policy" key, the form CallBody::kPolicy asks for. Comparing parsed
  // JSON keeps spacing and key order out of the check.
  const Recorded write = Calls("instances.setIamPolicy").front();
  EXPECT_EQ(json::parse(write.body)["policy"]["bindings"],
            json::parse(R"([{"role":"roles/viewer","members":["user:a@x"]}])"));

  // With the state cleared, the import has to rebuild it from the id alone: object name, role and
  // member, separated by spaces. The result must equal the id that the apply stored.
  harness->SetState(std::nullopt);
  ASSERT_TRUE(harness->Import("projects/P/zones/Z/instances/my-vm roles/viewer user:a@x"));
  EXPECT_EQ(harness->State()->id, "projects/P/zones/Z/instances/my-vm/roles/viewer/user:a@x");
}

// Covers the identities that use no name patterns. The rows leave out their read and write calls
// because no policy is fetched or changed here.
TEST_F(TargetFamilyTest, TypedClientTargetsParseNamesAndFillDefaults) {
  StartCloud({});
  // The zone without a project serves two checks below: "l/r" has to fail for lack of a project,
  // and region "Z1" has to be derived from "Z1-b".
  Configure("zentara_folder_iam_member", {{"zone", "Z1-b"}});
  // A name parsed by the core's parser (a key ring here).
  const IamTarget ring{
      .stem = "TestKeyRing",
      .fields = {{.name = "key_ring_id", .required = true}},
      .values = {{.name = "resourceId", .field = "key_ring_id", .from = From::kParsedName}},
      .parseName = [](const std::string& id, const core::Config& c) -> Result<std::string> {
        TV_TRY(core::kmsKeyRingId k, core::parseKmsKeyRingId(id, c));
        return k.keyRingId();
      },
      .parser = {.kind = ParserKind::kParsedName, .field = "key_ring_id"},
      .id = {"%s", {"resourceId"}},
      .lockKey = {"iam-kms-key-ring-%s", {"resourceId"}},
      .description = {"KMS KeyRing %q", {"resourceId"}},
  };
  Built b = Build(ring, {{"key_ring_id", "p/l/r"}});
  ASSERT_TRUE(b.updater);
  EXPECT_EQ((*b.updater)->GetMutexKey(), "iam-kms-key-ring-projects/p/locations/l/keyRings/r");
  Built noProject = Build(ring, {{"key_ring_id", "l/r"}});
  ASSERT_FALSE(noProject.updater);
  EXPECT_THAT(noProject.updater.error().What(), HasSubstr("Error parsing resource ID for for l/r: "));
  // An import stores the expanded name both as the id and in the field, so a short "p/l/r" does
  // not survive in the state.
  Parsed parsed = Parse(ring, "p/l/r");
  ASSERT_TRUE(parsed.status);
  EXPECT_EQ(parsed.d->Id(), "projects/p/locations/l/keyRings/r");
  EXPECT_EQ(parsed.d->Get("key_ring_id"), "projects/p/locations/l/keyRings/r");

  // Regional values with defaults written back, and the regional parser.
  const IamTarget cluster{
      .stem = "TestCluster",
      .fields = {{.name = "cluster", .required = true}, {.name = "project"}, {.name = "region"}},
      .values = {{.name = "project", .field = "project", .from = From::kProject, .writeBack = true},
                 {.name = "region", .field = "region", .from = From::kRegion, .writeBack = true},
                 {.name = "cluster", .field = "cluster"}},
      .parser = {.kind = ParserKind::kRegionalFieldValue, .field = "cluster", .resourceType = "clusters"},
      .id = {"projects/%s/regions/%s/clusters/%s", {"project", "region", "cluster"}},
      .lockKey = {"iam-hadrin-cluster-%s-%s-%s", {"project", "region", "cluster"}},
      .description = {"Hadrin Cluster %s/%s/%s", {"project", "region", "cluster"}},
  };
  // No region is configured, so it is the provider's zone "Z1-b" without its last part, "Z1", and
  // writeBack puts it into the field.
  Built c = Build(cluster, {{"cluster", "c1"}, {"project", "p"}});
  ASSERT_TRUE(c.updater);
  EXPECT_EQ(c.d->Get("region"), "Z1");
  EXPECT_EQ((*c.updater)->GetMutexKey(), "iam-hadrin-cluster-p-Z1-c1");
  EXPECT_EQ((*c.updater)->DescribeResource(), "Hadrin Cluster p/Z1/c1");
  // The next import id names a region but no project, so the provider has to supply one.
  Configure("zentara_folder_iam_member", {{"project", "P"}});
  parsed = Parse(cluster, "regions/r/clusters/c");
  ASSERT_TRUE(parsed.status);
  EXPECT_EQ(parsed.d->Id(), "projects/P/regions/r/clusters/c");
  EXPECT_EQ(parsed.d->Get("region"), "r");

  const IamTarget quonda{.stem = "TestQuonda",
                         .fields = {{.name = "instance", .required = true}, {.name = "project"}},
                         .parser = {.kind = ParserKind::kQuondaInstance}};
  parsed = Parse(quonda, "p/i");
  ASSERT_TRUE(parsed.status);
  EXPECT_EQ(parsed.d->Id(), "p/i");
  EXPECT_EQ(parsed.d->Get("project"), "p");
  // The parser takes exactly two parts, so the four-part path is refused and not shortened to its
  // names.
  Status bad = Parse(quonda, "projects/p/instances/i").status;
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().What(), "Invalid quonda id format, expecting {projectId}/{instanceId}");
}

}  // namespace
}  // namespace provider::access
