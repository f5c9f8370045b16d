#include "platform/vz/plan.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/vz/resource_data.h"

namespace platform::vz {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> Seen;  // keys the block suppressor was called with

// Each case's configuration (`base` with the case's members) plans changes
// of exactly its `changed` keys against `prior`, and no replacement.
template <class Cases>
void ExpectChangedKeys(const Resource& r, const InstanceState& prior, const Value& base, const Cases& cases) {
  for (const auto& c : cases) {
    Value config = base;
    config.update(c.config);
    auto d = Plan(r, &prior, ResourceConfig{config}, Meta());
    ASSERT_TRUE(d) << c.what << ": " << d.error().Message();
    std::vector<std::string> keys;
    for (const auto& [k, a] : d->attributes) keys.push_back(k);
    EXPECT_EQ(keys, c.changed) << c.what;
    EXPECT_FALSE(d->RequiresNew()) << c.what;
  }
}

Resource Type() {
  Resource r;
  r.schema = {
      {"name", String().Required()},
      {"mode", String().Optional().StateFunc([](const Value& v) { return Lower(v.get<std::string>()); })},
      {"scopes", SetOf(String().StateFunc([](const Value& v) { return Lower(v.get<std::string>()); })).Optional()},
      {"region", String().Optional().Computed()},
      {"address", String().Computed()},
      {"members", ListOf(String()).Optional().ForceNew()},
      {"access", ListOf(SchemaMap{{"nat_ip", String().Optional().Computed()}, {"tier", String().Optional()}})
                     .Optional()
                     .Computed()},
      {"aliases", ListOf(SchemaMap{{"range", String().Required()}}).Optional().Computed().AttrMode()},
      {"policy", ListOf(SchemaMap{{"rule", String().Optional()}, {"level", Int().Optional()}})
                     .Optional()
                     .DiffSuppress([](const std::string& k, const std::string& o, const std::string& n,
                                      const ResourceDataAccess*) {
                       Seen.push_back(k);
                       return Lower(o) == Lower(n);
                     })},
      {"ports", SetOf(SchemaMap{{"port", Int().Required()}, {"id", String().Computed()}}).Optional()},
  };
  r.read = [](ResourceData&, const Meta&) { return Ok(); };
  return r;
}

InstanceState Prior() {
  InstanceState s;
  s.id = "x";
  s.attributes = {{"id", "x"},
                  {"name", "n"},
                  {"region", "r1"},
                  {"address", "10.0.0.1"},
                  {"access.#", "1"},
                  {"access.0.nat_ip", "1.2.3.4"},
                  {"access.0.tier", "PREMIUM"},
                  {"aliases.#", "1"},
                  {"aliases.0.range", "10.1.0.0/24"},
                  {"policy.#", "1"},
                  {"policy.0.rule", "Allow"},
                  {"policy.0.level", "1"}};
  return s;
}

Result<InstanceDiff> PlanOf(const Value& config, const InstanceState* state = nullptr, const Resource& r = Type()) {
  return Plan(r, state, ResourceConfig{config}, Meta());
}

TEST(PlanTest, CreationPlansEveryAttributeAndComputedValues) {
  auto d = PlanOf({{"name", "n"}, {"mode", "FAST"}, {"scopes", {"B", "a"}}, {"ports", {{{"port", 80}}}}});
  ASSERT_TRUE(d) << d.error().Message();
  EXPECT_EQ(d->attributes.at("name").new_value, "n");
  EXPECT_EQ(d->attributes.at("mode").new_value, "fast");  // state function
  EXPECT_EQ(d->attributes.at("scopes.#").new_value, "2");
  EXPECT_EQ(d->attributes.at("scopes.1908338681").new_value, "b");  // hashed after the state function
  EXPECT_TRUE(d->attributes.at("region").new_computed);
  EXPECT_TRUE(d->attributes.at("address").new_computed);
  EXPECT_TRUE(d->attributes.at("access.#").new_computed);
  EXPECT_TRUE(d->attributes.at("id").new_computed);
  std::string port_key;
  for (const auto& [k, a] : d->attributes)
    if (k.ends_with(".port")) port_key = k;
  ASSERT_FALSE(port_key.empty());
  EXPECT_TRUE(d->attributes.at(port_key.substr(0, port_key.size() - 4) + "id").new_computed);
  EXPECT_FALSE(d->RequiresNew());
}

TEST(PlanTest, ComputedValuesKeepThePriorOnes) {
  InstanceState prior = Prior();
  // access given again without nat_ip: the computed field inside the block keeps its value.
  auto d = PlanOf({{"name", "n"}, {"access", {{{"tier", "PREMIUM"}}}}, {"aliases", {{{"range", "10.1.0.0/24"}}}},
                   {"policy", {{{"rule", "Allow"}, {"level", 1}}}}},
                  &prior);
  ASSERT_TRUE(d) << d.error().Message();
  EXPECT_TRUE(d->Empty()) << d->attributes.begin()->first;
}

TEST(PlanTest, EmptyBlockListsAndTheAttributeForm) {
  InstanceState prior = Prior();
  auto d = PlanOf({{"name", "n"}, {"access", Value::array()}, {"aliases", Value::array()},
                   {"policy", {{{"rule", "Allow"}, {"level", 1}}}}},
                  &prior);
  ASSERT_TRUE(d);
  // access (block form): [] leaves it to the cloud; aliases (attribute form): [] empties it.
  EXPECT_FALSE(d->attributes.contains("access.#"));
  EXPECT_EQ(d->attributes.at("aliases.#").new_value, "0");
  EXPECT_TRUE(d->attributes.at("aliases.0.range").new_removed);

  // Emptied, the cloud answers no list at all: the [] written again settles.
  InstanceState emptied = Prior();
  emptied.attributes.erase("aliases.#");
  emptied.attributes.erase("aliases.0.range");
  auto again = PlanOf({{"name", "n"}, {"access", Value::array()}, {"aliases", Value::array()},
                       {"policy", {{{"rule", "Allow"}, {"level", 1}}}}},
                      &emptied);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty()) << again->attributes.begin()->first;
}

TEST(PlanTest, AnEmptyListOfValuesOfAComputedFieldIsAnEmptyList) {
  Resource r = Type();
  r.schema.emplace("tags", ListOf(String()).Optional().Computed().ForceNew());
  InstanceState prior = Prior();
  prior.attributes["tags.#"] = "1";
  prior.attributes["tags.0"] = "given-by-the-cloud";
  auto emptied = PlanOf({{"name", "n"}, {"tags", Value::array()}}, &prior, r);
  ASSERT_TRUE(emptied);
  EXPECT_EQ(emptied->attributes.at("tags.#").new_value, "0") << "[] empties the list";
  InstanceState none = Prior();
  auto settled = PlanOf({{"name", "n"}, {"tags", Value::array()}}, &none, r);
  ASSERT_TRUE(settled);
  EXPECT_FALSE(settled->attributes.contains("tags.#")) << "[] against no list is no change";
}

TEST(PlanTest, BlockSuppressorIsCalledWithFlatKeys) {
  InstanceState prior = Prior();
  Seen.clear();
  auto d = PlanOf({{"name", "n"}, {"policy", {{{"rule", "ALLOW"}, {"level", 2}}}}}, &prior);
  ASSERT_TRUE(d);
  EXPECT_EQ(Seen, (std::vector<std::string>{"policy.0.level", "policy.0.rule"}));
  EXPECT_FALSE(d->attributes.contains("policy.0.rule"));
  EXPECT_EQ(d->attributes.at("policy.0.level").new_value, "2");
}

TEST(PlanTest, RemovalsCountsAndPrimitiveCollectionsForcingNew) {
  InstanceState prior = Prior();
  prior.attributes["members.#"] = "2";
  prior.attributes["members.0"] = "a";
  prior.attributes["members.1"] = "b";
  auto d = PlanOf({{"name", "n"}, {"members", {"a"}}, {"policy", {{{"rule", "Allow"}, {"level", 1}}}}}, &prior);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->RequiresNew());
  EXPECT_EQ(d->RequiresNewKeys(), (std::vector<std::string>{"members.#", "members.1"}));
  // Rebuilt as a creation: computed fields are known after apply, old texts kept.
  EXPECT_TRUE(d->attributes.at("address").new_computed);
  EXPECT_EQ(d->attributes.at("address").old_value, "10.0.0.1");
  EXPECT_EQ(d->attributes.at("name").old_value, "n");
  EXPECT_EQ(d->attributes.at("name").new_value, "n");
  EXPECT_TRUE(d->attributes.at("members.1").new_removed);

  InstanceState fresh = Prior();
  auto gone = PlanOf({{"name", "n"}}, &fresh);
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->attributes.at("policy.#").new_removed);
  EXPECT_TRUE(gone->attributes.at("policy.0.rule").new_removed);
  EXPECT_FALSE(gone->attributes.contains("region"));  // optional computed: stays
}

