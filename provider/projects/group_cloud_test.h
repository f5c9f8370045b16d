// Test support for the group's hand-written types: a fixture that runs one
// type through the framework's harness against the loopback fake cloud on a
// fake clock, and servers of what the types talk to.
//
//   FolderCloud serves folders (create answers with a resource-manager
//   operation whose response is the new folder; a move, too; delete marks the
//   folder DELETE_REQUESTED).
//   IamCloud serves service accounts (made from the account id and project),
//   their keys (private key data in the create answer only) and custom roles
//   (a delete only marks the role deleted, undelete revives it).
//   NetworkingCloud serves service-networking connections (a patch stores the
//   connection of the body's network and answers with an operation).
//
//   class FolderTest : public GroupTest {};
//   TEST_F(FolderTest, ...) {
//     FolderCloud folders(*cloud);
//     auto h = MakeHarness("zentara_folder", resourceZentaraFolder());
//     ASSERT_TRUE(h.Apply({{"parent", "organizations/1"}, {"display_name", "F"}}));
//   }
#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/constants.h"
#include "platform/format.h"
#include "platform/vz/harness.h"
#include "platform/vz/provider.h"
#include "provider/core/api_clients.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/config_loading.h"
#include "provider/core/provider.h"
#include "testing/fake_clock.h"
#include "testing/fakecloud/fakecloud.h"

namespace provider::projects::projecttest {

using nlohmann::json;
using Strings = std::vector<std::string>;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

// Every method table the group's types use.
inline std::vector<const platform::rest::Service*> GroupServices() {
  return {&core::api::ResourceManagerV1::Service(),   &core::api::ResourceManagerV2beta1::Service(),
          &core::api::IamV1::Service(),               &core::api::ComputeV1::Service(),
          &core::api::ServiceNetworkingV1::Service(), &core::api::ServiceManagementV1::Service(),
          &core::api::RuntimeconfigV1beta1::Service()};
}

class GroupTest : public ::testing::Test {
 protected:
  virtual std::vector<const platform::rest::Service*> Services() const { return GroupServices(); }
  virtual int OperationPolls() const { return 1; }

  void SetUp() override {
    std::optional<core::TestCloud> c = core::StartTestCloud(
        {.services = Services(), .operation_polls = OperationPolls()}, &clock);
    ASSERT_TRUE(c);
    cloud = std::move(c->fake);
    transport = std::move(c->transport);
  }

  // The settings that point every client of the group at the fake cloud,
  // with the provider's project "p-one".
  json Settings() const {
    const std::string root = cloud->URL();
    return {{"access_token", "tok-group-3"},
            {"project", "p-one"},
            {"resource_manager_custom_endpoint", root + "v1/"},
            {"resource_manager_v2beta1_custom_endpoint", root + "v2beta1/"},
            {"iam_custom_endpoint", root + "v1/"},
            {"compute_custom_endpoint", root + "compute/v1/"},
            {"service_networking_custom_endpoint", root + "v1/"},
            {"service_management_custom_endpoint", root + "v1/"},
            {"runtimeconfig_custom_endpoint", root + "v1beta1/"}};
  }

  // A configured harness of one type; `settings` replace the defaults above.
  platform::vz::Harness MakeHarness(const std::string& type, std::shared_ptr<platform::vz::Resource> record,
                                    const json& settings = json::object()) {
    core::LoadEnv env{.baseTransport = transport, .clock = &clock};
    auto p = core::providerWithoutTables(env);
    p->resources.emplace(type, *record);
    platform::vz::Harness h(*p, type);
    json all = Settings();
    for (auto it = settings.begin(); it != settings.end(); ++it) {
      if (it->is_null())
        all.erase(it.key());
      else
        all[it.key()] = *it;
    }
    platform::Status configured = h.Configure(all);
    EXPECT_TRUE(configured) << configured.error().What();
    return h;
  }

  std::vector<Recorded> Calls(std::string_view method) const {
    std::vector<Recorded> out;
    for (const Recorded& r : cloud->Requests())
      if (r.method == method) out.push_back(r);
    return out;
  }
  // "METHOD /path" per request, with a run of operation polls as "wait".
  Strings Trace() const {
    Strings out;
    for (const Recorded& r : cloud->Requests()) {
      bool poll = r.method.ends_with("perations.get");
      if (poll) {
        if (out.empty() || out.back() != "wait") out.push_back("wait");
        continue;
      }
      out.push_back(r.http_method + " " + r.path);
    }
    return out;
  }
  static json Body(const Recorded& r) { return r.body.empty() ? json() : json::parse(r.body); }
  static std::string Query(const Recorded& r, const std::string& key) {
    auto it = r.query.find(key);
    return it == r.query.end() ? "<none>" : it->second;
  }

