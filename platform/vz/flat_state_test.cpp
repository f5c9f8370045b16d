/*
 * Checks the conversions between typed values, flat attributes and instance states, and the reads
 * and writes that address one field by its flat key. Most tests share one schema and one sample
 * value: the sample first goes through CoerceBlock, which gives it the schema's types and set
 * order, and is then flattened, read back or looked up. The remaining tests build small schemas of
 * their own for counts, integer limits, weak conversions, state maps and writes. Expected texts
 * are spelled out in full, so a change in key grammar, set codes or error wording shows up here.
 */
#include "platform/vz/flat_state.h"

#include <gtest/gtest.h>

#include "platform/vz/field_reader.h"
#include "platform/vz/value.h"

namespace platform::vz {
namespace {

// Covers the key forms of the flat grammar in one schema: primitives, a block list nested in a
// block list, sets of texts and of blocks, and maps of texts and of integers. Each call builds a
// new map, so a test that keeps read results must hold its own copy.
SchemaMap InstanceLike() {
  SchemaMap params = {{"size", Int().Optional()},
                      {"labels", MapOf(String()).Optional()},
                      {"ratio", Float().Optional()}};
  return {
      {"name", String().Required()},
      {"enabled", Bool().Optional()},
      {"boot_disk", ListOf(SchemaMap{{"initialize_params", ListOf(params).Optional().MaxItems(1)},
                                     {"auto_delete", Bool().Optional()}})
                        .Required()},
      {"attached_disk", ListOf(SchemaMap{{"source", String().Required()}}).Optional()},
      {"tags", SetOf(String()).Optional()},
      {"rule", SetOf(SchemaMap{{"protocol", String().Required()}, {"ports", ListOf(String()).Optional()}})
                   .Optional()},
      {"metadata", MapOf(String()).Optional()},
      {"counts", MapOf(Int()).Optional()},
  };
}

// The empty attached_disk and metadata are given on purpose: a collection that is set but empty
// must flatten to the count "0", while leaving it out would produce no key. The label "a.b/c"
// checks that a map key may hold dots.
Value Sample() {
  return {
      {"name", "vm-1"},
      {"enabled", false},
      {"boot_disk",
       {{{"auto_delete", true},
         {"initialize_params", {{{"size", 10}, {"ratio", 0.25}, {"labels", {{"env", "dev"}, {"a.b/c", "x"}}}}}}}}},
      {"attached_disk", Value::array()},
      {"tags", {"b", "a"}},
      {"rule", {{{"protocol", "tcp"}, {"ports", {"80", "443"}}}}},
      {"metadata", Value::object()},
      {"counts", {{"x", 3}}},
  };
}

TEST(FlatStateTest, FlattensWithTheKeyGrammar) {
  auto typed = CoerceBlock(InstanceLike(), Sample(), "");
  ASSERT_TRUE(typed) << typed.error().Message();
  FlatMap flat = Flatten(InstanceLike(), *typed);
  FlatMap want = {
      {"name", "vm-1"},
      {"enabled", "false"},
      {"boot_disk.#", "1"},
      {"boot_disk.0.auto_delete", "true"},
      {"boot_disk.0.initialize_params.#", "1"},
      {"boot_disk.0.initialize_params.0.size", "10"},
      {"boot_disk.0.initialize_params.0.ratio", "0.25"},
      {"boot_disk.0.initialize_params.0.labels.%", "2"},
      {"boot_disk.0.initialize_params.0.labels.env", "dev"},
      {"boot_disk.0.initialize_params.0.labels.a.b/c", "x"},
      {"attached_disk.#", "0"},
      {"tags.#", "2"},
      {"tags.3904355907", "a"},
      {"tags.1908338681", "b"},
      {"metadata.%", "0"},
      {"counts.%", "1"},
      {"counts.x", "3"},
  };
  // Indexing inserts an empty text for a missing key. No wanted value is empty, so a missing key
  // still fails the comparison. Extra keys in the flat map are not noticed here.
  for (const auto& [k, v] : want) EXPECT_EQ(flat[k], v) << k;
  // The rule set item is keyed by its code.
  int rule_keys = 0;
  // The keys are counted by prefix because the item's set code is not spelled out. The count comes
  // before the lookup of "rule.#" below, which would itself add that key if it were missing.
  for (const auto& [k, v] : flat)
    if (k.starts_with("rule.")) ++rule_keys;
  EXPECT_EQ(rule_keys, 5);  // rule.#, <code>.protocol, <code>.ports.#, .0, .1
  EXPECT_EQ(flat["rule.#"], "1");
}

TEST(FlatStateTest, RoundTripsNestedListsMapsAndSets) {
  auto typed = CoerceBlock(InstanceLike(), Sample(), "");
  ASSERT_TRUE(typed);
  FlatMap flat = Flatten(InstanceLike(), *typed);
  auto back = Unflatten(InstanceLike(), flat);
  ASSERT_TRUE(back) << back.error().Message();
  // Equality needs more than equal texts: numbers must regain their types, empty collections must
  // come back empty and not null, and set items must return in the same order as CoerceBlock gave
  // them.
  EXPECT_EQ(*back, *typed);
  EXPECT_EQ((*back)["tags"], (Value{"b", "a"}));  // set order: 1908338681 < 3904355907
}

// One bad text at each place where a text is parsed: a plain field, a map entry and a collection
// count. The message must carry the full flat key, such as "counts.x", and not just the field's
// name.
TEST(FlatStateTest, BadTextsNameTheirKey) {
  struct Case {
    FlatMap attrs;
    std::string error;
  } cases[] = {
      {{{"name", "x"}, {"enabled", "maybe"}}, "enabled: cannot parse \"maybe\" as bool"},
      {{{"counts.%", "1"}, {"counts.x", "three"}}, "counts.x: cannot parse \"three\" as int"},
      {{{"attached_disk.#", "two"}}, "attached_disk.#: invalid count \"two\""},
  };
  for (const auto& c : cases) {
    auto v = Unflatten(InstanceLike(), c.attrs);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().Message(), c.error);
  }
}

TEST(FlatStateTest, AListCountMustMatchTheElementsPresent) {
  SchemaMap schema = {{"name", String().Optional()},
                      {"rule", ListOf(SchemaMap{{"port", Int().Optional()}}).Optional()},
                      {"tags", ListOf(String()).Optional()}};
  // Empty blocks leave no key: they are believed up to a bound.
  auto empty = Unflatten(schema, {{"rule.#", "2"}, {"name", "n"}});
  ASSERT_TRUE(empty) << empty.error().Message();
  // With no rule.0 or rule.1 key to look at, the count alone decides: "2" yields two empty blocks.
  EXPECT_EQ((*empty)["rule"], Value::array({Value::object(), Value::object()}));
  EXPECT_TRUE(Unflatten(schema, {{"rule.#", "10000"}}));
  // Keys beyond the count are left over from a longer list: not read.
  auto shorter = Unflatten(schema, {{"tags.#", "1"}, {"tags.0", "a"}, {"tags.3", "d"}});
  ASSERT_TRUE(shorter);
  EXPECT_EQ((*shorter)["tags"], Value::array({"a"}));
  // Together with the accepted 10000 above, this brackets the bound for counts without elements;
  // 10001 itself is not tried.
  EXPECT_FALSE(Unflatten(schema, {{"rule.#", "10002"}}));
  // A huge count must be refused before anything of that size is built. The second one is the
  // largest unsigned 64-bit number, so adding one to it would wrap to zero.
  const std::pair<FlatMap, std::string> refused[] = {
      {{{"rule.#", "100000000"}, {"rule.0.port", "80"}},
       "rule.#: the count \"100000000\" does not match the 1 elements present"},
      {{{"tags.#", "18446744073709551615"}}, "tags.#: the count \"18446744073709551615\" does not match the 0 elements present"},
  };
  for (const auto& [attrs, want] : refused) {
    auto r = Unflatten(schema, attrs);
    ASSERT_FALSE(r) << want;
    EXPECT_EQ(r.error().Message(), want);
  }
}

// Integers can arrive as unsigned numbers, doubles or texts, and each route has its own way past
// the limit. The double 9223372036854775808.0 is just one above the largest signed value. Its
// negative twin equals the smallest signed value, yet is refused, because a double cannot tell it
// from -9223372036854775809.
TEST(FlatStateTest, IntegersBeyondSixtyFourBitsAreRefused) {
  SchemaMap schema = {{"size", Int().Optional()}};
  const std::pair<Value, std::string> cases[] = {
      {Value(18446744073709551615ull), "size: 18446744073709551615 is beyond the 64-bit integer range"},
      {Value(1e300), "size: 1e+300 is beyond the 64-bit integer range"},
      {Value(9223372036854775808.0), "size: 9.223372036854776e+18 is beyond the 64-bit integer range"},
      {Value("99999999999999999999"), "size: 99999999999999999999 is beyond the 64-bit integer range"},
      // What the JSON text -9223372036854775809 reads as.
      {Value(-9223372036854775808.0), "size: -9.223372036854776e+18 is beyond the 64-bit integer range"},
  };
  for (const auto& [v, want] : cases) {
    auto r = CoerceBlock(schema, {{"size", v}}, "");
    ASSERT_FALSE(r) << v.dump();
    EXPECT_EQ(r.error().Message(), want);
  }
  // The smallest value is written as a subtraction because 9223372036854775808 does not fit a
  // signed 64-bit literal, and the minus sign applies only afterwards. Given as an integer, not a
  // double, it is exact and accepted.
  auto edge = CoerceBlock(schema, {{"size", Value(-9223372036854775807ll - 1)}}, "");
  ASSERT_TRUE(edge);
  EXPECT_EQ((*edge)["size"], INT64_MIN);
}

TEST(FieldReaderTest, ReadsFlatPathsAndCounts) {
  auto typed = CoerceBlock(InstanceLike(), Sample(), "");
  ASSERT_TRUE(typed);
  FlatMap flat = Flatten(InstanceLike(), *typed);
  struct Case {
    const char* key;
    Value value;
    bool exists;
  } cases[] = {
      {"boot_disk.0.initialize_params.0.labels", {{"a.b/c", "x"}, {"env", "dev"}}, true},
      {"boot_disk.0.initialize_params.0.labels.a.b/c", "x", true},
      {"boot_disk.0.initialize_params.0.size", 10, true},
      {"boot_disk.#", 1, true},
      {"attached_disk.#", 0, true},
      {"attached_disk.0.source", "", false},
      {"rule.#", 1, true},
      {"tags.3904355907", "a", true},
      {"metadata.%", 0, true},
      {"enabled", false, true},
      {"counts.y", 0, false},
  };
  const SchemaMap schema = InstanceLike();  // reads point into it
  for (const auto& c : cases) {
    auto r = ReadFlatField(schema, flat, c.key);
    ASSERT_TRUE(r);
    // A key that is absent but fits the schema is no error: the read succeeds with exists false,
    // and ValueOrZero supplies the type's zero, as "" for attached_disk.0.source and 0 for
    // counts.y.
    EXPECT_EQ(ValueOrZero(*r), c.value) << c.key;
    EXPECT_EQ(r->exists, c.exists) << c.key;
  }
  auto missing = ReadField(InstanceLike(), *typed, "nope");
  EXPECT_EQ(missing.schema, nullptr);
}

TEST(ImpliedObjectTest, WeakConversionsAndNullsForUnsetFields) {
  SchemaMap s = {{"size", Int().Optional()},
                 {"auto", Bool().Optional()},
                 {"name", String().Optional()},
                 {"disk", ListOf(SchemaMap{{"type", String().Optional()}, {"gb", Int().Optional()}}).Optional()},
                 {"unset", ListOf(String()).Optional()}};
  // The input mixes types on purpose: the text "20" becomes 20, and the number 12.0 becomes "12"
  // without a fraction. "id" is accepted although the schema does not declare it, and unset
  // fields, nested ones included, come out as null.
  auto v = ToImpliedObject(s, Value{{"size", "20"}, {"auto", "false"}, {"name", 12.0}, {"disk", {{{"gb", 10.0}}}},
                                    {"id", "projects/p"}});
  ASSERT_TRUE(v) << v.error().Message();
  EXPECT_EQ(*v, (Value{{"size", 20},
                       {"auto", false},
                       {"name", "12"},
                       {"disk", {{{"gb", 10}, {"type", nullptr}}}},
                       {"unset", nullptr},
                       {"id", "projects/p"}}));
  auto bad = ToImpliedObject(s, Value{{"name", {{"a", 1}}}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "value does not read as a typed value of the resource type: name: cannot use object as string");
  // Weak conversion stops where a value would be lost: 1.5 has no integer form, and a field
  // outside the schema is refused, not dropped.
  EXPECT_FALSE(ToImpliedObject(s, Value{{"size", 1.5}}));
  EXPECT_FALSE(ToImpliedObject(s, Value{{"nope", 1}}));
}

}  // namespace
}  // namespace platform::vz