// An item removed from a set of blocks leaves none of its keys behind, also
// those holding zero values, so the planned set has no empty item.
TEST(PlanTest, ARemovedSetItemLeavesNoZeroValuedKeysBehind) {
  Resource r;
  r.schema = {{"rule", SetOf(SchemaMap{{"priority", Int().Required()},
                                       {"note", String().Optional()},
                                       {"on", Bool().Optional()},
                                       {"ranges", ListOf(String()).Optional()}})
                           .Optional()}};
  r.read = [](ResourceData&, const Meta&) { return Ok(); };
  const Value both = {{"rule", {{{"priority", 1}}, {{"priority", 2}, {"note", "kept"}}}}};
  auto created = PlanOf(both, nullptr, r);
  ASSERT_TRUE(created) << created.error().Message();
  InstanceState state;
  state.id = "x";
  state.attributes = ApplyDiff({}, *created, nullptr);
  ASSERT_EQ(state.attributes.at("rule.#"), "2");

  auto same = PlanOf(both, &state, r);
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->Empty()) << "the zero values of kept items plan nothing";

  auto fewer = PlanOf({{"rule", {{{"priority", 2}, {"note", "kept"}}}}}, &state, r);
  ASSERT_TRUE(fewer) << fewer.error().Message();
  auto d = ResourceData::Make(r, &state, &*fewer);
  ASSERT_TRUE(d) << d.error().Message();
  EXPECT_EQ(d->Get("rule"), (Value{{{"note", "kept"}, {"on", false}, {"priority", 2}, {"ranges", Value::array()}}}));
  std::string removed;
  for (const auto& [k, v] : state.attributes)
    if (k.ends_with(".priority") && v == "1") removed = k.substr(0, k.size() - std::string_view(".priority").size());
  ASSERT_FALSE(removed.empty());
  for (const auto& [k, v] : ApplyDiff(state.attributes, *fewer, nullptr))
    EXPECT_FALSE(k.starts_with(removed + ".")) << k << " is left of the removed item";
}

// A set of texts hashed as they are, whose elements compare by name: a
// configured name and the stored link of that name fall under two set
// codes, and are still one item.
TEST(PlanTest, SetItemsOfTwoFormsAreOneItem) {
  auto sameName = [](const std::string&, const std::string& o, const std::string& n, const ResourceDataAccess*) {
    return !o.empty() && !n.empty() && o.substr(o.rfind('/') + 1) == n.substr(n.rfind('/') + 1);
  };
  Resource r;
  r.schema = {{"addresses", SetOf(String().DiffSuppress(sameName)).Optional()},
              {"others", SetOf(String()).Optional().DiffSuppress(sameName)}};
  r.read = [](ResourceData&, const Meta&) { return Ok(); };
  auto created = PlanOf({{"addresses", {"h/a1", "h/a2"}}, {"others", {"h/o1"}}}, nullptr, r);
  ASSERT_TRUE(created) << created.error().Message();
  InstanceState state;
  state.id = "x";
  state.attributes = ApplyDiff({}, *created, nullptr);

  // Either suppressor (the element's or the set's) pairs the forms; the plan
  // keeps the stored items.
  auto names = PlanOf({{"addresses", {"a2", "a1"}}, {"others", {"o1"}}}, &state, r);
  ASSERT_TRUE(names) << names.error().Message();
  EXPECT_TRUE(names->Empty()) << names->attributes.size();
  auto d = ResourceData::Make(r, &state, &*names);
  ASSERT_TRUE(d) << d.error().Message();
  std::vector<std::string> kept = d->Get("addresses").get<std::vector<std::string>>();
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"h/a1", "h/a2"}));

  // A configured item pairs with one stored item at most; what has no
  // partner is added or removed.
  auto changed = PlanOf({{"addresses", {"a1", "x/a1", "a3"}}, {"others", {"o2"}}}, &state, r);
  ASSERT_TRUE(changed) << changed.error().Message();
  std::vector<std::string> added, removed;
  for (const auto& [k, a] : changed->attributes) {
    if (k.ends_with(".#")) continue;
    (a.new_removed ? removed : added).push_back(a.new_removed ? a.old_value : a.new_value);
  }
  std::sort(added.begin(), added.end());
  std::sort(removed.begin(), removed.end());
  // One of a1 and x/a1 is the stored h/a1, the other is new.
  const bool kept_bare = added == std::vector<std::string>{"a3", "o2", "x/a1"};
  EXPECT_TRUE(kept_bare || added == (std::vector<std::string>{"a1", "a3", "o2"})) << ::testing::PrintToString(added);
  EXPECT_EQ(removed, (std::vector<std::string>{"h/a2", "h/o1"}));
  EXPECT_EQ(changed->attributes.at("addresses.#").new_value, "3");
}

