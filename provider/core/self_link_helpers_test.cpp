#include "provider/core/self_link_helpers.h"

#include <gtest/gtest.h>

#include "provider/core/config.h"
#include "provider/core/text.h"
#include "testing/fake_resource_data.h"

namespace provider::core {
namespace {

using torvane_testing::FakeResourceData;

const std::string kLink = "https://www.host/compute/v1/projects/p1/zones/z1/instances/vm1";

TEST(SelfLinkTest, Comparisons) {
  struct Case {
    std::string old_value, new_value;
    bool relative, or_name, names;
  } cases[] = {
      {kLink, "vm1", false, true, true},
      {kLink, "https://other/compute/beta/projects/p1/zones/z1/instances/vm1", true, true, true},
      {kLink, "projects/p1/zones/z1/instances/vm1", true, true, true},
      {kLink, "projects/p1/zones/z2/instances/vm1", false, false, true},
      {kLink, "vm2", false, false, false},
      // Short paths without "projects/" have no relative path.
      {"zones/z1/instances/vm1", "zones/z2/instances/vm1", false, false, true},
      {"", "", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.old_value + " vs " + c.new_value);
    EXPECT_EQ(compareSelfLinkRelativePaths("k", c.old_value, c.new_value, nullptr), c.relative);
    EXPECT_EQ(compareSelfLinkOrResourceName("k", c.old_value, c.new_value, nullptr), c.or_name);
    EXPECT_EQ(compareResourceNames("k", c.old_value, c.new_value, nullptr), c.names);
  }
}

// The forms one reference may take compare as the object they name, after
// the expander of the field: what a field parser drops (another scope's
// project or region) is the resource's own, and a path is the end of a link.
TEST(SelfLinkTest, ReferenceForms) {
  using enum ReferenceForm;
  const std::string region = "https://www.host/compute/v1/projects/p1/regions/r1";
  const std::string cert = "https://www.host/compute/v1/projects/p1/global/sslCertificates/c";
  const std::string subnet = "https://www.host/compute/beta/projects/p1/regions/r1/subnetworks/s";
  const std::string disk = "https://www.host/compute/v1/projects/p1/zones/z1/disks/d";
  struct Case {
    ReferenceForm form;
    std::string_view collection;
    std::string a, b;
    bool same;
  } cases[] = {
      {kGlobal, "regions", "r1", "projects/p1/regions/r1", true},
      {kGlobal, "regions", "r1", region, true},
      {kGlobal, "regions", "r1", "projects/p1/global/regions/r1", true},
      {kGlobal, "regions", "r1", "r2", false},
      {kGlobal, "regions", "r1", "projects/p1/regions/r2", false},
      {kGlobal, "sslCertificates", cert, "projects/p2/regions/r9/sslCertificates/c", true},
      {kGlobal, "sslCertificates", cert, "c", true},
      {kGlobal, "sslCertificates", cert, "projects/p2/global/sslCertificates/c", false},
      {kRegional, "subnetworks", subnet, "s", true},
      {kRegional, "subnetworks", subnet, "regions/r1/subnetworks/s", true},
      {kRegional, "subnetworks", subnet, "regions/r2/subnetworks/s", false},
      {kRegional, "subnetworks", subnet, "projects/p2/regions/r1/subnetworks/s", false},
      {kZonal, "disks", disk, "zones/z1/disks/d", true},
      {kZonal, "disks", disk, "zones/z2/disks/d", false},
      {kPath, "", kLink, "vm1", true},
      {kPath, "", kLink, "instances/vm1", true},
      {kPath, "", kLink, "zones/z1/instances/vm1", true},
      {kPath, "", kLink, "projects/p1/zones/z1/instances/vm1", true},
      {kPath, "", kLink, "zones/z2/instances/vm1", false},
      {kPath, "", kLink, "disks/vm1", false},
      {kPath, "", kLink, "projects/p2/zones/z1/instances/vm1", false},
      {kPath, "", kLink, "", false},
      {kGlobal, "regions", "", "r1", false},
      {kPath, "", "", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameReference(c.form, c.collection, c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(SameReference(c.form, c.collection, c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

// A part that a text leaves to the resource is the resource's: texts of
// another project, region or zone never name one object. A location is no
// object of a project; an object of a project takes its short form and its
// link.
TEST(SelfLinkTest, ReferenceScopes) {
  using enum ReferenceForm;
  const ReferenceScope p1{"p1", "r1", "r1-a"}, p2{"p2", "r1", "r1-a"}, r2{"p1", "r2", "r2-a"}, none;
  const std::string dep = "projects/p2/locations/global/gameServerDeployments/dep";
  const std::string topic = "https://pubsub.example.com/v1/projects/p1/topics/t";
  struct Case {
    ReferenceForm form;
    std::string_view collection;
    std::string a;
    ReferenceScope sa;
    std::string b;
    ReferenceScope sb;
    bool same, other;
  } cases[] = {
      {kGlobal, "networks", "n", p1, "projects/p2/global/networks/n", p1, false, true},
      {kGlobal, "networks", "n", p2, "projects/p2/global/networks/n", p1, true, false},
      {kGlobal, "networks", "n", none, "projects/p2/global/networks/n", none, true, false},
      {kRegional, "subnetworks", "s", p1, "projects/p1/regions/r2/subnetworks/s", p1, false, true},
      {kRegional, "subnetworks", "s", r2, "projects/p1/regions/r2/subnetworks/s", p1, true, false},
      {kZonal, "disks", "zones/r1-a/disks/d", p2, "projects/p1/zones/r1-a/disks/d", p1, false, true},
      {kPath, "", "dep", p1, dep, p1, false, true},
      {kPath, "", "dep", p2, dep, p1, true, false},
      {kPath, "", "dep", none, dep, none, true, false},
      {kPath, "", "zones/z1/instances/vm1", p2, kLink, none, false, true},
      {kPath, "", "instances/vm1", r2, "projects/p1/regions/r1/instances/vm1", none, false, true},
      {kPath, "", "instances/vm1", r2, kLink, none, true, false},
      {kPath, "", "projects/p1/global/networks/n", none, "projects/p2/global/networks/n", none, false, true},
      {kLocation, "", "r1", p1, "projects/p2/regions/r1", p1, true, false},
      {kLocation, "", "r1", p1, "https://h/compute/v1/projects/p1/regions/r2", p1, false, false},
      {kProject, "topics", "t", p1, "projects/p1/topics/t", p1, true, false},
      {kProject, "topics", "p1/t", p2, topic, p2, true, false},
      {kProject, "topics", "t", p1, topic, p2, true, false},
      {kProject, "topics", "t", p2, topic, p2, false, true},
      {kProject, "topics", "p2/t", p1, "projects/p1/topics/t", p1, false, true},
      {kProject, "topics", "a/b/t", p1, "projects/p1/topics/t", p1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(SameReference(c.form, c.collection, c.a, c.b, c.sa, c.sb), c.same);
    EXPECT_EQ(SameReference(c.form, c.collection, c.b, c.a, c.sb, c.sa), c.same);
    EXPECT_EQ(OtherScopes(c.form, c.collection, c.a, c.b, c.sa, c.sb), c.other);
    EXPECT_EQ(OtherScopes(c.form, c.collection, c.b, c.a, c.sb, c.sa), c.other);
  }
}

// Texts of other scopes are never equal, whatever the field's own
// suppressor finds: with the resource's scope where the requests complete a
// text with it, else where both texts name their scope.
TEST(SelfLinkTest, OtherScopesOverruleTheOwnSuppressor) {
  const auto anyName = [](const std::string&, const std::string&, const std::string&, const ResourceDataAccess*) {
    return true;
  };
  FakeResourceData d({{"project", "p1"}});
  const ReferenceForms scoped{ReferenceForm::kPath, "", anyName, true};
  const ReferenceForms unscoped{ReferenceForm::kPath, "", anyName};
  EXPECT_FALSE(scoped("k", "projects/p2/things/n", "n", &d));
  EXPECT_TRUE(scoped("k", "projects/p1/things/n", "n", &d));
  EXPECT_TRUE(unscoped("k", "projects/p2/things/n", "n", &d)) << "the bare name may be completed otherwise";
  EXPECT_FALSE(unscoped("k", "projects/p1/things/n", "projects/p2/things/n", &d));
  EXPECT_TRUE(unscoped("k", "projects/p1/things/n", "other", &d)) << "its own suppressor still decides the rest";
  const auto region = CompareLocationForms();
  EXPECT_TRUE(region("region", "r1", "projects/p2/regions/r1", &d));
  EXPECT_FALSE(region("region", "r1", "projects/p1/regions/r2", &d));
}

// A text the URLs place below the resource's project names what that path
// with the text at its end names: a name, the path's end and a path or link
// from "projects/" on; any other text names nothing there, whatever the
// field's own suppressor finds (the last segments alone).
TEST(SelfLinkTest, PlacedTextsNameWhatTheirPathNames) {
  FakeResourceData d({{"project", "p1"}, {"location", "global"}});
  const ReferenceForms placed{ReferenceForm::kPath, "", compareResourceNames, true,
                              "projects/{{project}}/locations/{{location}}/gameServerDeployments/"};
  const std::string path = "projects/p1/locations/global/gameServerDeployments/dep";
  struct Case {
    std::string text;
    bool same;
  } cases[] = {
      {"dep", true},
      {"gameServerDeployments/dep", true},
      {"locations/global/gameServerDeployments/dep", true},
      {path, true},
      {"https://h/v1beta/" + path, true},
      {"projects/p2/locations/global/gameServerDeployments/dep", false},
      {"locations/us/gameServerDeployments/dep", false},
      {"projects/p1/locations/global/realms/dep", false},
      {"realms/dep", false},
      {"p1/global/dep", false},
      {"global/dep", false},
      {"dep2", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(placed("k", "dep", c.text, &d), c.same) << c.text;
    EXPECT_EQ(placed("k", c.text, "dep", &d), c.same) << c.text;
    EXPECT_EQ(placed("k", path, c.text, &d), c.same) << c.text;
  }
}

// The suppressor of a hand-written type's reference: the field's own
// suppressor keeps what it found equal, and the forms of one zone, region
// or object compare equal whichever side holds the link.
TEST(SelfLinkTest, CompareReferenceForms) {
  const auto zone = CompareReferenceForms();
  const std::string link = "https://www.host/compute/v1/projects/p1/zones/z1";
  for (const std::string& form : {std::string("z1"), std::string("projects/p1/zones/z1"), link}) {
    EXPECT_TRUE(zone("zone", "z1", form, nullptr)) << form;
    EXPECT_TRUE(zone("zone", form, "z1", nullptr)) << form;
  }
  EXPECT_FALSE(zone("zone", "z1", "https://www.host/compute/v1/projects/p1/zones/z2", nullptr));
  EXPECT_FALSE(zone("zone", "", "z1", nullptr));

  // Its own suppressor first: two names that only it finds equal stay equal.
  const auto anyName = [](const std::string&, const std::string&, const std::string&, const ResourceDataAccess*) {
    return true;
  };
  EXPECT_TRUE(CompareReferenceForms(anyName)("k", "a", "b", nullptr));
  const auto paths = CompareReferenceForms(compareSelfLinkRelativePaths);
  EXPECT_TRUE(paths("k", kLink, "vm1", nullptr)) << "a bare name the relative paths alone refuse";
  EXPECT_TRUE(paths("k", kLink, "zones/z1/instances/vm1", nullptr));
  EXPECT_FALSE(paths("k", kLink, "vm2", nullptr));

  // The schema's readers learn the form and the collection.
  const auto disks = CompareReferenceForms(ReferenceForm::kZonal, "disks");
  const ReferenceForms* forms = disks.target<ReferenceForms>();
  ASSERT_NE(forms, nullptr);
  EXPECT_EQ(forms->form, ReferenceForm::kZonal);
  EXPECT_EQ(forms->collection, "disks");
}

// A parent field names its parent by the id, its path or its link; a text
// that names something below the parent, or another collection, is kept.
TEST(SelfLinkTest, ParentIdForms) {
  struct Case {
    std::string text, id;
  } cases[] = {
      {"123", "123"},
      {"folders/123", "123"},
      {"https://logging.zentaraapis.com/v2/folders/123", "123"},
      {"https://cloudresourcemanager.zentaraapis.com/v1/folders/123", "123"},
      {"folders/123/sinks/s", "folders/123/sinks/s"},
      {"organizations/123", "organizations/123"},
      {"https://host/v2/organizations/123", "https://host/v2/organizations/123"},
      {"folders/", "folders/"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParentIdOf("folders", c.text), c.id);
  }
  auto same = CompareParentForms("folders");
  EXPECT_TRUE(same("folder", "123", "https://host/v1/folders/123", nullptr));
  EXPECT_TRUE(same("folder", "folders/123", "123", nullptr));
  EXPECT_FALSE(same("folder", "123", "folders/1234", nullptr));
  EXPECT_FALSE(same("folder", "123", "https://host/v1/organizations/123", nullptr));
  EXPECT_FALSE(same("folder", "", "123", nullptr));
}

TEST(SelfLinkTest, RelativePathAndHashes) {
  EXPECT_EQ(*getRelativePath(kLink), "projects/p1/zones/z1/instances/vm1");
  EXPECT_EQ(getRelativePath("vm1").error().Message(), "String was not a self link: vm1");
  EXPECT_EQ(selfLinkRelativePathHash(kLink), selfLinkRelativePathHash("projects/p1/zones/z1/instances/vm1"));
  EXPECT_EQ(selfLinkRelativePathHash("bare"), hashString("bare"));
  EXPECT_NE(selfLinkRelativePathHash("hc-a"), selfLinkRelativePathHash("hc-b")) << "two names are two elements";
  EXPECT_EQ(selfLinkNameHash(kLink), selfLinkNameHash("vm1"));
  EXPECT_NE(selfLinkNameHash(kLink), selfLinkNameHash("vm2"));
}

TEST(SelfLinkTest, Rewrites) {
  EXPECT_EQ(ConvertSelfLinkToV1("https://h/compute/beta/projects/p/global/networks/n"),
            "https://h/compute/v1/projects/p/global/networks/n");
  EXPECT_EQ(ConvertSelfLinkToV1("https://h/storage/v1/b/x"), "https://h/storage/v1/b/x");
  EXPECT_EQ(GetResourceNameFromSelfLink(kLink), "vm1");
  EXPECT_EQ(GetResourceNameFromSelfLink("vm1"), "vm1");
  EXPECT_EQ(NameFromSelfLinkStateFunc(Value(kLink)), "vm1");
  EXPECT_EQ(GetRegionFromRegionSelfLink("https://h/compute/v1/projects/p/regions/zo-east1"), "zo-east1");
  EXPECT_EQ(GetRegionFromRegionSelfLink("zo-east1"), "zo-east1");
  EXPECT_EQ(GetRegionFromRegionSelfLink("https://h/compute/v1/projects/p/regions/"),
            "https://h/compute/v1/projects/p/regions/");
}

TEST(SelfLinkTest, LocationalProperties) {
  auto p = GetLocationalResourcePropertiesFromSelfLinkString(kLink);
  ASSERT_TRUE(p.has_value()) << p.error().Message();
  EXPECT_EQ(p->project, "p1");
  EXPECT_EQ(p->location, "z1");
  EXPECT_EQ(p->name, "vm1");
  EXPECT_EQ(GetLocationalResourcePropertiesFromSelfLinkString("https://h/compute/v1/projects/p1/global/x")
                .error()
                .Message(),
            "value https://h/compute/v1/projects/p1/global/x was not a self link");

  Config config;
  config.Project = "prov";
  config.Zone = "zo-a1-b";
  FakeResourceData linked({{"self_link", "https://h/compute/v1/projects/p/regions/r/things"}});
  EXPECT_EQ(GetRegionalResourcePropertiesFromSelfLinkOrSchema(linked, config).error().Message(),
            "value https://h/compute/v1/projects/p/regions/r/things was not a self link");

  FakeResourceData named({{"name", "x"}});
  auto z = GetZonalResourcePropertiesFromSelfLinkOrSchema(named, config);
  ASSERT_TRUE(z.has_value());
  EXPECT_EQ(z->project, "prov");
  EXPECT_EQ(z->location, "zo-a1-b");
  EXPECT_EQ(z->name, "x");
  auto r = GetRegionalResourcePropertiesFromSelfLinkOrSchema(named, config);
  EXPECT_EQ(r->location, "zo-a1");
  EXPECT_EQ(getResourcePropertiesFromSelfLinkOrSchema(named, config, Global)->location, "");

  FakeResourceData nameless;
  EXPECT_EQ(GetZonalResourcePropertiesFromSelfLinkOrSchema(nameless, config).error().Message(),
            "must provide either `self_link` or `name`");
}

// A lookup of one collection reads only a link of that collection in a zone
// or region; another object of the same name is no self link of it.
TEST(SelfLinkTest, LocationalPropertiesOfOneCollection) {
  struct Case {
    const char* link;
    LocationType where;
    const char* collection;
    bool ok;
  } cases[] = {
      {"https://h/compute/v1/projects/p/zones/z/instances/vm", Zonal, "instances", true},
      {"https://h/compute/beta/projects/p/regions/r/subnetworks/s", Regional, "subnetworks", true},
      {"https://h/compute/v1/projects/p/zones/z/disks/vm", Zonal, "instances", false},
      {"https://h/compute/v1/projects/p/regions/r/addresses/s", Regional, "subnetworks", false},
      {"https://h/compute/v1/projects/p/regions/r/instances/vm", Zonal, "instances", false},
      {"https://h/compute/v1/projects/p/zones/z/subnetworks/s", Regional, "subnetworks", false},
  };
  Config config;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    FakeResourceData d({{"self_link", c.link}});
    auto got = getResourcePropertiesFromSelfLinkOrSchema(d, config, c.where, c.collection);
    ASSERT_EQ(got.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(got->project, "p");
      EXPECT_EQ(got->name, c.where == Zonal ? "vm" : "s");
    } else {
      EXPECT_EQ(got.error().Message(), std::string("value ") + c.link + " was not a self link");
    }
  }
  // Without a collection any link of that length reads, as the disk's
  // detach reads its users' links.
  FakeResourceData disk({{"self_link", "https://h/compute/v1/projects/p/zones/z/disks/vm"}});
  EXPECT_EQ(GetZonalResourcePropertiesFromSelfLinkOrSchema(disk, config)->name, "vm");
}

}  // namespace
}  // namespace provider::core
