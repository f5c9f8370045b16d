/*
 * Checks the HL7 v2 store in two ways: the schema writer is called directly on texts, and the
 * resource is driven through an engine harness against a fake cloud. A configuration is applied,
 * planned or refreshed, and the requests the cloud received are compared with the state. A fixture
 * is started with the store's descriptor before its harness is used. It keeps its store from one
 * apply to the next, so the later steps of a test build on the earlier ones.
 */
#include "provider/messaging_healthcare/resource_healthcare_hl7_v2_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/messaging_healthcare/healthcare_store.h"
#include "provider/messaging_healthcare/messaging_test_support.h"

namespace provider::messaging_healthcare {
namespace {

using core::DebugLog;
using core::EngineFixture;
using nlohmann::json;

constexpr const char* kHl7V2StoreDataset = "projects/p1/locations/l1/datasets/d1";

// The merge is shallow: a key in extra replaces the whole value of the same key here.
json Hl7V2Store(json extra = json::object()) {
  json config = {{"dataset", kHl7V2StoreDataset}, {"name", "s1"}};
  config.update(extra);
  return config;
}

// Numbers pass through a double: 12345678901234567890 comes out as 12345678901234567000, the
// shortest digits that name the same double, padded with zeros. Exponents begin at 1e21 and below
// 0.000001, so 1e20 is written out in full and 0.0000001 becomes 1e-7.
TEST(HealthcareHl7V2Store, TheSchemaWriterIsCompactSortedEscapedWithShortestNumbers) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"{\"b\": 1,\n  \"a\": \"<x>\"}", R"({"a":"\u003cx\u003e","b":1})"},
      {R"({"q": "say \"&\"", "t": "a\tb\u0001", "s": "\u2028"})", R"({"q":"say \"\u0026\"","s":"\u2028","t":"a\tb\u0001"})"},
      {R"([1.0, 1.5, 100, 1e21, 1e20, 0.000001, 0.0000001, -2.5e-8, 12345678901234567890])",
       "[1,1.5,100,1e+21,100000000000000000000,0.000001,1e-7,-2.5e-8,12345678901234567000]"},
      {R"({"z": {"y": [true, null, {}], "x": []}})", R"({"z":{"x":[],"y":[true,null,{}]}})"},
  };
  // json(c.in) makes a JSON string holding the text and does not parse it, so the parsing is left
  // to the function under test.
  for (const auto& c : cases) EXPECT_EQ(normalizeHealthcareHl7V2StoreSchema(json(c.in)), c.out) << c.in;
  EXPECT_EQ(normalizeHealthcareHl7V2StoreSchema(json("")), "");
  EXPECT_EQ(normalizeHealthcareHl7V2StoreSchema(json("{not json")), "{not json") << "the validator refuses it";
}

TEST(HealthcareHl7V2Store, StoresTheSchemaInItsNormalFormAndReadsTheSameObjectBackAsNoChange) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartHealthcare(f, kHealthcareHl7V2Store));
  // The braces count: the inner two pairs make an object and the third wraps it in a list, since a
  // block is a list with one entry.
  json config = Hl7V2Store({{"parser_config", {{{"schema", "{\"b\": 1,\n \"a\": \"<x>\"}"}}}}});
  auto applied = f.h->Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  // The request carries the parsed schema as an object with a plain "<x>"; the escapes belong to
  // the text in the state.
  EXPECT_EQ(f.Sent("hl7V2Stores.create"), (json{{"name", "s1"}, {"parserConfig", {{"schema", {{"a", "<x>"}, {"b", 1}}}}}}));
  EXPECT_EQ(f.h->Attr("parser_config.0.schema"), R"({"a":"\u003cx\u003e","b":1})");
  EXPECT_EQ(f.h->Attr("self_link"), std::string(kHl7V2StoreDataset) + "/hl7V2Stores/s1");
  // The configuration still has its spaces, its line break and b before a, so the plan is empty
  // only if the layout of the text does not count.
  auto again = f.h->Plan(config);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());
  EXPECT_EQ(f.Calls("hl7V2Stores.create").size(), 1u);
}