// Sets of blocks whose items the service answers in other forms: a
// reference member as the full link or name, a computed member that the
// configuration leaves out as what the service chose. A configured item is
// the stored item when every member compares equal by its own rule, also in
// a set inside a list item.
TEST(PlanTest, SetBlockItemsOfTwoFormsAreOneItem) {
  auto sameName = [](const std::string&, const std::string& o, const std::string& n, const ResourceDataAccess*) {
    return !o.empty() && !n.empty() && o.substr(o.rfind('/') + 1) == n.substr(n.rfind('/') + 1);
  };
  Resource r;
  r.schema = {
      {"configs", SetOf(SchemaMap{{"topic", String().Required().DiffSuppress(sameName)},
                                  {"format", String().Required()},
                                  {"account", String().Optional().Computed()},
                                  {"retries", Int().Optional()},
                                  {"regions", SetOf(String().DiffSuppress(sameName)).Optional()}})
                      .Optional()},
      {"rules", ListOf(SchemaMap{{"action", String().Optional()},
                                 {"targets", SetOf(SchemaMap{{"link", String().Required().DiffSuppress(sameName)}})
                                                 .Optional()
                                                 .ForceNew()}})
                    .Optional()},
  };
  r.read = [](ResourceData&, const Meta&) { return Ok(); };
  // What the service answers: full names, its own account, no retries of 0.
  const Value stored = {
      {"configs",
       {{{"topic", "projects/p/topics/t1"}, {"format", "JSON"}, {"account", "svc@p"}},
        {{"topic", "projects/p/topics/t2"}, {"format", "PROTOBUF"}, {"account", "a@p"}, {"regions", {"l/r1"}}}}},
      {"rules", {{{"action", "allow"}, {"targets", {{{"link", "https://h/v1/projects/p/things/x"}}}}}}}};
  InstanceState state;
  state.id = "x";
  state.attributes = Flatten(r.schema, stored);
  state.attributes["id"] = "x";

  const Value given = {
      {"configs",
       {{{"topic", "t1"}, {"format", "JSON"}, {"retries", 0}},
        {{"topic", "t2"}, {"format", "PROTOBUF"}, {"account", "a@p"}, {"regions", {"r1"}}}}},
      {"rules", {{{"action", "allow"}, {"targets", {{{"link", "https://h/beta/projects/p/things/x"}}}}}}}};
  auto same = PlanOf(given, &state, r);
  ASSERT_TRUE(same) << same.error().Message();
  EXPECT_TRUE(same->Empty()) << same->attributes.begin()->first;
  EXPECT_FALSE(same->RequiresNew());
  auto d = ResourceData::Make(r, &state, &*same);
  ASSERT_TRUE(d) << d.error().Message();
  std::vector<std::string> kept;
  for (const Value& item : d->Get("configs"))
    kept.push_back(item["topic"].get<std::string>() + " " + item["account"].get<std::string>());
  EXPECT_EQ(kept, (std::vector<std::string>{"projects/p/topics/t1 svc@p", "projects/p/topics/t2 a@p"}))
      << "the planned set keeps the stored items";

  // A member that differs by its own rule keeps the items apart: the stored
  // one goes, the configured one comes, whole.
  struct Case {
    const char* what;
    std::function<void(Value&)> edit;
  } cases[] = {
      {"another format", [](Value& c) { c["configs"][0]["format"] = "PROTOBUF"; }},
      {"another account", [](Value& c) { c["configs"][1]["account"] = "b@p"; }},
      {"retries set", [](Value& c) { c["configs"][0]["retries"] = 2; }},
      {"another region", [](Value& c) { c["configs"][1]["regions"] = {"r2"}; }},
      {"a region more", [](Value& c) { c["configs"][1]["regions"] = {"r1", "r2"}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Value changed = given;
    c.edit(changed);
    auto plan = PlanOf(changed, &state, r);
    ASSERT_TRUE(plan) << plan.error().Message();
    int removed = 0, added = 0;
    for (const auto& [k, a] : plan->attributes)
      if (k.ends_with(".topic")) ++(a.new_removed ? removed : added);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(added, 1);
  }
  // A target of another name in the force-new set replaces the object.
  Value other = given;
  other["rules"][0]["targets"][0]["link"] = "https://h/beta/projects/p/things/y";
  auto replaced = PlanOf(other, &state, r);
  ASSERT_TRUE(replaced) << replaced.error().Message();
  EXPECT_TRUE(replaced->RequiresNew());
}

TEST(PlanTest, CustomDiffOperations) {
  InstanceState prior = Prior();
  Resource r = Type();
  struct Case {
    const char* what;
    CustomizeDiffFunc step;
    std::string error;
    std::function<void(const InstanceDiff&)> check;
  } cases[] = {
      {"clear a computed key",
       [](ResourceDiff& d, const Meta&) { return d.Clear("region"); }, "",
       [](const InstanceDiff& d) { EXPECT_FALSE(d.attributes.contains("region")); }},
      {"clear refuses other keys", [](ResourceDiff& d, const Meta&) { return d.Clear("name"); },
       "Clear only operates on computed keys - name is not one", nullptr},
      {"clear refuses a plain key inside a computed block",
       [](ResourceDiff& d, const Meta&) { return d.Clear("access.0.tier"); },
       "Clear only operates on computed keys - access.0.tier is not one", nullptr},
      {"set new on a computed key inside a block",
       [](ResourceDiff& d, const Meta&) { return d.SetNew("access.0.nat_ip", "5.6.7.8"); }, "",
       [](const InstanceDiff& d) { EXPECT_EQ(d.attributes.at("access.0.nat_ip").new_value, "5.6.7.8"); }},
      {"force new", [](ResourceDiff& d, const Meta&) { return d.ForceNew("region"); }, "",
       [](const InstanceDiff& d) { EXPECT_EQ(d.RequiresNewKeys(), std::vector<std::string>{"region"}); }},
      {"force new without change", [](ResourceDiff& d, const Meta&) { return d.ForceNew("name"); },
       "ForceNew: No changes for name", nullptr},
      {"set new", [](ResourceDiff& d, const Meta&) { return d.SetNew("address", "10.0.0.9"); }, "",
       [](const InstanceDiff& d) { EXPECT_EQ(d.attributes.at("address").new_value, "10.0.0.9"); }},
      {"reads planned and prior values",
       [](ResourceDiff& d, const Meta&) -> Status {
         auto [o, n] = d.GetChange("region");
         if (o != "r1" || n != "r2" || d.Get("name") != "n" || !d.HasChange("region") || d.HasChange("name"))
           return Fail(Error("unexpected view"));
         return Ok();
       },
       "", nullptr},
      {"all joins errors",
       All({[](ResourceDiff&, const Meta&) -> Status { return Fail(Error("first")); },
            [](ResourceDiff&, const Meta&) -> Status { return Fail(Error("second")); }}),
       "first\nsecond", nullptr},
      {"if skips when false",
       If([](const ResourceDiff& d, const Meta&) { return d.HasChange("name"); },
          [](ResourceDiff&, const Meta&) -> Status { return Fail(Error("ran")); }),
       "", nullptr},
      {"force new if change",
       ForceNewIfChange("region", [](const Value& o, const Value& n, const Meta&) { return o == "r1" && n == "r2"; }),
       "", [](const InstanceDiff& d) { EXPECT_TRUE(d.RequiresNew()); }},
  };
  for (const auto& c : cases) {
    r.customize_diff = c.step;
    auto d = PlanOf({{"name", "n"}, {"region", "r2"}, {"policy", {{{"rule", "Allow"}, {"level", 1}}}}}, &prior, r);
    if (!c.error.empty()) {
      ASSERT_FALSE(d) << c.what;
      EXPECT_EQ(d.error().Message(), c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(d) << c.what << ": " << d.error().Message();
    if (c.check) c.check(*d);
  }
}

TEST(PlanTest, DestroyOnlyPlan) {
  InstanceDiff d = InstanceDiff::Destroy();
  EXPECT_FALSE(d.Empty());
  EXPECT_FALSE(d.RequiresNew());
  EXPECT_TRUE(InstanceDiff().Empty());
}

}  // namespace
}  // namespace platform::vz

namespace platform::vz {
namespace {

TEST(PlanTest, ZeroValuesEqualAbsentValues) {
  Resource r;
  r.schema = {{"name", String().Required()},     {"flag", Bool().Optional()},
              {"count", Int().Optional()},       {"note", String().Optional()},
              {"tags", ListOf(String()).Optional()}, {"labels", MapOf(String()).Optional()}};
  InstanceState prior;
  prior.id = "x";
  prior.attributes = {{"name", "n"}, {"flag", "false"}, {"count", "0"}, {"note", ""}, {"tags.#", "0"}, {"labels.%", "0"}};
  auto same = Plan(r, &prior, ResourceConfig{{{"name", "n"}}}, Meta());
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->Empty());
  auto explicit_zero = Plan(r, &prior, ResourceConfig{{{"name", "n"}, {"flag", false}, {"note", ""}}}, Meta());
  ASSERT_TRUE(explicit_zero);
  EXPECT_TRUE(explicit_zero->Empty());
  // On creation a configured false or 0 is planned (operations see it set);
  // an empty text or an empty list is not.
  auto created = Plan(r, nullptr, ResourceConfig{{{"name", "n"}, {"flag", false}, {"count", 0}, {"note", ""}, {"tags", Value::array()}}}, Meta());
  ASSERT_TRUE(created);
  EXPECT_EQ(created->attributes.at("flag").new_value, "false");
  EXPECT_EQ(created->attributes.at("count").new_value, "0");
  EXPECT_FALSE(created->attributes.contains("note"));
  EXPECT_FALSE(created->attributes.contains("tags.#"));
  auto d = ResourceData::Make(r, nullptr, &*created);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->GetOkExists("flag").second);
  prior.attributes["note"] = "was";
  auto removed = Plan(r, &prior, ResourceConfig{{{"name", "n"}}}, Meta());
  ASSERT_TRUE(removed);
  ASSERT_EQ(removed->attributes.size(), 1u);
  EXPECT_TRUE(removed->attributes.at("note").new_removed);
}

}  // namespace
}  // namespace platform::vz

namespace platform::vz {
namespace {

TEST(PlanTest, ComputedFieldsWithoutValueAreUnknownOnlyOnCreation) {
  Resource r;
  r.schema = {{"name", String().Required()}, {"fingerprint", String().Computed()},
              {"nics", ListOf(SchemaMap{{"ip", String().Computed()}, {"net", String().Optional()}}).Optional()}};
  auto create = Plan(r, nullptr, ResourceConfig{{{"name", "n"}, {"nics", {{{"net", "a"}}}}}}, Meta());
  ASSERT_TRUE(create);
  EXPECT_TRUE(create->attributes.at("fingerprint").new_computed);
  EXPECT_TRUE(create->attributes.at("nics.0.ip").new_computed);
  InstanceState prior;
  prior.id = "x";
  prior.attributes = {{"name", "n"}, {"nics.#", "1"}, {"nics.0.net", "a"}};
  auto again = Plan(r, &prior, ResourceConfig{{{"name", "n"}, {"nics", {{{"net", "a"}}}}}}, Meta());
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty());
}

}  // namespace
}  // namespace platform::vz

