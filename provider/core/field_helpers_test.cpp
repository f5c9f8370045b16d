/*
 * Checks how reference texts are read, using a fake resource and a provider Config filled by hand.
 * Where several sources could supply a part, the values mostly differ between reference, resource
 * and provider, so that the expected value shows which one won. The tests go through the global,
 * zonal, regional, project and organization parsers, then the refusal of dot path elements, and
 * end with the region, zone, location and project lookups.
 */
#include "provider/core/field_helpers.h"

#include <gtest/gtest.h>

#include "platform/format.h"
#include "provider/core/config.h"
#include "provider/core/utils.h"
#include "testing/fake_resource_data.h"

namespace provider::core {
namespace {

using torvane_testing::FakeResourceData;

// Only the project has a default, so a test that leaves out region and zone checks what happens
// when the provider sets neither.
Config ProviderConfig(std::string project = "prov-proj", std::string region = "", std::string zone = "") {
  Config c;
  c.Project = std::move(project);
  c.Region = std::move(region);
  c.Zone = std::move(zone);
  return c;
}

// The resource has no project here, so the two forms that name none fall back to prov-proj, while
// the full URL and the relative link keep their own.
TEST(GlobalFieldValueTest, Forms) {
  FakeResourceData d;
  Config config = ProviderConfig();
  struct Case {
    std::string value, project, name, link;
  } cases[] = {
      {"my-net", "prov-proj", "my-net", "projects/prov-proj/global/networks/my-net"},
      {"https://www.host/compute/v1/projects/other/global/networks/net-a", "other", "net-a",
       "projects/other/global/networks/net-a"},
      {"projects/p/global/networks/n", "p", "n", "projects/p/global/networks/n"},
      // Anything else is taken as a path whose last segment is the name.
      {"global/subnetworks/odd", "prov-proj", "odd", "projects/prov-proj/global/networks/odd"},
  };
  for (const Case& c : cases) {
    auto r = ParseNetworkFieldValue(c.value, d, config);
    ASSERT_TRUE(r.has_value()) << c.value << ": " << r.error().Message();
    EXPECT_EQ(r->Project, c.project) << c.value;
    EXPECT_EQ(r->Name, c.name) << c.value;
    EXPECT_EQ(r->RelativeLink(), c.link) << c.value;
  }
  // The resource's own project comes before the provider's.
  FakeResourceData own({{"project", "own-proj"}});
  EXPECT_EQ(ParseNetworkFieldValue("n", own, config)->Project, "own-proj");
}

// The empty reference succeeds without any project because it is settled before the project
// lookup; "net" under the same Config gets as far as the lookup and fails.
TEST(GlobalFieldValueTest, EmptyAndMissingProject) {
  FakeResourceData d;
  Config config = ProviderConfig("");
  auto empty = ParseNetworkFieldValue("", d, config);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->RelativeLink(), "");
  EXPECT_EQ(empty->resourceType, "networks");
  EXPECT_EQ(ParseInstanceTemplateFieldValue("", d, config).error().Message(),
            "The global field for resource instanceTemplates cannot be empty");
  EXPECT_EQ(ParseNetworkFieldValue("net", d, config).error().Message(), "project: required field is not set");
}

TEST(ZonalFieldValueTest, Forms) {
  Config config = ProviderConfig("prov-proj", "", "zo-vuruder1-b");
  // The resource's zone ends in -a and the provider's in -b, so the bare name "d3" shows that the
  // resource's own zone wins.
  FakeResourceData d({{"project", "own"}, {"zone", "zo-vuruder1-a"}});
  struct Case {
    std::string value, project, zone, name;
  } cases[] = {
      {"projects/p/zones/z1/disks/d1", "p", "z1", "d1"},
      {"https://h/compute/beta/projects/p/zones/z1/disks/d1", "p", "z1", "d1"},
      {"zones/z2/disks/d2", "own", "z2", "d2"},
      {"d3", "own", "zo-vuruder1-a", "d3"},
  };
  for (const Case& c : cases) {
    auto r = ParseDiskFieldValue(c.value, d, config);
    ASSERT_TRUE(r.has_value()) << c.value << ": " << r.error().Message();
    EXPECT_EQ(r->Project, c.project) << c.value;
    EXPECT_EQ(r->Zone, c.zone) << c.value;
    EXPECT_EQ(r->Name, c.name) << c.value;
  }
  EXPECT_EQ(ParseDiskFieldValue("zones/z2/disks/d2", d, config)->RelativeLink(), "projects/own/zones/z2/disks/d2");
  // Without a zone of its own the provider's zone is used.
  FakeResourceData nozone;
  EXPECT_EQ(ParseDiskFieldValue("d", nozone, config)->Zone, "zo-vuruder1-b");
  // A zone field given as a path or a link names its zone to the bare-name
  // form (the whole text would break the request's path).
  for (const char* zone : {"https://h/compute/v1/projects/p/zones/z9", "projects/p/zones/z9", "zones/z9"}) {
    // The link is cut to "z9", and the project named inside it is not taken over: the disk stays
    // in prov-proj.
    FakeResourceData linkzone({{"zone", zone}});
    EXPECT_EQ(ParseDiskFieldValue("d", linkzone, config)->RelativeLink(), "projects/prov-proj/zones/z9/disks/d")
        << zone;
  }
}

TEST(ZonalFieldValueTest, Errors) {
  FakeResourceData d;
  Config noZone = ProviderConfig();
  // This and the next error come from different steps: empty text is refused first, while "d1"
  // gets through the project lookup and then finds no zone.
  EXPECT_EQ(ParseDiskFieldValue("", d, noZone).error().Message(),
            "The zonal field for resource disks cannot be empty.");
  EXPECT_EQ(ParseDiskFieldValue("d1", d, noZone).error().Message(), "A zone must be specified");
  // With an empty zone field name the bare-name branch is skipped, so the text is reported as
  // badly formed instead of the zone as missing.
  EXPECT_EQ(parseZonalFieldValue("disks", "d1", "project", "", d, noZone, false).error().Message(),
            "Invalid field format. Got 'd1', expected format 'projects/{project}/zones/{zone}/disks/{name}'");
  // Another project's regional or global object, or one of another
  // collection, is no bare name of ours: its last segment would name an
  // object in our project and zone.
  FakeResourceData zoned({{"zone", "z"}});
  // The resource has a zone here, so the refusal can only come from the form.
  // "projects/p2/zones/z/instances/n" has the right shape but the wrong collection, and
  // "projects/p2" is refused just for holding "projects/".
  for (const char* value : {"https://www.h/compute/v1/projects/p2/regions/r1/disks/n", "projects/p2/global/disks/n",
                            "projects/p2/zones/z/instances/n", "projects/p2"}) {
    auto r = ParseDiskFieldValue(value, zoned, noZone);
    ASSERT_FALSE(r) << value << ": " << r->RelativeLink();
    EXPECT_EQ(r.error().Message(), platform::Sprintf("Invalid field format. Got '%s', expected format "
                                           "'projects/{project}/zones/{zone}/disks/{name}'",
                                           value));
  }
  // The project is needed before the short and bare forms are read.
  Config none = ProviderConfig("");
  EXPECT_EQ(ParseDiskFieldValue("zones/z/disks/d", d, none).error().Message(), "project: required field is not set");
  // Called directly because the disk wrapper does not accept empty text.
  auto empty = parseZonalFieldValue("disks", "", "project", "zone", d, noZone, true);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->RelativeLink(), "");
}

