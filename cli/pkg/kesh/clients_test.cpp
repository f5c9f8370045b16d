#include "cli/pkg/kesh/clients.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>

#include "cli/pkg/kesh/services.h"
#include "cli/pkg/vanter/accesstoken.h"
#include "platform/grpc/status.h"
#include "platform/log.h"
#include "testing/fakecloud/fakecloud.h"
#include "testing/stubs/stub_program.h"

namespace cli::kesh {
namespace {

using nlohmann::json;
using platform::rest::ClientOption;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::stubs::StubProgram;

const char* const kKeys[] = {"iam", "compute", "serviceusage", "sourcerepo", "cloudresourcemanager", "cloudbilling",
                             "container", "meshconfig"};

// Clears the override variables, keeps PATH, captures the log.
class ClientsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* k : kKeys) unsetenv(EndpointOverrideVariable(k).c_str());
    const char* p = std::getenv("PATH");
    path_ = p ? p : "";
    platform::log::SetOutput([this](std::string_view line) {
      std::lock_guard l(mu_);
      lines_.emplace_back(line);
    });
  }
  void TearDown() override {
    for (const char* k : kKeys) unsetenv(EndpointOverrideVariable(k).c_str());
    setenv("PATH", path_.c_str(), 1);
    platform::log::SetOutput(nullptr);
    platform::log::SetVerbosity(0);
  }
  std::vector<std::string> Lines() {
    std::lock_guard l(mu_);
    return lines_;
  }
  int Count(std::string_view text) {
    int n = 0;
    for (const std::string& l : Lines()) n += l.find(text) != std::string::npos;
    return n;
  }
  // A fake cloud of every service, trusted through SSL_CERT_FILE, and a stub
  // vanter that prints the token.
  void StartCloud(FakeCloud::Options o = {}) {
    o.services = {&kServiceUsage, &kSourceRepo, &kCloudResourceManager, &kCloudBilling, &kComputeBeta, &kContainer};
    auto c = FakeCloud::Start(o);
    ASSERT_TRUE(c) << c.error().What();
    cloud = std::move(*c);
    setenv("SSL_CERT_FILE", cloud->CAFile().c_str(), 1);
    auto v = StubProgram::Create("vanter", {{.argv = {"auth", "print-access-token"}, .stdout_text = "ya29.tok\n"}});
    ASSERT_TRUE(v);
    vanter = std::move(*v);
    setenv("PATH", vanter->Dir().c_str(), 1);
    clients.TokenSource = std::make_shared<vanter::TokenSource>();
  }
  void Override(const char* key, const std::string& url) { setenv(EndpointOverrideVariable(key).c_str(), url.c_str(), 1); }

  std::unique_ptr<FakeCloud> cloud;
  std::unique_ptr<StubProgram> vanter;
  Clients clients;
  platform::Context ctx = platform::Context::Background();

 private:
  std::string path_;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

TEST_F(ClientsTest, UserAgentNamesTheProgramAndVersion) {
  platform::log::SetVerbosity(4);
  EXPECT_EQ(clients.UserAgent(), "torvanecli/beta");
  EXPECT_EQ(Count("useragent is \"torvanecli/beta\""), 1);
}

TEST_F(ClientsTest, OptionsInOrderWithTheOverride) {
  clients.TokenSource = platform::http::StaticTokenSource({.access_token = "t"});
  setenv("API_ENDPOINT_OVERRIDES_SERVICEUSAGE", "https://127.0.0.1:9/", 1);
  auto opts = clients.GRPCClientOptions(ctx, "serviceusage");
  ASSERT_EQ(opts.size(), 3u);
  EXPECT_EQ(opts[0].kind, ClientOption::Kind::kTokenSource);
  EXPECT_EQ(opts[0].token_source, clients.TokenSource);
  EXPECT_EQ(opts[1].kind, ClientOption::Kind::kUserAgent);
  EXPECT_EQ(opts[1].text, "torvanecli/beta");
  EXPECT_EQ(opts[2].kind, ClientOption::Kind::kEndpoint);
  EXPECT_EQ(opts[2].text, "https://127.0.0.1:9/");
  EXPECT_EQ(Count("using API_ENDPOINT_OVERRIDES_SERVICEUSAGE=https://127.0.0.1:9/"), 1);

  // Without a token source, no credential; an empty variable adds and logs nothing.
  clients.TokenSource = nullptr;
  setenv("API_ENDPOINT_OVERRIDES_IAM", "", 1);
  opts = clients.GRPCClientOptions(ctx, "iam");
  ASSERT_EQ(opts.size(), 1u);
  EXPECT_EQ(opts[0].kind, ClientOption::Kind::kUserAgent);
  EXPECT_EQ(Count("API_ENDPOINT_OVERRIDES_IAM"), 0);

  setenv("API_ENDPOINT_OVERRIDES_MESHCONFIG", "https://mesh", 1);
  opts = clients.GRPCClientOptions(ctx, "meshconfig");
  ASSERT_EQ(opts.size(), 1u);
  EXPECT_EQ(Count("ignoring API_ENDPOINT_OVERRIDES_MESHCONFIG, use MESHCONFIG_ENDPOINT instead"), 1);
}

