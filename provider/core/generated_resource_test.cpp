// The engine's parts on their own: the inclusion rule, the schema a table
// of rows makes, body masking, converters, data sources over a descriptor
// and the descriptor lint.
#include "provider/core/generated_resource.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/format.h"
#include "platform/vz/validate.h"
#include "provider/core/datasource_helpers.h"
#include "provider/core/descriptor_lint.h"
#include "provider/core/engine_test_support.h"
#include "provider/core/self_link_helpers.h"

namespace provider::core {
namespace {

using nlohmann::json;
using platform::vz::ValueType;

// Each row of the table calls IncludeField with pointers to the small values below, so a case
// shows just what the rule looks at: the expanded value, the raw one and the flags. Where the two
// pointers name different values, the expander changed the value: on create, link made from "x"
// goes out although the field is unset.
TEST(InclusionRule, OneFunctionDecidesEveryBody) {
  const json text = "x", empty = "", f = false, t = true, zero = 0, link = "projects/p/global/networks/n", absent = nullptr;
  struct Case {
    const char* name;
    BodyRule rule;
    const json* expanded;
    const json* raw;
    bool set, changed, always, want;
    // Last and defaulted, so that only the rows about omit-empty have to name it.
    bool omit = false;
  } cases[] = {
      {"create: a set value goes", BodyRule::kCreate, &text, &text, true, false, false, true},
      {"create: an empty text stays out", BodyRule::kCreate, &empty, &empty, true, false, false, false},
      {"create: false stays out", BodyRule::kCreate, &f, &f, true, false, false, false},
      {"create: zero stays out", BodyRule::kCreate, &zero, &zero, true, false, false, false},
      {"create: an unset value its expander changed goes", BodyRule::kCreate, &link, &text, false, false, false, true},
      {"create: an unset value as it is stays out", BodyRule::kCreate, &text, &text, false, false, false, false},
      {"create: an always-sent false goes", BodyRule::kCreate, &f, &f, true, false, true, true},
      {"create: an unset always-sent value stays out", BodyRule::kCreate, &f, &f, false, false, true, false},
      {"update: an unchanged value goes", BodyRule::kUpdate, &text, &text, true, false, false, true},
      {"update: an unchanged empty value stays out", BodyRule::kUpdate, &empty, &empty, true, false, false, false},
      {"update: a value changed to empty stays out", BodyRule::kUpdate, &empty, &absent, false, true, false, false},
      {"update: a switch turned off stays out", BodyRule::kUpdate, &f, &f, true, true, false, false},
      {"update: the test is on the raw value", BodyRule::kUpdate, &link, &empty, false, false, false, false},
      {"update: an expander that empties a value sends it", BodyRule::kUpdate, &empty, &text, true, true, false, true},
      {"merging update: a value changed to empty goes", BodyRule::kMergingUpdate, &empty, &absent, false, true, false,
       true},
      {"merging update: an unchanged empty value stays out", BodyRule::kMergingUpdate, &empty, &empty, true, false,
       false, false},
      {"merging update: an omit-empty switch turned off stays out", BodyRule::kMergingUpdate, &f, &f, true, true,
       false, false, true},
      {"merging update: an omit-empty switch turned on goes", BodyRule::kMergingUpdate, &t, &t, true, true, false,
       true, true},
  };
  for (const Case& c : cases) {
    InclusionInput in{.expanded = c.expanded, .raw = c.raw, .set = c.set, .changed = c.changed,
                      .always_sent = c.always, .omit_empty = c.omit};
    EXPECT_EQ(IncludeField(c.rule, in), c.want) << c.name;
  }
  // Which requests merge: a PATCH that carries no mask.
  const struct {
    const char* method;
    const char* url;
    // Stands for a mask that the caller adds to the request. A mask already written in the URL
    // counts too, as the last row shows with masked false.
    bool masked;
    BodyRule want;
  } requests[] = {
      {"PATCH", "{{ComputeBasePath}}projects/{{project}}/global/things/{{name}}", false, BodyRule::kMergingUpdate},
      {"PUT", "{{ComputeBasePath}}projects/{{project}}/global/things/{{name}}", false, BodyRule::kUpdate},
      {"POST", "{{ComputeBasePath}}projects/{{project}}/global/things/{{name}}/setLabels", false, BodyRule::kUpdate},
      {"PATCH", "{{TessaryBasePath}}{{name}}", true, BodyRule::kUpdate},
      {"PATCH", "{{TessaryBasePath}}{{name}}?updateMask=labels", false, BodyRule::kUpdate},
  };
  for (const auto& r : requests) EXPECT_EQ(UpdateRuleFor(r.method, r.url, r.masked), r.want) << r.method << " " << r.url;
  // The raw and the expanded value are the same empty list, which for another kind would count as
  // empty and as unchanged by the expander. raw_is_set turns both answers round: the raw set is
  // not empty, and it differs from its expanded list.
  json set_raw = json::array();
  InclusionInput set_in{.expanded = &set_raw, .raw = &set_raw, .set = true, .raw_is_set = true};
  EXPECT_TRUE(IncludeField(BodyRule::kUpdate, set_in)) << "a set is never empty as a raw value";
  // Compare the always-sent false in the table, which stays out of a create when unset:
  // always_sent skips the emptiness test only. The set gets past the remaining test because its
  // raw value does not count as equal to the expanded list.
  InclusionInput unset_set{.expanded = &set_raw, .raw = &set_raw, .set = false, .raw_is_set = true, .always_sent = true};
  EXPECT_TRUE(IncludeField(BodyRule::kCreate, unset_set)) << "an always-sent set goes, empty and unset";
  // Update tests the raw value, so the empty set passes; create tests the expanded value, [], so
  // the same input is refused.
  set_in.set = false;
  EXPECT_TRUE(IncludeField(BodyRule::kUpdate, set_in)) << "an unset set goes out on update as an empty list";
  EXPECT_FALSE(IncludeField(BodyRule::kCreate, set_in)) << "an empty set stays out of a create";
}

constexpr std::string_view kColours[] = {"RED", "BLUE"};
// Serves as the conflict list of the row old and also as the import pattern of several descriptors
// below, where it is a plain expression without named groups; the lint accepts that.
constexpr std::string_view kWithName[] = {"name"};
// Shared by the schema test and the converter test. weight is the row whose zero goes into
// requests, port the one with a range, token the one that must come out sensitive.
constexpr Field kResourceTestRuleFields[] = {
    {.key = "port", .kind = Kind::kInt, .flags = F::Required, .validate = IntBetween(1, 65535)},
    {.key = "token", .flags = F::Optional | F::Sensitive},
    {.key = "weight", .kind = Kind::kInt, .flags = F::Optional | F::AlwaysSent},
};
// Spreads the traits that BuildSchema has to carry over among separate rows, so that a failed
// expectation points at one of them. sizes and zones differ in the Unordered flag; secret and keep
// are the two rows whose value a read does not set.
constexpr Field kShapeFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew, .validate = Regexp("^[a-z]+$")},
    {.key = "colour", .flags = F::Optional, .def = DefaultString("RED"), .validate = OneOf(kColours)},
    {.key = "tags", .kind = Kind::kSet, .flags = F::Optional, .set_hash = selfLinkNameHash},
    {.key = "sizes", .kind = Kind::kList, .flags = F::Optional, .elem = Kind::kInt},
    {.key = "zones", .kind = Kind::kList, .flags = F::Optional | F::Unordered},
    {.key = "rule", .kind = Kind::kList, .flags = F::Optional, .nested = kResourceTestRuleFields, .max_items = 1},
    {.key = "id", .kind = Kind::kInt, .flags = F::OutputOnly},
    {.key = "old", .flags = F::Optional, .conflicts = kWithName, .removed = "gone for good"},
    {.key = "secret", .flags = F::Optional | F::InputOnly},
    {.key = "keep", .kind = Kind::kBool, .flags = F::Optional | F::StateOnly},
};

