/*
 * Checks the ready-made validators by the exact messages they give. A table pairs a validator and
 * a value with the errors expected, and the loop compares the lists whole, so the number and order
 * of errors count too.
 */
#include "platform/vz/validation.h"

#include <gtest/gtest.h>

namespace platform::vz {
namespace {

// The key is fixed as "k", which is why the expected messages name k.
std::vector<std::string> Errors(const SchemaValidateFunc& f, const Value& v) {
  std::vector<std::string> out;
  for (const auto& e : f(v, "k").errors) out.push_back(e.Message());
  return out;
}

TEST(ValidationTest, ReadyMadeValidators) {
  using V = std::vector<std::string>;
  struct Case {
    SchemaValidateFunc f;
    Value value;
    // Empty when the validator must accept the value.
    V errors;
  } cases[] = {
      {StringInSlice({"REGIONAL", "GLOBAL"}, false), "GLOBAL", {}},
      {StringInSlice({"REGIONAL", "GLOBAL"}, false), "global", {"expected k to be one of [REGIONAL GLOBAL], got global"}},
      {StringInSlice({"REGIONAL", "GLOBAL"}, true), "global", {}},
      {StringInSlice({"A"}, false), 1, {"expected type of k to be string"}},
      {StringLenBetween(1, 3), "abcd", {"expected length of k to be in the range (1 - 3), got abcd"}},
      {IntBetween(1, 5), 6, {"expected k to be in the range (1 - 5), got 6"}},
      {IntAtLeast(1), 0, {"expected k to be at least (1), got 0"}},
      {IntAtMost(1), 2, {"expected k to be at most (1), got 2"}},
      {CIDRNetwork(8, 29), "10.0.0.0/24", {}},
      {CIDRNetwork(8, 29), "fd00::/64", {"expected \"k\" to contain a network CIDR with between 8 and 29 significant bits, got: 64"}},
      {CIDRNetwork(8, 29), "10.0.0.1/30",
       {"expected k to contain a valid network CIDR, expected 10.0.0.0/30, got 10.0.0.1/30",
        "expected \"k\" to contain a network CIDR with between 8 and 29 significant bits, got: 30"}},
      {CIDRNetwork(8, 29), "10.0.0.0", {"expected k to contain a valid CIDR, got: 10.0.0.0 with err: invalid CIDR address: 10.0.0.0"}},
      {ValidateJsonString(), "{\"a\": 1}", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Errors(c.f, c.value), c.errors) << c.value.dump();
  // Only the number of errors is checked here, not the wording of the JSON error.
  EXPECT_EQ(Errors(ValidateJsonString(), "{").size(), 1u);
}

}  // namespace
}  // namespace platform::vz