// The three forms take none, one and two parts from the provider: the last gets both prov and
// zo-central1.
TEST(RegionalFieldValueTest, Forms) {
  Config config = ProviderConfig("prov", "zo-central1");
  FakeResourceData d;
  struct Case {
    std::string value, project, region, name;
  } cases[] = {
      {"projects/p/regions/r1/subnetworks/s1", "p", "r1", "s1"},
      {"regions/r2/subnetworks/s2", "prov", "r2", "s2"},
      {"s3", "prov", "zo-central1", "s3"},
  };
  for (const Case& c : cases) {
    auto r = ParseSubnetworkFieldValue(c.value, d, config);
    ASSERT_TRUE(r.has_value()) << c.value << ": " << r.error().Message();
    EXPECT_EQ(r->Project, c.project);
    EXPECT_EQ(r->Region, c.region);
    EXPECT_EQ(r->Name, c.name);
  }
  EXPECT_EQ(ParseSubnetworkFieldValue("s", d, config)->RelativeLink(), "projects/prov/regions/zo-central1/subnetworks/s");
  // The project is read from "host_project" instead of "project", and it comes before the
  // provider's "prov".
  FakeResourceData host({{"host_project", "hp"}});
  EXPECT_EQ(ParseSubnetworkFieldValueWithProjectField("s", "host_project", host, config)->Project, "hp");
  EXPECT_EQ(ParseRegionDiskFieldValue("", d, config).error().Message(),
            "The regional field for resource disks cannot be empty.");
  Config noRegion = ProviderConfig("prov");
  EXPECT_EQ(ParseRegionDiskFieldValue("d", d, noRegion).error().Message(),
            "Cannot determine region: set in this resource, or set provider-level 'region' or 'zone'.");
}

