/*
 * Checks both overloads by comparing whole JSON objects, so a stray or missing key fails too.
 */
#include "bridge/pkg/label/label.h"

#include <gtest/gtest.h>

namespace bridge::label {
namespace {

TEST(LabelTest, DropsPrefixedKeysAndAddsManagedBy) {
  // "a/b/c" has two slashes and stays; the incoming "no" must give way to "true".
  nlohmann::json in = {{"app", "web"}, {"example.com/team", "a"}, {"a/b/c", "x"}, {"managed-by-vrask", "no"}};
  nlohmann::json want = {{"app", "web"}, {"a/b/c", "x"}, {"managed-by-vrask", "true"}};
  EXPECT_EQ(NewVZFromK8SLabels(in), want);
  EXPECT_EQ(NewVZFromK8SLabels(nlohmann::json(nullptr)), (nlohmann::json{{"managed-by-vrask", "true"}}));
  EXPECT_EQ(NewVZFromK8SLabels(std::map<std::string, std::string>{}),
            (nlohmann::json{{"managed-by-vrask", "true"}}));
}

}  // namespace
}  // namespace bridge::label
