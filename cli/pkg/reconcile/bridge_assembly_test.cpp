#include "cli/pkg/reconcile/bridge_assembly.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/http/token.h"

namespace cli::reconcile {
namespace {

// The program's own bridge: built from the built-in mappings and a token,
// and reached by a project document.
TEST(BuiltInBridgeAssemblyTest, ProjectDocumentsReachTheProvider) {
  platform::http::Token token;
  token.access_token = "tok-assembly-1";
  std::shared_ptr<bridge::veltclient::Client> cached;
  auto client = VarozudazVELT(cached, platform::http::StaticTokenSource(token), NewBuiltInBridgeAssembly);
  ASSERT_TRUE(client) << client.error().What();
  ASSERT_NE(*client, nullptr);
  EXPECT_TRUE((*client)->IsSupported("Project"));
  EXPECT_FALSE((*client)->IsSupported("IAMPolicy"));

  nlohmann::json project = {{"apiVersion", "resourcemanager.vrask.torvane.dev/v1beta1"},
                            {"kind", "Project"},
                            {"metadata", {{"name", "p1"}, {"annotations", {{"vrask.torvane.dev/organization-id", "1"}}}}},
                            {"spec", {{"name", "P one"}}}};
  auto applied = (*client)->Apply(project);
  ASSERT_FALSE(applied);
  // The project type is listed in the provider's table but not built yet.
  EXPECT_EQ(applied.error().What(),
            "could not parse resource p1: error getting VZ resource: resource type \"zentara_project\" is not "
            "available in this build: its group \"projects\" does not provide it yet");
  EXPECT_EQ(applied.error().What().find("tok-assembly-1"), std::string::npos);
}

}  // namespace
}  // namespace cli::reconcile