TEST(ProjectAndOrganizationFieldValueTest, Forms) {
  FakeResourceData d;
  Config config = ProviderConfig();
  auto p = parseProjectFieldValue("roles", "projects/p1/roles/r1", "project", d, config, false);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->RelativeLink(), "projects/p1/roles/r1");
  EXPECT_EQ(parseProjectFieldValue("roles", "r2", "project", d, config, false)->RelativeLink(),
            "projects/prov-proj/roles/r2");
  EXPECT_EQ(parseProjectFieldValue("roles", "", "project", d, config, false).error().Message(),
            "The project field for resource roles cannot be empty");

  auto o = ParseOrganizationCustomRoleName("organizations/123/roles/myRole");
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->OrgId, "123");
  EXPECT_EQ(o->Name, "myRole");
  // A project reference completes a bare role name, as "r2" above, but here it is refused because
  // there is no organization to fall back on.
  EXPECT_EQ(ParseOrganizationCustomRoleName("myRole").error().Message(),
            "Invalid field format. Got 'myRole', expected format 'organizations/{org_id}/roles/{name}'");
  EXPECT_EQ(ParseOrganizationCustomRoleName("").error().Message(),
            "The organization field for resource roles cannot be empty");
}

// A reference with a "." or ".." element names another object than its last
// segment: it is refused, whatever its form, instead of being cut to
// "victim".
TEST(FieldValueTest, AReferenceWithDotElementsIsRefused) {
  FakeResourceData d;
  // Project, region and zone are all set, so each parser could complete a bare name and only the
  // dot check is left to refuse the text.
  Config config = ProviderConfig("prov-proj", "r1", "z1");
  // Some of these would otherwise fit a full form: "projects/p/global/networks/../victim" matches
  // the network pattern with "../victim" as the name, so the check has to run before the match.
  for (const std::string value : {"a/../../victim", "victim/..", "./victim", "projects/p/global/networks/../victim",
                                  "a/%2e%2E/victim", "projects/p/zones/z/disks/%2E/victim"}) {
    SCOPED_TRACE(value);
    // The parsers return different struct types; reducing each result to its name or its error
    // gives them one type, which lets a single loop check them.
    auto name = [](const auto& r) -> platform::Result<std::string> {
      if (!r) return platform::Fail(r.error());
      return r->Name;
    };
    for (const platform::Result<std::string>& r :
         {name(ParseNetworkFieldValue(value, d, config)), name(ParseSubnetworkFieldValue(value, d, config)),
          name(ParseDiskFieldValue(value, d, config)),
          name(parseProjectFieldValue("roles", value, "project", d, config, false))}) {
      ASSERT_FALSE(r) << *r;
      // The text searched for stops before the element itself, which is "." for some values and
      // ".." for others.
      EXPECT_NE(r.error().Message().find("the reference " + platform::Sprintf("%q", value) + " has a \""),
                std::string::npos)
          << r.error().Message();
    }
  }
  // Dots inside a name are no path elements.
  EXPECT_EQ(ParseNetworkFieldValue("net..a", d, config)->Name, "net..a");
  EXPECT_EQ(ParseNetworkFieldValue("projects/p/global/networks/.n", d, config)->Name, ".n");
}