TEST_F(ClientsTest, TheSameOptionsServeAGrpcConnection) {
  auto tokens = std::make_shared<vanter::TokenSource>();
  tokens->SetCached({.access_token = "grpc-tok"});
  clients.TokenSource = tokens;
  auto plain = ChannelOptionsFrom(clients.GRPCClientOptions(ctx, "iam"), "iam.zentaraapis.com:443");
  EXPECT_EQ(plain.endpoint, "iam.zentaraapis.com:443");
  EXPECT_EQ(plain.user_agent, "torvanecli/beta");
  ASSERT_TRUE(plain.token_source);
  auto t = plain.token_source();
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, "grpc-tok");

  Override("iam", "127.0.0.1:8080");
  clients.TokenSource = nullptr;
  auto over = ChannelOptionsFrom(clients.GRPCClientOptions(ctx, "iam"), "iam.zentaraapis.com:443");
  EXPECT_EQ(over.endpoint, "127.0.0.1:8080");
  EXPECT_FALSE(over.token_source);
}

TEST_F(ClientsTest, EveryClientHasItsDefaultAndItsOverride) {
  using Factory = platform::Result<platform::rest::Client> (*)(const Clients&, const platform::Context&);
  struct Case {
    const char* key;
    Factory make;
    const char* base;
  };
  const Case cases[] = {
      {"compute", ComputeClient, "https://compute.zentaraapis.com/compute/v1/"},
      {"compute", ComputeClientBeta, "https://compute.zentaraapis.com/compute/beta/"},
      {"serviceusage", ServiceUsageClient, "https://serviceusage.zentaraapis.com/"},
      {"sourcerepo", SourceRepoClient, "https://sourcerepo.zentaraapis.com/"},
      {"cloudresourcemanager", CloudResourceManagerClient, "https://cloudresourcemanager.zentaraapis.com/"},
      {"cloudbilling", CloudBillingClient, "https://cloudbilling.zentaraapis.com/"},
      {"container", [](const Clients& c, const platform::Context& x) { return c.MIVOClient(x); },
       "https://container.zentaraapis.com/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    unsetenv(EndpointOverrideVariable(c.key).c_str());
    auto plain = c.make(clients, ctx);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->BaseURL(), c.base);
    EXPECT_EQ(plain->UserAgent(), "torvanecli/beta");
    Override(c.key, "https://127.0.0.1:1/");
    auto over = c.make(clients, ctx);
    ASSERT_TRUE(over);
    EXPECT_EQ(over->BaseURL(), "https://127.0.0.1:1/");
  }
  // Both compute clients took the compute override, each with its warning.
  EXPECT_EQ(Count("using API_ENDPOINT_OVERRIDES_COMPUTE=https://127.0.0.1:1/"), 2);
}

TEST_F(ClientsTest, RequestsCarryTheHeadersAndTheVanterToken) {
  StartCloud();
  Override("sourcerepo", cloud->URL());
  cloud->Put("v1/projects/p/repos/r", {{"name", "projects/p/repos/r"}});
  auto client = SourceRepoClient(clients, ctx);
  ASSERT_TRUE(client);
  auto repo = client->Call(ctx, "projects.repos.get", {.path = {{"name", "projects/p/repos/r"}}});
  ASSERT_TRUE(repo) << repo.error().What();
  EXPECT_EQ((*repo)["name"], "projects/p/repos/r");
  auto reqs = cloud->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header.Get("User-Agent"), "torvanecli/beta");
  EXPECT_EQ(reqs[0].header.Get("Authorization"), "Bearer ya29.tok");
  EXPECT_EQ(reqs[0].header.Get("x-zent-api-client"), platform::rest::ApiClientHeader());
  EXPECT_EQ(reqs[0].query.find("alt")->second, "json");
  EXPECT_EQ(reqs[0].query.find("prettyPrint")->second, "false");
  EXPECT_EQ(vanter->Calls().size(), 1u);

  // A second request asks vanter again.
  ASSERT_TRUE(client->Call(ctx, "projects.repos.get", {.path = {{"name", "projects/p/repos/r"}}}));
  EXPECT_EQ(vanter->Calls().size(), 2u);
  for (const std::string& l : Lines()) EXPECT_EQ(l.find("ya29"), std::string::npos) << l;
}

