/*
 * Configures the provider from JSON settings and checks the resulting Config: defaults,
 * environment fallbacks, custom endpoints, error texts and the masking of secrets. The fixture
 * clears the environment variables that settings fall back to, then its Configure builds a new
 * provider and returns the Config, or null with the failure text left in `error`. Tests that send
 * requests script an answer on the fake cloud first, then check the result, the recorded headers
 * or the captured log. The plain TEST cases need no fixture: they check the full provider record
 * and call the path and masking helpers directly.
 */
#include "provider/core/provider.h"
#include "provider/core/provider_tables.h"

#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>

#include "platform/constants.h"
#include "platform/env.h"
#include "platform/fs/files.h"
#include "provider/core/cloud_test_support.h"
#include "platform/provider_version.h"
#include "provider/core/api_clients.h"
#include "provider/core/batcher.h"
#include "provider/core/config.h"
#include "provider/core/endpoints.h"
#include "provider/core/http_client.h"
#include "provider/core/request.h"
#include "testing/fake_clock.h"
#include "testing/log_capture.h"
#include "testing/fakecloud/fakecloud.h"

namespace provider::core {
namespace {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;

// Clears the variables that the settings default from, for one test.
class CleanEnv {
 public:
  CleanEnv() {
    // Save unsets each variable as it records it, so a value in the developer's shell can't fill
    // in a setting that a test leaves out.
    for (const char* v : {"ZENTARA_CREDENTIALS", "ZENTARA_CLOUD_KEYFILE_JSON", "VANTER_KEYFILE_JSON",
                          "ZENTARA_OAUTH_ACCESS_TOKEN", "ZENTARA_PROJECT", "ZENTARA_CLOUD_PROJECT", "VANTER_PROJECT",
                          "TALVEKIT_CORE_PROJECT", "ZENTARA_REGION", "VANTER_REGION", "TALVEKIT_COMPUTE_REGION",
                          "ZENTARA_ZONE", "VANTER_ZONE", "TALVEKIT_COMPUTE_ZONE", "ZENTARA_COMPUTE_CUSTOM_ENDPOINT",
                          "VZ_APPEND_USER_AGENT", "ZENTARA_APPLICATION_CREDENTIALS"})
      Save(v);
  }
  // A variable that was unset is unset again rather than set to an empty string. HOME and VZ_LOG
  // are not in the list, so the tests that change them put them back themselves.
  ~CleanEnv() {
    for (const auto& [k, v] : saved_) {
      if (v)
        (void)platform::Setenv(k, *v);
      else
        (void)platform::Unsetenv(k);
    }
  }
  // The old value must be read before the variable is unset. Save each name once: a second call
  // would record "unset", and the destructor, which goes through the entries in order, would
  // finish with that.
  void Save(const std::string& k) {
    saved_.emplace_back(k, platform::LookupEnv(k));
    (void)platform::Unsetenv(k);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class ProviderTest : public CloudTest {
 protected:
  // `base` and `clock` are inherited, so CloudTest::SetUp runs before they are handed to `env`,
  // which Configure passes to each new provider.
  void SetUp() override {
    CloudTest::SetUp();
    env.baseTransport = base;
    env.clock = &clock;
  }
  // Each call replaces `provider`, so don't use a Config from an earlier call after a new one.
  // `error` is written only on failure and not cleared on success: read it only after a null
  // result.
  Config* Configure(const json& settings) {
    provider = providerWithoutTables(env);
    auto st = provider->Configure({settings});
    if (!st) {
      error = st.error().What();
      return nullptr;
    }
    return platform::vz::MetaAs<Config>(provider->meta());
  }

  // As a fixture member this is built before SetUp and destroyed after TearDown, so the variables
  // stay cleared for the whole test, and those a test sets from the list are restored.
  CleanEnv cleanEnv;
  LoadEnv env;
  std::shared_ptr<platform::vz::Provider> provider;
  std::string error;
};

TEST_F(ProviderTest, SettingsSchemaHasEveryKey) {
  platform::vz::SchemaMap s = providerSettingsSchema();
  // Adding or removing a setting changes this count, and the same number in
  // ProviderHoldsSettingsTablesAndConfigure.
  EXPECT_EQ(s.size(), 75u);
  for (const EndpointSetting& e : EndpointSettings()) EXPECT_TRUE(s.contains(e.key)) << e.key;
  EXPECT_EQ(s.at("batching").max_items, 1);
  EXPECT_EQ(s.at("access_token").conflicts_with, std::vector<std::string>{"credentials"});
}

TEST_F(ProviderTest, ConfigureWithOnlyAnAccessToken) {
  // Set before Configure, because the user agent built there has to end in this version.
  platform::SetProviderVersion("torvanecli-beta");
  Config* c = Configure({{"access_token", "tok-123"}});
  ASSERT_NE(c, nullptr) << error;
  EXPECT_EQ(c->AccessToken, "tok-123");
  EXPECT_EQ(c->Credentials, "");
  EXPECT_EQ(c->varozudazVersion, "0.11+compatible");
  EXPECT_EQ(c->Project, "");
  EXPECT_EQ(c->Region, "");
  EXPECT_EQ(c->Zone, "");
  EXPECT_FALSE(c->UserProjectOverride);
  ASSERT_NE(c->BatchingConfig, nullptr);
  // Three seconds holds when there is no batching block at all; a block that leaves out send_after
  // gives ten, as SettingsFromEnvironmentAndBlocks checks.
  EXPECT_EQ(c->BatchingConfig->sendAfter, std::chrono::seconds(3));
  EXPECT_TRUE(c->BatchingConfig->enableBatching);
  EXPECT_EQ(c->Scopes.size(), 5u);
  EXPECT_EQ(c->PollInterval, std::chrono::seconds(10));
  EXPECT_EQ(c->ComputeBasePath, ComputeDefaultBasePath);
  EXPECT_EQ(c->LorrixBasePath, LorrixAdminDefaultBasePath);
  EXPECT_EQ(c->LorrixAdminBasePath, LorrixAdminDefaultBasePath);
  // Walks the table of member pointers, so a base path added without a default fails here under
  // its own name.
  for (const BasePathField& f : BasePathFields()) EXPECT_FALSE((c->*f.member).empty()) << f.name;
  EXPECT_TRUE(c->userAgent.ends_with(" varozudaz-provider-zentara-beta/torvanecli-beta")) << c->userAgent;
  ASSERT_NE(c->clientCompute, nullptr);
  // A client's base path may differ from the Config's: Compute gets "projects/" appended, SQL
  // Admin and Container are cut down to the host root, and Storage keeps its default whole.
  EXPECT_EQ(c->clientCompute->BasePath(), "https://www.zentaraapis.com/compute/beta/projects/");
  EXPECT_EQ(c->clientSqlAdmin->BasePath(), "https://sqladmin.zentaraapis.com/");
  EXPECT_EQ(c->clientStorage->BasePath(), StorageDefaultBasePath);
  EXPECT_EQ(c->clientContainer->BasePath(), "https://container.zentaraapis.com/");
  EXPECT_EQ(c->clientCompute->UserAgent(), c->userAgent);
  ASSERT_NE(c->lorrixClientFactory, nullptr);
  EXPECT_EQ(c->lorrixClientFactory->Endpoint, platform::constants::LorrixAdminGrpcEndpoint);
  EXPECT_EQ(c->lorrixClientFactory->UserAgent, c->userAgent);
  EXPECT_NE(c->requestBatcherServiceUsage, nullptr);
  EXPECT_NE(c->requestBatcherIam, nullptr);
  EXPECT_NE(c->wrappedPubsubClient, nullptr);
  EXPECT_EQ(c->client->timeout(), std::chrono::seconds(30));

  // Requests carry the token and the user agent.
  cloud->Script({.path = "/v1/x"}, Answer::JSON({{"ok", true}}));
  auto r = sendRequest(*c, "GET", "", cloud->URL() + "v1/x", std::nullopt);
  ASSERT_TRUE(r) << r.error().What();
  auto reqs = cloud->Requests();
  // Exactly one request makes reqs[0] the one sent above, and shows that Configure sent nothing to
  // the fake cloud.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header.Get("Authorization"), "Bearer tok-123");
  EXPECT_EQ(reqs[0].header.Get("User-Agent"), c->userAgent);
}

TEST_F(ProviderTest, InterconnectAttachmentLinkThroughTheComputeClient) {
  // The client appends "projects/" to this endpoint, which is why the scripted paths begin with
  // /compute/beta/projects/.
  Config* c = Configure({{"access_token", "t"}, {"compute_custom_endpoint", cloud->URL() + "compute/beta/"}});
  ASSERT_NE(c, nullptr) << error;
  cloud->Script({.path = "/compute/beta/projects/p/regions/r/interconnectAttachments/ic"},
                Answer::JSON({{"selfLink", "https://link/ic"}}));
  auto link = getInterconnectAttachmentLink(*c, "p", "r", "ic");
  ASSERT_TRUE(link) << link.error().What();
  EXPECT_EQ(*link, "https://link/ic");
  // A value already in the projects/... form comes back unchanged; no answer is scripted for "x".
  EXPECT_EQ(*getInterconnectAttachmentLink(*c, "p", "r", "projects/p/regions/r/interconnectAttachments/x"),
            "projects/p/regions/r/interconnectAttachments/x");
  cloud->Script({.path = "/compute/beta/projects/p/regions/r/interconnectAttachments/gone"},
                Answer::Error(404, "gone"));
  link = getInterconnectAttachmentLink(*c, "p", "r", "gone");
  ASSERT_FALSE(link);
  EXPECT_TRUE(link.error().What().starts_with("Error reading interconnect attachment: Error 404")) << link.error().What();
}

TEST_F(ProviderTest, TrafficDumpsMaskTokensAndSecretMembers) {
  Config* c = Configure({{"access_token", "tok-secret-1"}});
  ASSERT_NE(c, nullptr) << error;
  AddSecretMembers({"rootPassword"});
  cloud->Script({.path = "/v1/db"}, Answer::JSON({{"rootPassword", "pw-from-server"}}));
  // Set after Configure, so this also requires the traffic dump to be switched on when the request
  // is sent, not when the client is built.
  ASSERT_TRUE(platform::Setenv("VZ_LOG", "DEBUG"));
  std::string all;
  {
    // The capture lives only for this block; its text is copied out so that VZ_LOG can be cleared
    // before the checks.
    torvane_testing::LogCapture log;
    ASSERT_TRUE(sendRequest(*c, "POST", "", cloud->URL() + "v1/db", json{{"rootPassword", "pw-secret-2"}}));
    all = log.All();
  }
  ASSERT_TRUE(platform::Unsetenv("VZ_LOG"));
  // Proves that a dump was written; without it, the searches for secrets below would pass on an
  // empty log.
  EXPECT_NE(all.find("Zentara API Request Details"), std::string::npos) << all;
  // One secret for each route into the log: the Authorization header, the request body and the
  // response body.
  for (const char* secret : {"tok-secret-1", "pw-secret-2", "pw-from-server"})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in " << all;
}

TEST(ProviderRecordTest, ProviderHoldsSettingsTablesAndConfigure) {
  // Declared before the provider, so it outlives it.
  Registry registry;
  auto p = Provider(registry);
  EXPECT_EQ(p->schema.size(), 75u);
  EXPECT_TRUE(static_cast<bool>(p->configure));
  ASSERT_TRUE(p->resource_catalog && p->data_source_catalog);
  EXPECT_EQ(p->resource_catalog->Names().size(), 334u);
}

TEST_F(ProviderTest, SettingsFromEnvironmentAndBlocks) {
  // An empty variable counts as unset, so the project comes from ZENTARA_CLOUD_PROJECT.
  ASSERT_TRUE(platform::Setenv("ZENTARA_PROJECT", ""));
  ASSERT_TRUE(platform::Setenv("ZENTARA_CLOUD_PROJECT", "env-project"));
  // An access token in the settings wins: Credentials stays empty and no conflict is reported,
  // unlike when both are given as settings.
  ASSERT_TRUE(platform::Setenv("ZENTARA_CREDENTIALS", "{\"type\":\"authorized_user\"}"));
  Config* c = Configure({{"access_token", "t"},
                         {"request_timeout", "90s"},
                         {"region", "https://www.zentaraapis.com/compute/v1/projects/p/regions/us-east1"},
                         {"batching", {{{"enable_batching", false}}}},
                         {"scopes", {"s1"}},
                         {"runtime_config_custom_endpoint", "https://rc.example/v9/"},
                         {"hadrin_beta_custom_endpoint", "https://hb.example/v1beta2/"},
                         {"pubsub_custom_endpoint", "http://127.0.0.1:8085/v1/"}});
  ASSERT_NE(c, nullptr) << error;
  EXPECT_EQ(c->Project, "env-project");
  EXPECT_EQ(c->Credentials, "");
  EXPECT_EQ(c->RequestTimeout, std::chrono::seconds(90));
  EXPECT_EQ(c->client->timeout(), std::chrono::seconds(90));
  // A region given as a full URL is reduced to its last segment.
  EXPECT_EQ(c->Region, "us-east1");
  EXPECT_EQ(c->BatchingConfig->sendAfter, std::chrono::seconds(10));
  EXPECT_FALSE(c->BatchingConfig->enableBatching);
  // The given list replaces the five default scopes instead of adding to them.
  EXPECT_EQ(c->Scopes, std::vector<std::string>{"s1"});
  // The Config keeps the version in a custom endpoint; it is the client's base path that loses it,
  // as "/v1beta2/" does on the next line.
  EXPECT_EQ(c->RuntimeConfigBasePath, "https://rc.example/v9/");
  EXPECT_EQ(c->clientHadrinBeta->BasePath(), "https://hb.example/");
  // The beta endpoint must not leak into the client for the stable API.
  EXPECT_EQ(c->clientHadrin->BasePath(), "https://hadrin.zentaraapis.com/");
  // A plain local endpoint loses its version like any other: the client's
  // paths bring their own ("v1/{+resource}:getIamPolicy").
  EXPECT_EQ(c->clientPubsub->BasePath(), "http://127.0.0.1:8085/");
}

TEST_F(ProviderTest, ConfigureErrors) {
  struct Case {
    json settings;
    std::string want;
    std::string absent;  // a text the error must not show
  };
  // The first endpoint has no trailing slash, unlike the custom endpoints accepted in the other
  // tests. The third pair breaks the conflicts_with rule checked in SettingsSchemaHasEveryKey.
  const Case cases[] = {
      {{{"access_token", "t"}, {"compute_custom_endpoint", "https://x.example/v1"}}, "compute_custom_endpoint", ""},
      {{{"credentials", "{not json SECRETKEY"}}, "JSON credentials in \"<redacted>\" are not valid", "SECRETKEY"},
      {{{"access_token", "t"}, {"credentials", "{}"}}, "conflicts with", ""},
      {{{"access_token", "t"}, {"request_timeout", "soon"}}, "time: invalid duration", ""},
      {{{"access_token", "t"}, {"batching", {{{"send_after", "-1s"}}}}}, "must be a non-negative duration", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Configure(c.settings), nullptr) << c.settings.dump();
    EXPECT_NE(error.find(c.want), std::string::npos) << error;
    if (!c.absent.empty()) {
      EXPECT_EQ(error.find(c.absent), std::string::npos) << error;
    }
  }
}

TEST_F(ProviderTest, CredentialsFileAndDefaultCredentials) {
  // A path to an existing file passes validation; its contents fail in the
  // loading step without being quoted.
  std::string path = ::testing::TempDir() + "/creds-provider-test-" + std::to_string(::getpid()) + ".json";
  // Well-formed JSON, but with too few fields to be a usable key, so it gets as far as the loading
  // step.
  ASSERT_TRUE(platform::fs::WriteFile(path, "{\"type\":\"service_account\",\"private_key\":\"SECRETKEY\"}"));
  EXPECT_EQ(Configure({{"credentials", path}}), nullptr);
  std::filesystem::remove(path);
  EXPECT_NE(error.find("Unable to parse credentials from '<redacted>'"), std::string::npos) << error;
  EXPECT_EQ(error.find("SECRETKEY"), std::string::npos) << error;

  // Neither: the application-default credentials, which fail fast here.
  std::string home = platform::Getenv("HOME");
  // Hides any default credentials file under the real home directory; CleanEnv has already cleared
  // ZENTARA_APPLICATION_CREDENTIALS.
  ASSERT_TRUE(platform::Setenv("HOME", "/nonexistent-home-for-test"));
  EXPECT_EQ(Configure(json::object()), nullptr);
  EXPECT_NE(error.find("could not find default credentials"), std::string::npos) << error;
  ASSERT_TRUE(platform::Setenv("HOME", home));
}

TEST(ConfigLoadingTest, RemoveBasePathVersion) {
  // The last path segment is cut whatever its name: "/sql/v1beta4/" becomes "/sql/", and a second
  // call gives "/". Without a trailing slash, or with no segment left, the input is returned
  // unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"https://sqladmin.zentaraapis.com/sql/v1beta4/", "https://sqladmin.zentaraapis.com/sql/"},
      {"https://sqladmin.zentaraapis.com/sql/", "https://sqladmin.zentaraapis.com/"},
      {"https://h.example/v1", "https://h.example/v1"},
      {"http://h.example/v1/", "http://h.example/"},
      {"http://127.0.0.1:8085/v1/", "http://127.0.0.1:8085/"},
      {"https://h.example/", "https://h.example/"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(removeBasePathVersion(in), want) << in;
}

TEST(ConfigLoadingTest, PathOrContentsAndSecretMasks) {
  // The process id in the name keeps test runs at the same time from sharing the file.
  std::string path = ::testing::TempDir() + "/token-provider-test-" + std::to_string(::getpid());
  ASSERT_TRUE(platform::fs::WriteFile(path, "file-token"));
  EXPECT_EQ(*pathOrContents(path), "file-token");
  std::filesystem::remove(path);
  // A string that names no file is taken as the contents themselves, so a literal token passes
  // through.
  EXPECT_EQ(*pathOrContents("/no/such/file"), "/no/such/file");
  EXPECT_EQ(*pathOrContents(""), "");

  AddSecretMembers({"rootPassword"});
  // The value holds an escaped quote: a scan that stopped there would leave w" in the output. The
  // spaces around the colon are kept.
  EXPECT_EQ(MaskSecretMembers(R"({"name":"a","rootPassword" : "p\"w"})"),
            R"({"name":"a","rootPassword" : "<redacted>"})");
}

TEST(MaskSecretMembersTest, MasksEveryValueTypeOfEveryRegisteredName) {
  AddSecretMembers({"sharedSecret", "pin", "keyMaterial"});
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {R"({"sharedSecret": "s3", "name": "x"})", R"({"sharedSecret": "<redacted>", "name": "x"})"},
      {R"({"pin":1234,"n":1})", R"({"pin":"<redacted>","n":1})"},
      {R"({"pin": true})", R"({"pin": "<redacted>"})"},
      {R"({"keyMaterial": {"raw": "k", "nested": [1, {"x": "}"}]}, "after": 2})",
       R"({"keyMaterial": "<redacted>", "after": 2})"},
      {R"({"keyMaterial": ["a", "b"]})", R"({"keyMaterial": "<redacted>"})"},
      {"{\n  \"pin\": 7\n}", "{\n  \"pin\": \"<redacted>\"\n}"},
      {R"({"a": {"sharedSecret": "x"}, "b": {"pin": null}})", R"({"a": {"sharedSecret": "<redacted>"}, "b": {"pin": "<redacted>"}})"},
      {R"(no json "pin" here)", R"(no json "pin" here)"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskSecretMembers(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace provider::core
