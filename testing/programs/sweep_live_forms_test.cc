/*
 * Pins down which checks the live forms step derives from hand-built inputs, and which requests
 * count as mere reads. Each `ChecksOf` test fills an `Input` with a small schema, references and
 * provider defaults, calls `ChecksOf`, then compares the labels per kind and looks up single
 * checks by label to see the config they carry. The labels are therefore the contract between the
 * tests and the generator: a changed label breaks an expectation even if the config stays the
 * same. The last test stands apart and calls `Reads` directly on method and URL pairs.
 */
#include "testing/programs/sweep_live_forms.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace torvane_testing::liveforms {
namespace {

using nlohmann::json;
using platform::vz::Schema;
using platform::vz::SchemaMap;
using platform::vz::ValueType;
namespace importforms = provider::core::importforms;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

// Required is set as the opposite of optional, so a field here is exactly one of the two;
// `computed` is given for the optional fields the provider may fill in.
Schema Text(bool optional, bool computed = false) {
  Schema s;
  s.type = ValueType::kString;
  s.optional = optional;
  s.required = !optional;
  s.computed = computed;
  return s;
}

// A router's peer: its own name, a router it lies in, a region and a
// project the provider completes.
SchemaMap PeerSchema() {
  return {{"name", Text(false)},
          {"router", Text(false)},
          {"region", Text(true, true)},
          {"project", Text(true, true)}};
}

// The key serves both as the flat key and, behind a slash, as the JSON pointer, so this helper
// suits top-level fields whose names need no pointer escaping. The three maps go by position:
// forms the create sends alike, then full names, then the other shorter forms, and each treats its
// entries differently in the tests below.
convergence::Reference Ref(const std::string& key, const json& value, std::map<std::string, json> forms,
                           std::map<std::string, json> names = {}, std::map<std::string, json> others = {}) {
  return {json::json_pointer("/" + key), key, value, std::move(forms), std::move(names), std::move(others)};
}

// Keeps the order of the checks, so a caller can pin that order with ElementsAre or ignore it with
// the unordered matchers.
std::vector<std::string> Labels(const std::vector<Check>& checks, Kind kind) {
  std::vector<std::string> out;
  for (const Check& c : checks)
    if (c.kind == kind) out.push_back(c.label);
  return out;
}

// The pointer goes into the caller's vector and holds as long as that vector is alive and
// unchanged; null means no check has the label.
const Check* Find(const std::vector<Check>& checks, const std::string& label) {
  auto it = std::find_if(checks.begin(), checks.end(), [&](const Check& c) { return c.label == label; });
  return it == checks.end() ? nullptr : &*it;
}

TEST(LiveForms, EachFormOfAReferenceOnceAndTheOwnNameOnlyWhereItsComparisonTakesIt) {
  const SchemaMap schema = PeerSchema();
  const std::string router = "projects/proj/regions/r1/routers/rt";
  // The "bare" form has the same text as the configured value, "rt", so it must yield no check.
  // The full name given for `name` equals the object's `id`, which is what marks it as the
  // object's own name instead of a reference to another object.
  Input in{.config = {{"name", "peer"}, {"router", "rt"}, {"region", "r1"}, {"project", "proj"}},
           .schema = &schema,
           .references = {Ref("router", "rt", {{"relative", router}, {"bare", "rt"}}, {{"link", "https://x/" + router}},
                              {{"short-2", "r1/rt"}}),
                          Ref("name", "peer", {}, {{"relative", "projects/proj/regions/r1/routers/rt/peers/peer"}})},
           .id = "projects/proj/regions/r1/routers/rt/peers/peer"};
  std::vector<std::string> notes;
  const std::vector<Check> checks = ChecksOf(in, notes);
  // The order is pinned as well: references in the order given (`router` before `name`, which is
  // not alphabetical), and within one reference its forms, then its full names, then its shorter
  // forms.
  EXPECT_THAT(Labels(checks, Kind::kForm),
              ElementsAre("form:router:relative", "form:router:link", "form:router:short-2", "form:name:relative"));
  const Check* path = Find(checks, "form:router:relative");
  // Asserted, not expected, because the lines after it dereference the pointer.
  ASSERT_TRUE(path);
  EXPECT_EQ(path->config["router"], router) << "the one field in another form";
  EXPECT_EQ(path->config["name"], "peer");
  EXPECT_TRUE(path->compared.empty()) << "a form the create sends alike is tried whatever the comparison says";
  EXPECT_TRUE(Find(checks, "form:router:link")->compared.empty()) << "a full name is tried too";
  EXPECT_EQ(Find(checks, "form:router:short-2")->compared, "r1/rt") << "a shorter form only where it compares";
  EXPECT_EQ(Find(checks, "form:name:relative")->compared, "projects/proj/regions/r1/routers/rt/peers/peer")
      << "the object's own name is no reference";
  EXPECT_EQ(Find(checks, "form:name:relative")->key, "name");
}

TEST(LiveForms, FullNamesMoveToAnotherProjectAndRegionAndPlacesByTheirOwnValue) {
  const SchemaMap schema = PeerSchema();
  const std::string router = "projects/proj/regions/r1/routers/rt";
  // `region` is configured while `project` is not and comes from `held`; both still get a move of
  // their own value.
  Input in{.config = {{"name", "peer"}, {"router", "rt"}, {"region", "r1"}},
           .schema = &schema,
           .references = {Ref("router", "rt", {{"relative", router}}),
                          Ref("region", "r1", {{"relative", "projects/proj/regions/r1"}})},
           .defaults = {{"project", "proj"}, {"region", "r1"}},
           .held = {{"project", "proj"}}};
  std::vector<std::string> notes;
  const std::vector<Check> checks = ChecksOf(in, notes);
  // The whole set of moves is pinned. The router's full name gives one move for each place in it,
  // while the region's full name gives none for its project.
  EXPECT_THAT(Labels(checks, Kind::kMoved),
              UnorderedElementsAre("moved:project", "moved:region", "moved:router:relative:project",
                                   "moved:router:relative:region"))
      << "a region's path is no project's object, and a bare name holds no project";
  // A move appends "2" to the old value: "proj" becomes "proj2" and "r1" becomes "r12". One place
  // changes at a time, so the region stays "r1" here and the project stays "proj" in the next
  // check.
  EXPECT_EQ(Find(checks, "moved:router:relative:project")->config["router"], "projects/proj2/regions/r1/routers/rt");
  EXPECT_EQ(Find(checks, "moved:router:relative:region")->config["router"], "projects/proj/regions/r12/routers/rt");
  EXPECT_EQ(Find(checks, "moved:project")->config["project"], "proj2");
  EXPECT_EQ(Find(checks, "moved:region")->config["region"], "r12");
}

// A place the configuration leaves out is the one the object holds, else
// the provider's where the create's requests name it.
TEST(LiveForms, AChosenPlaceIsWhatTheObjectHoldsElseTheProvidersWhereTheCreateTakesIt) {
  const SchemaMap schema = PeerSchema();
  struct Case {
    const char* name;
    json held;
    // The request texts the create is said to send, each as method, URL and body in one string.
    std::vector<std::string> sent;
    std::vector<std::string> chosen;
    json region;  // the chosen region's value, when one is
  };
  // The provider's region is "r9" in each case, so "r1" in the first shows that the held value
  // wins, even with no requests listed. The next two name "r9" in the URL path and under the
  // "region" key of the body. In the last the same text stands under "network", which does not
  // make it the region.
  const Case cases[] = {
      {"held", {{"project", "proj"}, {"region", "r1"}}, {}, {"chosen:region", "chosen:project"}, "r1"},
      {"the provider's, named by the create",
       {{"project", "proj"}},
       {"POST https://x/v1/projects/proj/regions/r9/routers/rt {}"},
       {"chosen:region", "chosen:project"},
       "r9"},
      {"the provider's, named in the create's body",
       {{"project", "proj"}},
       {"POST https://x/v1/projects/proj/global/routers/rt {\"region\":\"r9\"}"},
       {"chosen:region", "chosen:project"},
       "r9"},
      {"the provider's, which the create does not name",
       {{"project", "proj"}},
       {"POST https://x/v1/projects/proj/global/routers/rt {\"network\":\"r9\"}"},
       {"chosen:project"},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The callback ignores its config and returns the same requests each time, so writing the
    // region in never changes what is sent; what decides between the cases is whether those
    // requests name the region. It captures the loop's case by reference and is used within the
    // same iteration.
    Input in{.config = {{"name", "peer"}, {"router", "rt"}},
             .schema = &schema,
             .defaults = {{"project", "proj"}, {"region", "r9"}},
             .held = c.held,
             .sent = [&](const json&) { return std::optional(c.sent); }};
    std::vector<std::string> notes;
    const std::vector<Check> checks = ChecksOf(in, notes);
    EXPECT_THAT(Labels(checks, Kind::kChosen), UnorderedElementsAreArray(c.chosen));
    const Check* region = Find(checks, "chosen:region");
    // A null region marks a case in which no place is chosen, so neither a chosen nor a moved
    // check may appear and `Located` must leave the field out.
    if (c.region.is_null()) {
      EXPECT_FALSE(region);
      EXPECT_FALSE(Find(checks, "moved:region")) << "no place of the object to move";
      EXPECT_FALSE(Located(in).contains("region"));
    } else {
      ASSERT_TRUE(region);
      EXPECT_EQ(region->config["region"], c.region);
      EXPECT_EQ(Located(in)["region"], c.region) << "the references are made with it";
    }
  }
}

// A service of an application: the names of its full name read as the
// type reads the field, where it says how.
TEST(LiveForms, ANameCutFromAFullNameIsTheObjectOnlyAsTheTypeReadsIt) {
  const SchemaMap schema = {{"app_id", Text(false)}, {"service", Text(false)}};
  // Ordered from longest to shortest, as the first match decides. The full name gives appId "app",
  // since "ambrin-" lies outside the group, but "ambrin-app/default" falls to the third pattern
  // and gives appId "ambrin-app", which is another application.
  const std::vector<std::string> patterns = {
      "projects/(?P<project>[^/]+)/ozra_web/ambrin-(?P<appId>[^/]+)/services/(?P<service>[^/]+)",
      "(?P<project>[^/]+)/(?P<appId>[^/]+)/(?P<service>[^/]+)", "(?P<appId>[^/]+)/(?P<service>[^/]+)",
      "(?P<service>[^/]+)"};
  const std::string full = "projects/proj/ozra_web/ambrin-app/services/default";
  using Readings = std::map<std::string, std::vector<std::vector<std::string>>>;
  struct Case {
    const char* name;
    Readings readings;
    std::vector<importforms::Recorder::Seen> parsed;
    std::vector<std::string> forms, compared, moved;
  };
  // In the first two cases the patterns are known to read this field, in the second because they
  // were tried on its text "default". Only the first, with explicit readings, adds "field-2"; its
  // other patterns would spell texts already present. In the third they were tried on "other", so
  // they say nothing of this field and the cut names count as forms. In the last,
  // "ambrin-app/default" reads as region "ambrin", which nothing in the input confirms or denies,
  // so that form depends on the comparison.
  const Case cases[] = {
      {"read by the field's patterns: the application's name is another's",
       {{"service", {patterns}}},
       {},
       {"form:service:pattern-3", "form:service:relative", "form:service:field-2"},
       {},
       {"moved:service:short-2:appId", "moved:service:short-3:appId", "moved:service:relative:project",
        "moved:service:field-2:project"}},
      {"read by the patterns its parser tried on the text",
       {},
       {{patterns, "default"}},
       {"form:service:pattern-3", "form:service:relative"},
       {},
       {"moved:service:short-2:appId", "moved:service:short-3:appId", "moved:service:relative:project"}},
      {"a type that says nothing of how it reads the field",
       {},
       {{patterns, "other"}},
       {"form:service:pattern-3", "form:service:relative", "form:service:short-3", "form:service:short-2"},
       {},
       {"moved:service:relative:project", "moved:service:short-3:project"}},
      {"read with a value that no text of the object tells",
       {{"service", {{"^(?P<region>[^/]+)-app/(?P<service>[^/]+)$", "(?P<service>[^/]+)$"}}}},
       {},
       {"form:service:pattern-3", "form:service:relative", "form:service:short-3"},
       {"form:service:short-2"},
       {"moved:service:relative:project", "moved:service:short-3:project"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Input in{.config = {{"app_id", "app"}, {"service", "default"}},
             .schema = &schema,
             .references = {Ref("service", "default", {{"pattern-3", "app/default"}},
                                {{"relative", full}, {"short-3", "proj/ambrin-app/default"},
                                 {"short-2", "ambrin-app/default"}})},
             .parsed = c.parsed,
             .readings = c.readings,
             .defaults = {{"project", "proj"}}};
    std::vector<std::string> notes;
    const std::vector<Check> checks = ChecksOf(in, notes);
    // Forms tried unconditionally and forms that depend on the field's comparison are split, since
    // a form landing in the wrong group would change whether it may be left out.
    std::vector<std::string> plain, compared;
    for (const Check& check : checks)
      if (check.kind == Kind::kForm) (check.compared.empty() ? plain : compared).push_back(check.label);
    EXPECT_THAT(plain, UnorderedElementsAreArray(c.forms));
    EXPECT_THAT(compared, UnorderedElementsAreArray(c.compared));
    EXPECT_THAT(Labels(checks, Kind::kMoved), UnorderedElementsAreArray(c.moved));
    // Present in the first two cases only; the exact label lists above already pin where it must
    // exist.
    if (const Check* cut = Find(checks, "moved:service:short-2:appId")) {
      EXPECT_EQ(cut->config["service"], "ambrin-app/default") << "the cut name itself, as another object";
    }
    // Built by filling the second pattern's groups with the object's values: project "proj", appId
    // "app" and service "default".
    if (const Check* own = Find(checks, "form:service:field-2")) {
      EXPECT_EQ(own->config["service"], "proj/app/default") << "a form of the field's own patterns";
    }
  }
}

TEST(LiveForms, ReadsAreGetsAndThePostsThatRead) {
  EXPECT_TRUE(Reads("GET", "https://x/v1/projects/p/topics/t"));
  // The query string has to be set aside before the verb after the colon is looked at.
  EXPECT_TRUE(Reads("POST", "https://x/v1/projects/p/topics/t:getIamPolicy?alt=json"));
  EXPECT_TRUE(Reads("POST", "https://x/v1/projects/p/topics/t:testIamPermissions"));
  EXPECT_TRUE(Reads("POST", "https://x/v1/projects/p/instances:search"));
  EXPECT_FALSE(Reads("POST", "https://x/v1/projects/p/topics/t:setIamPolicy"));
  // "get" stands in the query alone here, so this POST is a create and must count as a write.
  EXPECT_FALSE(Reads("POST", "https://x/v1/projects/p/topics?name=getter"));
  EXPECT_FALSE(Reads("PATCH", "https://x/v1/projects/p/topics/t"));
  EXPECT_FALSE(Reads("DELETE", "https://x/v1/projects/p/topics/t"));
  EXPECT_FALSE(Reads("PUT", "https://x/v1/projects/p/topics/t"));
}

}  // namespace
}  // namespace torvane_testing::liveforms
