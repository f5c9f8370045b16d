/*
 * Checks the validator through small schemas, comparing the full error texts. One table covers
 * each rule on a shared schema, and further tests cover how empty lists count for groups,
 * conflicts and required fields. The last two look at deprecation warnings and at the key lookup.
 * Where the order of errors does not matter, the texts are sorted before they are compared.
 */
#include "platform/vz/validate.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace platform::vz {
namespace {

// Wraps a constant as a default function; the value is captured by copy, so it outlives the call.
SchemaDefaultFunc Fixed(Value v) {
  return [v]() -> Result<Value> { return v; };
}

// The schema shared by the rule table and the deprecation test. A configuration needs "name" and
// exactly one of "pyspark" and "spark" to pass; "zone" is required too, but its default satisfies
// it. The group inside "worker" is checked only when a worker block is there, because Block
// reaches those fields only through an item.
SchemaMap Fields() {
  return {
      {"name", String().Required()},
      {"zone", String().Required().DefaultFunc(Fixed("z1"))},
      {"size", Int().Optional().Validate([](const Value& v, const std::string& key) {
         Diagnostics d;
         // get<std::int64_t> would throw on a text, so this relies on the value having been
         // coerced beforehand; the case with size "3" exercises that.
         if (v.get<std::int64_t>() < 1) d.errors.push_back(Errorf("expected %s to be at least (%d), got %d", key, 1, v.get<std::int64_t>()));
         return d;
       })},
      {"text", String().Optional().ConflictsWith({"value"})},
      {"value", String().Optional()},
      {"pgp_key", String().Optional().Removed("The pgp_key field has been removed.")},
      {"old", String().Optional().Deprecated("use new instead")},
      {"self_link", String().Computed()},
      {"disks", ListOf(SchemaMap{{"source", String().Required()}}).Optional().MaxItems(1)},
      {"nets", ListOf(String()).Optional().MinItems(2)},
      {"pins", ListOf(Int()).Optional().Sensitive()},
      {"keys", MapOf(Int()).Optional().Sensitive()},
      {"worker",
       ListOf(SchemaMap{
                  {"min", Int().Optional().AtLeastOneOf({"worker.0.min", "worker.0.max"})},
                  {"max", Int().Optional().AtLeastOneOf({"worker.0.min", "worker.0.max"})},
              })
           .Optional()},
      {"pyspark", String().Optional().ExactlyOneOf({"pyspark", "spark"})},
      {"spark", String().Optional().ExactlyOneOf({"pyspark", "spark"})},
      {"roles", SetOf(String().Validate([](const Value& v, const std::string& key) {
                  Diagnostics d;
                  if (v.get<std::string>().find(':') == std::string::npos)
                    d.errors.push_back(Errorf("%s: bad role %q", key, v.get<std::string>()));
                  return d;
                })).Optional()},
  };
}

// Returns the messages in the order the validator produced them, unsorted, so the table below also
// fixes the order, such as "worker.0.max" before "worker.0.min".
std::vector<std::string> Errors(const Value& config) {
  std::vector<std::string> out;
  for (const auto& e : ValidateConfig(Fields(), config).errors) out.push_back(e.Message());
  return out;
}

TEST(ValidateTest, EachRuleWithItsMessage) {
  // The smallest valid configuration; each case changes it by a member or two, so that only the
  // rule under test can fail. In these initialisers a list of pairs that start with a text reads
  // as an object, and one more pair of braces makes it an array: {{"a", 1}} is an object,
  // {{{"max", 3}}} an array of one object.
  const Value base = {{"name", "n"}, {"spark", "s"}};
  struct Case {
    const char* what;
    Value extra;
    std::vector<std::string> errors;
  } cases[] = {
      {"valid", Value::object(), {}},
      {"required", {{"name", nullptr}}, {"\"name\": required field is not set"}},
      {"validate func", {{"size", 0}}, {"expected size to be at least (1), got 0"}},
      {"weak text number passes", {{"size", "3"}}, {}},
      {"type mismatch", {{"size", "three"}}, {"size: cannot parse \"three\" as int"}},
      {"conflicts", {{"text", "a"}, {"value", "b"}}, {"\"text\": conflicts with value"}},
      {"removed", {{"pgp_key", "k"}}, {"\"pgp_key\": [REMOVED] The pgp_key field has been removed."}},
      {"computed only", {{"self_link", "x"}}, {"\"self_link\": computed attributes cannot be set, but a value was set"}},
      {"max items", {{"disks", {{{"source", "a"}}, {{"source", "b"}}}}},
       {"disks: attribute supports 1 item maximum, config has 2 declared"}},
      {"min items", {{"nets", {"a"}}}, {"nets: attribute supports 2 item as a minimum, config has 1 declared"}},
      {"nested required", {{"disks", {Value::object()}}}, {"\"disks.0.source\": required field is not set"}},
      {"at least one of", {{"worker", {Value::object()}}},
       {"\"worker.0.max\": one of `worker.0.max,worker.0.min` must be specified",
        "\"worker.0.min\": one of `worker.0.max,worker.0.min` must be specified"}},
      {"at least one of satisfied", {{"worker", {{{"max", 3}}}}}, {}},
      {"exactly one of: none", {{"spark", nullptr}},
       {"\"pyspark\": one of `pyspark,spark` must be specified", "\"spark\": one of `pyspark,spark` must be specified"}},
      {"exactly one of: two", {{"pyspark", "p"}},
       {"\"pyspark\": only one of `pyspark,spark` can be specified, but `pyspark,spark` were specified.",
        "\"spark\": only one of `pyspark,spark` can be specified, but `pyspark,spark` were specified."}},
      {"unknown key", {{"bogus", 1}}, {"bogus: invalid or unknown key"}},
      {"set item validate", {{"roles", {"OWNER:a", "reader"}}}, {"roles.1: bad role \"reader\""}},
      {"list given an object", {{"nets", {{"a", 1}}}}, {"nets: cannot use object as list"}},
      {"sensitive list item", {{"pins", {"1", "12x"}}}, {"pins: value does not read as list"}},
      {"sensitive map entry", {{"keys", {{"a", "12x"}}}}, {"keys: value does not read as map"}},
  };
  for (const auto& c : cases) {
    Value config = base;
    for (auto it = c.extra.begin(); it != c.extra.end(); ++it) {
      // A null in a case removes the member instead of setting it. {"spark", nullptr} leaves only
      // "name", so neither member of the group is given and both report it, while {"pyspark", "p"}
      // comes beside the base's "spark" and makes two.
      if (it->is_null()) {
        config.erase(it.key());
      } else {
        config[it.key()] = *it;
      }
    }
    EXPECT_EQ(Errors(config), c.errors) << c.what;
  }
}

// A list of values written empty makes no choice for the one-of groups:
// alone it is refused as none, beside the other member it is no second one.
TEST(ValidateTest, OneOfGroupsCountAnEmptyListOfValuesAsNone) {
  // Both fields use the same list, which names each of them as well, so the message must still
  // show each key once.
  const std::vector<std::string> pick = {"all", "values"};
  const SchemaMap schema = {
      {"all", Bool().Optional().ExactlyOneOf(pick)},
      {"values", SetOf(String()).Optional().ExactlyOneOf(pick)},
  };
  // Both members report the same text behind their own key, so only the ending is shared.
  const std::string none = "one of `all,values` must be specified";
  struct Case {
    const char* what;
    Value config;
    std::vector<std::string> errors;
  };
  // With "values" empty and alone, no member counts and both fields complain. Beside "all" it
  // still does not count, which leaves exactly one choice and no error.
  const std::vector<Case> cases = {
      {"values emptied alone", {{"values", Value::array()}}, {"\"all\": " + none, "\"values\": " + none}},
      {"values emptied beside all", {{"values", Value::array()}, {"all", true}}, {}},
      {"one value", {{"values", {"a"}}}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& e : ValidateConfig(schema, c.config).errors) got.push_back(e.Message());
    // Only the result is sorted here, so the expected texts in the table must be written in sorted
    // order.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.errors) << c.what;
  }
}

// A list of blocks written with no block in it gives no block: the groups
// count it as left out. Written as a value, or as a list of values, it is
// given.
TEST(ValidateTest, GroupsCountAnEmptyListOfBlocksAsLeftOut) {
  const std::vector<std::string> modes = {"automatic", "manual"};
  // Holds one field of each kind that treats an empty list differently: plain lists of blocks
  // ("automatic", "manual", "mirror"), a list of blocks written as a value ("rules") and a list of
  // values ("tags"). "spec" repeats the conflict one level down, where the keys must be full paths
  // such as "spec.0.mirror".
  const SchemaMap schema = {
      {"automatic", ListOf(SchemaMap{{"target", Int().Optional()}}).Optional().MaxItems(1).ExactlyOneOf(modes)},
      {"manual", ListOf(SchemaMap{{"instances", Int().Optional()}}).Optional().MaxItems(1).ExactlyOneOf(modes)},
      {"rules", ListOf(SchemaMap{{"port", Int().Optional()}}).Optional().AttrMode().ConflictsWith({"mirror"})},
      {"tags", ListOf(String()).Optional().ConflictsWith({"mirror"})},
      {"mirror", ListOf(SchemaMap{{"to", String().Optional()}}).Optional().ConflictsWith({"rules", "tags"})},
      {"spec", ListOf(SchemaMap{
                          {"tags", ListOf(String()).Optional().ConflictsWith({"spec.0.mirror"})},
                          {"mirror", ListOf(SchemaMap{{"to", String().Optional()}}).Optional().ConflictsWith(
                                         {"spec.0.tags"})},
                      })
                   .Optional()
                   .MaxItems(1)},
  };
  const std::string none = "one of `automatic,manual` must be specified";
  const std::string both =
      "only one of `automatic,manual` can be specified, but `automatic,manual` were specified.";
  struct Case {
    const char* what;
    Value config;
    std::vector<std::string> errors;
  };
  // The cases about conflicts also carry one "manual" block, because the group of modes is checked
  // in every case and would otherwise add its own errors. An array holding one empty object is not
  // an empty list: it counts as a block, so with "manual" beside it two modes are given.
  const std::vector<Case> cases = {
      {"an emptied mode beside the other", {{"automatic", Value::array()}, {"manual", {{{"instances", 1}}}}}, {}},
      {"the emptied mode alone", {{"automatic", Value::array()}},
       {"\"automatic\": " + none, "\"manual\": " + none}},
      {"both emptied", {{"automatic", Value::array()}, {"manual", Value::array()}},
       {"\"automatic\": " + none, "\"manual\": " + none}},
      {"a block of no members is a block", {{"automatic", {Value::object()}}, {"manual", {{{"instances", 1}}}}},
       {"\"automatic\": " + both, "\"manual\": " + both}},
      {"an emptied list of blocks conflicts with nothing",
       {{"manual", {{{"instances", 1}}}}, {"mirror", Value::array()}, {"rules", {{{"port", 1}}}}}, {}},
      {"an empty list of blocks written as a value is given",
       {{"manual", {{{"instances", 1}}}}, {"mirror", {{{"to", "a"}}}}, {"rules", Value::array()}},
       {"\"rules\": conflicts with mirror", "\"mirror\": conflicts with rules"}},
      {"an empty list of values is given",
       {{"manual", {{{"instances", 1}}}}, {"mirror", {{{"to", "a"}}}}, {"tags", Value::array()}},
       {"\"tags\": conflicts with mirror", "\"mirror\": conflicts with tags"}},
      {"inside a block, an empty list of values is given",
       {{"manual", {{{"instances", 1}}}}, {"spec", {{{"tags", Value::array()}, {"mirror", {{{"to", "a"}}}}}}}},
       {"\"spec.0.tags\": conflicts with spec.0.mirror", "\"spec.0.mirror\": conflicts with spec.0.tags"}},
      {"inside a block, an emptied list of blocks is left out",
       {{"manual", {{{"instances", 1}}}}, {"spec", {{{"tags", {"x"}}, {"mirror", Value::array()}}}}}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& e : ValidateConfig(schema, c.config).errors) got.push_back(e.Message());
    std::sort(got.begin(), got.end());
    // The table lists the errors in reading order, for instance "rules" before "mirror", so both
    // sides are sorted.
    std::vector<std::string> want = c.errors;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.what;
  }
}

// A required list of blocks written empty holds no block: it is not set. A
// list written as a value, or of values, is given as written.
TEST(ValidateTest, ARequiredListOfBlocksWrittenEmptyIsNotSet) {
  // The four required fields differ in what an empty list means: for "conditions" it is not set,
  // for "links" the least count reports it, and for "rules" and "tags" it is a value.
  const SchemaMap schema = {
      {"conditions", ListOf(SchemaMap{{"name", String().Optional()}}).Required()},
      {"rules", ListOf(SchemaMap{{"port", Int().Optional()}}).Required().AttrMode()},
      {"links", ListOf(SchemaMap{{"to", String().Optional()}}).Required().MinItems(1)},
      {"tags", ListOf(String()).Required()},
  };
  const Value given = {{"conditions", {{{"name", "c"}}}}, {"rules", Value::array()}, {"tags", Value::array()},
                       {"links", {{{"to", "a"}}}}};
  // "rules" and "tags" are empty here and still satisfy their required fields.
  EXPECT_TRUE(ValidateConfig(schema, given).errors.empty());
  Value emptied = given;
  // Only the two plain lists of blocks are emptied, so an error about another field would be a
  // change in the rule.
  emptied["conditions"] = Value::array();
  emptied["links"] = Value::array();
  std::vector<std::string> got;
  for (const auto& e : ValidateConfig(schema, emptied).errors) got.push_back(e.Message());
  std::sort(got.begin(), got.end());
  // Each field gives one error, not two: "links" passes the required check because it has a least
  // count, and is then refused with 0 items against 1. The quote mark sorts before the letter,
  // which puts "conditions" first.
  EXPECT_EQ(got, (std::vector<std::string>{"\"conditions\": required field is not set",
                                           "links: attribute supports 1 item as a minimum, config has 0 declared"}));
}

TEST(ValidateTest, DeprecatedFieldsWarn) {
  // A deprecated field is still accepted and checked like any other; it adds a warning but no
  // error.
  Diagnostics d = ValidateConfig(Fields(), Value{{"name", "n"}, {"spark", "s"}, {"old", "x"}});
  EXPECT_TRUE(d.errors.empty());
  EXPECT_EQ(d.warnings, std::vector<std::string>{"\"old\": [DEPRECATED] use new instead"});
}

TEST(ValidateTest, ConfigValueAtFollowsIndexes) {
  Value config = {{"worker", {{{"min", 1}}}}, {"name", "n"}};
  // An assertion that ends the test is used here because the next line dereferences the pointer.
  ASSERT_NE(ConfigValueAt(config, "worker.0.min"), nullptr);
  EXPECT_EQ(*ConfigValueAt(config, "worker.0.min"), 1);
  // The list has one item, so index 1 is past its end; the next line has a good index but a member
  // that is absent. Both give null.
  EXPECT_EQ(ConfigValueAt(config, "worker.1.min"), nullptr);
  EXPECT_EQ(ConfigValueAt(config, "worker.0.max"), nullptr);
}

}  // namespace
}  // namespace platform::vz