  torvane_testing::FakeClock clock;
  std::unique_ptr<FakeCloud> cloud;
  platform::http::TransportPtr transport;
};

// The planned change as "key: old -> new" lines, for failure messages.
inline std::string DiffText(const platform::vz::InstanceDiff& diff) {
  std::string out;
  for (const auto& [k, a] : diff.attributes)
    out += k + ": \"" + a.old_value + "\" -> \"" + (a.new_computed ? "<computed>" : a.new_value) + "\"" +
           (a.requires_new ? " (new)" : "") + "\n";
  return out;
}

inline Answer NotFound(const std::string& what) {
  return Answer::Error(404, "The resource '" + what + "' was not found", "notFound");
}

// Folders by number, from 1000 on.
class FolderCloud {
 public:
  explicit FolderCloud(FakeCloud& cloud) : cloud_(&cloud), next_(std::make_shared<std::atomic<int>>(1000)) {
    auto next = next_;
    cloud.Handle("folders.create", [next](const Recorded& r, FakeCloud& c) {
      json folder = json::parse(r.body);
      std::string name = platform::Sprintf("folders/%d", next->fetch_add(1));
      auto parent = r.query.find("parent");
      folder["name"] = name;
      folder["parent"] = parent == r.query.end() ? "" : parent->second;
      folder["lifecycleState"] = "ACTIVE";
      folder["createTime"] = "2021-02-03T04:05:06.789Z";
      c.Put("v2/" + name, folder);
      return Answer::JSON(c.NewOperation("operations", folder));
    });
    cloud.Handle("folders.move", [](const Recorded& r, FakeCloud& c) {
      std::string key = "v2/" + r.params.at("name");
      auto folder = c.Resource(key);
      if (!folder) return NotFound(key);
      (*folder)["parent"] = json::parse(r.body).value("destinationParent", "");
      c.Put(key, *folder);
      return Answer::JSON(c.NewOperation("operations", *folder));
    });
    cloud.Handle("folders.delete", [](const Recorded& r, FakeCloud& c) {
      std::string key = "v2/" + r.params.at("name");
      auto folder = c.Resource(key);
      if (!folder) return NotFound(key);
      (*folder)["lifecycleState"] = "DELETE_REQUESTED";
      c.Put(key, *folder);
      return Answer::JSON(*folder);
    });
  }

  std::optional<json> Folder(const std::string& name) const { return cloud_->Resource("v2/" + name); }
  void PutFolder(json folder) {
    std::string key = "v2/" + folder.value("name", "");
    cloud_->Put(key, std::move(folder));
  }

 private:
  FakeCloud* cloud_;
  std::shared_ptr<std::atomic<int>> next_;
};

// Service accounts, keys and custom roles.
class IamCloud {
 public:
  static constexpr std::string_view kPrivateKeyData = "cHJpdmF0ZS1rZXktZGF0YS1vZi1rZXktMQ==";

  explicit IamCloud(FakeCloud& cloud) : cloud_(&cloud), next_(std::make_shared<std::atomic<int>>(1)) {
    auto next = next_;
    cloud.Handle("projects.serviceAccounts.create", [next](const Recorded& r, FakeCloud& c) {
      json body = json::parse(r.body);
      std::string project = r.params.at("name").substr(std::string("projects/").size());
      std::string email = body.value("accountId", "") + "@" + project + "." +
                          std::string(platform::constants::ServiceAccountEmailDomain);
      json account = body.value("serviceAccount", json::object());
      account["name"] = "projects/" + project + "/serviceAccounts/" + email;
      account["email"] = email;
      account["projectId"] = project;
      account["uniqueId"] = std::to_string(100000 + next->fetch_add(1));
      account["etag"] = "etag-1";
      if (c.Resource("v1/" + account["name"].get<std::string>()))
        return Answer::Error(409, "Service account " + email + " already exists within project", "alreadyExists");
      c.Put("v1/" + account["name"].get<std::string>(), account);
      return Answer::JSON(account);
    });
    cloud.Handle("projects.serviceAccounts.patch", [](const Recorded& r, FakeCloud& c) {
      std::string key = "v1/" + r.params.at("name");
      auto account = c.Resource(key);
      if (!account) return NotFound(key);
      json body = json::parse(r.body);
      json changed = body.value("serviceAccount", json::object());
      for (const std::string& field : Split(body.value("updateMask", ""))) {
        std::string member = field == "display_name" ? "displayName" : field;
        (*account)[member] = changed.value(member, "");
      }
      (*account)["etag"] = "etag-" + std::to_string(std::stoi(account->value("etag", "etag-1").substr(5)) + 1);
      c.Put(key, *account);
      return Answer::JSON(*account);
    });
    cloud.Handle("projects.serviceAccounts.keys.create", [next](const Recorded& r, FakeCloud& c) {
      json body = json::parse(r.body);
      std::string name = r.params.at("name") + "/keys/key-" + std::to_string(next->fetch_add(1));
      json key = {{"name", name},
                  {"keyAlgorithm", body.value("keyAlgorithm", "")},
                  {"publicKeyData", "LS0tLS1CRUdJTiBQVUJMSUMgS0VZLS0tLS0="},
                  {"validAfterTime", "2021-01-01T00:00:00Z"},
                  {"validBeforeTime", "2031-01-01T00:00:00Z"}};
      c.Put("v1/" + name, key);
      key["privateKeyType"] = body.value("privateKeyType", "");
      key["privateKeyData"] = std::string(kPrivateKeyData);
      return Answer::JSON(key);
    });
    // One handler for both role parents: the routes of the two are alike.
    cloud.Handle("projects.roles.create", [](const Recorded& r, FakeCloud& c) {
      json body = json::parse(r.body);
      json role = body.value("role", json::object());
      role["name"] = r.params.at("parent") + "/roles/" + body.value("roleId", "");
      std::string key = "v1/" + role["name"].get<std::string>();
      if (c.Resource(key)) return Answer::Error(409, "A role named " + body.value("roleId", "") + " already exists", "alreadyExists");
      c.Put(key, role);
      return Answer::JSON(role);
    });
    cloud.Handle("projects.roles.undelete", [](const Recorded& r, FakeCloud& c) { return Mark(r, c, false); });
    cloud.Handle("projects.roles.delete", [](const Recorded& r, FakeCloud& c) { return Mark(r, c, true); });
  }

