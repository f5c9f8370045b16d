#include "provider/core/endpoints.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "platform/constants.h"

namespace provider::core {
namespace {

TEST(EndpointsTest, DefaultBasePaths) {
  const std::string suffix(platform::constants::ServiceHostSuffix);
  const std::string shared(platform::constants::SharedApiHost);
  EXPECT_EQ(ComputeDefaultBasePath, "https://" + shared + "/compute/beta/");
  EXPECT_EQ(ContainerBetaDefaultBasePath, "https://container." + suffix + "/v1beta1/");
  EXPECT_EQ(TessaryDefaultBasePath, "https://{{location}}-run." + suffix + "/");
  EXPECT_EQ(LorrixAdminDefaultBasePath, LorrixDefaultBasePath);
  std::set<std::string_view> keys;
  for (const EndpointSetting& s : EndpointSettings()) {
    EXPECT_TRUE(keys.insert(s.key).second) << s.key;
    // Every default passes the endpoint validator.
    EXPECT_TRUE(validateCustomEndpoint(*s.defaultBasePath, std::string(s.key)).errors.empty()) << s.key;
  }
  EXPECT_EQ(keys.size(), 66u);
}

TEST(EndpointsTest, EntriesDefaultFromTheirVariable) {
  ASSERT_EQ(CustomEndpointEntries().size(), 17u);
  EXPECT_EQ(CustomEndpointEntries().front(), &CloudBillingCustomEndpointEntry);
  EXPECT_EQ(LorrixAdminCustomEndpointEntryKey, "lorrix_custom_endpoint");
  EXPECT_EQ(RuntimeConfigCustomEndpointEntry.envVar, "ZENTARA_RUNTIMECONFIG_CUSTOM_ENDPOINT");

  unsetenv("ZENTARA_COMPOSER_CUSTOM_ENDPOINT");
  EXPECT_EQ(*ComposerCustomEndpointEntry.defaultFunc(), ComposerDefaultBasePath);
  setenv("ZENTARA_COMPOSER_CUSTOM_ENDPOINT", "", 1);
  EXPECT_EQ(*ComposerCustomEndpointEntry.defaultFunc(), ComposerDefaultBasePath);
  setenv("ZENTARA_COMPOSER_CUSTOM_ENDPOINT", "https://composer.local/v9/", 1);
  EXPECT_EQ(*ComposerCustomEndpointEntry.defaultFunc(), "https://composer.local/v9/");
  unsetenv("ZENTARA_COMPOSER_CUSTOM_ENDPOINT");
}

TEST(EndpointsTest, MultiEnvDefaultTakesTheFirstNonEmpty) {
  setenv("TV_TEST_A", "", 1);
  setenv("TV_TEST_B", "b", 1);
  EXPECT_EQ(*multiEnvDefaultFunc({"TV_TEST_A", "TV_TEST_B"}, "fb")(), "b");
  unsetenv("TV_TEST_B");
  EXPECT_EQ(*multiEnvDefaultFunc({"TV_TEST_A", "TV_TEST_B"}, "fb")(), "fb");
  EXPECT_TRUE(multiEnvDefaultFunc({"TV_TEST_A"}, nullptr)()->is_null());
  unsetenv("TV_TEST_A");
}

TEST(EndpointsTest, ValidateCustomEndpoint) {
  EXPECT_TRUE(validateCustomEndpoint("https://h/v1/", "k").errors.empty());
  auto d = validateCustomEndpoint("https://h/v1", "compute_custom_endpoint");
  ASSERT_EQ(d.errors.size(), 1u);
  EXPECT_EQ(d.errors[0].Message(),
            "\"compute_custom_endpoint\" (\"https://h/v1\") doesn't match regexp \".*/[^/]+/$\"");
}

}  // namespace
}  // namespace provider::core
