// The container registry against the fake cloud: the token request that
// brings it into being (the registry's host aimed at the loopback fake by
// the test's transport), the bucket read, a gone bucket, the delete.
#include "provider/clusters/resource_container_registry.h"

#include <gtest/gtest.h>

#include <mutex>

#include "platform/constants.h"
#include "platform/vz/harness.h"
#include "provider/core/api_clients.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/config_loading.h"
#include "provider/core/provider.h"

namespace provider::clusters {
namespace {

using nlohmann::json;
using torvane_testing::fakecloud::Recorded;

// Sends requests for the registry's token host to the fake cloud instead
// (same path and query, over the fake's HTTPS and its test CA), keeping the
// URLs asked for.
class RegistryHostTransport final : public platform::http::Transport {
 public:
  // The root is joined directly to a path without its leading slash, so it has to end with a slash
  // itself.
  RegistryHostTransport(platform::http::TransportPtr base, std::string fakeRoot)
      : base_(std::move(base)), root_(std::move(fakeRoot)) {}
  // A token request has its URL swapped and its other fields kept; any other request goes to the
  // base transport untouched.
  platform::Result<platform::http::Response> RoundTrip(const platform::http::Request& request) override {
    const std::string host(platform::constants::RegistryTokenHost);
    const std::string& url = request.url;
    const size_t slash = url.find('/', 8);
    const std::string authority = url.substr(0, slash);
    // The exact match covers a registry without a location and the suffix match one with a
    // location. The dot in the suffix keeps out a host whose name merely ends in the same letters.
    if (authority == "https://" + host || authority.ends_with("." + host)) {
      {
        // The lock covers only the list and is released before the request is forwarded, so a slow
        // round trip does not hold up Asked.
        std::lock_guard l(mu_);
        asked_.push_back(url);
      }
      platform::http::Request aimed = request;
      aimed.url = root_ + url.substr(slash + 1);
      return base_->RoundTrip(aimed);
    }
    return base_->RoundTrip(request);
  }
  // Returns a copy made under the lock, so the caller can look through it while further requests
  // are recorded.
  std::vector<std::string> Asked() {
    std::lock_guard l(mu_);
    return asked_;
  }

 private:
  platform::http::TransportPtr base_;
  std::string root_;
  std::mutex mu_;
  std::vector<std::string> asked_;
};

class RegistryTest : public ::testing::Test {
 protected:
  // The tests also call this themselves to start over: each run replaces the cloud, the transport
  // and the harness, so earlier requests and state do not carry over.
  void SetUp() override {
    std::optional<core::TestCloud> c = core::StartTestCloud({.services = {&core::api::StorageV1::Service()}}, &clock);
    ASSERT_TRUE(c);
    cloud = std::move(c->fake);
    // The registry's token endpoint.
    cloud->Script({.http_method = "GET", .path = "/v2/token"},
                  torvane_testing::fakecloud::Answer::JSON({{"token", "registry-token-1"}}), 10);
    transport = std::make_shared<RegistryHostTransport>(c->transport, cloud->URL());
    auto p = core::providerWithoutTables({.baseTransport = transport, .clock = &clock});
    p->resources.emplace("zentara_container_registry", *resourceContainerRegistry());
    h.emplace(*p, "zentara_container_registry");
    // The project set here is the "p" in the bucket names below. Bucket reads need the custom
    // endpoint because the transport redirects only the token host.
    ASSERT_TRUE(h->Configure({{"access_token", "tok-registry-1"},
                              {"project", "p"},
                              {"storage_custom_endpoint", cloud->URL()}}));
  }
  void PutBucket(const std::string& name) {
    cloud->Put("b/" + name, {{"name", name}, {"id", name}, {"selfLink", "https://storage.example/b/" + name}});
  }

  // The clock is declared first, hence destroyed last, since the members below are set up with its
  // address.
  torvane_testing::FakeClock clock;
  std::unique_ptr<torvane_testing::fakecloud::FakeCloud> cloud;
  std::shared_ptr<RegistryHostTransport> transport;
  std::optional<platform::vz::Harness> h;
};

TEST_F(RegistryTest, CreateAsksForATokenAndReadsTheBucket) {
  const std::string host(platform::constants::RegistryTokenHost);
  const std::string domain(platform::constants::RegistryBucketDomain);
  struct Case {
    json config;
    std::string url;     // the token endpoint asked (before the query)
    std::string bucket;  // the bucket read
    std::string location;
  } cases[] = {
      {{{"location", "eu"}},
       "https://eu." + host + "/v2/token",
       "eu.artifacts.p." + domain,
       "EU"},
      {json::object(),
       "https://" + host + "/v2/token",
       "artifacts.p." + domain,
       ""},
  };
  // The fixture has already run SetUp once; running it again per case is what lets the checks
  // below expect exactly one token request.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    SetUp();
    PutBucket(c.bucket);
    auto applied = h->Apply(c.config);
    ASSERT_TRUE(applied) << applied.error().What();
    ASSERT_EQ(transport->Asked().size(), 1u);
    EXPECT_EQ(transport->Asked()[0].substr(0, transport->Asked()[0].find('?')), c.url);
    std::vector<Recorded> tokens;
    for (const Recorded& r : cloud->Requests())
      if (r.path == "/v2/token") tokens.push_back(r);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].http_method, "GET");
    EXPECT_EQ(tokens[0].query.find("service")->second, host);
    EXPECT_EQ(tokens[0].query.find("scope")->second, "repository:p/my-repo:push,pull");
    // The state keeps the location in upper case through the schema's StateFunc, while the URL and
    // the bucket name use lower case: "eu" is stored as "EU" but asked for as "eu".
    EXPECT_EQ(h->Attr("location"), c.location);
    EXPECT_EQ(h->State()->id, c.bucket);
    EXPECT_EQ(h->Attr("bucket_self_link"), "https://www.zentaraapis.com/storage/v1/b/" + c.bucket)
        << "the service answers its own form of the link";
    EXPECT_EQ(cloud->Requests().back().path, "/b/" + c.bucket);
  }
}

// The first half loses the bucket behind the provider's back and refreshes; the second destroys a
// registry whose bucket still exists.
TEST_F(RegistryTest, AMissingBucketIsGoneAndTheDeleteSendsNothing) {
  PutBucket("eu.artifacts.p." + std::string(platform::constants::RegistryBucketDomain));
  ASSERT_TRUE(h->Apply({{"location", "eu"}}));
  cloud->Remove("b/eu.artifacts.p." + std::string(platform::constants::RegistryBucketDomain));
  ASSERT_TRUE(h->Refresh());
  EXPECT_FALSE(h->Exists());

  SetUp();
  PutBucket("artifacts.p." + std::string(platform::constants::RegistryBucketDomain));
  ASSERT_TRUE(h->Apply(json::object()));
  // Clearing here drops the requests of the apply, so the final check speaks for the destroy
  // alone.
  cloud->ClearRequests();
  ASSERT_TRUE(h->Destroy());
  EXPECT_FALSE(h->Exists());
  EXPECT_TRUE(cloud->Requests().empty());
}

// Each value holds a character other than letters, digits and hyphens. Put into the URL, the slash
// in the first would end the host early and the request would go to a different host.
TEST_F(RegistryTest, ALocationThatIsNoHostLabelIsRefused) {
  for (const char* location : {"eu.evil.example/x", "eu@other", "eu:8443"}) {
    auto plan = h->Plan({{"location", location}});
    EXPECT_FALSE(plan) << location;
  }
  EXPECT_TRUE(transport->Asked().empty());
}

}  // namespace
}  // namespace provider::clusters
