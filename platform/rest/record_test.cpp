/*
 * Checks how a record that lists its members in a constexpr Fields() tuple is turned into JSON by
 * ToWire and read back by FromWire. The encoding tests run tables of cases through ToWire and
 * compare whole JSON values, so an unexpected extra key fails a case just as a missing one does.
 * ForceSendFields and NullFields steer the encoder by C++ member names, while the JSON carries the
 * wire names from Fld.
 */
#include "platform/rest/record.h"

#include <gtest/gtest.h>

#include <functional>

namespace platform::rest {
namespace {

using nlohmann::json;

struct Inner {
  bool On = false;
  static constexpr auto Fields() { return std::make_tuple(Fld("On", "on", &Inner::On)); }
};

// Count and Size have the same C++ type but differ in kDecimalText, so the tests can tell the
// string form from the number form. ForceSendFields is absent from Fields(), so it is no wire
// member itself.
struct Outer {
  bool Flag = false;
  std::string Text;
  std::int64_t Count = 0;
  std::int64_t Size = 0;
  std::vector<std::int64_t> Sizes;
  std::optional<Inner> Sub;
  std::map<std::string, Inner> Named;
  std::vector<std::string> ForceSendFields;
  static constexpr auto Fields() {
    return std::make_tuple(Fld("Flag", "flag", &Outer::Flag), Fld("Text", "text", &Outer::Text),
                           Fld("Count", "count", &Outer::Count, kDecimalText), Fld("Size", "size", &Outer::Size),
                           Fld("Sizes", "sizes", &Outer::Sizes, kDecimalText), Fld("Sub", "sub", &Outer::Sub),
                           Fld("Named", "named", &Outer::Named));
  }
};

// Forcing has a limit: Sub is named in the forced case but holds no value, and the expected JSON
// has no "sub". An Inner that is present but empty does go out, as {}.
TEST(WireRecord, EncodingLeavesOutEmptyMembersUnlessForced) {
  struct Case {
    const char* name;
    std::function<void(Outer&)> fill;
    json want;
  };
  const Case cases[] = {
      {"all empty", [](Outer&) {}, json::object()},
      {"present empty sub-record", [](Outer& o) { o.Sub = Inner{}; }, {{"sub", json::object()}}},
      {"forced members go out empty",
       [](Outer& o) { o.ForceSendFields = {"Flag", "Text", "Count", "Size", "Sub"}; },
       {{"flag", false}, {"text", ""}, {"count", "0"}, {"size", 0}}},
      {"decimal text and numbers",
       [](Outer& o) {
         // This is 2^53 + 1, which a double cannot hold exactly, so a detour through floating
         // point would change the last digit.
         o.Count = 9007199254740993;
         o.Size = 12;
         o.Sizes = {1, 2};
       },
       {{"count", "9007199254740993"}, {"size", 12}, {"sizes", {"1", "2"}}}},
      {"maps of records",
       [](Outer& o) { o.Named = {{"a", Inner{true}}, {"b", Inner{}}}; },
       {{"named", {{"a", {{"on", true}}}, {"b", json::object()}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outer o;
    c.fill(o);
    EXPECT_EQ(ToWire(o), c.want);
  }
}

TEST(WireRecord, NullFieldsGoOutAsNull) {
  struct Patch {
    std::map<std::string, std::string> Labels;
    std::optional<Inner> Sub;
    std::string Text;
    // An entry is either a member ("Labels") or a map member and a key after a dot
    // ("Labels.gone").
    std::vector<std::string> NullFields;
    static constexpr auto Fields() {
      return std::make_tuple(Fld("Labels", "labels", &Patch::Labels), Fld("Sub", "sub", &Patch::Sub),
                             Fld("Text", "text", &Patch::Text));
    }
  };
  struct Case {
    const char* name;
    Patch patch;
    json want;
  };
  const Case cases[] = {
      {"a removed key beside the kept ones", {{{"keep", "1"}}, {}, "", {"Labels.gone"}},
       {{"labels", {{"keep", "1"}, {"gone", nullptr}}}}},
      {"whole members", {{}, Inner{true}, "", {"Labels", "Text"}},
       {{"labels", nullptr}, {"sub", {{"on", true}}}, {"text", nullptr}}},
      {"the whole map wins over its keys", {{}, {}, "", {"Labels.a", "Labels"}}, {{"labels", nullptr}}},
      {"unknown names are ignored", {{}, {}, "t", {"Other", "Other.k"}}, {{"text", "t"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToWire(c.patch), c.want);
  }
}

TEST(WireRecord, DecodingTakesBothIntegerForms) {
  // One input mixes the forms: "sizes" holds a string and a number, a null leaves the optional Sub
  // empty, and the undeclared "other" causes no error.
  auto r = FromWire<Outer>({{"count", "42"}, {"size", 7}, {"sizes", {"3", 4}}, {"sub", nullptr}, {"other", 1}});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Count, 42);
  EXPECT_EQ(r->Size, 7);
  EXPECT_EQ(r->Sizes, (std::vector<std::int64_t>{3, 4}));
  EXPECT_FALSE(r->Sub.has_value());

  // Leading digits are not enough: "4x" must fail as a whole rather than decode as 4.
  auto bad = FromWire<Outer>({{"count", "4x"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "cannot decode count: want integer, got string");
}

}  // namespace
}  // namespace platform::rest
