#include "cli/pkg/commands/export/export.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli/pkg/kesh/clients.h"
#include "cli/pkg/kesh/services.h"
#include "platform/fs/fd.h"
#include "platform/fs/files.h"
#include "platform/rest/api_error.h"
#include "testing/fake_clock.h"
#include "testing/fakebridge/fake_client.h"
#include "testing/fakecloud/fakecloud.h"
#include "testing/stubs/stub_program.h"

namespace cli::commands::exportcmd {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using torvane_testing::FakeClock;
using torvane_testing::fakebridge::FakeClient;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::stubs::StubProgram;

class StaticTokens final : public platform::http::TokenSource {
 public:
  platform::Result<platform::http::Token> Token() override { return platform::http::Token{.access_token = "tok"}; }
};

// Skeletons name the asset; the client fills in a spec. Fails for the
// asset it is told to.
class Assembly final : public ExportAssembly {
 public:
  platform::Status NewLoader() override { return platform::Ok(); }
  platform::Status NewProvider(const std::string& token) override {
    tokens.push_back(token);
    return platform::Ok();
  }
  std::unique_ptr<bridge::veltclient::Client> Assemble() override {
    auto c = std::make_unique<FakeClient>();
    c->on_get = [](const json& d) -> platform::Result<json> {
      json out = d;
      out["spec"] = {{"zeta", 1}, {"alpha", "a"}};
      return out;
    };
    return c;
  }
  platform::Result<json> NewFromAsset(const Asset& asset) override {
    assets.push_back(asset.Name + " " + asset.AssetType);
    if (asset.Name.ends_with(fail_on) && !fail_on.empty()) return platform::Fail("no mapping");
    std::string kind = asset.AssetType.substr(asset.AssetType.rfind('/') + 1);
    return json{{"apiVersion", "container/v1beta1"}, {"kind", kind},
                {"metadata", {{"name", asset.Name.substr(asset.Name.rfind('/') + 1)}}}};
  }
  std::vector<std::string> assets, tokens;
  std::string fail_on;
};

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = FakeCloud::Start({.services = {&kesh::kContainer}});
    ASSERT_TRUE(c) << c.error().What();
    cloud = std::move(*c);
    setenv("SSL_CERT_FILE", cloud->CAFile().c_str(), 1);
    setenv(kesh::EndpointOverrideVariable("container").c_str(), cloud->URL().c_str(), 1);
    auto d = platform::fs::MakeTempDir(platform::fs::TempDir(), "export-");
    ASSERT_TRUE(d);
    dir = *d;
    const char* p = std::getenv("PATH");
    path = p ? p : "";
  }
  void TearDown() override {
    unsetenv("SSL_CERT_FILE");
    unsetenv(kesh::EndpointOverrideVariable("container").c_str());
    setenv("PATH", path.c_str(), 1);
    fs::remove_all(dir);
  }
  ExportEnv Env() {
    return {.TokenSource = std::make_shared<StaticTokens>(), .Assembly = [this] { return assembly; }, .Stdout = &out};
  }

  std::unique_ptr<FakeCloud> cloud;
  std::shared_ptr<Assembly> assembly = std::make_shared<Assembly>();
  platform::fs::StringWriter out;
  std::string dir, path;
};

TEST_F(ExportTest, PreRunFillsTheOptionsAndMovesTheOldDirectoryAside) {
  auto vanter = StubProgram::Create("vanter", {{.argv = {"config", "get-value", "project"}, .stdout_text = "p\n"},
                                               {.argv = {"config", "get-value", "compute/zone"}, .stdout_text = "z\n"}});
  ASSERT_TRUE(vanter);
  setenv("PATH", (*vanter)->Dir().c_str(), 1);
  FakeClock clock;
  ExportOptions o{.Cluster = dir + "/c1"};
  ASSERT_TRUE(preRun(platform::Context::Background(), o, clock));
  EXPECT_EQ(o.Project, "p");
  EXPECT_EQ(o.Location, "z");
  EXPECT_EQ(o.OutputDirectory, dir + "/c1");
  EXPECT_TRUE(platform::fs::IsDir(dir + "/c1"));
  EXPECT_EQ(platform::fs::Stat(dir + "/c1")->mode & 0777, 0755u);

  ASSERT_TRUE(platform::fs::WriteFile(dir + "/c1/all.yaml", "old\n"));
  ExportOptions again{.Project = "given", .Cluster = "c1", .Location = "l", .OutputDirectory = dir + "/c1"};
  ASSERT_TRUE(preRun(platform::Context::Background(), again, clock));
  EXPECT_EQ(again.Project, "given");
  EXPECT_EQ(*platform::fs::ReadFile(dir + "/c1.bak.1700000000000000000/all.yaml"), "old\n");
  EXPECT_TRUE(platform::fs::ReadDir(dir + "/c1")->empty());
  EXPECT_EQ((*vanter)->Calls().size(), 2u);

  ExportOptions none;
  auto s = preRun(platform::Context::Background(), none, clock);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "must pass -c or --cluster with a cluster to export from");

  torvane_testing::stubs::EmptyDir empty;
  setenv("PATH", empty.Path().c_str(), 1);
  ExportOptions no_tool{.Cluster = "c1"};
  s = preRun(platform::Context::Background(), no_tool, clock);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "vanter not found in PATH, cannot get default project");
}

