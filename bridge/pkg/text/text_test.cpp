/*
 * Table-driven checks of the name conversions, plus one check each of path conversion and of Split
 * with Join. Each table row holds an input and the wanted output, and a failure prints the input
 * to identify the row.
 */
#include "bridge/pkg/text/text.h"

#include <gtest/gtest.h>

namespace bridge::text {
namespace {

// In "disk_2x" the piece "2x" stays as it is: a digit has no upper case, and "x" after a digit is
// not at a boundary. The empty last piece of "trailing_" adds nothing.
TEST(TextTest, SnakeCaseToUpperCamelCase) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"project_id", "projectId"},
      {"settings.user_labels", "settings.userLabels"},
      {"node_config.service_account", "nodeConfig.ServiceAccount"},
      {"a_b.c", "aB.C"},
      {"name", "name"},
      {"", ""},
      {"ip_cidr_range", "ipCidrRange"},
      {"disk_2x", "disk2x"},
      {"trailing_", "trailing"},
      // A flat attribute name of a nested block, as a plan names it: the
      // letter after a dot is upper-cased, a digit is left alone.
      {"node_config.0.machine_type", "nodeConfig.0.MachineType"},
      {"_leading", "Leading"},
  };
  for (const auto& c : cases) EXPECT_EQ(snakeCaseToUpperCamelCase(c.in), c.want) << c.in;
}

// "HTTPServer" is cut once, between "P" and "Server", because a capital must be followed by
// lower-case letters to start a word in the first pass.
TEST(TextTest, AsSnakeCase) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"diskSizeGb", "disk_size_gb"}, {"projectId", "project_id"}, {"ipCidrRange", "ip_cidr_range"},
      {"name", "name"},               {"HTTPServer", "http_server"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(AsSnakeCase(c.in), c.want) << c.in;
}

TEST(TextTest, Pluralize) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"Policy", "Policies"}, {"Gateway", "Gateways"}, {"Key", "Keys"},   {"Address", "Addresses"},
      {"Index", "Indexes"},   {"Network", "Networks"}, {"y", "ies"},      {"", ""},
      {"computenetwork", "computenetworks"},
  };
  for (const auto& c : cases) EXPECT_EQ(Pluralize(c.in), c.want) << c.in;
}

TEST(TextTest, DocumentPathConvertsEachElement) {
  EXPECT_EQ(SnakeCasePathToDocumentPath("node_config.service_account"),
            (std::vector<std::string>{"nodeConfig", "serviceAccount"}));
  // The empty piece between the two dots is kept, hence two bars in a row.
  EXPECT_EQ(Join(Split("a..b", '.'), "|"), "a||b");
}

}  // namespace
}  // namespace bridge::text