TEST(HealthcareHl7V2Store, SchemasThatAreNoObjectAreRefusedBeforeAnyRequest) {
  const struct {
    const char* schema;
    const char* error;
  } cases[] = {
      {"{\"a\": ", "contains an invalid JSON: "},
      {"[1, 2]", "the schema must be a JSON object, not a list"},
      {"7", "the schema must be a JSON object, not a number"},
  };
  // A new fixture for each case keeps the request list free of other cases, so an empty list
  // proves the refusal came before anything was sent.
  for (const auto& c : cases) {
    EngineFixture f;
    ASSERT_TRUE(messagingtest::StartHealthcare(f, kHealthcareHl7V2Store));
    auto refused = f.h->Apply(Hl7V2Store({{"parser_config", {{{"schema", c.schema}}}}}));
    ASSERT_FALSE(refused) << c.schema;
    EXPECT_THAT(refused.error().Message(), ::testing::HasSubstr(c.error));
    EXPECT_TRUE(f.cloud->Requests().empty()) << c.schema;
  }
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartHealthcare(f, kHealthcareHl7V2Store));
  auto invalid = f.h->Apply(Hl7V2Store({{"parser_config", {{{"schema", "{\"a\": "}}}}}));
  ASSERT_FALSE(invalid);
  EXPECT_THAT(invalid.error().Message(), ::testing::HasSubstr("\"parser_config.0.schema\" contains an invalid JSON: "));
}

TEST(HealthcareHl7V2Store, EmptyParserSettingsSendNothingOnCreateAndAnEmptyObjectOnUpdate) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartHealthcare(f, kHealthcareHl7V2Store));
  json config = Hl7V2Store({{"parser_config", {{{"schema", "{}"}, {"segment_terminator", "DQ=="}}}}});
  ASSERT_TRUE(f.h->Apply(config));
  EXPECT_EQ(f.Sent("hl7V2Stores.create"), (json{{"name", "s1"}, {"parserConfig", {{"segmentTerminator", "DQ=="}}}}))
      << "{} sends no schema";

  // A second fixture is needed to see a create: f already holds the store, and another apply there
  // would be an update.
  EngineFixture g;
  ASSERT_TRUE(messagingtest::StartHealthcare(g, kHealthcareHl7V2Store));
  json nulls = Hl7V2Store({{"parser_config", {{{"allow_null_header", false}}}}});
  ASSERT_TRUE(g.h->Apply(nulls));
  EXPECT_EQ(g.Sent("hl7V2Stores.create"), (json{{"name", "s1"}}));

  // Replacing the block drops the schema and the terminator, and a false flag is not sent. The
  // mask still names parserConfig, so the body carries it as an empty object instead of leaving it
  // out.
  config["parser_config"] = {{{"allow_null_header", false}}};
  ASSERT_TRUE(f.h->Apply(config));
  EXPECT_EQ(core::Query(f.Calls("hl7V2Stores.patch").back(), "updateMask"), "parserConfig");
  EXPECT_EQ(f.Sent("hl7V2Stores.patch"), (json{{"parserConfig", json::object()}}));

  auto none = f.h->Apply(Hl7V2Store({{"parser_config", {json::object()}}}));
  EXPECT_FALSE(none) << "a parser block sets one of its keys at least";
}