// The resource's region or zone wins over the provider's region r9, and a zone gives its region
// without the ending, "zo-east1-b" becoming "zo-east1". A region path on the resource is cut to
// its last segment, the provider's is kept whole.
TEST(LocationTest, Region) {
  struct Case {
    std::string name;
    std::map<std::string, Value> fields;
    Config config;
    std::string region;  // empty with err: failure
    std::string err;
  } cases[] = {
      {"region field last segment", {{"region", "projects/p/regions/r1"}}, ProviderConfig("p", "r9"), "r1", ""},
      {"zone field", {{"zone", "zo-east1-b"}}, ProviderConfig("p", "r9"), "zo-east1", ""},
      {"zone link by its last segment", {{"zone", "x/zones/zo-east1-b"}}, ProviderConfig(), "zo-east1", ""},
      {"zone link", {{"zone", "https://h/compute/v1/projects/p/zones/zo-east1-b"}}, ProviderConfig(), "zo-east1", ""},
      {"provider region whole", {}, ProviderConfig("p", "projects/p/regions/r2"), "projects/p/regions/r2", ""},
      {"provider zone", {}, ProviderConfig("p", "", "zo-west2-c"), "zo-west2", ""},
      {"provider zone of two characters", {}, ProviderConfig("p", "", "ab"), "", ""},
      {"empty region field ignored", {{"region", ""}}, ProviderConfig("p", "r3"), "r3", ""},
      {"nothing", {}, ProviderConfig(), "",
       "Cannot determine region: set in this resource, or set provider-level 'region' or 'zone'."},
  };
  for (const Case& c : cases) {
    FakeResourceData d(c.fields);
    auto r = getRegion(d, c.config);
    // The err text, not the region, tells success from failure, because an empty region can be a
    // success: the provider zone "ab" gives "" with no error.
    if (c.err.empty()) {
      ASSERT_TRUE(r.has_value()) << c.name;
      EXPECT_EQ(*r, c.region) << c.name;
    } else {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().Message(), c.err) << c.name;
    }
  }
}

TEST(LocationTest, ZoneLocationProject) {
  Config config = ProviderConfig("p", "", "zo-a1-b");
  FakeResourceData linked({{"zone", "https://h/projects/p/zones/zo-a1-c"}});
  EXPECT_EQ(*getZone(linked, config), "zo-a1-c");
  FakeResourceData none;
  EXPECT_EQ(*getZone(none, config), "zo-a1-b");
  EXPECT_EQ(getZone(none, ProviderConfig()).error().Message(),
            "Cannot determine zone: set in this resource, or set provider-level zone.");

  FakeResourceData loc({{"location", "eu/x"}, {"region", "r"}});
  // The location field wins over region, and its text is kept whole, slash included.
  EXPECT_EQ(*getLocation(loc, config), "eu/x");
  FakeResourceData reg({{"region", "projects/p/regions/r"}});
  // Unlike getRegion, getLocation does not cut a region path to its last segment.
  EXPECT_EQ(*getLocation(reg, config), "projects/p/regions/r");
  EXPECT_EQ(*getLocation(none, config), "zo-a1-b");

  EXPECT_EQ(*getProject(none, config), "p");
  // The message starts with the schema field's name, which is empty here, so it begins with the
  // colon.
  EXPECT_EQ(getProjectFromSchema("", none, ProviderConfig("")).error().Message(), ": required field is not set");

  EXPECT_EQ(getRegionFromZone("zo-vuruder1-a"), "zo-vuruder1");
  EXPECT_EQ(getRegionFromZone("ab"), "");
  // In these cases three parts between dashes make a zone, while two or four do not.
  EXPECT_TRUE(isZone("zo-east1-b"));
  EXPECT_FALSE(isZone("zo-east1"));
  EXPECT_FALSE(isZone("a-b-c-d"));
}

}  // namespace
}  // namespace provider::core
