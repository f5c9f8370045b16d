/*
 * Checks the Config helpers: looking up base-path members by name, the match between those members
 * and the endpoint settings, and the request timeout with its default. The second test ties two
 * tables together, so a new base path has to appear in both and in the expected count.
 */
#include "provider/core/config.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "provider/core/endpoints.h"

namespace provider::core {
namespace {

TEST(ConfigTest, BasePathsByName) {
  Config c;
  c.ComputeBasePath = "https://compute.example/v1/";
  c.LorrixAdminBasePath = "https://lorrix.example/v2/";
  ASSERT_NE(c.BasePathByName("ComputeBasePath"), nullptr);
  EXPECT_EQ(*c.BasePathByName("ComputeBasePath"), "https://compute.example/v1/");
  EXPECT_EQ(*c.BasePathByName("LorrixAdminBasePath"), "https://lorrix.example/v2/");
  *c.BasePathByName("DNSBasePath") = "https://dns.example/";
  // Writing through the returned pointer changes the Config itself, which shows that the lookup
  // yields the member and not a copy.
  EXPECT_EQ(c.DNSBasePath, "https://dns.example/");
  // Exact names only; settings that are no base paths are not reachable.
  EXPECT_EQ(c.BasePathByName("computeBasePath"), nullptr);
  EXPECT_EQ(c.BasePathByName("Project"), nullptr);
  EXPECT_EQ(c.BasePathByName("AccessToken"), nullptr);
  EXPECT_EQ(c.BasePathByName(""), nullptr);
}

TEST(ConfigTest, EveryEndpointSettingFillsABasePathMember) {
  std::set<std::string_view> members;
  // A failed insert means that the table lists the same name twice.
  for (const BasePathField& f : BasePathFields()) EXPECT_TRUE(members.insert(f.name).second) << f.name;
  // These are the 51 per-service URLs and the 15 among the further members of Config.
  EXPECT_EQ(members.size(), 66u);
  std::set<std::string_view> filled;
  for (const EndpointSetting& s : EndpointSettings()) {
    EXPECT_TRUE(members.count(s.configField)) << s.key;
    filled.insert(s.configField);
    // One setting may fill two members; an empty second name means that it fills one.
    if (!s.configField2.empty()) {
      EXPECT_TRUE(members.count(s.configField2)) << s.key;
      filled.insert(s.configField2);
    }
  }
  // The loop shows that settings name only existing members; this equality adds the reverse, that
  // no member is left without a setting.
  EXPECT_EQ(filled, members);
}

TEST(ConfigTest, SynchronousTimeout) {
  Config c;
  EXPECT_EQ(c.synchronousTimeout(), std::chrono::seconds(30));
  c.RequestTimeout = std::chrono::seconds(5);
  EXPECT_EQ(c.synchronousTimeout(), std::chrono::seconds(5));
}

}  // namespace
}  // namespace provider::core