namespace platform::vz {
namespace {

TEST(StateMapTest, BridgeConversionsRoundTrip) {
  SchemaMap s = {{"name", String().Required()}, {"size", Int().Optional()}, {"labels", MapOf(String()).Optional()}};
  auto st = MapToState(s, Value{{"name", "p"}, {"size", 20.0}, {"id", "projects/p"}}, 2);
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(st->id, "projects/p");
  // The whole map is compared, which also proves that the unset labels leave no "labels.%" key.
  // That absence is what turns into null on the way back.
  EXPECT_EQ(st->attributes, (FlatMap{{"id", "projects/p"}, {"name", "p"}, {"size", "20"}}));
  EXPECT_EQ(st->meta.at("schema_version"), "2");
  auto back = StateToMap(s, &*st);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (Value{{"name", "p"}, {"size", 20}, {"labels", nullptr}, {"id", "projects/p"}}));
  auto none = StateToMap(s, nullptr);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, (Value{{"name", nullptr}, {"size", nullptr}, {"labels", nullptr}, {"id", nullptr}}));
  auto no_id = MapToState(s, Value{{"name", "p"}}, 0);
  ASSERT_TRUE(no_id);
  // Empty() looks at the id alone, so this state counts as empty although a name was given.
  EXPECT_TRUE(no_id->Empty());
}

}  // namespace
}  // namespace platform::vz

