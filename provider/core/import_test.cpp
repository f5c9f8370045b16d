#include "provider/core/import.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "provider/core/config.h"
#include "provider/core/import_forms_test_support.h"
#include "provider/core/kms_utils.h"
#include "testing/fake_resource_data.h"

namespace provider::core {
namespace {

using torvane_testing::FakeResourceData;

const std::vector<std::string> kPolicyForms = {
    "projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/resourcePolicies/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

Config ProviderConfig() {
  Config c;
  c.Project = "prov";
  c.Region = "zo-east1";
  c.Zone = "zo-east1-b";
  return c;
}

FakeResourceData Resource(std::string id) {
  FakeResourceData d;
  d.Declare("project", "").Declare("region", "").Declare("zone", "").Declare("name", "");
  d.SetId(std::move(id));
  return d;
}

TEST(ParseImportIdTest, FormsAndDefaults) {
  struct Case {
    std::string id, project, region, name;
  } cases[] = {
      {"projects/p1/regions/r1/resourcePolicies/pol", "p1", "r1", "pol"},
      {"p2/r2/pol", "p2", "r2", "pol"},
      {"r3/pol", "prov", "r3", "pol"},
      {"pol", "prov", "zo-east1", "pol"},
  };
  for (const Case& c : cases) {
    FakeResourceData d = Resource(c.id);
    auto s = parseImportId(kPolicyForms, d, ProviderConfig());
    ASSERT_TRUE(s.has_value()) << c.id << ": " << s.error().Message();
    EXPECT_EQ(d.Get("project"), c.project) << c.id;
    EXPECT_EQ(d.Get("region"), c.region) << c.id;
    EXPECT_EQ(d.Get("name"), c.name) << c.id;
    // The first form names no zone, so none is filled in.
    EXPECT_FALSE(d.IsSet("zone")) << c.id;
  }
}

TEST(ParseImportIdTest, AnchoredAndUnanchored) {
  FakeResourceData d = Resource("extra/projects/p/topics/t");
  ASSERT_TRUE(parseImportId({"projects/(?P<project>[^/]+)/topics/(?P<name>[^/]+)"}, d, ProviderConfig()));
  EXPECT_EQ(d.Get("name"), "t");

  FakeResourceData anchored = Resource("extra/projects/p/topics/t");
  auto s = parseImportId({"^projects/(?P<project>[^/]+)/topics/(?P<name>[^/]+)$"}, anchored, ProviderConfig());
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().Message(),
            "Import id \"extra/projects/p/topics/t\" doesn't match any of the accepted formats: "
            "[^projects/(?P<project>[^/]+)/topics/(?P<name>[^/]+)$]");
}

// The forms are searched, and what follows a match is left aside (a/b/c/d
// takes its first three segments), so an id with a "." or ".." element would
// import the head it has before them: "b1/user/../../victim" is not "b1/user".
// Such an id is refused, whatever the forms.
TEST(ParseImportIdTest, AnIdWithADotElementIsRefused) {
  const std::vector<std::string> forms = {"(?P<project>[^/]+)/(?P<name>[^/]+)"};
  const std::pair<std::string, std::string> refused[] = {
      {"b1/user/../../victim", ".."}, {"b1/user/.", "."}, {"b1/user/%2e%2E/victim", ".."}};
  for (const auto& [id, dots] : refused) {
    FakeResourceData d = Resource(id);
    auto s = parseImportId(forms, d, ProviderConfig());
    ASSERT_FALSE(s.has_value()) << id << ": " << d.Get("name");
    EXPECT_EQ(s.error().Message(), "Import id " + nlohmann::json(id).dump() + " has a \"" + dots + "\" path element");
    EXPECT_FALSE(d.IsSet("name")) << id;
    auto q = getImportIdQualifiers(forms, d, ProviderConfig(), id);
    EXPECT_FALSE(q.has_value()) << id;
  }
  // Dots inside a segment are no element; a longer id still gives its head.
  FakeResourceData dotted = Resource("b1/user.name..x");
  ASSERT_TRUE(parseImportId(forms, dotted, ProviderConfig()));
  EXPECT_EQ(dotted.Get("name"), "user.name..x");
  FakeResourceData longer = Resource("a/b/c");
  ASSERT_TRUE(parseImportId(forms, longer, ProviderConfig()));
  EXPECT_EQ(longer.Get("name"), "b");
}

// A part an id leaves empty is what its form allows (an endpoint without an
// address): it is set as it is; a URL it would fill refuses it later.
TEST(ParseImportIdTest, EmptyPartsAreWhatTheFormAllows) {
  FakeResourceData d;
  d.Declare("ip_address", "").Declare("fqdn", "").Declare("port", "");
  d.SetId("1.2.3.4//80");
  ASSERT_TRUE(parseImportId({"(?P<ip_address>[^/]*)/(?P<fqdn>[^/]*)/(?P<port>[^/]+)"}, d, ProviderConfig()));
  EXPECT_EQ(d.Get("fqdn"), "");
  EXPECT_EQ(d.Get("port"), "80");
}

TEST(ParseImportIdTest, DefaultsComeFromTheFirstPattern) {
  // The matching pattern names the zone but the first one does not: no
  // default zone. The first pattern names the project: it is filled in.
  FakeResourceData d = Resource("n1");
  ASSERT_TRUE(parseImportId({"projects/(?P<project>[^/]+)/things/(?P<name>[^/]+)", "(?P<zone>z[^/]*/)?(?P<name>[^/]+)"},
                            d, ProviderConfig()));
  EXPECT_EQ(d.Get("project"), "prov");
  EXPECT_EQ(d.Get("zone"), "");
  EXPECT_EQ(d.Get("name"), "n1");

  FakeResourceData z = Resource("n1");
  ASSERT_TRUE(parseImportId({"(?P<zone>[^/]+)/(?P<name>[^/]+)", "(?P<name>[^/]+)"}, z, ProviderConfig()));
  EXPECT_EQ(z.Get("zone"), "zo-east1-b");

  Config empty;
  FakeResourceData none = Resource("n1");
  auto s = parseImportId({"(?P<project>[^/]+)/(?P<name>[^/]+)", "(?P<name>[^/]+)"}, none, empty);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().Message(), "project: required field is not set");
}

TEST(ParseImportIdTest, FieldKinds) {
  FakeResourceData d = Resource("p/42");
  d.Declare("port", 0);
  ASSERT_TRUE(parseImportId({"(?P<project>[^/]+)/(?P<port>[^/]+)"}, d, ProviderConfig()));
  EXPECT_EQ(d.Get("port"), 42);

  FakeResourceData bad = Resource("p/4x");
  bad.Declare("port", 0);
  EXPECT_EQ(parseImportId({"(?P<project>[^/]+)/(?P<port>[^/]+)"}, bad, ProviderConfig()).error().Message(),
            "port appears to be an integer, but 4x cannot be parsed as an int");

  FakeResourceData flag({{"enabled", true}}, "x");
  EXPECT_EQ(parseImportId({"(?P<enabled>.+)"}, flag, ProviderConfig()).error().Message(),
            "cannot handle enabled, which currently has value true, and should be set to \"x\", during import");

  // A group named after no field fails to set.
  FakeResourceData unknown = Resource("v");
  EXPECT_EQ(parseImportId({"(?P<nosuch>.+)"}, unknown, ProviderConfig()).error().Message(),
            "Invalid address to set: []string{\"nosuch\"}");
}

TEST(ParseImportIdTest, FirstPatternThatDoesNotCompile) {
  FakeResourceData d = Resource("anything");
  auto s = parseImportId({"(?P<name>[", "(?P<name>.+)"}, d, ProviderConfig());
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().Message(), "Import is not supported. Invalid regex formats.");
  EXPECT_FALSE(d.IsSet("name"));
}