TEST(HealthcareHl7V2Store, NotificationListsGoInOrderAndMasksFollowTheTable) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartHealthcare(f, kHealthcareHl7V2Store));
  json config = Hl7V2Store({{"notification_configs",
                             {{{"pubsub_topic", "projects/p1/topics/a"}, {"filter", "sendFacility=\"X\""}},
                              {{"pubsub_topic", "projects/p1/topics/b"}}}}});
  ASSERT_TRUE(f.h->Apply(config));
  EXPECT_EQ(f.Sent("hl7V2Stores.create")["notificationConfigs"],
            (json{{{"pubsubTopic", "projects/p1/topics/a"}, {"filter", "sendFacility=\"X\""}},
                  {{"pubsubTopic", "projects/p1/topics/b"}}}));
  EXPECT_TRUE(f.h->Plan(config)->Empty());

  // labels sorts before parser_config among the configuration's keys, yet the mask has
  // parserConfig first: the order comes from the table. The unchanged notification list is not
  // named.
  config["parser_config"] = {{{"segment_terminator", "DQ=="}}};
  config["labels"] = {{"team", "a"}};
  ASSERT_TRUE(f.h->Apply(config));
  EXPECT_EQ(core::Query(f.Calls("hl7V2Stores.patch").back(), "updateMask"), "parserConfig,labels");

  // Removing the list is told by the mask alone: the patch names notificationConfigs and its body
  // has no such member.
  config.erase("notification_configs");
  ASSERT_TRUE(f.h->Apply(config));
  EXPECT_EQ(core::Query(f.Calls("hl7V2Stores.patch").back(), "updateMask"), "notificationConfigs");
  EXPECT_FALSE(f.Sent("hl7V2Stores.patch").contains("notificationConfigs"));

  // An empty entry of the service's list is no block.
  const std::string path = "healthcare/v1beta1/" + std::string(kHl7V2StoreDataset) + "/hl7V2Stores/s1";
  json stored = *f.cloud->Resource(path);
  stored["notificationConfigs"] = {json::object(), {{"pubsubTopic", "projects/p1/topics/c"}}};
  f.cloud->Put(path, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Get("notification_configs"), (json{{{"pubsub_topic", "projects/p1/topics/c"}}}));

  DebugLog debug;
  config["notification_config"] = {{{"pubsub_topic", "projects/p1/topics/d"}}};
  ASSERT_TRUE(f.h->Apply(config));
  EXPECT_TRUE(debug.log.Has("This field has been replaced by notificationConfigs")) << debug.log.All();
  EXPECT_EQ(f.Sent("hl7V2Stores.patch")["notificationConfig"], (json{{"pubsubTopic", "projects/p1/topics/d"}}));
}

TEST(HealthcareHl7V2Store, AnswerMembersOfAnotherKindFailTheReadNamingThem) {
  const struct {
    const char* member;
    json value;
  } cases[] = {
      {"parserConfig", "x"},
      {"parserConfig", json::array()},
      {"notificationConfigs", {{"pubsubTopic", "t"}}},
      {"notificationConfigs", json::array({"t"})},
      {"notificationConfig", 3},
      {"name", json::array()},
  };
  for (const auto& c : cases) {
    EngineFixture f;
    ASSERT_TRUE(messagingtest::StartHealthcare(f, kHealthcareHl7V2Store));
    ASSERT_TRUE(f.h->Apply(Hl7V2Store()));
    const std::string path = "healthcare/v1beta1/" + std::string(kHl7V2StoreDataset) + "/hl7V2Stores/s1";
    json stored = *f.cloud->Resource(path);
    stored[c.member] = c.value;
    f.cloud->Put(path, stored);
    // As scripted: the service leaves an empty list out.
    f.cloud->Script({.http_method = "GET", .path = "/" + path}, torvane_testing::fakecloud::Answer::JSON(stored));
    auto read = f.h->Refresh();
    ASSERT_FALSE(read) << c.member << " " << c.value.dump();
    // The prefix stops before the closing quote, so the message may go on to a place inside the
    // member, as it could for the text inside the notificationConfigs list.
    EXPECT_THAT(read.error().Message(),
                ::testing::StartsWith(std::string("Error reading Hl7V2Store: member \"") + c.member));
  }
}

}  // namespace
}  // namespace provider::messaging_healthcare