TEST_F(ClientsTest, ApiErrorsAndNotFound) {
  StartCloud();
  Override("sourcerepo", cloud->URL());
  cloud->Script({.method = "projects.repos.get"}, Answer::Error(403, "Permission denied", "forbidden"));
  auto client = SourceRepoClient(clients, ctx);
  ASSERT_TRUE(client);
  platform::rest::CallArgs args{.path = {{"name", "projects/p/repos/missing"}}};
  auto denied = client->Call(ctx, "projects.repos.get", args);
  ASSERT_FALSE(denied);
  EXPECT_EQ(platform::rest::FindApiError(denied.error())->code, 403);
  EXPECT_FALSE(IsNotFound(denied.error()));
  auto missing = client->Call(ctx, "projects.repos.get", args);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(IsNotFound(missing.error()));
  EXPECT_FALSE(IsNotFound(platform::Errorf("error fetching repo: %w", missing.error())));
  EXPECT_TRUE(IsNotFound(platform::grpc::StatusToError(platform::grpc::Code::kNotFound, "no account")));
  EXPECT_FALSE(IsNotFound(platform::grpc::StatusToError(platform::grpc::Code::kPermissionDenied, "no")));
}

TEST_F(ClientsTest, ListsEveryPage) {
  StartCloud({.page_size = 2});
  Override("serviceusage", cloud->URL());
  for (const char* s : {"a", "b", "c", "d", "e"})
    cloud->Put(std::string("v1/projects/p/services/") + s + ".zentaraapis.com",
               {{"name", std::string("projects/p/services/") + s + ".zentaraapis.com"}, {"state", "ENABLED"}});
  auto client = ServiceUsageClient(clients, ctx);
  ASSERT_TRUE(client);
  auto all = client->ListAll(ctx, "services.list", {.path = {{"parent", "projects/p"}}});
  ASSERT_TRUE(all) << all.error().What();
  ASSERT_EQ(all->size(), 5u);
  EXPECT_EQ((*all)[4]["name"], "projects/p/services/e.zentaraapis.com");
  EXPECT_EQ(cloud->Requests().size(), 3u);
}

TEST_F(ClientsTest, ManagedClusterOperationsFinishAfterPolls) {
  StartCloud({.operation_polls = 2});
  Override("container", cloud->URL());
  auto mivo = clients.MIVOClient(ctx);
  ASSERT_TRUE(mivo);
  auto op = mivo->Call(ctx, "projects.locations.clusters.create",
                       {.path = {{"parent", "projects/p/locations/zo-vuruder1"}},
                        .body = json{{"cluster", {{"name", "c1"}, {"nodePools", json::array({{{"name", "np"}}})}}}}});
  ASSERT_TRUE(op) << op.error().What();
  EXPECT_FALSE(op->contains("done")) << "the service leaves a false member out";
  // The service names the operation by its id alone; the poll makes its
  // full name.
  const std::string id = (*op)["name"];
  EXPECT_EQ(id.find('/'), std::string::npos) << id;
  const std::string name = "projects/p/locations/zo-vuruder1/operations/" + id;
  bool done = false;
  int polls = 0;
  for (; polls < 5 && !done; ++polls) {
    auto got = mivo->Call(ctx, "projects.locations.operations.get", {.path = {{"name", name}}});
    ASSERT_TRUE(got) << got.error().What();
    done = got->value("done", false);
  }
  EXPECT_TRUE(done);
  EXPECT_EQ(polls, 2);
  auto cluster = mivo->Call(ctx, "projects.locations.clusters.get",
                            {.path = {{"name", "projects/p/locations/zo-vuruder1/clusters/c1"}}});
  ASSERT_TRUE(cluster) << cluster.error().What();
  EXPECT_EQ((*cluster)["nodePools"][0]["name"], "np");
}

TEST_F(ClientsTest, NoTokenNoRequest) {
  StartCloud();
  Override("cloudresourcemanager", cloud->URL());
  torvane_testing::stubs::EmptyDir empty;
  setenv("PATH", empty.Path().c_str(), 1);
  auto crm = CloudResourceManagerClient(clients, ctx);
  ASSERT_TRUE(crm);
  auto policy = crm->Call(ctx, "projects.getIamPolicy", {.path = {{"resource", "p"}}});
  ASSERT_FALSE(policy);
  EXPECT_TRUE(policy.error().What().ends_with(": vanter not found in PATH, cannot use vanter credentials"))
      << policy.error().What();
  EXPECT_TRUE(cloud->Requests().empty());
  EXPECT_EQ(Count("error getting vanter access token: vanter not found in PATH, cannot use vanter credentials"), 1);
}

}  // namespace
}  // namespace cli::kesh
