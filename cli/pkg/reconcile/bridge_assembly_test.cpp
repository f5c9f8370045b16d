#include "cli/pkg/reconcile/bridge_assembly.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "platform/env.h"
#include "platform/http/token.h"
#include "provider/projects/project_cloud_test.h"
#include "testing/fake_clock.h"

namespace cli::reconcile {
namespace {

using provider::projects::projecttest::ProjectCloud;
using torvane_testing::fakecloud::FakeCloud;

// The program's own bridge: built from the built-in mappings and a token,
// and reached by a project document, which the provider creates in the
// (fake) cloud, waiting on the clock the assembly was given.
TEST(BuiltInBridgeAssemblyTest, ProjectDocumentsReachTheProvider) {
  auto cloud = FakeCloud::Start({.services = ProjectCloud::Services(), .operation_polls = 1});
  ASSERT_TRUE(cloud) << cloud.error().What();
  ProjectCloud projects(**cloud);
  const std::pair<const char*, std::string> vars[] = {
      {"SSL_CERT_FILE", (*cloud)->CAFile()},
      {"ZENTARA_RESOURCE_MANAGER_CUSTOM_ENDPOINT", (*cloud)->URL() + "v1/"},
      {"ZENTARA_CLOUD_BILLING_CUSTOM_ENDPOINT", (*cloud)->URL() + "v1/"},
  };
  for (const auto& [k, v] : vars) ASSERT_TRUE(platform::Setenv(k, v));

  torvane_testing::FakeClock clock;
  platform::http::Token token;
  token.access_token = "tok-assembly-1";
  std::shared_ptr<bridge::veltclient::Client> cached;
  auto client = VarozudazVELT(cached, platform::http::StaticTokenSource(token),
                              [&clock] { return NewBuiltInBridgeAssemblyWithClock(clock); });
  ASSERT_TRUE(client) << client.error().What();
  ASSERT_NE(*client, nullptr);
  EXPECT_TRUE((*client)->IsSupported("Project"));
  EXPECT_FALSE((*client)->IsSupported("IAMPolicy"));

  nlohmann::json project = {{"apiVersion", "resourcemanager.vrask.torvane.dev/v1beta1"},
                            {"kind", "Project"},
                            {"metadata", {{"name", "p1-demo"}, {"annotations", {{"vrask.torvane.dev/organization-id", "1"}}}}},
                            {"spec", {{"name", "P one"}}}};
  auto applied = (*client)->Apply(project);
  for (const auto& [k, v] : vars) (void)platform::Unsetenv(k);
  ASSERT_TRUE(applied) << applied.error().What();
  auto stored = projects.Project("p1-demo");
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["parent"], nlohmann::json({{"type", "organization"}, {"id", "1"}}));
  EXPECT_EQ((*stored)["name"], "P one");
  // The pause after the create ran on the given clock.
  auto pauses = clock.Sleeps();
  EXPECT_NE(std::find(pauses.begin(), pauses.end(), std::chrono::seconds(10)), pauses.end());
  for (const auto& r : (*cloud)->Requests()) EXPECT_EQ(r.header.Get("Authorization"), "Bearer tok-assembly-1");
}
}  // namespace
}  // namespace cli::reconcile
