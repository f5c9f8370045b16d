/*
 * Checks both directions on inputs of each length modulo three, and pins the byte position that
 * each kind of malformed text reports.
 */
#include "platform/base64.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Base64Test, RoundTrips) {
  // The binary case passes its length explicitly, because the string would otherwise end at its
  // leading NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {std::string("\0\xff\xfe", 3), "AP/+"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(Base64Encode(plain), encoded);
    auto back = Base64Decode(encoded);
    ASSERT_TRUE(back) << encoded;
    EXPECT_EQ(*back, plain);
  }
  // PEM-style line breaks are skipped.
  EXPECT_EQ(Base64Decode("Zm9v\nYg==\n").value(), "foob");
}

TEST(Base64Test, RejectsMalformedText) {
  // The position depends on the fault: "Zg" reports the start of its unfinished group, 0, whereas
  // "Zg=" reports the text length, 3, as padding was still due.
  const std::pair<std::string, std::string> cases[] = {
      {"Zm9v!", "illegal base64 data at input byte 4"},
      {"Zg", "illegal base64 data at input byte 0"},
      {"Zg=", "illegal base64 data at input byte 3"},
      {"Zg==Zg==", "illegal base64 data at input byte 4"},
      {"Z===", "illegal base64 data at input byte 1"},
      {"Zm-v", "illegal base64 data at input byte 2"},
  };
  for (const auto& [text, error] : cases) {
    auto got = Base64Decode(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error().Message(), error) << text;
  }
}

}  // namespace
}  // namespace platform