namespace platform::vz {
namespace {

// Plan-time checks over sets of blocks (such as a sum over the items' numbers)
// get every item with every field of its block, unset ones as zero values.
TEST(PlanTest, CustomDiffSeesSetItemsWithEveryField) {
  Resource r;
  r.schema = {
      {"backend", SetOf(SchemaMap{{"group", String().Required()},
                                  {"capacity", Float().Optional()},
                                  {"hc", ListOf(SchemaMap{{"port", Int().Optional()}}).Optional()}})
                      .Optional()},
      {"disk", ListOf(SchemaMap{{"type", String().Required()}, {"size", Int().Optional()}}).Optional()},
  };
  std::map<std::string, Value> seen;
  r.customize_diff = [&](ResourceDiff& d, const Meta&) -> Status {
    for (const char* k : {"backend", "disk"}) seen[k] = d.Get(k);
    std::string code;
    for (const std::string& k : d.GetChangedKeysPrefix("backend"))
      if (!k.ends_with(".#")) code = k.substr(8, k.find('.', 8) - 8);
    seen["item"] = d.Get("backend." + code);
    seen["nested"] = d.Get("backend." + code + ".hc");
    return Ok();
  };
  auto plan = Plan(r, nullptr,
                   ResourceConfig{{{"backend", {{{"group", "g1"}, {"hc", {Value::object()}}}}},
                                   {"disk", {{{"type", "ssd"}}}}}},
                   Meta());
  ASSERT_TRUE(plan) << plan.error().Message();
  Value item = {{"group", "g1"}, {"capacity", 0.0}, {"hc", {{{"port", 0}}}}};
  EXPECT_EQ(seen["backend"], Value::array({item}));
  EXPECT_EQ(seen["item"], item);
  EXPECT_EQ(seen["nested"], item["hc"]);
  EXPECT_EQ(seen["disk"], (Value{{{"type", "ssd"}}}));  // lists of blocks hand out what is set
}

}  // namespace
}  // namespace platform::vz

