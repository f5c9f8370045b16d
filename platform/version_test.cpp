/*
 * Checks version ordering, and that texts which can't be parsed are rejected with an error quoting
 * them. The ordering table compares each pair in the written direction only, so a reversed order
 * needs a row of its own, as "1.16.8" and "1.16.8-x.3" have.
 */
#include "platform/version.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Version, Ordering) {
  struct Case {
    const char* a;
    const char* b;
    int want;  // sign of Compare(a, b)
  } cases[] = {
      {"1.16", "1.16.0", 0},
      {"1", "1.0.0.0", 0},
      {"v1.2.3", "1.2.3", 0},
      {"1.2.3+build.5", "1.2.3", 0},
      {"1.16.8-x.3", "1.16.8", -1},
      {"1.16.8", "1.16.8-x.3", 1},
      {"1.16.7", "1.16.8-x.3", -1},
      {"1.16.8-x.3", "1.16.8-x.10", -1},  // numeric identifiers as numbers
      {"1.16.8-x.3", "1.16.8-x.3", 0},
      {"1.16.8-1", "1.16.8-alpha", -1},   // numbers before words
      {"1.16.8-alpha", "1.16.8-alpha.1", -1},
      {"1.16.8-alpha", "1.16.8-beta", -1},
      {"1.9", "1.10", -1},
      {"2", "1.99.99", 1},
      {"1.15.12-x.2", "1.16", -1},
  };
  for (const Case& c : cases) {
    auto a = Version::Parse(c.a);
    auto b = Version::Parse(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    int got = a->Compare(*b);
    // Compare promises only a sign, so its result is reduced to -1, 0 or 1 first.
    EXPECT_EQ((got > 0) - (got < 0), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(a->LessThan(*b), c.want < 0) << c.a << " vs " << c.b;
  }
  EXPECT_EQ(Version::Parse("1.16.8-x.3")->Original(), "1.16.8-x.3");
}

TEST(Version, UnparsableTextsAreNamed) {
  // "-1.2" fails because the dash at the front leaves an empty release, "1.2-x_y" because of the
  // underscore, and the last text because it overflows 64 bits.
  for (const char* text : {"", "latest", "1..2", "1.2.", ".1", "1.a", "1.2-", "1.2-x..3", "1.2-x_y", "1.2+",
                           "-1.2", "1.2.3 ", "99999999999999999999999"}) {
    auto v = Version::Parse(text);
    ASSERT_FALSE(v) << text;
    EXPECT_EQ(v.error().Message(), std::string("Malformed version: ") + text);
  }
}

}  // namespace
}  // namespace platform
