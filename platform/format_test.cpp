/*
 * Checks the formatter and the error type against literal expected text. Both Sprintf tests build
 * a table whose rows are formatted while the array is initialised, and a loop then compares got
 * with want. The structs declared first show how a type can describe itself to the formatter,
 * through a field list or a String method. The Errorf tests follow messages, payloads and causes
 * through wrapping and joining.
 */
#include "platform/format.h"

#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/error.h"

namespace platform {
namespace {

// kGoType supplies the name printed by %T and %#v, and GoFields the field names and their order.
// The quote in the test value of B shows that %#v quotes strings while %v and %+v print them raw.
struct Version {
  static constexpr const char* kGoType = "version.Version";
  std::string A, B;
  auto GoFields() const { return std::tuple{Field("A", A), Field("B", B)}; }
};

// Without a kGoType, %+v still works, since it prints just the names from GoFields.
struct Sized {
  int64_t DiskSizeGb;
  double Ratio;
  auto GoFields() const { return std::tuple{Field("DiskSizeGb", DiskSizeGb), Field("Ratio", Ratio)}; }
};

struct Named {
  std::string String() const { return "named"; }
};

TEST(Sprintf, Verbs) {
  struct Case {
    std::string got, want;
  };
  std::vector<std::string> list{"a", "b"};
  std::map<std::string, int> m{{"b", 2}, {"a", 1}};
  Version v{"x", "y\"z"};
  nlohmann::json j = nlohmann::json::parse(R"({"b":[1,"x",true,null],"a":2.5})");
  // In "%05d" the sign counts towards the width and the zeros follow it, so -12 becomes -0012. A
  // missing, surplus or mistyped argument leaves a %! marker in the text instead of failing.
  Case cases[] = {
      {Sprintf("%s|%v|%q", "t", std::string("u"), "a\"b\n"), "t|u|\"a\\\"b\\n\""},
      {Sprintf("%d %5d|%-4d|%05d %x %X", 42, 7, 3, -12, 255, 255), "42     7|3   |-0012 ff FF"},
      {Sprintf("%v %v %v %v", 1.0, 0.5, 1e6, 123456.0), "1 0.5 1e+06 123456"},
      {Sprintf("%v %v", 1e-5, 3.14159), "1e-05 3.14159"},
      {Sprintf("%.2f %t %v", 2.345, true, false), "2.35 true false"},
      {Sprintf("%v %q", list, list), "[a b] [\"a\" \"b\"]"},
      {Sprintf("%v", m), "map[a:1 b:2]"},
      {Sprintf("%v|%+v|%#v", v, v, v), "{x y\"z}|{A:x B:y\"z}|version.Version{A:\"x\", B:\"y\\\"z\"}"},
      {Sprintf("%v %s", Named{}, Named{}), "named named"},
      {Sprintf("%+v", Sized{100, 0.5}), "{DiskSizeGb:100 Ratio:0.5}"},
      {Sprintf("%v", j), "map[a:2.5 b:[1 x true <nil>]]"},
      {Sprintf("%T %T %T", std::string(), 1, v), "string int version.Version"},
      {Sprintf("%d%%", 5), "5%"},
      {Sprintf("%s %d"), "%!s(MISSING) %!d(MISSING)"},
      {Sprintf("%d", std::string("x")), "%!d(string=x)"},
      {Sprintf("x", 1), "x%!(EXTRA int=1)"},
      {Sprintf("%v %v", std::chrono::seconds(90), std::chrono::milliseconds(1500)), "1m30s 1.5s"},
      {Sprintf("%v", std::chrono::hours(2)), "2h0m0s"},
      {Sprintf("%q", std::string("\xff\x01")), "\"\\xff\\x01\""},
      {Sprintf("%*d|%.3s", 4, 1, "abcdef"), "   1|abc"},
      {Sprintf("%v", std::optional<int>()), "<nil>"},
      {Sprintf("%+d %+v %+.1f", 5, 5, 2.0), "+5 5 +2.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Hostile formats and extreme values: the sound result, never undefined
// behaviour or an allocation the size of the width.
TEST(Sprintf, ExtremeValuesAndWidths) {
  constexpr long long kMin = std::numeric_limits<long long>::min();
  constexpr unsigned long long kMaxU = std::numeric_limits<unsigned long long>::max();
  struct Case {
    std::string got, want;
  };
  // The magnitude of kMin does not fit a long long, so it cannot be negated in signed arithmetic.
  // A negative star width means left alignment: -3 pads "1" to "1  ".
  Case cases[] = {
      {Sprintf("%d|%x|%v", kMin, kMin, kMin), "-9223372036854775808|-8000000000000000|-9223372036854775808"},
      {Sprintf("%d", kMaxU), "18446744073709551615"},
      {Sprintf("%v", std::chrono::nanoseconds(kMin)), "-2562047h47m16.854775808s"},
      // A width or precision argument beyond a million, or not an integer.
      {Sprintf("%*d", kMin, 1), "%!(BADWIDTH)1"},
      {Sprintf("%*d", 2000000000, 1), "%!(BADWIDTH)1"},
      {Sprintf("%*d", kMaxU, 1), "%!(BADWIDTH)1"},
      {Sprintf("%*d", "x", 1), "%!(BADWIDTH)1"},
      {Sprintf("%-*d|", -3, 1), "1  |"},
      {Sprintf("%*d|", -3, 1), "1  |"},
      {Sprintf("%.*d", -1, 1), "%!(BADPREC)1"},
      {Sprintf("%.*s", 3000000, "ab"), "%!(BADPREC)ab"},
      // Literal widths that long consume the rest of the format.
      {Sprintf("%2000000000d", 5), "%!(NOVERB)%!(EXTRA int=5)"},
      {Sprintf("%99999999999999999999d", 5), "%!(NOVERB)%!(EXTRA int=5)"},
      {Sprintf("%.99999999999999999999f", 1.0), "%!(NOVERB)%!(EXTRA float64=1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  // A width of exactly one million is still honoured.
  EXPECT_EQ(Sprintf("%1000000d", 7).size(), 1000000u);
  // A precision wider than any fixed buffer is not cut short.
  std::string wide = Sprintf("%.600f", 1e300);
  // 1e300 has 301 digits before the point, then come the point and 600 decimals: 902 characters.
  EXPECT_EQ(wide.size(), 301u + 1u + 600u);
  EXPECT_EQ(wide.substr(0, 4), "1000");
}

TEST(Errorf, WrapsAndFinds) {
  struct Payload {
    int code;
  };
  Error inner = Error("boom").WithPayload(Payload{404});
  Error outer = Errorf("reading %q: %w", "x", inner);
  EXPECT_EQ(outer.Message(), "reading \"x\": boom");
  // An ASSERT, because the next line dereferences the pointer.
  ASSERT_NE(outer.Find<Payload>(), nullptr);
  EXPECT_EQ(outer.Find<Payload>()->code, 404);
  EXPECT_TRUE(outer.Is(inner));
  EXPECT_FALSE(inner.Is(outer));
  Error plain = Errorf("reading: %v", inner);
  // %v takes over just the message, whereas %w above keeps inner as a cause that Find and Is can
  // reach.
  EXPECT_EQ(plain.Find<Payload>(), nullptr);
  EXPECT_EQ(Sprintf("%v", outer), "reading \"x\": boom");
}

TEST(Errorf, Join) {
  Error j = Error::Join({Error("a"), Error("b")});
  EXPECT_EQ(j.Message(), "a\nb");
  EXPECT_EQ(j.Causes().size(), 2u);
}

}  // namespace
}  // namespace platform
