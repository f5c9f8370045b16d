/*
 * Runs ParseCidr over valid and malformed ranges, then tries Contains inside a range, outside it
 * and across address families.
 */
#include "platform/cidr.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Cidr, ParsesCanonicalisesAndContains) {
  struct Case {
    const char* text;
    bool ok;
    // Expected text after masking; failing cases leave it empty and are matched against the error
    // message instead.
    const char* network;
  } cases[] = {
      {"10.1.2.3/8", true, "10.0.0.0/8"},   {"10.0.0.0/8", true, "10.0.0.0/8"},
      {"fd00::1/64", true, "fd00::/64"},   {"0.0.0.0/0", true, "0.0.0.0/0"},
      {"10.0.0.0/33", false, ""},          {"10.0.0.0/08", false, ""},
      {"10.0.0.0", false, ""},             {"10.0.0/8", false, ""},
      {"10.0.0.0/-1", false, ""},          {"::/129", false, ""},
  };
  for (const auto& c : cases) {
    // The malformed texts each break one rule: a prefix too long for its family, a leading zero, a
    // sign, no slash, or a three-part address.
    auto r = ParseCidr(c.text);
    ASSERT_EQ(r.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(r->Network().String(), c.network) << c.text;
    } else {
      EXPECT_EQ(r.error().Message(), std::string("invalid CIDR address: ") + c.text);
    }
  }
  EXPECT_TRUE(ParseCidr("10.0.0.0/8")->Contains(*ParseCidr("10.200.0.0/16")));
  EXPECT_FALSE(ParseCidr("10.0.0.0/8")->Contains(*ParseCidr("11.0.0.0/16")));
  EXPECT_FALSE(ParseCidr("10.0.0.0/8")->Contains(*ParseCidr("fd00::/8")));
}

}  // namespace
}  // namespace platform
