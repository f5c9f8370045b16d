// Test support: the loopback fake cloud serving what the project resource
// talks to. Projects are kept by project id with a server-set lifecycle state
// ("ACTIVE") and project number, and can be read by either; creating one
// answers with a resource-manager operation. Billing info is kept per
// project; the billing permission test grants what the test allows
// (everything unless told otherwise). Enabling a service turns it on through
// a service-usage operation, read under either version of the service. Firewall and network deletes remove the stored
// object and answer with a compute operation.
//
//   auto cloud = FakeCloud::Start({.services = ProjectCloud::Services(), .operation_polls = 2});
//   ProjectCloud projects(**cloud);
//   projects.PutProject({{"projectId", "p"}, {"name", "Demo"}});
//   ... run the provider against (*cloud)->URL() ...
//   EXPECT_EQ(projects.BillingAccount("p"), "B");
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/rest/service.h"
#include "provider/core/api_clients.h"
#include "testing/fakecloud/fakecloud.h"

namespace provider::projects::projecttest {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

// The service-usage operations read under the service's beta version, where
// the waits of its enables poll them ("v1beta1/operations/ID").
inline constexpr platform::rest::Method kServiceUsageBetaOperations[] = {
    {"operations.get", "GET", "v1beta1/operations/{operationsId}"},
};
inline constexpr platform::rest::Service kServiceUsageBeta{"serviceusage", "v1beta1", "", kServiceUsageBetaOperations};

class ProjectCloud {
 public:
  // The method tables the fake routes by.
  static std::vector<const platform::rest::Service*> Services() {
    return {&core::api::ResourceManagerV1::Service(), &core::api::CloudBillingV1::Service(),
            &core::api::ServiceUsageV1::Service(), &kServiceUsageBeta, &core::api::ComputeV1::Service()};
  }

  explicit ProjectCloud(FakeCloud& cloud) : cloud_(&cloud), state_(std::make_shared<State>()) { Install(); }

  // Stores a project as the cloud has it; the lifecycle state and number are
  // filled in when the record has none.
  void PutProject(json record) { Store(*cloud_, *state_, std::move(record)); }
  std::optional<json> Project(const std::string& id) const { return cloud_->Resource(ProjectKey(id)); }

  // Links the project to the account ("" unlinks it).
  void SetBillingAccount(const std::string& projectId, const std::string& account) {
    cloud_->Put(BillingKey(projectId), BillingInfo(projectId, account.empty() ? "" : "billingAccounts/" + account));
  }
  // The linked account without "billingAccounts/" ("" when none).
  std::string BillingAccount(const std::string& projectId) const {
    std::string name = cloud_->Resource(BillingKey(projectId)).value_or(json::object()).value("billingAccountName", "");
    return name.starts_with("billingAccounts/") ? name.substr(16) : name;
  }

  // From now on the permission test grants only these permissions.
  void GrantOnly(std::set<std::string> permissions) {
    std::lock_guard l(state_->mu);
    state_->granted = std::move(permissions);
  }

  void PutNetwork(const std::string& project, const std::string& name) {
    cloud_->Put("projects/" + project + "/global/networks/" + name, {{"name", name}});
  }
  void PutFirewall(const std::string& project, const std::string& name, const std::string& network) {
    cloud_->Put("projects/" + project + "/global/firewalls/" + name,
                {{"name", name}, {"network", "global/networks/" + network}});
  }
  bool Has(const std::string& computePath) const { return cloud_->Resource(computePath).has_value(); }

  static std::string ProjectKey(const std::string& id) { return "v1/projects/" + id; }
  static std::string BillingKey(const std::string& id) { return "v1/projects/" + id + "/billingInfo"; }

 private:
  struct State {
    std::mutex mu;
    std::map<std::string, std::string> idByNumber;
    long long nextNumber = 100000000001;
    std::optional<std::set<std::string>> granted;  // none: everything asked for
  };

  static json BillingInfo(const std::string& projectId, const std::string& accountName) {
    json info = {{"name", "projects/" + projectId + "/billingInfo"},
                 {"projectId", projectId},
                 {"billingEnabled", !accountName.empty()}};
    if (!accountName.empty()) info["billingAccountName"] = accountName;
    return info;
  }

  static json Store(FakeCloud& cloud, State& state, json record) {
    std::string id = record.value("projectId", "");
    {
      std::lock_guard l(state.mu);
      if (!record.contains("projectNumber")) record["projectNumber"] = std::to_string(state.nextNumber++);
      state.idByNumber[record["projectNumber"].get<std::string>()] = id;
    }
    if (!record.contains("lifecycleState")) record["lifecycleState"] = "ACTIVE";
    cloud.Put(ProjectKey(id), record);
    return record;
  }

