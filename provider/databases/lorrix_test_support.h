// Tests only: the Lorrix instance administration service as a loopback fake
// over TLS, trusted the way a run against a loopback fake trusts it (through
// SSL_CERT_FILE), with a fake clock; and a harness over zentara_lorrix_instance
// on project "p" whose provider reaches that fake.
//
// The fake is built from the same .proto files as the clients, so a call
// through it agrees with the client whatever the fields' numbers are: these
// tests see no numbering fault. The numbering is checked against bytes
// written out by hand in provider/databases/lorrix_wire_test.cpp.
#pragma once

#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/env.h"
#include "platform/vz/harness.h"
#include "provider/core/config.h"
#include "provider/core/provider.h"
#include "provider/databases/lorrix_client_factory.h"
#include "provider/databases/resource_lorrix_instance.h"
#include "testing/fake_clock.h"
#include "testing/fakegrpc/fake_lorrix_instance_admin_server.h"

namespace provider::databases::lorrixtest {

using Fake = torvane_testing::fakegrpc::FakeLorrixInstanceAdminServer;
using Call = torvane_testing::fakegrpc::LorrixCall;
using platform::grpc::Code;

inline constexpr char kType[] = "zentara_lorrix_instance";
inline constexpr char kToken[] = "tok-lorrix-1";

// Points SSL_CERT_FILE at the fake's root (the test program restores the
// environment after each test).
template <class AnyFake>
inline void TrustFake(const AnyFake& fake) {
  std::string home = platform::LookupEnv("HOME").value_or("/tmp");
  std::string path = home + "/lorrix-fake-root.pem";
  std::ofstream(path, std::ios::trunc) << fake.RootCertificates();
  ASSERT_TRUE(platform::Setenv("SSL_CERT_FILE", path));
}

// The distinct client addresses of the calls: one per connection.
inline std::set<std::string> Peers(const std::vector<Call>& calls) {
  std::set<std::string> out;
  for (const Call& c : calls) out.insert(c.peer);
  return out;
}

class LorrixInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TrustFake(fake);
    core::SetLorrixClientFactoryMaker(NewGrpcLorrixClientFactory);
    auto p = core::providerWithoutTables({.clock = &clock, .lorrixAdminEndpoint = fake.Endpoint()});
    p->resources.emplace(kType, *resourceLorrixInstance());
    h.emplace(*p, kType);
    ASSERT_TRUE(h->Configure({{"access_token", kToken}, {"project", "p"}}));
  }

  const core::Config& Config() { return *platform::vz::MetaAs<core::Config>(h->provider().meta()); }

  // Stores instance `id` of project "p" with its clusters.
  void Put(const std::string& id, std::vector<Fake::Cluster> clusters, std::string display = "") {
    fake.PutInstance({"p", id, display.empty() ? id : display, "PRODUCTION", std::move(clusters)});
  }
  // Creates the configured instance; the calls start afresh after it.
  ::testing::AssertionResult Create(const platform::vz::Value& config) {
    auto applied = h->Apply(config);
    if (!applied) return ::testing::AssertionFailure() << applied.error().What();
    fake.ClearCalls();
    return ::testing::AssertionSuccess();
  }

  torvane_testing::FakeClock clock;
  Fake fake;
  std::optional<platform::vz::Harness> h;
};

// A configuration of instance `name` with its cluster blocks.
inline platform::vz::Value Instance(const std::string& name, std::vector<platform::vz::Value> clusters) {
  return {{"name", name}, {"cluster", clusters}};
}
// `block` with one more member.
inline platform::vz::Value With(platform::vz::Value block, const char* key, platform::vz::Value value) {
  block[key] = std::move(value);
  return block;
}
// A cluster block; nodes 0 leaves num_nodes out.
inline platform::vz::Value Block(const std::string& id, const std::string& zone, int nodes = 0) {
  platform::vz::Value b = {{"cluster_id", id}, {"zone", zone}};
  if (nodes > 0) b["num_nodes"] = nodes;
  return b;
}

}  // namespace provider::databases::lorrixtest
