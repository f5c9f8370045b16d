// Tests only: the Lorrix table administration fake and a harness over one
// of the table types (zentara_lorrix_table, zentara_lorrix_gc_policy) on
// project "p" whose provider reaches that fake, on a fake clock.
//
// The fake is built from the same .proto files as the clients, so a call
// through it agrees with the client whatever the fields' numbers are: these
// tests see no numbering fault. The numbering is checked against bytes
// written out by hand in provider/databases/lorrix_wire_test.cpp.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/vz/harness.h"
#include "platform/vz/resource.h"
#include "provider/core/config.h"
#include "provider/core/provider.h"
#include "provider/databases/lorrix_client_factory.h"
#include "provider/databases/lorrix_test_support.h"
#include "testing/fake_clock.h"
#include "testing/fakegrpc/fake_lorrix_table_admin_server.h"

namespace provider::databases::lorrixtest {

using TableFake = torvane_testing::fakegrpc::FakeLorrixTableAdminServer;

class LorrixTableTypeTest : public ::testing::Test {
 protected:
  // The harness over `type`, built by `builder`, configured for project "p".
  void Start(const char* type, std::shared_ptr<platform::vz::Resource> (*builder)()) {
    TrustFake(fake);
    core::SetLorrixClientFactoryMaker(NewGrpcLorrixClientFactory);
    auto p = core::providerWithoutTables({.clock = &clock, .lorrixAdminEndpoint = fake.Endpoint()});
    p->resources.emplace(type, *builder());
    h.emplace(*p, type);
    ASSERT_TRUE(h->Configure({{"access_token", kToken}, {"project", "p"}}));
  }

  // Stores table `id` of instance "i" with the families, each "name" or
  // "name=rule" (the rule in protobuf text form).
  void Put(const std::string& id, const std::vector<std::string>& families) {
    TableFake::Table t{"p", "i", id};
    for (const std::string& f : families) {
      size_t eq = f.find('=');
      if (eq == std::string::npos) {
        t.families.push_back({f});
      } else {
        t.families.push_back({f.substr(0, eq), f.substr(eq + 1)});
      }
    }
    ASSERT_TRUE(fake.PutTable(t));
  }

  // The family names of table `id` of instance "i" in the fake.
  std::vector<std::string> Families(const std::string& id) const {
    std::vector<std::string> out;
    if (auto t = fake.GetTable("p", "i", id))
      for (const auto& f : t->families) out.push_back(f.name);
    return out;
  }

  torvane_testing::FakeClock clock;
  TableFake fake;
  std::optional<platform::vz::Harness> h;
};

}  // namespace provider::databases::lorrixtest
