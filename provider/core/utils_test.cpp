/*
 * Exercises the shared helpers that convert records to and from JSON maps, reshape string lists
 * and maps, build service account names and diff network lists. The testapi records supply the
 * JSON functions plus setOmittedFields, which carries over members that JSON drops; the conversion
 * tests run them through Convert and ConvertToMap. The other tests call the helpers directly, with
 * FakeResourceData and Config supplying the resource and provider settings where needed.
 */
#include "provider/core/utils.h"

#include <gtest/gtest.h>

#include "platform/constants.h"
#include "provider/core/config.h"
#include "testing/fake_resource_data.h"

namespace provider::core {

// An API record with members that are never written to JSON.
namespace testapi {
struct Item {
  std::string name;
  std::vector<std::string> forceSendFields;  // never in JSON
};
struct Record {
  std::string name;
  int64_t size = 0;
  std::string kept;  // not in the JSON form; a decode leaves it alone
  std::vector<std::string> forceSendFields;  // never in JSON
  Item inner;
  std::vector<Item> items;
};
void to_json(Value& j, const Item& i) { j = Value{{"name", i.name}}; }
void from_json(const Value& j, Item& i) {
  if (j.contains("name")) i.name = j.at("name").get<std::string>();
}
void to_json(Value& j, const Record& r) {
  j = Value{{"name", r.name}, {"size", r.size}, {"inner", r.inner}, {"items", r.items}};
}
// Reads just the members that are present, so a missing key leaves the old value in r. Text under
// "size" is the failure that MapsBothWays expects Convert to report.
void from_json(const Value& j, Record& r) {
  if (j.contains("name")) r.name = j.at("name").get<std::string>();
  if (j.contains("size")) r.size = j.at("size").get<int64_t>();
  if (j.contains("inner")) from_json(j.at("inner"), r.inner);
  if (j.contains("items")) {
    // Resizing keeps the elements already there, so their members without a JSON form survive the
    // element-wise decode.
    r.items.resize(j.at("items").size());
    for (size_t i = 0; i < r.items.size(); ++i) from_json(j.at("items")[i], r.items[i]);
  }
}
// Copies the lists that the JSON form drops, matching items by position. It has to run after the
// decode: before it, out->items may still be empty and the lists of the items would be lost.
void setOmittedFields(const Record& from, Record* out) {
  // An empty list counts as nothing to carry, so it does not wipe one that out already has.
  if (!from.forceSendFields.empty()) out->forceSendFields = from.forceSendFields;
  if (!from.inner.forceSendFields.empty()) out->inner.forceSendFields = from.inner.forceSendFields;
  for (size_t i = 0; i < from.items.size() && i < out->items.size(); ++i)
    if (!from.items[i].forceSendFields.empty()) out->items[i].forceSendFields = from.items[i].forceSendFields;
}
}  // namespace testapi

namespace {

using torvane_testing::FakeResourceData;

TEST(ConvertTest, RecordToRecordKeepsJsonLessFields) {
  testapi::Record in{"n", 5, "", {"Size"}, {"i", {"Name"}}, {{"a", {"X"}}, {"b", {}}}};
  testapi::Record out;
  out.kept = "mine";
  ASSERT_TRUE(Convert(in, &out));
  EXPECT_EQ(out.name, "n");
  EXPECT_EQ(out.size, 5);
  EXPECT_EQ(out.kept, "mine");
  EXPECT_EQ(out.forceSendFields, std::vector<std::string>{"Size"});
  EXPECT_EQ(out.inner.forceSendFields, std::vector<std::string>{"Name"});
  ASSERT_EQ(out.items.size(), 2u);
  EXPECT_EQ(out.items[0].forceSendFields, std::vector<std::string>{"X"});
}

TEST(ConvertTest, MapsBothWays) {
  Value m = {{"name", "n"}, {"size", 7}, {"unknown", true}};
  testapi::Record r;
  ASSERT_TRUE(Convert(m, &r));
  EXPECT_EQ(r.name, "n");
  EXPECT_EQ(r.size, 7);
  // The key is known but its value is text, so the decode into an int64_t must fail; the unknown
  // key above was merely ignored.
  Value bad = {{"size", "seven"}};
  EXPECT_FALSE(Convert(bad, &r).has_value());

  auto back = ConvertToMap(r);
  ASSERT_TRUE(back.has_value());
  // The int64_t 7 comes back as the floating-point 7.0 in the map form.
  EXPECT_TRUE((*back)["size"].is_number_float());
  EXPECT_EQ((*back)["size"].get<double>(), 7.0);
  EXPECT_EQ((*back)["name"], "n");
}

TEST(UtilsTest, TextLists) {
  Value arr = {"a", nullptr, "b"};
  EXPECT_EQ(convertStringArr(arr), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(convertAndMapStringArr(arr, [](std::string s) { return s + "!"; }), (std::vector<std::string>{"a!", "b!"}));
  EXPECT_TRUE(convertStringArr(Value::array()).empty());
  EXPECT_EQ(convertStringArrToInterface({"x", "y"}), (Value{"x", "y"}));
  EXPECT_EQ(convertStringSet(Value{"s1", "s2"}), (std::vector<std::string>{"s1", "s2"}));
  EXPECT_TRUE(stringInSlice({"a", "b"}, "b"));
  EXPECT_FALSE(stringInSlice({"a", "b"}, "c"));
  EXPECT_EQ(reverseStringMap({{"k", "v"}}), (std::map<std::string, std::string>{{"v", "k"}}));
  EXPECT_EQ(mergeStringMaps({{"a", "1"}, {"b", "1"}}, {{"b", "2"}}),
            (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(stringListFromSet(stringSetFromList({"b", "a", "b"})).size(), 2u);

  FakeResourceData d({{"labels", Value{{"env", "prod"}}}});
  d.Declare("empty", Value::object());
  EXPECT_EQ(expandStringMap(d, "labels"), (std::map<std::string, std::string>{{"env", "prod"}}));
  EXPECT_TRUE(expandStringMap(d, "empty").empty());
}

TEST(UtilsTest, MergeResourceMaps) {
  using Table = std::map<std::string, int>;
  // b occurs in the first two maps: the later value is kept and the key is still named in the
  // error, so a caller gets the merged map along with the error.
  auto [merged, err] = mergeResourceMaps<Table>({{{"a", 1}, {"b", 1}}, {{"b", 2}}, {{"c", 3}}});
  EXPECT_EQ(merged, (Table{{"a", 1}, {"b", 2}, {"c", 3}}));
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->Message(), "saw duplicates in mergeResourceMaps: [b]");
  auto [m2, none] = mergeResourceMaps<Table>({{{"a", 1}}, {{"b", 2}}});
  EXPECT_FALSE(none.has_value());
}

TEST(UtilsTest, ServiceAccountFQN) {
  Config c;
  FakeResourceData d;
  EXPECT_EQ(*serviceAccountFQN("projects/p/serviceAccounts/x", d, c), "projects/p/serviceAccounts/x");
  EXPECT_EQ(*serviceAccountFQN("sa@p.example", d, c), "projects/-/serviceAccounts/sa@p.example");
  // A bare name needs a project to form the address, and here neither d nor c supplies one.
  EXPECT_EQ(serviceAccountFQN("sa", d, c).error().Message(), "project: required field is not set");
  c.Project = "prov";
  EXPECT_EQ(*serviceAccountFQN("sa", d, c),
            "projects/-/serviceAccounts/sa@prov." + std::string(platform::constants::ServiceAccountEmailDomain));
}

TEST(UtilsTest, CalcAddRemove) {
  const std::string link = "https://h/compute/v1/projects/p/global/networks/n1";
  // The link ends in n1, so it matches the bare n1 and lands in neither list; n3 is new and n2 is
  // gone.
  auto [add, remove] = calcAddRemove({link, "projects/p/global/networks/n2"}, {"n1", "n3"});
  EXPECT_EQ(add, std::vector<std::string>{"n3"});
  EXPECT_EQ(remove, std::vector<std::string>{"projects/p/global/networks/n2"});
  // A bare name in `from` does not match a link in `to`.
  auto [add2, remove2] = calcAddRemove({"n1"}, {link});
  EXPECT_EQ(add2, std::vector<std::string>{link});
  EXPECT_EQ(remove2, std::vector<std::string>{"n1"});
  auto [add3, remove3] = calcAddRemove({}, {});
  EXPECT_TRUE(add3.empty() && remove3.empty());
}

}  // namespace
}  // namespace provider::core
