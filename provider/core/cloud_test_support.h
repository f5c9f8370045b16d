// Test support for the provider core: a loopback fake cloud with a transport
// that trusts it (measuring deadlines on a fake clock when given one), typed
// clients and request functions pointed at it, and a gtest fixture over it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/http/curl_transport.h"
#include "platform/rest/api_error.h"
#include "platform/rest/client.h"
#include "testing/fake_clock.h"
#include "testing/fakecloud/fakecloud.h"

namespace provider::core {

struct TestCloud {
  std::unique_ptr<torvane_testing::fakecloud::FakeCloud> fake;
  platform::http::TransportPtr transport;

  // A client of the service whose base URL is the fake.
  platform::rest::Client ClientFor(const platform::rest::Service& service) const {
    auto c = platform::rest::Client::New(service, {platform::rest::ClientOption::WithEndpoint(fake->URL()),
                                                   platform::rest::ClientOption::WithTransport(transport)});
    EXPECT_TRUE(c);
    return std::move(*c);
  }

  // One request with an optional "X-Zent-User-Project" and JSON body; the
  // decoded answer (null when empty).
  platform::Result<nlohmann::json> Send(std::string_view method, const std::string& url,
                                        const std::string& userProject,
                                        const std::optional<nlohmann::json>& body) const {
    platform::http::Request req;
    req.method = std::string(method);
    req.url = url;
    if (!userProject.empty()) req.header.Set("X-Zent-User-Project", userProject);
    if (body) req.body = body->dump();
    TV_TRY(platform::http::Response resp, transport->RoundTrip(req));
    TV_TRY_STATUS(platform::rest::CheckResponse(resp));
    if (resp.body.empty()) return nlohmann::json();
    return nlohmann::json::parse(resp.body);
  }

  // The methods answer with the resource stored under the request path, or a
  // 404 (the fake's own operation store is not used).
  void ServeFromResources(const std::vector<std::string>& methods) const {
    for (const std::string& m : methods)
      fake->Handle(m, [](const torvane_testing::fakecloud::Recorded& r, torvane_testing::fakecloud::FakeCloud& c) {
        auto found = c.Resource(r.path.substr(1));
        return found ? torvane_testing::fakecloud::Answer::JSON(*found)
                     : torvane_testing::fakecloud::Answer::Error(404, "Operation not found.", "notFound");
      });
  }
};

// Starts the fake cloud and a transport that trusts it, ignores the proxy
// environment and opens a new connection per request. With a clock, the
// transport measures deadlines on it.
inline std::optional<TestCloud> StartTestCloud(torvane_testing::fakecloud::FakeCloud::Options options,
                                               platform::Clock* clock = nullptr) {
  auto fake = torvane_testing::fakecloud::FakeCloud::Start(std::move(options));
  EXPECT_TRUE(fake) << fake.error().Message();
  if (!fake) return std::nullopt;
  platform::http::TransportOptions opts;
  opts.ca_file = (*fake)->CAFile();
  opts.proxy_env = nullptr;
  opts.reuse_connections = false;
  if (clock) opts.clock = clock;
  return TestCloud{std::move(*fake), platform::http::NewCurlTransport(opts)};
}

// A fixture: the fake cloud (no services), a fake clock and a transport that
// trusts the fake cloud and measures deadlines on that clock.
class CloudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::optional<TestCloud> c = StartTestCloud({}, &clock);
    ASSERT_TRUE(c);
    cloud = std::move(c->fake);
    base = std::move(c->transport);
  }

  torvane_testing::FakeClock clock;
  std::unique_ptr<torvane_testing::fakecloud::FakeCloud> cloud;
  platform::http::TransportPtr base;
};

}  // namespace provider::core
