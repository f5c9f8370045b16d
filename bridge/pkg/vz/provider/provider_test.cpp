/*
 * Tests the configure step on a hand-made record and on the cloud resource provider. The hand-made
 * record's callback writes the token it receives into the caller's variable and can then fail with
 * the token in its message, so the tests see both what was passed on and what was masked. The last
 * test compares clock addresses to learn which clock the provider runs on.
 */
#include "bridge/pkg/vz/provider/provider.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/vz/provider.h"
#include "platform/vz/resource_data.h"
#include "provider/core/config.h"
#include "provider/core/http_client.h"
#include "testing/fake_clock.h"

namespace bridge::provider {
namespace {

namespace vz = platform::vz;

// A provider record that keeps the access token it was configured with, or
// fails its configure step quoting it.
std::shared_ptr<vz::Provider> Record(std::optional<std::string>& seen, bool fail) {
  auto p = std::make_shared<vz::Provider>();
  p->schema = {{"access_token", vz::String().Optional()}, {"project", vz::String().Optional().Default("p0")}};
  // The callback holds seen by reference, so that variable must outlive every configure call on
  // the record; fail is copied.
  p->configure = [&seen, fail](vz::ResourceData& d, const vz::Provider&) -> platform::Result<vz::Meta> {
    auto [token, set] = d.GetOk("access_token");
    if (set) seen = token.get<std::string>();
    if (fail) return platform::Fail("token " + d.Get("access_token").get<std::string>() + " was refused");
    return vz::Meta(std::make_shared<std::string>("configured"));
  };
  return p;
}

TEST(BridgeProviderTest, ConfiguresWithTheAccessTokenOnly) {
  // The empty token pairs with nullopt, not with an empty string: Configure must omit the key, and
  // GetOk then reports it as unset.
  const std::pair<std::string, std::optional<std::string>> cases[] = {{"tok-1", "tok-1"}, {"", std::nullopt}};
  for (const auto& [token, want] : cases) {
    SCOPED_TRACE(token);
    std::optional<std::string> seen;
    auto got = Configure(Record(seen, false), Config{token});
    ASSERT_TRUE(got) << got.error().What();
    EXPECT_EQ(seen, want);
    EXPECT_EQ(*vz::MetaAs<std::string>((*got)->meta()), "configured");
  }
}

TEST(BridgeProviderTest, Failures) {
  std::optional<std::string> seen;
  auto refused = Configure(Record(seen, true), Config{"tok-secret-9"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().What(), "error configuring provider: token <redacted> was refused");

  auto none = Configure(nullptr, Config{});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().What(),
            "unable to cast zentara.ResourceProvider to a schema provider: value was of type '<nil>' instead of "
            "'*schema.Provider'");
}

TEST(BridgeProviderTest, TheCloudProviderTakesTheTokenAndTheClock) {
  auto got = New(Config{"tok-123"});
  ASSERT_TRUE(got) << got.error().What();
  EXPECT_NE((*got)->ResourceType("zentara_project_service"), nullptr);
  EXPECT_NE((*got)->ResourceType("zentara_project"), nullptr);
  const auto* config = vz::MetaAs<::provider::core::Config>((*got)->meta());
  ASSERT_NE(config, nullptr);
  ASSERT_NE(config->client, nullptr);
  // With no clock argument New falls back to the system clock; comparing addresses shows it is
  // that very object.
  EXPECT_EQ(&config->client->clock(), &platform::SystemClock());
  EXPECT_EQ(config->AccessToken, "tok-123");

  torvane_testing::FakeClock clock;
  auto faked = New(Config{"tok-123"}, clock);
  ASSERT_TRUE(faked) << faked.error().What();
  // Pointed at the second provider's configuration, so that the check below does not read the
  // first one's clock.
  config = vz::MetaAs<::provider::core::Config>((*faked)->meta());
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(&config->client->clock(), &clock);
}

}  // namespace
}  // namespace bridge::provider
