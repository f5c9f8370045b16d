// Test support: the sql admin API (v1beta4) on the loopback fake cloud, at
// the sql root ("sql/v1beta4/projects/P/..."), with handlers that keep its
// objects as the service does.
//
// - Instances at ".../instances/N": an insert of a taken name answers 409
//   ("...already exists"); the stored record gets connectionName
//   "P:REGION:N", selfLink, serviceAccountEmailAddress, a PRIMARY address,
//   serverCaCert, settings.settingsVersion "1" and, for a replica,
//   masterInstanceName "P:MASTER"; the root password is never kept. A new
//   instance that is no replica has the user "root"@"%". instances.update
//   (PUT) replaces the settings: a settingsVersion other than the stored one
//   answers 412, and each update counts the version up.
// - Users keyed by host and name (query parameters of update and delete),
//   listed in insertion order, `SetPageSize` a page (1000 by default).
// - Databases and SSL certificates of an instance (a certificate insert
//   answers the operation, the server CA and the client certificate with its
//   private key). A database insert without charset or collation gets
//   "utf8" and "utf8_general_ci"; databases.update (PUT) replaces the
//   record; a database of an instance whose "state" is not RUNNABLE answers
//   400 "Invalid request since instance is not running.".
// - Every change answers an operation with a bare name ("op1"), status
//   PENDING; each get of it moves it on: RUNNING, then DONE at the
//   `SetPolls`-th get (1 by default). `FailNextOperation` ends the next one
//   DONE with error.errors[].message; `HoldNextOperation` keeps it RUNNING.
//
// The method ids are the fake's own ("sql.instances.insert"), so the set
// can be served beside APIs whose ids look alike.
//
//   auto cloud = FakeCloud::Start({.services = SqlAdminCloud::Services()});
//   SqlAdminCloud sql(**cloud);
//   sql.PutUser("p", "n", "root", "%");
//
// Compiled into this group's test program and into the fake cloud's
// stand-in sets ("sql").
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/fakecloud/fakecloud.h"

namespace provider::databases::sqltest {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

class SqlAdminCloud {
 public:
  static std::vector<const platform::rest::Service*> Services();
  // The store path of an instance.
  static std::string InstancePath(const std::string& project, const std::string& name) {
    return "sql/v1beta4/projects/" + project + "/instances/" + name;
  }

  explicit SqlAdminCloud(FakeCloud& cloud) : cloud_(&cloud), state_(std::make_shared<State>()) { Install(); }

  std::optional<json> Instance(const std::string& project, const std::string& name) const {
    return cloud_->Resource(InstancePath(project, name));
  }
  void PutUser(const std::string& project, const std::string& instance, const std::string& name,
               const std::string& host);
  // The users of an instance as "name@host", in list order.
  std::vector<std::string> Users(const std::string& project, const std::string& instance) const;
  void SetPageSize(std::size_t n) {
    std::lock_guard l(state_->mu);
    state_->pageSize = n;
  }
  void SetPolls(int n) {
    std::lock_guard l(state_->mu);
    state_->polls = n;
  }
  void FailNextOperation(std::string message) {
    std::lock_guard l(state_->mu);
    state_->nextFailure = std::move(message);
  }
  void HoldNextOperation() {
    std::lock_guard l(state_->mu);
    state_->holdNext = true;
  }

 private:
  struct Operation {
    json record;
    int gets = 0;
    bool hold = false;
    std::optional<std::string> failure;
  };
  struct State {
    mutable std::mutex mu;
    std::map<std::string, Operation> operations;  // by "P/NAME"
    // Users by instance path, in insertion order.
    std::map<std::string, std::vector<json>> users;
    std::size_t pageSize = 1000;
    int polls = 1;
    int next = 1;
    std::optional<std::string> nextFailure;
    bool holdNext = false;
  };

  void Install();
  void InstallInstances();
  void InstallUsers();
  void InstallChildren();
  // A new PENDING operation of the project; under `mu`. The handlers hold
  // the state alone: the object may go before the cloud does.
  static json NewOperation(State& st, const std::string& project, const std::string& type,
                           const std::string& target);

  FakeCloud* cloud_;
  std::shared_ptr<State> state_;
};

}  // namespace provider::databases::sqltest