// Checks the translation in two ways: first the members of the resulting schemas, then the
// validators, by running CheckConfig on configurations that must fail. The second part shows that
// patterns, ranges and the removal text arrive in working order, which looking at members cannot.
TEST(BuildSchema, RowsBecomeFieldSchemas) {
  platform::vz::SchemaMap s = BuildSchema(kShapeFields);
  EXPECT_TRUE(s.at("name").required && s.at("name").force_new);
  EXPECT_EQ(s.at("colour").default_value, "RED");
  EXPECT_EQ(s.at("tags").type, ValueType::kSet);
  EXPECT_TRUE(static_cast<bool>(s.at("tags").set_hash));
  EXPECT_EQ(s.at("sizes").elem->type, ValueType::kInt);
  // A list's order is a setting unless its row says the service keeps none.
  EXPECT_TRUE(s.at("zones").unordered);
  EXPECT_FALSE(s.at("sizes").unordered);
  EXPECT_EQ(s.at("rule").max_items, 1);
  EXPECT_TRUE(s.at("rule").block->at("token").sensitive);
  EXPECT_TRUE(s.at("id").computed && !s.at("id").optional);
  EXPECT_EQ(s.at("old").conflicts_with, std::vector<std::string>{"name"});
  // What the read never sets is marked so for whoever reads without a state.
  EXPECT_TRUE(s.at("secret").never_read && s.at("keep").never_read);
  EXPECT_FALSE(s.at("colour").never_read || s.at("id").never_read);
  // So is a zero the requests send, which a document must keep.
  EXPECT_TRUE(s.at("rule").block->at("weight").zero_is_sent);
  EXPECT_FALSE(s.at("colour").zero_is_sent || s.at("rule").block->at("port").zero_is_sent);

  struct Case {
    json config;
    std::string want;
  } cases[] = {
      {{{"name", "a"}, {"colour", "GREEN"}}, "expected colour to be one of [RED BLUE], got GREEN"},
      {{{"name", "A"}}, "\"name\" (\"A\") doesn't match regexp \"^[a-z]+$\""},
      {{{"name", "a"}, {"rule", {{{"port", 0}}}}}, "expected rule.0.port to be in the range (1 - 65535), got 0"},
      {{{"name", "a"}, {"old", "x"}}, "\"old\": [REMOVED] gone for good"},
  };
  // name is required, so each configuration gives one, and the second breaks the name's own
  // pattern. A failure inside a block is reported with the path of the value, rule.0.port, where 0
  // is the item's index.
  for (const Case& c : cases) {
    auto st = platform::vz::CheckConfig(s, c.config);
    ASSERT_FALSE(st) << c.config.dump();
    EXPECT_NE(st.error().Message().find(c.want), std::string::npos) << st.error().Message();
  }
}

// The body holds API names while the rows hold keys: raw_key masks rawKey. Matching goes by member
// name and not by position, which is why the password inside list is masked although no row
// describes list.
TEST(MaskedBody, EveryValueOfASecretMemberIsMaskedAtAnyDepth) {
  static constexpr Field kKey[] = {{.key = "raw_key", .flags = F::Optional | F::Sensitive}};
  static constexpr Field kFields[] = {
      {.key = "password", .flags = F::Optional | F::Secret},
      {.key = "pin", .kind = Kind::kInt, .flags = F::Optional | F::Sensitive},
      {.key = "key", .kind = Kind::kList, .flags = F::Optional, .nested = kKey, .max_items = 1},
      {.key = "name", .flags = F::Optional},
  };
  // keyMaterial has no row, so only its name in this list hides it. Its value is an object and is
  // replaced as a whole, not member by member.
  static constexpr std::string_view kNamed[] = {"keyMaterial"};
  json body = {{"password", "p"},
               {"pin", 1234},
               {"key", {{"rawKey", "k"}}},
               {"keyMaterial", {{"bytes", "b"}}},
               {"list", {{{"password", "q"}}}},
               {"name", "visible"}};
  json masked = MaskedBody(body, kFields, kNamed);
  EXPECT_EQ(masked, (json{{"password", "<redacted>"},
                          {"pin", "<redacted>"},
                          {"key", {{"rawKey", "<redacted>"}}},
                          {"keyMaterial", "<redacted>"},
                          {"list", {{{"password", "<redacted>"}}}},
                          {"name", "visible"}}));
  // Masking works on a copy; done in place, it would send the placeholder text to the service.
  EXPECT_EQ(body["pin"], 1234) << "the body sent keeps its values";
}