namespace platform::vz {
namespace {

// A service leaves false and 0 out of what it answers, so the state of an
// existing object lacks them: a configured false or 0 is its zero value,
// the same as the absent one, in an item the state holds.
Resource AbsentZeroType() {
  Resource r;
  r.schema = {
      {"name", String().Required()},
      {"flag", Bool().Optional()},
      {"count", Int().Optional().ForceNew()},
      {"share", Float().Optional()},
      {"order", Int().Required()},
      {"automatic", Bool().Optional().Computed()},
      {"replicas", Int().Optional().Computed().ForceNew()},
      {"labels", MapOf(String()).Optional()},
      {"rule", ListOf(SchemaMap{{"on", Bool().Optional()}, {"port", Int().Optional()}}).Optional()},
      {"port", SetOf(SchemaMap{{"number", Int().Required()}, {"open", Bool().Optional()}}).Optional()},
  };
  r.read = [](ResourceData&, const Meta&) { return Ok(); };
  r.update = [](ResourceData&, const Meta&) { return Ok(); };
  return r;
}

InstanceState AbsentZeroPrior(const Resource& r) {
  auto created = Plan(r, nullptr, ResourceConfig{{{"name", "n"}, {"order", 1}, {"rule", {{{"port", 80}}}},
                                                  {"port", {{{"number", 80}}}}}},
                      Meta());
  InstanceState s;
  s.id = "x";
  if (created) s.attributes = ApplyDiff({}, *created, nullptr);
  s.attributes.erase("order");  // a 0 that the service left out
  s.attributes["id"] = "x";
  return s;
}

TEST(PlanTest, AbsentZerosOfAnExistingObjectAreNoChange) {
  const Resource r = AbsentZeroType();
  const InstanceState prior = AbsentZeroPrior(r);
  ASSERT_TRUE(prior.attributes.contains("port.#"));
  const Value base = {{"name", "n"}, {"order", 0}, {"rule", {{{"port", 80}}}}, {"port", {{{"number", 80}}}}};
  struct Case {
    const char* what;
    Value config;
    std::vector<std::string> changed;
  } cases[] = {
      {"a required 0", base, {}},
      {"a false", {{"flag", false}}, {}},
      {"a 0 that forces a new object", {{"count", 0}}, {}},
      {"a float 0", {{"share", 0.0}}, {}},
      {"a false in a list item the state holds", {{"rule", {{{"port", 80}, {"on", false}}}}}, {}},
      {"a false in a set item the state holds", {{"port", {{{"number", 80}, {"open", false}}}}}, {}},
      {"a true", {{"flag", true}}, {"flag"}},
      {"a computed false", {{"automatic", false}}, {}},
      {"a computed 0 that forces a new object", {{"replicas", 0}}, {}},
      {"a list item the state lacks", {{"rule", {{{"port", 80}}, {{"on", false}}}}}, {"rule.#", "rule.1.on"}},
      {"a map entry of the empty text", {{"labels", {{"a", ""}}}}, {"labels.%", "labels.a"}},
  };
  ExpectChangedKeys(r, prior, base, cases);

  // On creation they are planned, so that the create sees them set.
  auto created = Plan(r, nullptr, ResourceConfig{{{"name", "n"}, {"order", 0}, {"count", 0}}}, Meta());
  ASSERT_TRUE(created);
  EXPECT_EQ(created->attributes.at("order").new_value, "0");
  EXPECT_EQ(created->attributes.at("count").new_value, "0");
}

// A computed field whose service fills in a value of its own holds it: a
// configured 0 against it is a change, and one left out keeps it.
TEST(PlanTest, AComputedZeroAgainstTheServicesOwnValueIsAChange) {
  const Resource r = AbsentZeroType();
  InstanceState prior = AbsentZeroPrior(r);
  prior.attributes["replicas"] = "3";
  const Value base = {{"name", "n"}, {"order", 0}, {"rule", {{{"port", 80}}}}, {"port", {{{"number", 80}}}}};
  Value zero = base;
  zero["replicas"] = 0;
  auto replaced = Plan(r, &prior, ResourceConfig{zero}, Meta());
  ASSERT_TRUE(replaced) << replaced.error().Message();
  EXPECT_EQ(replaced->RequiresNewKeys(), std::vector<std::string>{"replicas"});
  auto kept = Plan(r, &prior, ResourceConfig{base}, Meta());
  ASSERT_TRUE(kept) << kept.error().Message();
  EXPECT_TRUE(kept->Empty());
}

// An update planned for another field reads the configured zeros the state
// lacks as set, in the prior value as in the planned one: no change of
// their own, no block changed by them, and the request sees the value.
TEST(PlanTest, AnUpdateSeesTheAbsentZerosAsSet) {
  const Resource r = AbsentZeroType();
  const InstanceState prior = AbsentZeroPrior(r);
  auto d = Plan(r, &prior,
                ResourceConfig{{{"name", "renamed"}, {"order", 0}, {"flag", false}, {"count", 0},
                                {"rule", {{{"port", 80}, {"on", false}}}}, {"port", {{{"number", 80}}}}}},
                Meta());
  ASSERT_TRUE(d) << d.error().Message();
  EXPECT_EQ(d->RequiresNewKeys(), std::vector<std::string>{});
  ASSERT_EQ(d->attributes.size(), 1u);
  EXPECT_TRUE(d->attributes.contains("name"));
  auto data = ResourceData::Make(r, &prior, &*d);
  ASSERT_TRUE(data) << data.error().Message();
  EXPECT_EQ(data->GetOkExists("flag"), std::make_pair(Value(false), true));
  EXPECT_EQ(data->GetOkExists("order"), std::make_pair(Value(0), true));
  EXPECT_FALSE(data->HasChange("flag"));
  EXPECT_FALSE(data->HasChange("rule")) << "the block holds the same values";
  EXPECT_EQ(data->Get("rule"), (Value{{{"on", false}, {"port", 80}}}));
  EXPECT_TRUE(data->HasChange("name"));
  // The same configuration against the state the update leaves: no change.
  InstanceState after = data->State();
  auto again = Plan(r, &after,
                    ResourceConfig{{{"name", "renamed"}, {"order", 0}, {"flag", false}, {"count", 0},
                                    {"rule", {{{"port", 80}, {"on", false}}}}, {"port", {{{"number", 80}}}}}},
                    Meta());
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty());
}

// A block of at most one item whose members are all false, 0 or empty
// sends nothing, so the answer, and the state of an existing object, lacks
// it: configured so it is the absent block, in an item the state holds too.
Resource AbsentZeroBlockType() {
  Resource r;
  r.schema = {
      {"name", String().Required()},
      {"log", ListOf(SchemaMap{{"enable", Bool().Optional()}, {"rate", Float().Optional()}}).Optional().MaxItems(1)},
      {"key", ListOf(SchemaMap{{"raw", String().Optional().Sensitive()}, {"sha", String().Computed()}})
                  .Optional()
                  .ForceNew()
                  .MaxItems(1)},
      {"schedule", ListOf(SchemaMap{{"start", String().Required()},
                                    {"time", ListOf(SchemaMap{{"hours", Int().Required()}, {"minutes", Int().Optional()}})
                                                 .Optional()
                                                 .ForceNew()
                                                 .MaxItems(1)}})
                       .Optional()
                       .MaxItems(1)},
      {"policy", SetOf(SchemaMap{{"attempts", Int().Optional()}}).Optional().MaxItems(1)},
      {"tagged", ListOf(SchemaMap{{"labels", MapOf(String()).Optional()}, {"on", Bool().Optional()}})
                     .Optional()
                     .MaxItems(1)},
      {"feature", ListOf(SchemaMap{{"on", Bool().Optional()}}).Optional().MaxItems(1).PresenceIsSetting()},
      {"limits", ListOf(SchemaMap{{"burst", Int().Optional().Computed()}}).Optional().MaxItems(1)},
      {"rules", ListOf(SchemaMap{{"on", Bool().Optional()}}).Optional()},
  };
  r.read = [](ResourceData&, const Meta&) { return Ok(); };
  r.update = [](ResourceData&, const Meta&) { return Ok(); };
  return r;
}

InstanceState AbsentZeroBlockPrior(const Resource& r) {
  auto created = Plan(r, nullptr, ResourceConfig{{{"name", "n"}, {"schedule", {{{"start", "today"}}}}}}, Meta());
  InstanceState s;
  s.id = "x";
  if (created) s.attributes = ApplyDiff({}, *created, nullptr);
  s.attributes["id"] = "x";
  s.attributes["log.#"] = "0";  // a block the read found no member of
  return s;
}

TEST(PlanTest, ABlockOfZerosThatTheStateLacksIsNoBlock) {
  const Resource r = AbsentZeroBlockType();
  const InstanceState prior = AbsentZeroBlockPrior(r);
  ASSERT_TRUE(prior.attributes.contains("schedule.#"));
  const Value base = {{"name", "n"}, {"schedule", {{{"start", "today"}}}}};
  struct Case {
    const char* what;
    Value config;
    std::vector<std::string> changed;
  } cases[] = {
      {"a block of false and 0", {{"log", {{{"enable", false}, {"rate", 0.0}}}}}, {}},
      {"an empty block that forces a new object", {{"key", {Value::object()}}}, {}},
      {"a block of \"\"", {{"key", {{{"raw", ""}}}}}, {}},
      {"a block of zeros in an item the state holds",
       {{"schedule", {{{"start", "today"}, {"time", {{{"hours", 0}, {"minutes", 0}}}}}}}},
       {}},
      {"a set of at most one item", {{"policy", {{{"attempts", 0}}}}}, {}},
      {"a block holding a true", {{"log", {{{"enable", true}}}}}, {"log.#", "log.0.enable"}},
      {"a block holding a map entry", {{"tagged", {{{"labels", {{"a", ""}}}}}}},
       {"tagged.#", "tagged.0.labels.%", "tagged.0.labels.a"}},
      {"a block whose presence is a setting", {{"feature", {{{"on", false}}}}}, {"feature.#", "feature.0.on"}},
      // Never sent, such a block leaves the service nothing to fill in.
      {"a block with a member the cloud fills in, at 0", {{"limits", {{{"burst", 0}}}}}, {}},
      {"a block with a member the cloud fills in, set", {{"limits", {{{"burst", 5}}}}},
       {"limits.#", "limits.0.burst"}},
      {"an item of a list of blocks", {{"rules", {{{"on", false}}}}}, {"rules.#", "rules.0.on"}},
  };
  ExpectChangedKeys(r, prior, base, cases);

  // A block of the state whose member turns zero is the member rule's.
  InstanceState held = prior;
  held.attributes["log.#"] = "1";
  held.attributes["log.0.enable"] = "true";
  auto off = Plan(r, &held, ResourceConfig{{{"name", "n"}, {"schedule", {{{"start", "today"}}}},
                                            {"log", {{{"enable", false}}}}}},
                  Meta());
  ASSERT_TRUE(off);
  ASSERT_EQ(off->attributes.size(), 1u);
  EXPECT_EQ(off->attributes.at("log.0.enable").new_value, "false");

  // On creation such a block is planned as configured.
  auto created = Plan(r, nullptr, ResourceConfig{{{"name", "n"}, {"key", {Value::object()}}}}, Meta());
  ASSERT_TRUE(created);
  EXPECT_EQ(created->attributes.at("key.#").new_value, "1");
}

// An update planned for another field reads the block of zeros in the
// prior value as in the planned one: no change of its own, and the request
// sees it as configured.
TEST(PlanTest, AnUpdateSeesTheBlockOfZerosAsHeld) {
  const Resource r = AbsentZeroBlockType();
  const InstanceState prior = AbsentZeroBlockPrior(r);
  const Value config = {{"name", "renamed"},
                        {"schedule", {{{"start", "today"}, {"time", {{{"hours", 0}}}}}}},
                        {"log", {{{"enable", false}}}},
                        {"key", {Value::object()}}};
  auto d = Plan(r, &prior, ResourceConfig{config}, Meta());
  ASSERT_TRUE(d) << d.error().Message();
  ASSERT_EQ(d->attributes.size(), 1u);
  EXPECT_TRUE(d->attributes.contains("name"));
  auto data = ResourceData::Make(r, &prior, &*d);
  ASSERT_TRUE(data) << data.error().Message();
  EXPECT_FALSE(data->HasChange("log"));
  EXPECT_FALSE(data->HasChange("key"));
  EXPECT_FALSE(data->HasChange("schedule"));
  EXPECT_EQ(data->Get("log"), (Value{{{"enable", false}}}));
  EXPECT_EQ(data->Get("schedule.0.time.0.hours"), 0);
  EXPECT_TRUE(data->HasChange("name"));
}

// A block the cloud may fill in (optional and computed) that the read
// found none of (an explicit count of "0", as after an import) is no block
// to a configured item of zeros; without that reading it keeps the prior.
TEST(PlanTest, AComputedBlockReadAsNoneIsABlockOfZeros) {
  Resource r;
  r.schema = {{"name", String().Required()},
              {"options", ListOf(SchemaMap{{"partitioned", Bool().Required()}}).Optional().Computed().MaxItems(1)}};
  r.read = [](ResourceData&, const Meta&) { return Ok(); };
  InstanceState prior;
  prior.id = "x";
  prior.attributes = {{"id", "x"}, {"name", "n"}, {"options.#", "0"}};
  const Value zeros = {{"name", "n"}, {"options", {{{"partitioned", false}}}}};
  auto d = Plan(r, &prior, ResourceConfig{zeros}, Meta());
  ASSERT_TRUE(d) << d.error().Message();
  EXPECT_TRUE(d->Empty()) << d->attributes.begin()->first;
  auto on = Plan(r, &prior, ResourceConfig{{{"name", "n"}, {"options", {{{"partitioned", true}}}}}}, Meta());
  ASSERT_TRUE(on);
  EXPECT_TRUE(on->attributes.contains("options.0.partitioned"));
  prior.attributes.erase("options.#");  // never read: the cloud's to fill in
  auto unread = Plan(r, &prior, ResourceConfig{zeros}, Meta());
  ASSERT_TRUE(unread);
  EXPECT_TRUE(unread->attributes.contains("options.#"));
}

// Entries of primitive collections are values whatever their text: an
// empty text is a map value ("any version"), a 0 is an entry.
TEST(PlanTest, CollectionElementsOfZeroTextsAreValues) {
  Resource r;
  r.schema = {{"packages", MapOf(String()).Optional()},
              {"limits", MapOf(Int()).Optional()},
              {"notes", SetOf(String()).Optional()}};
  r.read = [](ResourceData&, const Meta&) { return Ok(); };
  const Value config = {{"packages", {{"numpy", ""}, {"scipy", "==1.1"}}}, {"limits", {{"cpu", 0}}},
                        {"notes", {"", "x"}}};
  auto created = Plan(r, nullptr, ResourceConfig{config}, Meta());
  ASSERT_TRUE(created) << created.error().Message();
  EXPECT_EQ(created->attributes.at("packages.numpy").new_value, "");
  auto d = ResourceData::Make(r, nullptr, &*created);
  ASSERT_TRUE(d) << d.error().Message();
  EXPECT_EQ(d->Get("packages"), (Value{{"numpy", ""}, {"scipy", "==1.1"}}));
  EXPECT_EQ(d->Get("limits"), (Value{{"cpu", 0}}));
  EXPECT_EQ(d->Get("notes").size(), 2u);

  InstanceState state = d->State();
  state.id = "x";
  auto same = Plan(r, &state, ResourceConfig{config}, Meta());
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->Empty()) << same->attributes.begin()->first;