TEST_F(ExportTest, WritesTheClusterAndItsNodePools) {
  const std::string name = "projects/p/locations/z/clusters/c1";
  cloud->Put("v1beta1/" + name, {{"name", "c1"}});
  cloud->Put("v1beta1/" + name + "/nodePools/np1", {{"name", "np1"}});
  cloud->Put("v1beta1/" + name + "/nodePools/np2", {{"name", "np2"}});
  ASSERT_TRUE(RunExport(platform::Context::Background(), "p", "c1", "z", dir, Env()));

  const std::string host = "container.zentaraapis.com";
  EXPECT_EQ(assembly->assets, (std::vector<std::string>{"//" + host + "/" + name + " " + host + "/Cluster",
                                                        "//" + host + "/" + name + "/nodePools/np1 " + host + "/NodePool",
                                                        "//" + host + "/" + name + "/nodePools/np2 " + host + "/NodePool"}));
  EXPECT_EQ(assembly->tokens, std::vector<std::string>{"tok"});
  auto text = platform::fs::ReadFile(dir + "/all.yaml");
  ASSERT_TRUE(text);
  auto doc = [](const std::string& kind, const std::string& n) {
    return "apiVersion: container/v1beta1\nkind: " + kind + "\nmetadata:\n  name: " + n + "\nspec:\n  alpha: a\n  zeta: 1\n---\n";
  };
  EXPECT_EQ(*text, doc("Cluster", "c1") + doc("NodePool", "np1") + doc("NodePool", "np2"));
  EXPECT_EQ(out.Text(), "Successfully exported 3 resources to the file [" + dir + "/all.yaml]\n");
}

TEST_F(ExportTest, Failures) {
  const std::string name = "projects/p/locations/z/clusters/c1";
  auto s = RunExport(platform::Context::Background(), "p", "c1", "z", dir, Env());
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Message().starts_with("error reading cluster: ")) << s.error().Message();
  // The cause stays inspectable.
  ASSERT_NE(s.error().Find<platform::rest::ApiError>(), nullptr);
  EXPECT_EQ(s.error().Find<platform::rest::ApiError>()->code, 404);

  cloud->Put("v1beta1/" + name, {{"name", "c1"}});
  cloud->Put("v1beta1/" + name + "/nodePools/np1", {{"name", "np1"}});
  assembly->fail_on = "np1";
  s = RunExport(platform::Context::Background(), "p", "c1", "z", dir, Env());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "failed to export asset [//container.zentaraapis.com/" + name + "/nodePools/np1]: no mapping");
  // The documents before the failing one stay written.
  auto written = platform::fs::ReadFile(dir + "/all.yaml");
  ASSERT_TRUE(written);
  EXPECT_TRUE(written->starts_with("apiVersion: container/v1beta1\nkind: Cluster\n")) << *written;
  EXPECT_TRUE(written->ends_with("---\n"));
  EXPECT_EQ(written->find("NodePool"), std::string::npos);
  EXPECT_EQ(out.Text(), "");

  s = RunExport(platform::Context::Background(), "p", "c1", "z", dir + "/missing", Env());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "failed to create output file [" + dir + "/missing/all.yaml]: no such file or directory");
}

TEST_F(ExportTest, WithoutABridgeTheExportStops) {
  cloud->Put("v1beta1/projects/p/locations/z/clusters/c1", {{"name", "c1"}});
  ExportEnv env = Env();
  env.Assembly = [] { return std::shared_ptr<ExportAssembly>(); };
  auto s = RunExport(platform::Context::Background(), "p", "c1", "z", dir, env);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "error creating service mapping loader: the resource bridge is not built in");
  EXPECT_EQ(out.Text(), "");
}

}  // namespace
}  // namespace cli::commands::exportcmd