// Runs single rows through FlattenField and ExpandField without a service. Many of the converters
// need nothing but the row and the value; the zero-filled ones also look at what the state holds,
// so those parts build their own resource data over a schema.
TEST(Converters, StandardFlattenersAndTheIntegerRule) {
  platform::vz::ResourceData d = platform::vz::ResourceData::FromValue(nullptr, json::object());
  Config c;
  const Field ints{.key = "n", .kind = Kind::kInt};
  // An answer may carry an integer as text, so a decimal text becomes a number, and a fraction is
  // cut towards zero (20.7 gives 20, -0.9 gives 0). 9223372036854775808 is 2^63, one more than the
  // largest signed 64-bit value, and stays a text. A blank at either end also keeps the text as it
  // is.
  const std::pair<json, json> integers[] = {
      {"65000", 65000}, {"-7", -7}, {"+42", 42}, {20.7, 20}, {-0.9, 0}, {64.0, 64},
      // Not a decimal text of 64 bits, or a number beyond them: as it is.
      {"ten", "ten"}, {" 42", " 42"}, {"42 ", "42 "}, {"", ""}, {"+-1", "+-1"},
      {"9223372036854775808", "9223372036854775808"}, {1e30, 1e30}, {-1e19, -1e19}, {nullptr, nullptr},
  };
  for (const auto& [in, out] : integers) EXPECT_EQ(FlattenField(ints, in, d, c), out) << in;
  // A link comes back with the API version that answered; the flattener writes v1 in its place, so
  // that beta and v1 answers give the same state.
  const Field link{.key = "l", .flatten = {Flatten::Tag::kSelfLink}};
  EXPECT_EQ(FlattenField(link, "https://h/compute/beta/projects/p/x", d, c), "https://h/compute/v1/projects/p/x");
  const Field links{.key = "ls", .kind = Kind::kList, .flatten = {Flatten::Tag::kSelfLink}};
  EXPECT_EQ(FlattenField(links, json::array({"https://h/compute/alpha/projects/p/a"}), d, c),
            json::array({"https://h/compute/v1/projects/p/a"}));
  const Field name{.key = "zone", .flatten = {Flatten::Tag::kName}};
  EXPECT_EQ(FlattenField(name, "https://h/compute/v1/projects/p/zones/z1", d, c), "z1");
  // With max_items 1 the API holds a single object where the state holds a list: {port: "80"}
  // becomes [{port: 80}], with the member's integer rule applied on the way. An empty object
  // becomes null, meaning no block.
  const Field block{.key = "rule", .kind = Kind::kList, .nested = kResourceTestRuleFields, .max_items = 1};
  EXPECT_EQ(FlattenField(block, json::object(), d, c), nullptr);
  EXPECT_EQ(FlattenField(block, json{{"port", "80"}}, d, c), json::array({{{"port", 80}}}));
  static constexpr Field kPorts[] = {{.key = "port", .kind = Kind::kInt, .flags = F::Required}};
  const Field blocks{.key = "rules", .kind = Kind::kList, .nested = kPorts};
  EXPECT_EQ(FlattenField(blocks, json::array({{{"port", 1}}, json::object(), {{"port", 2}}}), d, c),
            json::array({{{"port", 1}}, {{"port", 2}}}))
      << "an empty object among the items gives one block fewer";
  // But for an item whose member goes even when zero, which the answer
  // leaves out: the object holds that item.
  static constexpr Field kNumbered[] = {{.key = "id", .kind = Kind::kInt, .flags = F::Optional | F::AlwaysSent},
                                        {.key = "ip_address", .flags = F::Optional}};
  // Without AlwaysSent on id the first item would be dropped like the empty object above. Here an
  // empty object can stand for an interface with id 0, so both items stay and keep their
  // positions.
  const Field numbered{.key = "interface", .kind = Kind::kList, .nested = kNumbered};
  EXPECT_EQ(FlattenField(numbered, json::array({json::object(), {{"id", 1}}}), d, c),
            json::array({json::object(), {{"id", 1}}}));
  // Zero-filled blocks: a switch or number the answer leaves out reads as
  // false or 0, at every depth; texts, lists and absent blocks stay absent.
  static constexpr Field kInner[] = {{.key = "on", .kind = Kind::kBool}, {.key = "share", .kind = Kind::kFloat}};
  static constexpr Field kOuter[] = {{.key = "n", .kind = Kind::kInt},
                                     {.key = "note"},
                                     {.key = "inner", .kind = Kind::kList, .nested = kInner}};
  static constexpr Field kFilled[] = {
      {.key = "outer", .kind = Kind::kList, .nested = kOuter, .flatten = {Flatten::Tag::kZeroFilled}}};
  const Field& filled = kFilled[0];
  const platform::vz::SchemaMap filledSchema = BuildSchema(kFilled);
  platform::vz::ResourceData none = platform::vz::ResourceData::FromValue(&filledSchema, json::object());
  // First item: the text "3" becomes 3, and inner holds {share: 0.5}, which gains on: false, an
  // empty object, which is dropped, and {on: true}, which gains share: 0.0. Second item: n is
  // missing and reads 0, while the missing inner stays absent instead of becoming a block of
  // zeros.
  EXPECT_EQ(FlattenField(filled, json::array({{{"n", "3"}, {"inner", {{{"share", 0.5}}, json::object(), {{"on", true}}}}},
                                              {{"note", "x"}}}),
                         none, c),
            json::parse(R"([{"n": 3, "inner": [{"on": false, "share": 0.5}, {"on": true, "share": 0.0}]},
                  {"n": 0, "note": "x"}])"));
  // Filling starts inside an item that exists; an absent list is not invented.
  EXPECT_EQ(FlattenField(filled, nullptr, none, c), nullptr);
  // A block of at most one item that sends nothing (every member false, 0
  // or empty) and that the answer therefore lacks stays as the state held it.
  static constexpr Field kRedirect[] = {{.key = "strip", .kind = Kind::kBool}, {.key = "host"}};
  static constexpr Field kMatcher[] = {
      {.key = "name"}, {.key = "redirect", .kind = Kind::kList, .nested = kRedirect, .max_items = 1}};
  static constexpr Field kKept[] = {{.key = "matchers", .kind = Kind::kList, .flags = F::Optional, .nested = kMatcher,
                                     .flatten = {Flatten::Tag::kZeroFilled}}};
  const platform::vz::SchemaMap schema = BuildSchema(kKept);
  platform::vz::ResourceData held = platform::vz::ResourceData::FromValue(
      &schema, json::parse(R"({"matchers": [{"name": "a", "redirect": [{"strip": false}]},
                                            {"name": "b", "redirect": [{"host": "h"}]}]})"));
  // The answer lacks both redirects. a's held block sends nothing, so its absence is no change:
  // the block is put back and is not planned again. b's held block sent a host that the service no
  // longer reports, and leaving it out lets the next plan see the loss.
  EXPECT_EQ(FlattenField(kKept[0], json::parse(R"([{"name": "a"}, {"name": "b"}])"), held, c),
            json::parse(R"([{"name": "a", "redirect": [{"strip": false}]}, {"name": "b"}])"));
  // So does a list of such items, which the answer lacks or gives empty;
  // one item that sends something is not kept.
  static constexpr Field kAggregation[] = {{.key = "aligner"}, {.key = "fields", .kind = Kind::kList}};
  static constexpr Field kCondition[] = {{.key = "name"},
                                         {.key = "aggregations", .kind = Kind::kList, .nested = kAggregation}};
  static constexpr Field kConditions[] = {{.key = "conditions", .kind = Kind::kList, .flags = F::Optional,
                                           .nested = kCondition, .flatten = {Flatten::Tag::kZeroFilled}}};
  const platform::vz::SchemaMap conditionSchema = BuildSchema(kConditions);
  platform::vz::ResourceData conditions = platform::vz::ResourceData::FromValue(
      &conditionSchema, json::parse(R"({"conditions": [{"name": "a", "aggregations": [{}, {"aligner": ""}]},
                                                       {"name": "b", "aggregations": [{"aligner": "MEAN"}]}]})"));
  // For a, the answered {} counts for nothing. That leaves no answered item, and the state has
  // none that sends anything, so the two sides line up and both held items come back. b held MEAN,
  // which the answer lacks, so the list stays absent.
  EXPECT_EQ(FlattenField(kConditions[0], json::parse(R"([{"name": "a", "aggregations": [{}]}, {"name": "b"}])"),
                         conditions, c),
            json::parse(R"([{"name": "a", "aggregations": [{}, {"aligner": ""}]}, {"name": "b"}])"));
  // Among items that send something, in their places, when the others line
  // up with the answered ones.
  platform::vz::ResourceData mixed = platform::vz::ResourceData::FromValue(
      &conditionSchema, json::parse(R"({"conditions": [{"name": "a", "aggregations": [{}, {"aligner": "MEAN"}]}]})"));
  // The answer's {} is dropped and one item is left, as many as the state holds that send
  // something; the held {} then goes back to index 0 in front of it.
  EXPECT_EQ(FlattenField(kConditions[0], json::parse(R"([{"name": "a", "aggregations": [{}, {"aligner": "MEAN"}]}])"),
                         mixed, c),
            json::parse(R"([{"name": "a", "aggregations": [{}, {"aligner": "MEAN"}]}])"));
  // Two answered items stand against one in the state that sends something. They cannot be paired,
  // so the held empty item has no sure place and is not put back.
  EXPECT_EQ(FlattenField(kConditions[0], json::parse(R"([{"name": "a", "aggregations": [{"aligner": "SUM"}, {"aligner": "MAX"}]}])"),
                         mixed, c),
            json::parse(R"([{"name": "a", "aggregations": [{"aligner": "SUM"}, {"aligner": "MAX"}]}])"))
      << "items that do not line up are the answer's";
  // A member of another type is passed on, for the store to refuse.
  EXPECT_EQ(FlattenField(block, "80", d, c), "80");
  EXPECT_EQ(FlattenField(blocks, json::array({{{"port", 1}}, 7}), d, c), json::array({{{"port", 1}}, 7}));

  // Expanders: a block of empty members is an empty object; a text map.
  EXPECT_EQ(*ExpandField(block, json::array({{{"port", 0}, {"token", ""}}}), d, c), json::object());
  // No item gives null, while one item with empty members gives {} above: after expanding, a
  // missing block and an empty one can still be told apart.
  EXPECT_EQ(*ExpandField(block, json::array(), d, c), nullptr);
  const Field labels{.key = "labels", .kind = Kind::kMap};
  EXPECT_EQ(*ExpandField(labels, json{{"a", 1}}, d, c), (json{{"a", "1"}}));
  // A list of references is expanded item by item, and one null item fails the whole field; the
  // error names the field's key rather than the item.
  const Field refs{.key = "resource_policies", .kind = Kind::kList, .expand = RegionalRef("resourcePolicies")};
  auto bad = ExpandField(refs, json::array({nullptr}), d, c);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "Invalid value for resource_policies: nil");
}