namespace platform::vz {
namespace {

TEST(FieldWriterTest, WritesNestedKeysAndRekeysSetItems) {
  SchemaMap s = {{"disk", ListOf(SchemaMap{{"size", Int().Optional()}, {"labels", MapOf(String()).Optional()}}).Optional()},
                 {"rule", SetOf(SchemaMap{{"port", Int().Required()}}).Optional()}};
  Value obj = {{"disk", {{{"size", 1}}}}, {"rule", {{{"port", 80}}}}};
  ASSERT_TRUE(WriteField(s, obj, "disk.0.size", 5));
  // The labels map does not exist yet and is created by the write. Everything after "labels." is
  // one key, so "a.b" stays whole.
  ASSERT_TRUE(WriteField(s, obj, "disk.0.labels.a.b", "x"));
  EXPECT_EQ(obj["disk"][0], (Value{{"size", 5}, {"labels", {{"a.b", "x"}}}}));
  std::string code;
  // Cuts the set code out of the key: "rule." and ".port" take five characters each, so
  // "rule.123.port" with 13 characters leaves the 3 of "123".
  for (const auto& [k, v] : Flatten(s, obj))
    if (k.starts_with("rule.") && k.ends_with(".port")) code = k.substr(5, k.size() - 10);
  ASSERT_TRUE(WriteField(s, obj, "rule." + code + ".port", 443));
  FlatMap flat = Flatten(s, obj);
  EXPECT_EQ(flat.count("rule." + code + ".port"), 0u);  // the item moved to its new code
  EXPECT_EQ(flat.at("rule.#"), "1");
  // Refused in turn: an index past the one-item list, a field the block lacks, a set code no item
  // has, and a count, which follows from the items and cannot be written.
  for (const char* bad : {"disk.3.size", "disk.0.nope", "rule.1.port", "disk.#"})
    EXPECT_FALSE(WriteField(s, obj, bad, 1)) << bad;
}

}  // namespace
}  // namespace platform::vz