TEST(ImportIdQualifiersTest, MatchAndDefaults) {
  FakeResourceData d;
  auto q = getImportIdQualifiers({"projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/x/(?P<name>[^/]+)",
                                  "(?P<name>[^/]+)"},
                                 d, ProviderConfig(), "n1");
  ASSERT_TRUE(q.has_value()) << q.error().Message();
  EXPECT_EQ(*q, (std::map<std::string, std::string>{{"name", "n1"}, {"project", "prov"}, {"region", "zo-east1"}}));

  Config noZone;
  noZone.Project = "prov";
  auto z = getImportIdQualifiers({"(?P<zone>[^/]+)/(?P<name>[^/]+)", "(?P<name>[^/]+)"}, d, noZone, "n1");
  ASSERT_FALSE(z.has_value());
  EXPECT_EQ(z.error().Message(), "No value was found for zone during import");

  EXPECT_EQ(getImportIdQualifiers({"^a$"}, d, noZone, "b").error().Message(),
            "Import id \"b\" doesn't match any of the accepted formats: [^a$]");
}

// What an import tries is seen by whoever watches, on its thread only; the
// forms made from it are every pattern's text of the same object.
TEST(ImportFormsTest, TheFormsAnImportTriesMakeEveryFormOfTheObject) {
  importforms::Recorder seen;
  FakeResourceData d = Resource("projects/p/regions/r/resourcePolicies/n");
  ASSERT_TRUE(parseImportId(kPolicyForms, d, ProviderConfig()));
  std::thread([] {
    FakeResourceData other = Resource("p/r/n");
    (void)parseImportId(kPolicyForms, other, ProviderConfig());
  }).join();
  ASSERT_EQ(seen.seen().size(), 1u) << "another thread's import is not seen";
  EXPECT_EQ(seen.seen()[0].patterns, kPolicyForms);
  const importforms::Recorder::Seen* within = seen.TriedWithin("projects/p/regions/r/resourcePolicies/n extra");
  ASSERT_NE(within, nullptr);
  importforms::Forms f = importforms::FormsOf(within->patterns, within->text, {{"project", "p"}, {"region", "r"}});
  EXPECT_EQ(f.forms, (std::vector<std::string>{"projects/p/regions/r/resourcePolicies/n", "p/r/n", "r/n", "n"}));
  EXPECT_TRUE(f.notes.empty()) << ::testing::PrintToString(f.notes);
  // What a form leaves out: without a default it names the object only
  // beside a field that holds the value; a default of another value names
  // another object.
  f = importforms::FormsOf(kPolicyForms, within->text, {{"region", "r"}});
  EXPECT_EQ(f.forms, (std::vector<std::string>{"projects/p/regions/r/resourcePolicies/n", "p/r/n"}));
  EXPECT_EQ(f.partial, (std::vector<std::string>{"r/n", "n"}));
  f = importforms::FormsOf(kPolicyForms, within->text, {{"project", "q"}, {"region", "r"}});
  EXPECT_EQ(f.forms, (std::vector<std::string>{"projects/p/regions/r/resourcePolicies/n", "p/r/n"}));
  EXPECT_TRUE(f.partial.empty());
  // Groups the text leaves out come from the defaults.
  f = importforms::FormsOf(kPolicyForms, "n", {{"project", "p"}, {"region", "r"}});
  EXPECT_EQ(f.forms.front(), "projects/p/regions/r/resourcePolicies/n");
  // A pattern that is more than text around groups gives no form; one whose
  // text the patterns read as another object is left out.
  f = importforms::FormsOf({"(?P<name>[^/]+)/v[0-9]", "(?P<name>.+)", "x/(?P<name>[^/]+)"}, "x/n", {});
  EXPECT_EQ(f.forms, std::vector<std::string>{"x/n"});
  EXPECT_EQ(f.notes.size(), 2u) << ::testing::PrintToString(f.notes);
}