// A data source over a descriptor: derived schema, re-marked identifying
// fields, the id from a template and the descriptor's read.
constexpr Field kLeafFields[] = {{.key = "deep", .flags = F::Required, .validate = LenBetween(1, 3)}};
// Two levels of blocks with a validator at the bottom, so that the data source test can see
// whether the conversion reaches all the way down.
constexpr Field kNestFields[] = {
    {.key = "leaf", .kind = Kind::kList, .flags = F::Optional, .nested = kLeafFields, .max_items = 1}};
// Carries what a data source schema has to drop (required, force-new, default, validator, item
// limit) and what it has to keep (set hash, sensitive).
constexpr Field kBucketFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew, .validate = Regexp("^[a-z]+$")},
    {.key = "size", .kind = Kind::kInt, .flags = F::Optional, .def = DefaultInt(3)},
    {.key = "tags", .kind = Kind::kSet, .flags = F::Optional, .set_hash = selfLinkNameHash},
    {.key = "nest", .kind = Kind::kList, .flags = F::Optional, .nested = kNestFields, .max_items = 1},
    {.key = "secret", .flags = F::Optional | F::Sensitive},
};
// Serves the data source test and, further down, the lint as the descriptor that yields no
// problem. project is no row of it: the URLs name it, and the generated schema has the field all
// the same.
constexpr ResourceDescriptor kBucket{
    .type = "zentara_test_bucket",
    .service = "Compute",
    .thing = "BackendBucket",
    .fields = kBucketFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/backendBuckets",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/backendBuckets/{{name}}",
    .id = "projects/{{project}}/global/backendBuckets/{{name}}",
    .update = UpdateForm::kWholeObject,
    .wait = {WaitKind::kCompute},
    .import_patterns = kWithName,
};