  // The stored key of a project named by id or number.
  static std::string Resolve(const FakeCloud& cloud, State& state, const std::string& idOrNumber) {
    if (cloud.Resource(ProjectKey(idOrNumber))) return ProjectKey(idOrNumber);
    std::lock_guard l(state.mu);
    auto it = state.idByNumber.find(idOrNumber);
    return it == state.idByNumber.end() ? ProjectKey(idOrNumber) : ProjectKey(it->second);
  }

  static Answer NotFound(const std::string& what) {
    return Answer::Error(404, "The resource '" + what + "' was not found", "notFound");
  }

  // Removes the compute object at the request path and answers with a
  // compute operation.
  static Answer DeleteCompute(const Recorded& r, FakeCloud& c) {
    std::string path = r.path.substr(1);
    if (path.starts_with("compute/")) path = path.substr(path.find('/', 8) + 1);
    if (!c.Resource(path)) return NotFound(path);
    c.Remove(path);
    return Answer::JSON(c.NewOperation("", json::object()));
  }

  void Install() {
    std::shared_ptr<State> state = state_;
    cloud_->Handle("projects.create", [state](const Recorded& r, FakeCloud& c) {
      json body = json::parse(r.body);
      std::string id = body.value("projectId", "");
      if (c.Resource(ProjectKey(id))) return Answer::Error(409, "Requested entity already exists", "alreadyExists");
      body.erase("lifecycleState");
      body.erase("projectNumber");
      json stored = Store(c, *state, std::move(body));
      return Answer::JSON(c.NewOperation("operations", stored));
    });
    cloud_->Handle("projects.get", [state](const Recorded& r, FakeCloud& c) {
      // The compute API's project get shares the method id: its record is
      // served as stored.
      if (!r.params.contains("projectId")) {
        std::string path = r.path.substr(1);
        if (path.starts_with("compute/")) path = path.substr(path.find('/', 8) + 1);
        auto p = c.Resource(path);
        return p ? Answer::JSON(*p) : NotFound(path);
      }
      std::string key = Resolve(c, *state, r.params.at("projectId"));
      auto p = c.Resource(key);
      return p ? Answer::JSON(*p) : NotFound(key);
    });
    cloud_->Handle("projects.update", [state](const Recorded& r, FakeCloud& c) {
      std::string key = Resolve(c, *state, r.params.at("projectId"));
      auto stored = c.Resource(key);
      if (!stored) return NotFound(key);
      // The whole record is replaced; what the server sets stays.
      json record = json::parse(r.body);
      for (const char* server : {"projectId", "projectNumber", "lifecycleState"})
        if (stored->contains(server)) record[server] = (*stored)[server];
      c.Put(key, record);
      return Answer::JSON(record);
    });
    cloud_->Handle("projects.delete", [state](const Recorded& r, FakeCloud& c) {
      std::string key = Resolve(c, *state, r.params.at("projectId"));
      auto stored = c.Resource(key);
      if (!stored) return NotFound(key);
      (*stored)["lifecycleState"] = "DELETE_REQUESTED";
      c.Put(key, *stored);
      return Answer::JSON(json::object());
    });
    cloud_->Handle("projects.getBillingInfo", [](const Recorded& r, FakeCloud& c) {
      std::string id = r.params.at("name").substr(std::string("projects/").size());
      return Answer::JSON(c.Resource(BillingKey(id)).value_or(BillingInfo(id, "")));
    });
    cloud_->Handle("projects.updateBillingInfo", [](const Recorded& r, FakeCloud& c) {
      std::string id = r.params.at("name").substr(std::string("projects/").size());
      json info = BillingInfo(id, json::parse(r.body).value("billingAccountName", ""));
      c.Put(BillingKey(id), info);
      return Answer::JSON(info);
    });
    cloud_->Handle("billingAccounts.testIamPermissions", [state](const Recorded& r, FakeCloud&) {
      json granted = json::array();
      std::lock_guard l(state->mu);
      for (const json& p : json::parse(r.body).value("permissions", json::array()))
        if (!state->granted || state->granted->contains(p.get<std::string>())) granted.push_back(p);
      json answer = json::object();
      if (!granted.empty()) answer["permissions"] = granted;
      return Answer::JSON(answer);
    });
    cloud_->Handle("services.enable", [](const Recorded& r, FakeCloud& c) {
      std::string name = r.params.at("name");
      c.Put("v1/" + name, {{"name", name}, {"state", "ENABLED"}});
      return Answer::JSON(c.NewOperation("operations", {{"name", name}, {"state", "ENABLED"}}));
    });
    cloud_->Handle("projects.getIamPolicy", [](const Recorded& r, FakeCloud& c) {
      auto p = c.Resource("policies/" + r.params.at("resource"));
      return p ? Answer::JSON(*p) : Answer::Error(403, "The caller does not have permission", "forbidden");
    });
    cloud_->Handle("firewalls.delete", DeleteCompute);
    cloud_->Handle("networks.delete", DeleteCompute);
  }

  FakeCloud* cloud_;
  std::shared_ptr<State> state_;
};

}  // namespace provider::projects::projecttest
