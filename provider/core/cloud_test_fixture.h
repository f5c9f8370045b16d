// A test fixture: the loopback fake cloud, a fake clock and a libcurl
// transport that trusts the fake cloud and measures deadlines on that clock.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "platform/http/curl_transport.h"
#include "testing/fake_clock.h"
#include "testing/fakecloud/fakecloud.h"

namespace provider::core {

class CloudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = torvane_testing::fakecloud::FakeCloud::Start({});
    ASSERT_TRUE(c) << c.error().What();
    cloud = std::move(*c);
    platform::http::TransportOptions o;
    o.ca_file = cloud->CAFile();
    o.clock = &clock;
    o.reuse_connections = false;
    base = platform::http::NewCurlTransport(o);
  }

  torvane_testing::FakeClock clock;
  std::unique_ptr<torvane_testing::fakecloud::FakeCloud> cloud;
  platform::http::TransportPtr base;
};

}  // namespace provider::core