// Goes from the schema conversion alone, through the two functions that reopen fields, to a
// generated source that reads from a fake service. The order matters for ds: the conversion comes
// first because it closes the fields that the later calls open again.
TEST(DataSources, DeriveTheSchemaAndReuseTheRead) {
  platform::vz::SchemaMap rs = BuildSchema(kBucketFields);
  platform::vz::SchemaMap ds = datasourceSchemaFromResourceSchema(rs);
  // A converted field is filled by the read, so the marks and checks that concern a configured
  // value have to go.
  const auto& name = ds.at("name");
  EXPECT_TRUE(name.computed && !name.required && !name.optional && !name.force_new && !name.validate);
  // A default left in place could stand in for the size that the read is meant to report.
  EXPECT_TRUE(ds.at("size").default_value.is_null());
  EXPECT_EQ(ds.at("nest").max_items, 0);
  EXPECT_TRUE(ds.at("nest").block->at("leaf").block->at("deep").computed) << "nested blocks, two levels down";
  EXPECT_FALSE(static_cast<bool>(ds.at("nest").block->at("leaf").block->at("deep").validate));
  EXPECT_TRUE(static_cast<bool>(ds.at("tags").set_hash));
  EXPECT_EQ(ds.at("tags").elem, rs.at("tags").elem) << "plain elements are shared";
  EXPECT_TRUE(ds.at("secret").sensitive);
  // Both functions take computed away from the fields they open, and the one for required fields
  // leaves optional unset, so that a field ends with a single mark.
  addOptionalFieldsToSchema(ds, {"size"});
  EXPECT_TRUE(ds.at("size").optional && !ds.at("size").computed);
  addRequiredFieldsToSchema(ds, {"name"});
  EXPECT_TRUE(ds.at("name").required && !ds.at("name").optional && !ds.at("name").computed);

  static constexpr std::string_view kRequired[] = {"name"};
  static constexpr std::string_view kOptional[] = {"project"};
  // Names the keys that the configuration may set. project is opened here although kBucketFields
  // has no such row.
  auto source = BuildGeneratedDataSource(
      kBucket, {.required = kRequired, .optional = kOptional, .id = "projects/{{project}}/global/backendBuckets/{{name}}"});
  EXPECT_TRUE(source->schema.at("name").required);
  EXPECT_TRUE(source->schema.at("project").optional);
  EXPECT_FALSE(source->create || source->update || source->delete_ || source->importer);

  EngineFixture f;
  ASSERT_TRUE(f.Start(kBucket, {{"ComputeBasePath", "compute/v1/"}}));
  // The size is stored as text, so the expected "7" has gone through the integer rule and back
  // into the flat text form that the state's attributes have.
  f.cloud->Put("compute/v1/projects/p/global/backendBuckets/b1", {{"name", "b1"}, {"size", "7"}});
  platform::vz::Provider& p = f.h->provider();
  p.data_sources.emplace("zentara_test_bucket", *source);
  // The configuration gives a name alone; the p in the id comes from the provider that the fixture
  // set up.
  auto read = p.ReadDataSource("zentara_test_bucket", platform::vz::ResourceConfig{{{"name", "b1"}}});
  ASSERT_TRUE(read) << read.error().Message();
  EXPECT_EQ(read->id, "projects/p/global/backendBuckets/b1");
  EXPECT_EQ(read->attributes.at("size"), "7");
  // A missing object is no error for the read: the id comes back empty, and a caller has to look
  // at it to tell the two outcomes apart.
  auto missing = p.ReadDataSource("zentara_test_bucket", platform::vz::ResourceConfig{{{"name", "nope"}}});
  ASSERT_TRUE(missing) << "a 404 ends the read without an object";
  EXPECT_TRUE(missing->id.empty());
}