TEST(ImportFormsTest, RenderPutsValuesInTheLiteralText) {
  const struct {
    std::string pattern;
    std::optional<std::string> text;
  } cases[] = {
      {"^projects/(?P<project>[^/]+)/zones/(?P<zone>[^/]+)$", "projects/p/zones/z"},
      {"(?P<project>(?:[a-z]+\\.)?[a-z]+):(?P<name>[^/]+)", "p:n"},  // a group's own structure is not text
      {"b\\.(?P<name>.+)", "b.n"},
      {"(?P<name>[^/]+)|other", std::nullopt},
      {"regions?/(?P<name>[^/]+)", std::nullopt},
      {"\\d/(?P<name>[^/]+)", std::nullopt},
      {"(?P<missing>[^/]+)", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(importforms::Render(c.pattern, {{"project", "p"}, {"zone", "z"}, {"name", "n"}}), c.text) << c.pattern;
}

// The parsers of three forms (the project's, the location's and the link)
// show them as patterns too.
TEST(ImportFormsTest, ThreeFormIdsShowTheirForms) {
  importforms::Recorder seen;
  Config c = ProviderConfig();
  c.Project = "p";
  ASSERT_TRUE(parseKmsCryptoKeyId("projects/p/locations/l/keyRings/k/cryptoKeys/c", c));
  const importforms::Recorder::Seen* within = seen.TriedWithin("projects/p/locations/l/keyRings/k/cryptoKeys/c");
  ASSERT_NE(within, nullptr);
  importforms::Forms f = importforms::FormsOf(within->patterns, within->text, {{"project", "p"}});
  EXPECT_EQ(f.forms, (std::vector<std::string>{"p/l/k/c", "l/k/c", "projects/p/locations/l/keyRings/k/cryptoKeys/c"}));
  for (const std::string& form : f.forms) EXPECT_TRUE(parseKmsCryptoKeyId(form, c)) << form;
}

}  // namespace
}  // namespace provider::core