  // Dropped entries are removed, their texts "" and "0" included.
  auto fewer = Plan(r, &state, ResourceConfig{{{"packages", {{"scipy", "==1.1"}}}, {"notes", {"x"}}}}, Meta());
  ASSERT_TRUE(fewer) << fewer.error().Message();
  EXPECT_TRUE(fewer->attributes.at("packages.numpy").new_removed);
  auto after = ResourceData::Make(r, &state, &*fewer);
  ASSERT_TRUE(after) << after.error().Message();
  EXPECT_EQ(after->Get("packages"), (Value{{"scipy", "==1.1"}}));
  EXPECT_EQ(after->Get("limits"), Value::object());
  EXPECT_EQ(after->Get("notes"), Value::array({"x"}));
}

}  // namespace
}  // namespace platform::vz

namespace platform::vz {
namespace {

// A type whose read never returns its secret, its key or a disk's
// initialisation (write-only values, create-only inputs); the read gives
// back the name, the note and the disks' other members.
struct UnreadType {
  int creates = 0, updates = 0;
  Resource r;
  UnreadType() {
    r.schema = {
        {"name", String().Required().ForceNew()},
        {"secret", String().Required().ForceNew().Sensitive().NeverRead()},
        {"key", String().Optional().ForceNew().NeverRead()},
        {"note", String().Optional()},
        {"disk", ListOf(SchemaMap{{"boot", Bool().Optional()},
                                  {"init", ListOf(SchemaMap{{"size", Int().Optional()}})
                                               .Optional()
                                               .ForceNew()
                                               .MaxItems(1)
                                               .NeverRead()}})
                     .Optional()
                     .ForceNew()},
    };
    r.create = [this](ResourceData& d, const Meta&) {
      ++creates;
      d.SetId("x");
      return Ok();
    };
    r.update = [this](ResourceData& d, const Meta&) -> Status {
      ++updates;
      if (d.HasChange("secret") || d.HasChange("key") || d.HasChange("disk"))
        return Fail(Error("the update saw a change of a value taken as configured"));
      return Ok();
    };
    r.read = [](ResourceData&, const Meta&) { return Ok(); };
    r.importer = ImportStatePassthrough;
  }
};

const Value kUnreadConfig = {{"name", "n"},
                             {"secret", "s3cret"},
                             {"key", "k1"},
                             {"disk", {{{"boot", true}, {"init", {{{"size", 10}}}}}}}};

// What an import and its read store: what the read returns, and the mark.
InstanceState UnreadImported() {
  InstanceState s;
  s.id = "x";
  s.attributes = {{"id", "x"}, {"name", "n"}, {"disk.#", "1"}, {"disk.0.boot", "true"}, {"disk.0.init.#", "0"}};
  s.meta = {{"schema_version", "0"}, {std::string(kImportedMeta), "true"}};
  return s;
}

TEST(PlanTest, AfterAnImportWhatTheReadNeverReturnsIsTakenAsConfigured) {
  UnreadType t;
  const InstanceState imported = UnreadImported();
  auto d = Plan(t.r, &imported, ResourceConfig{kUnreadConfig}, Meta());
  ASSERT_TRUE(d) << d.error().Message();
  EXPECT_TRUE(d->Empty()) << d->attributes.begin()->first;
  EXPECT_TRUE(d->WritesState());
  EXPECT_EQ(d->taken, (FlatMap{{"disk.0.init.#", "1"},
                               {"disk.0.init.0.size", "10"},
                               {"key", "k1"},
                               {"secret", "s3cret"}}));
  EXPECT_EQ(d->warnings,
            (std::vector<std::string>{
                "\"disk.0.init\": value taken as configured: the service never returns it, and the imported state "
                "holds none",
                "\"key\": value taken as configured: the service never returns it, and the imported state holds none",
                "\"secret\": value taken as configured: the service never returns it, and the imported state holds "
                "none"}));

  // Only after an import: a state that an apply wrote and that lacks the
  // key (the object made without one) plans the key's replacement.
  InstanceState applied = imported;
  applied.meta.erase(std::string(kImportedMeta));
  applied.attributes["secret"] = "s3cret";
  applied.attributes["disk.0.init.#"] = "1";
  applied.attributes["disk.0.init.0.size"] = "10";
  auto added = Plan(t.r, &applied, ResourceConfig{kUnreadConfig}, Meta());
  ASSERT_TRUE(added);
  EXPECT_EQ(added->RequiresNewKeys(), std::vector<std::string>{"key"});
  // A value the imported state holds (given by whoever imported it) is
  // compared as ever.
  InstanceState held = imported;
  held.attributes["secret"] = "other";
  auto changed = Plan(t.r, &held, ResourceConfig{kUnreadConfig}, Meta());
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->RequiresNewKeys(), std::vector<std::string>{"secret"});
  // A disk item the state lacks is a new item, its initialisation with it.
  Value two_disks = kUnreadConfig;
  two_disks["disk"].push_back({{"init", {{{"size", 20}}}}});
  auto grown = Plan(t.r, &imported, ResourceConfig{two_disks}, Meta());
  ASSERT_TRUE(grown);
  EXPECT_TRUE(grown->RequiresNew());
  EXPECT_FALSE(grown->attributes.at("disk.1.init.0.size").new_value.empty());
}

// A block the cloud may fill in, which the answer left out (the import
// stored no item), configured with credentials the read never returns and
// nothing else it would give back: its one item is taken whole. A member it
// would give back, or a state no import stored, plans the new item.
TEST(PlanTest, AnItemTheAnswerLeftOutIsTakenWhenAllItSaysIsNeverRead) {
  Resource r;
  r.schema = {{"name", String().Required().ForceNew()},
              {"replica", ListOf(SchemaMap{{"failover", Bool().Optional().ForceNew()},
                                           {"user", String().Optional().ForceNew().NeverRead()},
                                           {"pass", String().Optional().ForceNew().Sensitive().NeverRead()}})
                              .Optional()
                              .Computed()
                              .MaxItems(1)}};
  InstanceState imported;
  imported.id = "x";
  imported.attributes = {{"id", "x"}, {"name", "n"}, {"replica.#", "0"}};
  imported.meta = {{"schema_version", "0"}, {std::string(kImportedMeta), "true"}};
  InstanceState applied = imported;
  applied.meta.erase(std::string(kImportedMeta));
  const Value credentials = {{"user", "repl"}, {"pass", "pw"}};
  Value with_failover = credentials;
  with_failover["failover"] = true;
  Value with_false = credentials;
  with_false["failover"] = false;
  struct Case {
    const char* what;
    const InstanceState* state;
    Value replica;
    bool replaces;
  } cases[] = {
      {"credentials alone", &imported, credentials, false},
      {"credentials and a switch left off", &imported, with_false, false},
      {"a switch the answer would show", &imported, with_failover, true},
      {"a state an apply wrote", &applied, credentials, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = Plan(r, c.state, ResourceConfig{Value{{"name", "n"}, {"replica", {c.replica}}}}, Meta());
    ASSERT_TRUE(d) << d.error().Message();
    EXPECT_EQ(d->RequiresNew(), c.replaces);
    if (c.replaces) continue;
    EXPECT_TRUE(d->Empty()) << d->attributes.begin()->first;
    EXPECT_EQ(d->taken.at("replica.#"), "1");
    EXPECT_EQ(d->taken.at("replica.0.user"), "repl");
    EXPECT_EQ(d->warnings.size(), 2u);
  }
}

TEST(PlanTest, AnApplyAfterAnImportKeepsTheValuesTakenAsConfigured) {
  Value renamed = kUnreadConfig;
  renamed["note"] = "changed";
  for (const Value& config : {kUnreadConfig, renamed}) {
    UnreadType t;
    const InstanceState imported = UnreadImported();
    auto d = Plan(t.r, &imported, ResourceConfig{config}, Meta());
    ASSERT_TRUE(d) << d.error().Message();
    ApplyResult applied = Apply(t.r, &imported, *d, Meta());
    ASSERT_FALSE(applied.error) << applied.error->Message();
    ASSERT_TRUE(applied.state);
    EXPECT_EQ(t.creates, 0);
    EXPECT_EQ(t.updates, config.contains("note") ? 1 : 0) << "nothing to send but the note";
    EXPECT_EQ(applied.state->attributes.at("secret"), "s3cret");
    EXPECT_EQ(applied.state->attributes.at("disk.0.init.0.size"), "10");
    EXPECT_FALSE(applied.state->Imported());
    // The state now holds the values: a changed secret replaces the object.
    Value other = config;
    other["secret"] = "n3w";
    auto next = Plan(t.r, &*applied.state, ResourceConfig{other}, Meta());
    ASSERT_TRUE(next);
    EXPECT_EQ(next->RequiresNewKeys(), std::vector<std::string>{"secret"});
  }
  // The import marks its state; a refresh keeps the mark.
  UnreadType t;
  auto states = Import(t.r, "zentara_test_unread", "x", Meta());
  ASSERT_TRUE(states);
  ASSERT_EQ(states->size(), 1u);
  EXPECT_TRUE(states->front().Imported());
  auto read = Refresh(t.r, states->front(), Meta());
  ASSERT_TRUE(read && *read);
  EXPECT_TRUE((*read)->Imported());
}

// A configured "" of an optional text that no request sends: one the
// cloud computes is left to the cloud, one with a default that the object
// holds keeps it; an "" that is sent, one of a plain optional text, and one
// against another value than the default, are values.
TEST(PlanTest, AConfiguredEmptyTextOfAComputedOrDefaultedFieldIsLeftOut) {
  Resource r;
  r.schema = {{"name", String().Required()},
              {"device", String().Optional().Computed().ForceNew()},
              {"state", String().Optional().Default("ACTIVE")},
              {"note", String().Optional()},
              {"sent", String().Optional().Computed().ZeroIsSent()},
              {"nic", ListOf(SchemaMap{{"ip", String().Optional().Computed()}}).Optional()}};
  InstanceState prior;
  prior.id = "x";
  prior.attributes = {{"id", "x"},     {"name", "n"},    {"device", "persistent-disk-1"}, {"state", "ACTIVE"},
                      {"note", "text"}, {"sent", "kept"}, {"nic.#", "1"},                  {"nic.0.ip", "10.0.0.2"}};
  struct Case {
    const char* what;
    Value config;
    std::vector<std::string> changed;
  } cases[] = {
      {"a computed text", {{"device", ""}}, {}},
      {"a computed text in a block", {{"nic", {{{"ip", ""}}}}}, {}},
      {"a text with a default", {{"state", ""}}, {}},
      {"a plain optional text", {{"note", ""}}, {"note"}},
      {"a computed text whose \"\" is sent", {{"sent", ""}}, {"sent"}},
  };
  ExpectChangedKeys(r, prior, {{"name", "n"}, {"note", "text"}, {"nic", {{{"ip", "10.0.0.2"}}}}}, cases);
  InstanceState other = prior;
  other.attributes["state"] = "INACTIVE";
  auto changed = Plan(r, &other, ResourceConfig{{{"name", "n"}, {"note", "text"}, {"state", ""}}}, Meta());
  ASSERT_TRUE(changed);
  EXPECT_TRUE(changed->attributes.contains("state"));
  // On creation the cloud's value is to come, and "" is planned as it is.
  auto created = Plan(r, nullptr, ResourceConfig{{{"name", "n"}, {"device", ""}, {"state", ""}}}, Meta());
  ASSERT_TRUE(created);
  EXPECT_TRUE(created->attributes.at("device").new_computed);
  EXPECT_FALSE(created->attributes.contains("state"));
}

// A secret the cloud makes is known only after apply: the plan of a create
// and of a replacement (whose old text is the stored secret) marks it as it
// marks a configured one, and so does a custom step's computed key.
TEST(PlanTest, EveryPlanMarksSensitiveFieldsComputedOnesIncluded) {
  Resource r;
  r.schema = {
      {"name", String().Required().ForceNew()},
      {"password", String().Optional().Sensitive()},
      {"secret", String().Computed().Sensitive()},
      {"tokens", ListOf(SchemaMap{{"value", String().Computed()}}).Computed().Sensitive()},
      {"digest", String().Computed().Sensitive()},
  };
  r.customize_diff = [](ResourceDiff& d, const Meta&) -> Status {
    if (d.Id().empty()) return Ok();
    return d.SetNewComputed("digest");
  };
  auto marked = [](const InstanceDiff& d) {
    std::vector<std::string> out;
    for (const auto& [k, a] : d.attributes)
      if (a.sensitive) out.push_back(k);
    return out;
  };
  auto created = Plan(r, nullptr, ResourceConfig{{{"name", "a"}, {"password", "p"}}}, Meta());
  ASSERT_TRUE(created) << created.error().Message();
  EXPECT_EQ(marked(*created), (std::vector<std::string>{"digest", "password", "secret", "tokens.#"}));

  InstanceState prior;
  prior.id = "a";
  prior.attributes = {{"id", "a"}, {"name", "a"}, {"password", "p"}, {"secret", "s3cr3t"},
                      {"tokens.#", "1"}, {"tokens.0.value", "t0k3n"}, {"digest", "d"}};
  auto replaced = Plan(r, &prior, ResourceConfig{{{"name", "b"}, {"password", "p"}}}, Meta());
  ASSERT_TRUE(replaced) << replaced.error().Message();
  ASSERT_TRUE(replaced->RequiresNew());
  EXPECT_EQ(replaced->attributes.at("secret").old_value, "s3cr3t");
  EXPECT_EQ(marked(*replaced), (std::vector<std::string>{"digest", "password", "secret", "tokens.#"}));

  auto inPlace = Plan(r, &prior, ResourceConfig{{{"name", "a"}, {"password", "q"}}}, Meta());
  ASSERT_TRUE(inPlace) << inPlace.error().Message();
  EXPECT_EQ(marked(*inPlace), (std::vector<std::string>{"digest", "password"}));
}

// Lists and sets whose items the service names or orders: an item is matched
// with the prior item it is, not the one at its index; a list whose order
// counts for nothing plans nothing for a reorder; a set item that leaves
// takes its computed members with it.
bool SameLastSegment(const std::string&, const std::string& o, const std::string& n, const ResourceDataAccess*) {
  return !o.empty() && !n.empty() && o.substr(o.rfind('/') + 1) == n.substr(n.rfind('/') + 1);
}
bool EmptyStateIsAny(const std::string&, const std::string& o, const std::string& n, const ResourceDataAccess*) {
  return o == "ANY" && n.empty();
}
SchemaMap VolumeBlock() {
  return {{"source", String().Required().DiffSuppress(SameLastSegment)},
          {"device", String().Optional().Computed()},
          {"mode", String().Optional().Default("RW")}};
}
Resource ListsType() {
  Resource r;
  r.schema = {
      {"volumes", ListOf(VolumeBlock()).Optional()},
      {"disks", ListOf(VolumeBlock()).Optional().Unordered()},
      {"names", ListOf(String()).Optional().Unordered()},
      {"args", ListOf(String()).Optional()},
      {"rules", ListOf(SchemaMap{{"condition", SetOf(SchemaMap{{"age", Int().Optional()},
                                                                {"state", String().Optional().Computed().DiffSuppress(
                                                                              EmptyStateIsAny)}})
                                                    .Optional()}})
                    .Optional()},
      {"backup", ListOf(SchemaMap{{"on", Bool().Optional()}, {"start", String().Optional().Computed()}})
                     .Optional()
                     .Computed()
                     .MaxItems(1)},
      {"extras", ListOf(SchemaMap{{"x", String().Required()}}).Optional().Computed().AttrMode()},
      {"profile", ListOf(SchemaMap{{"uri", String().Required()}, {"cert", String().Computed()}}).Optional().MaxItems(1)},
  };
  r.read = [](ResourceData&, const Meta&) { return Ok(); };
  return r;
}
InstanceState StateOf(const Resource& r, const Value& v) {
  InstanceState s;
  s.id = "x";
  s.attributes = Flatten(r.schema, v);
  s.attributes["id"] = "x";
  return s;
}
Value Volumes() {
  return {{{"source", "h/d1"}, {"device", "dev-1"}, {"mode", "RW"}}, {{"source", "h/d2"}, {"device", "dev-2"}, {"mode", "RO"}}};
}

TEST(PlanTest, AListItemKeepsTheComputedMembersOfThePriorItemItIs) {
  const Resource r = ListsType();
  const InstanceState prior = StateOf(r, {{"volumes", Volumes()}});
  struct Case {
    const char* what;
    Value config;
    std::vector<std::string> devices;  // planned, in configured order ("": none)
  } cases[] = {
      {"moved", {{{"source", "d2"}, {"mode", "RO"}}, {{"source", "d1"}}}, {"dev-2", "dev-1"}},
      {"another mode, in place", {{{"source", "d1"}, {"mode", "RO"}}, {{"source", "d2"}, {"mode", "RO"}}},
       {"dev-1", "dev-2"}},
      {"another disk in the first place", {{{"source", "d3"}}, {{"source", "d1"}}}, {"", "dev-1"}},
      {"moved and changed", {{{"source", "d2"}}, {{"source", "d1"}}}, {"", "dev-1"}},
  };
  for (const Case& c : cases) {
    auto plan = PlanOf({{"volumes", c.config}}, &prior, r);
    ASSERT_TRUE(plan) << c.what << ": " << plan.error().Message();
    auto d = ResourceData::Make(r, &prior, &*plan);
    ASSERT_TRUE(d) << d.error().Message();
    std::vector<std::string> devices;
    for (const Value& v : d->Get("volumes")) devices.push_back(v.value("device", ""));
    EXPECT_EQ(devices, c.devices) << c.what;
  }
  // The one item of a block of at most one item is the block, whatever it
  // names.
  const InstanceState one = StateOf(r, {{"profile", {{{"uri", "a"}, {"cert", "made"}}}}});
  auto plan = PlanOf({{"profile", {{{"uri", "b"}}}}}, &one, r);
  ASSERT_TRUE(plan) << plan.error().Message();
  auto d = ResourceData::Make(r, &one, &*plan);
  ASSERT_TRUE(d) << d.error().Message();
  EXPECT_EQ(d->Get("profile.0.cert"), "made");
}

TEST(PlanTest, AnUnorderedListInAnotherOrderIsNoChange) {
  const Resource r = ListsType();
  const InstanceState prior = StateOf(r, {{"disks", Volumes()}, {"names", {"a", "b"}}, {"args", {"a", "b"}}});
  auto reordered = PlanOf({{"disks", {{{"source", "d2"}, {"mode", "RO"}}, {{"source", "h/d1"}}}},
                           {"names", {"b", "a"}},
                           {"args", {"a", "b"}}},
                          &prior, r);
  ASSERT_TRUE(reordered) << reordered.error().Message();
  EXPECT_TRUE(reordered->Empty()) << reordered->attributes.begin()->first;

  // The order of any other list is a setting; a list changed otherwise is
  // planned as configured.
  auto changed = PlanOf({{"disks", Volumes()}, {"names", {"c", "a"}}, {"args", {"b", "a"}}}, &prior, r);
  ASSERT_TRUE(changed) << changed.error().Message();
  std::vector<std::string> keys;
  for (const auto& [k, a] : changed->attributes) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"args.0", "args.1", "names.0", "names.1"}));
  auto d = ResourceData::Make(r, &prior, &*changed);
  ASSERT_TRUE(d) << d.error().Message();
  EXPECT_EQ(d->Get("names"), (Value{"c", "a"}));
}

