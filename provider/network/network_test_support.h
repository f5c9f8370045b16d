// Tests only: what the network group's tests share.
#pragma once

#include <nlohmann/json.hpp>

#include "platform/env.h"
#include "provider/core/api_clients.h"
#include "provider/core/engine_test_support.h"
#include "testing/log_capture.h"

namespace provider::network::nettest {

// The provider's region and zone in every test.
inline const nlohmann::json kSettings = {{"region", "r1"}, {"zone", "r1-a"}};

// Debug lines are written only when VZ_LOG asks for them.
struct DebugLog {
  DebugLog() { (void)platform::Setenv("VZ_LOG", "TRACE"); }
  ~DebugLog() { (void)platform::Unsetenv("VZ_LOG"); }
  torvane_testing::LogCapture log{4};
};

// A fixture started for one type against "compute/v1/" of the fake cloud.
inline ::testing::AssertionResult StartCompute(core::EngineFixture& f, const core::ResourceDescriptor& d,
                                               int polls = 1) {
  return f.Start(d, {{"ComputeBasePath", "compute/v1/"}}, kSettings, polls);
}

// Holds the networks of project "p" named: the service refuses an object
// made on a network it does not hold, and the plan of one reads its network
// first.
inline void HoldNetworks(core::EngineFixture& f, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names)
    f.PutParent("compute/v1/projects/p/global/networks/" + std::string(name), {{"name", name}});
}

// Hand-written types of one provider against the fake compute API (v1 and
// beta method tables behind `routes`), on a fake clock; one harness per
// type name.
struct HandWrittenFixture {
  torvane_testing::FakeClock clock;
  std::unique_ptr<torvane_testing::fakecloud::FakeCloud> cloud;
  std::map<std::string, platform::vz::Harness> h;

  ::testing::AssertionResult Start(const std::map<std::string, platform::vz::Resource>& types,
                                   std::vector<torvane_testing::fakecloud::ResourceRoute> routes = {},
                                   int harnessesPerType = 1) {
    std::optional<core::TestCloud> c = core::StartTestCloud(
        {.services = {&core::api::ComputeV1::Service(), &core::api::ComputeBeta::Service()},
         .operation_polls = 1,
         .routes = std::move(routes)},
        &clock);
    if (!c) return ::testing::AssertionFailure() << "the fake cloud did not start";
    cloud = std::move(c->fake);
    nlohmann::json settings = kSettings;
    settings[core::EndpointSettingFor("ComputeBasePath")] = cloud->URL() + "compute/v1/";
    settings[core::EndpointSettingFor("ComputeBetaBasePath")] = cloud->URL() + "compute/beta/";
    settings["project"] = "p";
    settings["access_token"] = "token-1";
    settings["batching"] = nlohmann::json::array({{{"enable_batching", false}}});
    core::LoadEnv env{.baseTransport = c->transport, .clock = &clock};
    auto p = core::providerWithoutTables(env);
    for (const auto& [name, r] : types) p->resources.emplace(name, r);
    for (const auto& [name, r] : types)
      for (int i = 0; i < harnessesPerType; ++i) {
        std::string key = i == 0 ? name : name + "#" + std::to_string(i);
        auto [it, _] = h.try_emplace(key, *p, name);
        if (auto st = it->second.Configure(settings); !st)
          return ::testing::AssertionFailure() << st.error().Message();
      }
    return ::testing::AssertionSuccess();
  }

  platform::vz::Harness& operator[](const std::string& key) { return h.at(key); }

  std::vector<torvane_testing::fakecloud::Recorded> Calls(std::string_view method) const {
    std::vector<torvane_testing::fakecloud::Recorded> out;
    for (const auto& r : cloud->Requests())
      if (r.method == method) out.push_back(r);
    return out;
  }
  nlohmann::json Sent(std::string_view method) const {
    auto calls = Calls(method);
    if (calls.empty() || calls.back().body.empty()) return nullptr;
    return nlohmann::json::parse(calls.back().body);
  }
};

}  // namespace provider::network::nettest
