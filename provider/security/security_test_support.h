// Tests only: what the access-context-manager tests share. Each runs one
// descriptor through core::EngineFixture against the fake cloud (the
// service under "/v1/", operations done after two polls) on a fake clock.
//
//   EngineFixture f;
//   ASSERT_TRUE(StartAccessContextManager(f, kAccessContextManagerAccessLevel));
//   ASSERT_TRUE(f.h->Apply(J(R"({"name": "accessPolicies/1/accessLevels/corp", ...})")));
//   EXPECT_EQ(Trace(f).front(), "POST /v1/accessPolicies/1/accessLevels");
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "provider/core/engine_test_support.h"

namespace provider::security::acmtest {

using core::EngineFixture;
using nlohmann::json;
using Strings = std::vector<std::string>;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::OperationScript;
using torvane_testing::fakecloud::Recorded;

inline json J(std::string_view text) { return json::parse(text); }

inline ::testing::AssertionResult StartAccessContextManager(EngineFixture& f, const core::ResourceDescriptor& d) {
  return f.Start(d, {{"AccessContextManagerBasePath", "v1/"}}, json::object(), 2);
}

// "METHOD /path" per request, "?updateMask=..." added when it has one.
inline Strings Trace(const EngineFixture& f) {
  Strings out;
  for (const Recorded& r : f.cloud->Requests()) {
    std::string line = r.http_method + " " + r.path;
    if (auto it = r.query.find("updateMask"); it != r.query.end()) line += "?updateMask=" + it->second;
    out.push_back(line);
  }
  return out;
}

// The requests of one HTTP method, in order.
inline std::vector<Recorded> Requests(const EngineFixture& f, std::string_view http_method) {
  std::vector<Recorded> out;
  for (const Recorded& r : f.cloud->Requests())
    if (r.http_method == http_method) out.push_back(r);
  return out;
}

inline json Body(const Recorded& r) { return r.body.empty() ? json(nullptr) : json::parse(r.body); }

inline std::string Message(const platform::Status& st) { return st ? std::string() : st.error().Message(); }
template <typename T>
std::string Message(const platform::Result<T>& r) {
  return r ? std::string() : r.error().Message();
}

}  // namespace provider::security::acmtest