  std::optional<json> At(const std::string& name) const { return cloud_->Resource("v1/" + name); }
  void Put(const std::string& name, json record) {
    record["name"] = name;
    cloud_->Put("v1/" + name, record);
  }

 private:
  static std::vector<std::string> Split(const std::string& mask) {
    std::vector<std::string> out;
    for (std::size_t at = 0; !mask.empty() && at <= mask.size();) {
      std::size_t comma = mask.find(',', at);
      if (comma == std::string::npos) comma = mask.size();
      out.push_back(mask.substr(at, comma - at));
      at = comma + 1;
    }
    return out;
  }
  static Answer Mark(const Recorded& r, FakeCloud& c, bool deleted) {
    std::string key = "v1/" + r.params.at("name");
    auto role = c.Resource(key);
    if (!role) return NotFound(key);
    (*role)["deleted"] = deleted;
    c.Put(key, *role);
    return Answer::JSON(*role);
  }

  FakeCloud* cloud_;
  std::shared_ptr<std::atomic<int>> next_;
};

// Service-networking connections by service and network.
class NetworkingCloud {
 public:
  static constexpr std::string_view kPeering = "servicenetworking-peering";

  explicit NetworkingCloud(FakeCloud& cloud) : cloud_(&cloud) {
    cloud.Handle("services.connections.patch", [](const Recorded& r, FakeCloud& c) {
      std::string name = r.params.at("name");
      std::string parent = name.substr(0, name.rfind("/connections/"));
      json body = json::parse(r.body);
      json connection = {{"network", body.value("network", "")},
                         {"reservedPeeringRanges", body.value("reservedPeeringRanges", json::array())},
                         {"service", parent.substr(std::string("services/").size())},
                         {"peering", std::string(kPeering)}};
      c.Put(Key(parent, connection["network"]), connection);
      return Answer::JSON(c.NewOperation("operations", connection));
    });
    cloud.Handle("services.connections.list", [](const Recorded& r, FakeCloud& c) {
      auto network = r.query.find("network");
      json listed = json::array();
      if (network != r.query.end())
        if (auto found = c.Resource(Key(r.params.at("parent"), network->second))) listed.push_back(*found);
      return Answer::JSON({{"connections", listed}});
    });
  }

  std::optional<json> Connection(const std::string& service, const std::string& network) const {
    return cloud_->Resource(Key("services/" + service, network));
  }
  void PutConnection(const std::string& service, json connection) {
    std::string key = Key("services/" + service, connection.value("network", ""));
    cloud_->Put(key, std::move(connection));
  }
  void RemoveConnection(const std::string& service, const std::string& network) {
    cloud_->Remove(Key("services/" + service, network));
  }

 private:
  // One stored connection per service and network name.
  static std::string Key(const std::string& parent, const std::string& network) {
    std::string flat = network;
    std::replace(flat.begin(), flat.end(), '/', '~');
    return "v1/" + parent + "/connections/" + flat;
  }
  FakeCloud* cloud_;
};

}  // namespace provider::projects::projecttest
