// Tests only: the group's hand-written types (the security policy and the
// target pool, which call the typed compute clients) against the loopback
// fake cloud: v1 under "compute/v1/", beta under "compute/beta/", the
// provider's project "p" and region "r1", operations done at their first
// poll, waits on the fake clock.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/vz/harness.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/provider.h"
#include "provider/core/provider_tables.h"

namespace provider::lb_global {
platform::Status RegisterResources(core::Registry& registry);
}

namespace provider::lb_global::clienttest {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::Recorded;
using torvane_testing::fakecloud::ResourceRoute;

// A JSON text parsed at run time: configurations and answers stay short
// strings, which compile far faster than initializer lists.
inline json JsonOf(std::string_view text) { return json::parse(text); }

class ComputeClientTest : public core::CloudTest {
 protected:
  void SetUp() override {
    core::CloudTest::SetUp();
    cloud->SetOperationPolls(1);
  }

  platform::vz::Harness HarnessFor(const std::string& type) {
    static const core::Registry* registry = [] {
      auto* r = new core::Registry();
      EXPECT_TRUE(RegisterResources(*r));
      return r;
    }();
    platform::vz::Harness h(*core::Provider(*registry, {.baseTransport = base, .clock = &clock}), type);
    platform::Status s = h.Configure({{"access_token", "t"},
                                      {"project", "p"},
                                      {"region", "r1"},
                                      {"compute_custom_endpoint", cloud->URL() + "compute/v1/"},
                                      {"compute_beta_custom_endpoint", cloud->URL() + "compute/beta/"}});
    EXPECT_TRUE(s) << s.error().Message();
    return h;
  }

  // "METHOD path?query" of each request, the path without the fake's root
  // ("POST compute/beta/projects/p/..."); operation polls as "poll".
  std::vector<std::string> Trace() const {
    std::vector<std::string> out;
    for (const Recorded& r : cloud->Requests()) {
      if (r.method == "operations.get") {
        out.push_back("poll");
        continue;
      }
      std::string line = r.http_method + " " + r.path.substr(1);
      for (const auto& [k, v] : r.query)
        if (k != "alt" && k != "prettyPrint") line += "?" + k + "=" + v;
      out.push_back(line);
    }
    return out;
  }
  // The bodies of the requests routed to a method ("securityPolicies.addRule").
  std::vector<json> Sent(std::string_view method) const {
    std::vector<json> out;
    for (const Recorded& r : cloud->Requests())
      if (r.method == method) out.push_back(r.body.empty() ? json() : json::parse(r.body));
    return out;
  }
};

}  // namespace provider::lb_global::clienttest
