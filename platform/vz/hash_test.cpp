/*
 * Pins set codes and set order to literal values, so a change in the checksum, the serialisation
 * or the comparison fails here. The HashTest cases check texts and codes directly, while the
 * SetTest cases reach the hash through a set schema.
 */
#include "platform/vz/hash.h"

#include <gtest/gtest.h>

#include "platform/vz/set.h"

namespace platform::vz {
namespace {

TEST(HashTest, StringHashIsCrc32OfTheText) {
  struct Case {
    const char* text;
    const char* code;
  } cases[] = {
      {"a", "3904355907"},
      {"b", "1908338681"},
      {"c", "112844655"},
      {"", "0"},
  };
  // The code of "a" does not fit a positive int, so this also covers hashes that are negative
  // before SetCodeText.
  for (const auto& c : cases) EXPECT_EQ(SetCodeText(HashString(c.text)), c.code) << c.text;
}

SchemaMap WeeklyBlock() {
  return {{"day", String().Required()}, {"start_time", String().Required()}, {"id", String().Computed()}};
}

TEST(HashTest, DefaultBlockHashSerialisesUserFieldsInKeyOrder) {
  SchemaMap block = WeeklyBlock();
  // The id has a value here, yet the code equals that of the MONDAY item without an id in
  // FindItemByCode.
  Value item = {{"start_time", "04:00"}, {"day", "MONDAY"}, {"id", "ignored"}};
  EXPECT_EQ(SerializeForHash(block, item), "day:MONDAY;start_time:04:00;");
  EXPECT_EQ(SetCodeText(HashResource(BlockOf(block))(item)), "1538105922");
}

TEST(HashTest, SerialisationOfNestedCollectionsAndZeroValues) {
  SchemaMap inner = {{"n", Int().Required()}, {"on", Bool().Optional()}};
  SchemaMap block = {
      {"flag", Bool().Optional()},
      {"list", ListOf(String()).Optional()},
      {"labels", MapOf(String()).Optional()},
      {"rules", ListOf(inner).Optional()},
      {"ratio", Float().Optional()},
      {"tags", SetOf(String()).Optional()},
  };
  // Both flag and the rule's on are left out to show their zero values, and labels are given with
  // b first to show the sorting by key.
  Value item = {{"list", {"x", "y"}},
                {"labels", {{"b", "2"}, {"a", "1"}}},
                {"rules", {{{"n", 3}}}},
                {"ratio", 0.5},
                {"tags", Value::array()}};
  EXPECT_EQ(SerializeForHash(block, item),
            "flag:false;labels:[a:1;b:2;];list:(x;y;);ratio:0.5;rules:(<n:3;on:false;>);tags:();");
}

TEST(SetTest, OrderIsByDecimalCodeTextAndRepeatsCollapseToTheFirst) {
  Schema set = SetOf(String());
  // Codes: a 3904355907, b 1908338681, c 112844655 -> c, b, a.
  EXPECT_EQ(NormaliseSet(set, Value{"a", "b", "c", "b"}), (Value{"c", "b", "a"}));

  // A custom hash that ignores case keeps the first spelling.
  Schema folded = SetOf(String()).SetHash([](const Value& v) {
    std::string s = v.get<std::string>();
    // The cast to unsigned char is needed because std::tolower is undefined for negative char
    // values.
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return HashString(s);
  });
  // "B" and "b" both hash as "b" (1908338681), which sorts before "a" (3904355907); the later "b"
  // collapses into "B".
  EXPECT_EQ(NormaliseSet(folded, Value{"B", "a", "b"}), (Value{"B", "a"}));
}

TEST(SetTest, CustomBlockHashSeesEveryFieldWithZeroValues) {
  Value seen;
  Schema set = SetOf(SchemaMap{{"name", String().Required()}, {"port", Int().Optional()}})
                   .SetHash([&](const Value& v) {
                     seen = v;
                     // A constant will do, since only the argument the hash receives is checked.
                     return 1;
                   });
  HashSetItem(set, Value{{"name", "http"}});
  EXPECT_EQ(seen, (Value{{"name", "http"}, {"port", 0}}));
}

TEST(SetTest, FindItemByCode) {
  Schema set = SetOf(WeeklyBlock());
  Value items = NormaliseSet(set, Value{{{"day", "TUESDAY"}, {"start_time", "04:00"}},
                                        {{"day", "MONDAY"}, {"start_time", "04:00"}}});
  // ASSERT ends the test on a wrong size, before items[0] is indexed.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["day"], "MONDAY");  // 1538105922 < 3708341332
  const Value* found = FindSetItem(set, items, "3708341332");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ((*found)["day"], "TUESDAY");
  // A code that no item has gives a null pointer.
  EXPECT_EQ(FindSetItem(set, items, "1"), nullptr);
}

}  // namespace
}  // namespace platform::vz
