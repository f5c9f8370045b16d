#include "cli/pkg/commands/export/bridge_assembly.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "bridge/pkg/vz/provider/provider.h"
#include "cli/pkg/kesh/clients.h"
#include "cli/pkg/kesh/services.h"
#include "platform/fs/fd.h"
#include "platform/fs/files.h"
#include "platform/vz/provider.h"
#include "testing/fakebridge/container_types.h"
#include "testing/fakecloud/fakecloud.h"

namespace cli::commands::exportcmd {
namespace {

using nlohmann::json;
using torvane_testing::fakecloud::FakeCloud;

// The built-in assembly whose provider serves the test container types.
class WithContainerTypes final : public BuiltInExportAssembly {
 public:
  platform::Status NewProvider(const std::string& token) override {
    TV_TRY_STATUS(BuiltInExportAssembly::NewProvider(token));
    torvane_testing::fakebridge::AddContainerTypes(*Provider());
    return platform::Ok();
  }
};

class BuiltInExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = FakeCloud::Start({.services = {&kesh::kContainer}});
    ASSERT_TRUE(c) << c.error().What();
    cloud = std::move(*c);
    setenv("SSL_CERT_FILE", cloud->CAFile().c_str(), 1);
    // The command's cluster reads and the provider's reads go to the fake.
    setenv(kesh::EndpointOverrideVariable("container").c_str(), cloud->URL().c_str(), 1);
    setenv("ZENTARA_CONTAINER_BETA_CUSTOM_ENDPOINT", (cloud->URL() + "v1beta1/").c_str(), 1);
    auto d = platform::fs::MakeTempDir(platform::fs::TempDir(), "export-bridge-");
    ASSERT_TRUE(d);
    dir = *d;
  }
  void TearDown() override {
    unsetenv("SSL_CERT_FILE");
    unsetenv(kesh::EndpointOverrideVariable("container").c_str());
    unsetenv("ZENTARA_CONTAINER_BETA_CUSTOM_ENDPOINT");
    std::filesystem::remove_all(dir);
  }
  ExportEnv Env(std::shared_ptr<ExportAssembly> assembly) {
    platform::http::Token token;
    token.access_token = "tok-export";
    return {.TokenSource = platform::http::StaticTokenSource(token),
            .Assembly = [assembly] { return assembly; },
            .Stdout = &out};
  }

  std::unique_ptr<FakeCloud> cloud;
  platform::fs::StringWriter out;
  std::string dir;
};

const std::string kName = "projects/p/locations/z/clusters/c1";
const std::string kHost = "container.zentaraapis.com";