TEST(PlanTest, ASetItemThatLeavesTakesItsComputedMembers) {
  const Resource r = ListsType();
  const InstanceState prior = StateOf(r, {{"rules", {{{"condition", {{{"age", 30}, {"state", "ANY"}}}}}}}});
  auto plan = PlanOf({{"rules", {{{"condition", {{{"age", 60}}}}}}}}, &prior, r);
  ASSERT_TRUE(plan) << plan.error().Message();
  auto d = ResourceData::Make(r, &prior, &*plan);
  ASSERT_TRUE(d) << d.error().Message();
  EXPECT_EQ(d->Get("rules.0.condition"), (Value{{{"age", 60}, {"state", ""}}}));
  // A configuration that leaves the service's state unset is the same item.
  auto same = PlanOf({{"rules", {{{"condition", {{{"age", 30}}}}}}}}, &prior, r);
  ASSERT_TRUE(same) << same.error().Message();
  EXPECT_TRUE(same->Empty());
}

TEST(PlanTest, ABlockOfZerosIsTheBlockTheReadFoundNoneOf) {
  const Resource r = ListsType();
  const Value zeros = {{"backup", {{{"on", false}}}}};
  InstanceState none = StateOf(r, {{"backup", Value::array()}});
  ASSERT_EQ(none.attributes.at("backup.#"), "0");
  auto plan = PlanOf(zeros, &none, r);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty()) << "its start is the cloud's, and none is what it holds of a block off";
  auto on = PlanOf({{"backup", {{{"on", true}}}}}, &none, r);
  ASSERT_TRUE(on);
  EXPECT_FALSE(on->Empty());
  // A state that says nothing of the block (no count) plans it.
  const InstanceState unread = StateOf(r, Value::object());
  auto unknown = PlanOf(zeros, &unread, r);
  ASSERT_TRUE(unknown) << unknown.error().Message();
  EXPECT_TRUE(unknown->attributes.contains("backup.#"));
}