TEST(DescriptorLint, ASoundDescriptorPassesAndEveryFaultIsNamed) {
  EXPECT_EQ(LintDescriptor(kBucket), std::vector<std::string>{});

  // name, mode and ticket turn up twice in the result: once for the fault in the row, and once as
  // fields that no update of the type sends. loose is reported for its missing flags alone.
  static constexpr Field kBadFields[] = {
      {.key = "name", .flags = F::Required | F::OutputOnly},
      {.key = "mode", .flags = F::Required, .def = DefaultString("x")},
      {.key = "loose"},
      {.key = "ticket", .flags = F::Optional, .answer = "metadata.ticket"},
  };
  // The first pattern lacks a closing parenthesis; the second compiles but captures a field that
  // does not exist. That makes one fault for each of the two checks on patterns.
  static constexpr std::string_view kBadImport[] = {"(?P<nope>[^/]+", "(?P<ghost>[^/]+)"};
  static constexpr MaskRow kBadMask[] = {{"missing", "m"}};
  static constexpr std::string_view kBadGroup[] = {"absent"};
  static constexpr UpdateGroup kBadGroups[] = {{.fields = kBadGroup}};
  // The one shape of a name may end with the server's own id, no field.
  static constexpr std::string_view kBadShape[] = {"things/{{nmae}}/parts/{{server_id}}"};
  // Joins the faulty parts above to an unknown base path, an unknown name in the id and a REST
  // wait without its service; the read URL resolves and adds no line. The arrays are static
  // because a constexpr descriptor can refer only to objects of static storage.
  static constexpr ResourceDescriptor kBad{
      .type = "zentara_test_bad",
      .service = "Test",
      .thing = "Bad",
      .fields = kBadFields,
      .create_url = "{{NoSuchBasePath}}things",
      .read_url = "{{ComputeBasePath}}things/{{name}}",
      .id = "things/{{unknown}}",
      .update = UpdateForm::kGroups,
      .groups = kBadGroups,
      .mask_table = kBadMask,
      .wait = {WaitKind::kRest},
      .import_patterns = kBadImport,
      .name_shapes = kBadShape,
  };
  std::vector<std::string> problems = LintDescriptor(kBad);
  // The whole list is compared, so its order is part of the check: rows first, then URLs, id and
  // shape, import patterns, mask, groups, update coverage and the wait. Groups are counted from 1.
  // The shape's server_id is accepted, while the misspelt nmae is not.
  const std::vector<std::string> want = {
      "zentara_test_bad: field \"name\" is both output-only and required",
      "zentara_test_bad: field \"mode\" has a default but is not optional",
      "zentara_test_bad: field \"loose\" is neither required, optional nor computed",
      "zentara_test_bad: field \"ticket\" takes a member of the create answer but is no identity field",
      "zentara_test_bad: the create URL names \"NoSuchBasePath\", which is neither a field nor a base path",
      "zentara_test_bad: the id names \"unknown\", which is neither a field nor a base path",
      "zentara_test_bad: the name shape names \"nmae\", which is neither a field nor a base path",
      "zentara_test_bad: import pattern \"(?P<nope>[^/]+\" does not compile: missing ): (?P<nope>[^/]+",
      "zentara_test_bad: import pattern \"(?P<ghost>[^/]+)\" names \"ghost\", which is no field",
      "zentara_test_bad: mask row \"missing\" is no field",
      "zentara_test_bad: group 1 names \"absent\", which is no field",
      "zentara_test_bad: field \"name\" does not force a new object, but no update of the type sends it",
      "zentara_test_bad: field \"mode\" does not force a new object, but no update of the type sends it",
      "zentara_test_bad: field \"ticket\" does not force a new object, but no update of the type sends it",
      "zentara_test_bad: a REST wait without its service",
  };
  EXPECT_EQ(problems, want);

  // Without an update, a field that can change must force a new object.
  static constexpr Field kPortFields[] = {
      {.key = "group", .flags = F::Required | F::ForceNew},
      {.key = "port", .kind = Kind::kInt, .flags = F::Required},
      {.key = "note", .flags = F::Optional | F::Computed},
      {.key = "state", .flags = F::Computed},
  };
  // Sets no update form. group forces a new object and state is computed only, so neither can
  // change in place; port and note can, note because it is optional as well as computed.
  static constexpr ResourceDescriptor kNoUpdate{
      .type = "zentara_test_port",
      .service = "Compute",
      .thing = "Port",
      .fields = kPortFields,
      .create_url = "{{ComputeBasePath}}projects/{{project}}/ports",
      .read_url = "{{ComputeBasePath}}projects/{{project}}/ports/{{group}}",
      .id = "{{project}}/{{group}}",
      .import_patterns = kWithName,
  };
  // note comes before port although its row is the later one: these lines do not follow the order
  // of the table.
  EXPECT_EQ(LintDescriptor(kNoUpdate),
            (std::vector<std::string>{
                "zentara_test_port: field \"note\" can change but the type has no update and it does not force a new "
                "object",
                "zentara_test_port: field \"port\" can change but the type has no update and it does not force a new "
                "object"}));
}

// The plan reads a block of at most one item whose members are all zero,
// which the state of an existing object lacks, as no block: the lint finds
// the blocks whose create sends something for such an item (an expander
// that turns a feature on, an encoder that names a kind by the block), which
// only their mark keeps out of that rule.
json SwitchedOn(const json& v, platform::vz::ResourceData&, const Config&) {
  // Looks at whether an item is there and not at its members, so [{}] and [{on: false}] both
  // switch the feature on.
  if (!v.is_array() || v.empty()) return nullptr;
  return {{"enabled", true}};
}
// Asks the resource data for the block rather than the body, since a probe of zero members expands
// to nothing worth sending and the body holds no trace of it.
platform::Result<json> KindByBlock(platform::vz::ResourceData& d, const Config&, json body) {
  json probe = d.Get("probe");
  if (probe.is_array() && !probe.empty()) body["kind"] = "PROBE";
  return body;
}

TEST(DescriptorLint, ABlockOfZerosThatSendsSomethingIsMarkedASetting) {
  static constexpr Field kSwitch[] = {{.key = "on", .kind = Kind::kBool, .flags = F::Optional}};
  static constexpr Field kPort[] = {{.key = "port", .kind = Kind::kInt, .flags = F::Optional}};
  // This probe shares its name and rows with the top-level one but lies in an item of an unlimited
  // list. KindByBlock asks for the top-level path, so the nested block sends nothing.
  static constexpr Field kRule[] = {{.key = "name", .flags = F::Required},
                                    {.key = "probe", .kind = Kind::kList, .flags = F::Optional, .nested = kPort,
                                     .max_items = 1}};
  // quiet and feature have the same members; the expander of feature is what makes one pass and
  // the other be reported.
  static constexpr Field kUnmarked[] = {
      {.key = "name", .flags = F::Required | F::ForceNew},
      {.key = "quiet", .kind = Kind::kList, .flags = F::Optional, .nested = kSwitch, .max_items = 1},
      {.key = "feature", .kind = Kind::kList, .flags = F::Optional, .nested = kSwitch, .max_items = 1,
       .expand = CustomExpand([](const json& v, platform::vz::ResourceData& d, const Config& c) {
         return platform::Result<json>(SwitchedOn(v, d, c));
       })},
      {.key = "probe", .kind = Kind::kList, .flags = F::Optional, .nested = kPort, .max_items = 1},
      {.key = "rule", .kind = Kind::kList, .flags = F::Optional, .nested = kRule},
  };
  static constexpr Hooks kKind{.encoder = KindByBlock};
  static constexpr ResourceDescriptor kUnmarkedType{
      .type = "zentara_test_probe",
      .service = "Test",
      .thing = "Probe",
      .fields = kUnmarked,
      .create_url = "{{ComputeBasePath}}projects/{{project}}/probes",
      .read_url = "{{ComputeBasePath}}projects/{{project}}/probes/{{name}}",
      .id = "{{project}}/{{name}}",
      .update = UpdateForm::kWholeObject,
      .import_patterns = kWithName,
      .hooks = &kKind,
  };
  // A line quotes what the zero block added to the request, which hints at the sender: feature
  // appears under its own name, from its expander, while probe shows up as kind, from the encoder.
  EXPECT_EQ(LintDescriptor(kUnmarkedType),
            (std::vector<std::string>{
                "zentara_test_probe: block \"feature\" of zero members sends {\"feature\":{\"enabled\":true}}, "
                "which no plan sends for it once the object exists: mark it a setting by its presence",
                "zentara_test_probe: block \"probe\" of zero members sends {\"kind\":\"PROBE\"}, which no plan "
                "sends for it once the object exists: mark it a setting by its presence"}))
      << "a block of zeros that sends nothing, and one in a list item, pass";

  // Keeps the expander and the encoder of the first type; PresenceIsSetting is the one change to
  // these two rows, so it accounts for the empty result.
  static constexpr Field kMarked[] = {
      {.key = "name", .flags = F::Required | F::ForceNew},
      {.key = "feature", .kind = Kind::kList, .flags = F::Optional | F::PresenceIsSetting, .nested = kSwitch,
       .max_items = 1, .expand = CustomExpand([](const json& v, platform::vz::ResourceData& d, const Config& c) {
         return platform::Result<json>(SwitchedOn(v, d, c));
       })},
      {.key = "probe", .kind = Kind::kList, .flags = F::Optional | F::PresenceIsSetting, .nested = kPort,
       .max_items = 1},
  };
  static constexpr ResourceDescriptor kMarkedType{
      .type = "zentara_test_probe",
      .service = "Test",
      .thing = "Probe",
      .fields = kMarked,
      .create_url = "{{ComputeBasePath}}projects/{{project}}/probes",
      .read_url = "{{ComputeBasePath}}projects/{{project}}/probes/{{name}}",
      .id = "{{project}}/{{name}}",
      .update = UpdateForm::kWholeObject,
      .import_patterns = kWithName,
      .hooks = &kKind,
  };
  EXPECT_EQ(LintDescriptor(kMarkedType), std::vector<std::string>{});
}