TEST_F(BuiltInExportTest, WritesWhatGetReadsForEachSkeleton) {
  cloud->Put("v1beta1/" + kName, {{"name", "c1"},
                                  {"description", "the demo cluster"},
                                  {"location", "z"},
                                  {"network", "projects/p/global/networks/default"},
                                  {"resourceLabels", {{"team", "blue"}}},
                                  {"currentNodeVersion", "1.27.3"},
                                  {"endpoint", "10.0.0.1"},
                                  {"nodePools", {{{"name", "np1"}}, {{"name", "np2"}}}}});
  cloud->Put("v1beta1/" + kName + "/nodePools/np1",
             {{"name", "np1"}, {"initialNodeCount", 3}, {"version", "1.27.3"}, {"config", {{"machineType", "e2-small"}}}});
  cloud->Put("v1beta1/" + kName + "/nodePools/np2", {{"name", "np2"}, {"initialNodeCount", 1}});

  const std::size_t providers = bridge::provider::NewCalls();
  ASSERT_TRUE(RunExport(platform::Context::Background(), "p", "c1", "z", dir,
                        Env(std::make_shared<WithContainerTypes>())));
  EXPECT_EQ(bridge::provider::NewCalls(), providers + 1);
  EXPECT_EQ(out.Text(), "Successfully exported 3 resources to the file [" + dir + "/all.yaml]\n");

  // Each document is what the client's Get gives for its skeleton.
  WithContainerTypes again;
  ASSERT_TRUE(again.NewLoader());
  ASSERT_TRUE(again.NewProvider("tok-export"));
  auto client = again.Assemble();
  ASSERT_NE(client, nullptr);
  std::string want;
  std::vector<json> docs;
  for (const Asset& a : {Asset{"//" + kHost + "/" + kName, kHost + "/Cluster"},
                         Asset{"//" + kHost + "/" + kName + "/nodePools/np1", kHost + "/NodePool"},
                         Asset{"//" + kHost + "/" + kName + "/nodePools/np2", kHost + "/NodePool"}}) {
    auto skeleton = again.NewFromAsset(a);
    ASSERT_TRUE(skeleton) << skeleton.error().What();
    auto doc = client->Get(*skeleton);
    ASSERT_TRUE(doc) << doc.error().What();
    docs.push_back(*doc);
    auto yaml = unstructToYAML(*doc);
    ASSERT_TRUE(yaml);
    want += *yaml + "---\n";
  }
  auto written = platform::fs::ReadFile(dir + "/all.yaml");
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, want);

  // The documents carry the cloud's objects.
  const json& cluster = docs[0];
  EXPECT_EQ(cluster["apiVersion"], "container.vrask.torvane.dev/v1beta1");
  EXPECT_EQ(cluster["kind"], "ContainerCluster");
  EXPECT_EQ(cluster["metadata"]["name"], "c1");
  EXPECT_FALSE(cluster["metadata"].contains("namespace"));
  EXPECT_EQ(cluster["metadata"]["labels"], (json{{"team", "blue"}}));
  EXPECT_EQ(cluster["metadata"]["annotations"], (json{{"vrask.torvane.dev/project-id", "p"}}));
  EXPECT_EQ(cluster["spec"]["description"], "the demo cluster");
  EXPECT_EQ(cluster["spec"]["location"], "z");
  EXPECT_EQ(cluster["spec"]["networkRef"], (json{{"external", "projects/p/global/networks/default"}}));
  EXPECT_EQ(cluster["spec"]["nodeVersion"], "1.27.3");
  EXPECT_FALSE(cluster["spec"].contains("nodePool"));  // ignored by the mapping
  EXPECT_EQ(cluster["status"]["endpoint"], "10.0.0.1");
  const json& pool = docs[1];
  EXPECT_EQ(pool["kind"], "ContainerNodePool");
  EXPECT_EQ(pool["metadata"]["name"], "np1");
  EXPECT_EQ(pool["spec"]["clusterRef"], (json{{"external", "c1"}}));
  EXPECT_EQ(pool["spec"]["nodeCount"], 3);
  EXPECT_EQ(pool["spec"]["nodeConfig"], (json{{"machineType", "e2-small"}}));
  EXPECT_EQ(docs[2]["metadata"]["name"], "np2");

  // Every call carries the run's one token; the pools are read one by one
  // only by the provider.
  int pool_reads = 0;
  for (const auto& r : cloud->Requests()) {
    EXPECT_EQ(r.header.Get("Authorization"), "Bearer tok-export") << r.path;
    if (r.http_method == "GET" && r.path == "/v1beta1/" + kName + "/nodePools/np1") ++pool_reads;
  }
  EXPECT_GT(pool_reads, 0);
}

TEST_F(BuiltInExportTest, AFailingAssetStopsTheExport) {
  cloud->Put("v1beta1/" + kName, {{"name", "c1"}, {"location", "z"}});
  cloud->Put("v1beta1/" + kName + "/nodePools/np1", {{"name", "np1"}});
  // The command's own read of the cluster succeeds, the provider's fails.
  auto reads = std::make_shared<int>(0);
  cloud->Handle("projects.locations.clusters.get",
                [reads](const torvane_testing::fakecloud::Recorded& r, FakeCloud& c) {
                  if (++*reads > 1)
                    return torvane_testing::fakecloud::Answer::Error(403, "The caller does not have permission",
                                                                     "forbidden");
                  return torvane_testing::fakecloud::Answer::JSON(*c.Resource(r.path.substr(1)));
                });
  auto s = RunExport(platform::Context::Background(), "p", "c1", "z", dir, Env(NewBuiltInExportAssembly()));
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().What().starts_with("failed to export asset [//" + kHost + "/" + kName + "]: "))
      << s.error().What();
  EXPECT_NE(s.error().What().find("Error reading Container Cluster \"c1\""), std::string::npos) << s.error().What();
  EXPECT_EQ(*platform::fs::ReadFile(dir + "/all.yaml"), "");
  EXPECT_EQ(out.Text(), "");
}

TEST(BuiltInExportAssemblyTest, BuildsNothingBeforeItsSteps) {
  const std::size_t providers = bridge::provider::NewCalls();
  BuiltInExportAssembly a;
  EXPECT_EQ(a.Provider(), nullptr);
  auto early = a.NewFromAsset(Asset{"//" + kHost + "/" + kName, kHost + "/Cluster"});
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().What(),
            "error creating resource skeleton: the service mapping loader and the provider are not built");
  EXPECT_EQ(a.Assemble(), nullptr);
  EXPECT_EQ(bridge::provider::NewCalls(), providers);
}

}  // namespace
}  // namespace cli::commands::exportcmd