TEST(PlanTest, AnEmptyListInTheAttributeFormReachesACreate) {
  const Resource r = ListsType();
  for (bool given : {true, false}) {
    Value config = Value::object();
    if (given) config["extras"] = Value::array();
    auto plan = PlanOf(config, nullptr, r);
    ASSERT_TRUE(plan) << plan.error().Message();
    auto d = ResourceData::Make(r, nullptr, &*plan);
    ASSERT_TRUE(d) << d.error().Message();
    EXPECT_EQ(d->GetOkExists("extras").second, given) << (given ? "[]" : "left out");
  }
}

// The checks of a create run over a new object and over a replacement,
// unless the caller turns them off for replacements.
TEST(PlanTest, ChecksOfTheCreateOfAReplacement) {
  Resource r;
  r.schema = {{"name", String().Required().ForceNew()}, {"size", Int().Optional()}};
  r.read = [](ResourceData&, const Meta&) { return Ok(); };
  r.check_create = [](ResourceData& d, const Meta&) -> Status {
    if (d.Get("size").is_number_integer() && d.Get("size").get<int>() > 1) return Fail("a new object has size 1");
    return Ok();
  };
  InstanceState state;
  state.id = "a";
  state.attributes = {{"id", "a"}, {"name", "a"}, {"size", "2"}};
  const ResourceConfig other{{{"name", "b"}, {"size", 2}}};
  const PlanOptions unchecked{.check_replacement_create = false};

  auto checked = Plan(r, &state, other, Meta());
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().Message(), "a new object has size 1");
  auto replaced = Plan(r, &state, other, Meta(), {}, unchecked);
  ASSERT_TRUE(replaced) << replaced.error().Message();
  EXPECT_EQ(replaced->RequiresNewKeys(), std::vector<std::string>{"name"});
  auto created = Plan(r, nullptr, other, Meta(), {}, unchecked);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().Message(), "a new object has size 1");
}

}  // namespace
}  // namespace platform::vz