// The lint probes a block with the item of zero members too, not only with
// the empty item: a create may send something only when the members are
// there, each at its zero value (a port of 0 that names the default port, a
// nested block of zeros that turns a feature on).
json PortNamed(const json& v, platform::vz::ResourceData&, const Config&) {
  // Gives null for [{}], which has no port member, and DEFAULT for [{port: 0}]; probing with the
  // empty item alone would miss such a block.
  if (!v.is_array() || v.empty() || !v[0].is_object() || !v[0].contains("port")) return nullptr;
  return {{"port", "DEFAULT"}};
}
// Takes effect when inner has an item. An empty outer item gives none; the outer item of zero
// members does, because its nested block is filled with an item of zeros too.
platform::Result<json> TunedByInner(platform::vz::ResourceData& d, const Config&, json body) {
  json inner = d.Get("outer.0.inner");
  if (inner.is_array() && !inner.empty()) body["tuned"] = true;
  return body;
}

TEST(DescriptorLint, ABlockIsProbedWithTheItemOfZeroMembers) {
  static constexpr Field kPort[] = {{.key = "port", .kind = Kind::kInt, .flags = F::Optional}};
  static constexpr Field kOuter[] = {{.key = "inner", .kind = Kind::kList, .flags = F::Optional, .nested = kPort,
                                      .max_items = 1}};
  static constexpr Field kFields[] = {
      {.key = "name", .flags = F::Required | F::ForceNew},
      {.key = "listener", .kind = Kind::kList, .flags = F::Optional, .nested = kPort, .max_items = 1,
       .expand = CustomExpand([](const json& v, platform::vz::ResourceData& d, const Config& c) {
         return platform::Result<json>(PortNamed(v, d, c));
       })},
      {.key = "outer", .kind = Kind::kList, .flags = F::Optional, .nested = kOuter, .max_items = 1},
  };
  static constexpr Hooks kTuned{.encoder = TunedByInner};
  static constexpr ResourceDescriptor kType{
      .type = "zentara_test_probe",
      .service = "Test",
      .thing = "Probe",
      .fields = kFields,
      .create_url = "{{ComputeBasePath}}projects/{{project}}/probes",
      .read_url = "{{ComputeBasePath}}projects/{{project}}/probes/{{name}}",
      .id = "{{project}}/{{name}}",
      .update = UpdateForm::kWholeObject,
      .import_patterns = kWithName,
      .hooks = &kTuned,
  };
  const std::string tail = ", which no plan sends for it once the object exists: mark it a setting by its presence";
  // outer and outer.0.inner are reported separately with the same quoted body, because probing
  // either one puts an item into inner. The nested block is named by its full path, with 0 as the
  // index of the parent's item.
  EXPECT_EQ(LintDescriptor(kType),
            (std::vector<std::string>{
                "zentara_test_probe: block \"listener\" of zero members sends "
                "{\"listener\":{\"port\":\"DEFAULT\"}}" + tail,
                "zentara_test_probe: block \"outer\" of zero members sends {\"tuned\":true}" + tail,
                "zentara_test_probe: block \"outer.0.inner\" of zero members sends {\"tuned\":true}" + tail}))
      << "the empty item of \"listener\" sends nothing, nor does that of \"outer\"";
}

// A list the engine only reads may take its first entry (no identity
// fields); one it writes needs them.
TEST(DescriptorLint, OnlyAListTheEngineWritesNeedsIdentityFields) {
  // mode forces a new object, so neither descriptor needs an update and the check for unsent
  // fields stays quiet.
  static constexpr Field kSettingFields[] = {{.key = "mode", .flags = F::Required | F::ForceNew}};
  static constexpr std::string_view kSettingImport[] = {"(?P<project>[^/]+)"};
  // Creates through its own URL and uses the parent's list for reading. It gives no read URL,
  // since the entry is found in the parent's answer.
  static constexpr ResourceDescriptor kFirstEntry{
      .type = "zentara_test_setting",
      .service = "Test",
      .thing = "Setting",
      .fields = kSettingFields,
      .create_url = "{{ComputeBasePath}}projects/{{project}}:setMode",
      .id = "projects/{{project}}",
      .import_patterns = kSettingImport,
      .nested = {.parent_url = "{{ComputeBasePath}}projects/{{project}}", .list_key = "settings"},
  };
  EXPECT_EQ(LintDescriptor(kFirstEntry), std::vector<std::string>{});
  // With patch_parent the engine writes the list back itself. To change one entry among others it
  // has to recognise that entry; taking the first one could overwrite another object's.
  static constexpr ResourceDescriptor kWritten{
      .type = "zentara_test_setting",
      .service = "Test",
      .thing = "Setting",
      .fields = kSettingFields,
      .id = "projects/{{project}}",
      .import_patterns = kSettingImport,
      .nested = {.parent_url = "{{ComputeBasePath}}projects/{{project}}", .list_key = "settings", .patch_parent = true},
  };
  // One message covers both requirements: the list key is given here, and the identity fields are
  // what is lacking.
  EXPECT_EQ(LintDescriptor(kWritten),
            std::vector<std::string>{
                "zentara_test_setting: an object kept in a list needs its list key and identity fields"});
}

// A field that can change and does not force a new object must reach the
// service through one of the type's update forms: a group, the mask, the
// body, or the update URL's query for a field of the URLs only. A change that
// no update sends would plan in place and never be made.
TEST(DescriptorLint, AFieldThatChangesInPlaceIsSentByAnUpdateOrSaysWhyNot) {
  // size is sent in each case below, while switch and state are exempt, one kept in the state
  // alone and the other computed. note gives a reason for not being sent, so it is reported only
  // where an update does send it. stale gives such a reason although it forces a new object, and
  // so appears in every case.
  static constexpr Field kFields[] = {
      {.key = "name", .flags = F::Required | F::ForceNew},
      {.key = "size", .kind = Kind::kInt, .flags = F::Optional},
      {.key = "port_range", .flags = F::Optional},
      {.key = "mode", .flags = F::Optional | F::UrlOnly},
      {.key = "switch", .kind = Kind::kBool, .flags = F::Optional | F::StateOnly},
      {.key = "state", .flags = F::Computed},
      {.key = "note", .flags = F::Optional, .not_updated = "the service keeps the first value"},
      {.key = "stale", .flags = F::Optional | F::ForceNew, .not_updated = "left from a lost flag"},
  };
  static constexpr std::string_view kSizeGroup[] = {"size", "mode"};
  static constexpr UpdateGroup kGroups[] = {{.fields = kSizeGroup, .url = "{{ComputeBasePath}}things/{{name}}?mode={{mode}}"}};
  // Being in the group is not enough for mode, which is UrlOnly and goes into no body. It reaches
  // the service through ?mode={{mode}}, which the other group's URL has and this one lacks.
  static constexpr UpdateGroup kGroupsWithoutQuery[] = {{.fields = kSizeGroup, .url = "{{ComputeBasePath}}things/{{name}}"}};
  static constexpr MaskRow kMaskTable[] = {{"size", "size"}, {"port_range", "portRange"}};
  const std::string noUpdate = "does not force a new object, but no update of the type sends it";
  const std::string stale = "zentara_test_thing: field \"stale\" says why no update sends it, but it forces a new object";
  auto named = [](const char* key, const std::string& what) {
    return platform::Sprintf("zentara_test_thing: field %q %s", key, what);
  };
  struct Case {
    const char* name;
    UpdateForm form;
    std::span<const UpdateGroup> groups;
    std::span<const MaskRow> masks;
    std::string_view fixed;
    // Left empty in the case whose fixed mask names size alone: port_range is then missing from
    // the mask and mode from any update URL, so both are reported.
    std::string_view update_url;
    std::vector<std::string> want;
  } cases[] = {
      {"a field in no group", UpdateForm::kGroups, kGroups, {}, {}, {},
       {named("port_range", noUpdate), stale}},
      {"a URL field whose group URL does not carry it", UpdateForm::kGroups, kGroupsWithoutQuery, {}, {}, {},
       {named("port_range", noUpdate), named("mode", noUpdate), stale}},
      {"a mask table without the field's row", UpdateForm::kMaskFromChanges, {}, std::span(kMaskTable).first(1), {},
       "{{ComputeBasePath}}things/{{name}}?mode={{mode}}", {named("port_range", noUpdate), stale}},
      {"a mask table with every row", UpdateForm::kMaskFromChanges, {}, kMaskTable, {},
       "{{ComputeBasePath}}things/{{name}}?mode={{mode}}", {stale}},
      {"a fixed mask, in either case, that names every member", UpdateForm::kFixedMask, {}, {}, "size,port_range",
       "{{ComputeBasePath}}things/{{name}}?mode={{mode}}", {stale}},
      {"a fixed mask without a member", UpdateForm::kFixedMask, {}, {}, "size", {},
       {named("port_range", noUpdate), named("mode", noUpdate), stale}},
      {"a whole-object update, which sends the field that says it is not sent", UpdateForm::kWholeObject, {}, {}, {},
       "{{ComputeBasePath}}things/{{name}}?mode={{mode}}",
       {"zentara_test_thing: field \"note\" says why no update sends it, but an update sends it", stale}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ResourceDescriptor d{
        .type = "zentara_test_thing",
        .service = "Compute",
        .thing = "Thing",
        .fields = kFields,
        .create_url = "{{ComputeBasePath}}things",
        .read_url = "{{ComputeBasePath}}things/{{name}}",
        .update_url = c.update_url,
        .id = "things/{{name}}",
        .update = c.form,
        .groups = c.groups,
        .mask_table = c.masks,
        .update_mask = c.fixed,
        .wait = {WaitKind::kCompute},
        .import_patterns = kWithName,
    };
    std::vector<std::string> got = LintDescriptor(d);
    // Both sides are sorted, because the cases are about which problems turn up and not about
    // their order; want is copied since c is const.
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = c.want;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
}

TEST(DescriptorLint, EveryFieldFlagHasABitOfItsOwn) {
  // Two flags on one bit would make a row that has the one behave as if it had the other as well,
  // and no single row would show why.
  EXPECT_TRUE(FlagBitsDistinct(F::kAll));
  const std::uint32_t shared[] = {F::Required, F::TemplateRef, 1u << 15};
  EXPECT_FALSE(FlagBitsDistinct(shared)) << "two flags on one bit";
  const std::uint32_t wide[] = {F::Required | F::Optional};
  EXPECT_FALSE(FlagBitsDistinct(wide)) << "a flag of two bits";
  // A flag of zero has no bit, so a test for it could not tell the rows that have it from those
  // that do not.
  const std::uint32_t none[] = {0u};
  EXPECT_FALSE(FlagBitsDistinct(none));
}

}  // namespace
}  // namespace provider::core
