// A loopback Lorrix table administration server for tests. It serves the
// LorrixTableAdmin service of provider/databases/lorrix_table_admin.proto
// from memory on 127.0.0.1 and an ephemeral port, over TLS with the shared
// loopback test certificate, and records every call as the instance
// administration fake does (LorrixCall: metadata, request text, peer).
//
//   FakeLorrixTableAdminServer fake;   // serving once constructed
//   fake.PutTable({"p", "i", "t", {{"f", "max_age { seconds: 3600 }"}}});
//   fake.FailNext("GetTable", platform::grpc::Code::kUnavailable, "try later");
//   ... client on fake.Endpoint(), trusting fake.RootCertificates() ...
//
// NewService gives another service object over the same tables, for a
// server of another fake to serve as well (the standalone fake cloud serves
// both Lorrix administration services on one port).
//
// Built from the same .proto files as the clients, it agrees with them
// whatever the fields' numbers are: a test through it sees no numbering
// fault (provider/databases/lorrix_wire_test.cpp does).
//
// Behaviour of the service (what tests may rely on):
//   - tables are "projects/P/instances/I/tables/T", kept per instance (any
//     instance name of that shape is taken as existing); CreateTable takes the
//     parent "projects/P/instances/I", a table id of one segment and the
//     families of its `table`; a taken table is ALREADY_EXISTS; a request
//     without the names it needs is INVALID_ARGUMENT; a new table's
//     timestamp granularity is MILLIS (any other but the unspecified one is
//     INVALID_ARGUMENT);
//   - GetTable answers with the view asked for: the name alone for
//     NAME_ONLY, the name, the families with their rules and the
//     granularity for SCHEMA_VIEW and for no view; any other view is
//     INVALID_ARGUMENT (this fake keeps no per-cluster state);
//   - every call that names an unknown table is NOT_FOUND;
//   - ModifyColumnFamilies makes all its modifications or none: a create of
//     a taken family is ALREADY_EXISTS, an update or drop of an unknown one
//     NOT_FOUND, a modification without a change INVALID_ARGUMENT; an update
//     replaces the family's record (no gc_rule: no rule at all);
//   - a rule with a negative age or version count is INVALID_ARGUMENT;
//   - the tables' split keys are kept as given.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/grpc/status.h"
#include "testing/fakegrpc/fake_lorrix_instance_admin_server.h"

namespace grpc {
class Server;
class Service;
}  // namespace grpc

namespace torvane_testing::fakegrpc {

class FakeLorrixTableAdminServer {
 public:
  struct Family {
    std::string name;
    // The family's rule in protobuf text form ("max_num_versions: 2",
    // "union { rules { max_age { seconds: 60 } } }"; "" is the empty rule);
    // nothing: the family has no rule record.
    std::optional<std::string> rule = std::nullopt;
    bool operator==(const Family&) const = default;
  };
  struct Table {
    std::string project;
    std::string instance;
    std::string id;
    std::vector<Family> families = {};  // in name order when read back
    std::vector<std::string> split_keys = {};
  };

  FakeLorrixTableAdminServer();
  ~FakeLorrixTableAdminServer();
  FakeLorrixTableAdminServer(const FakeLorrixTableAdminServer&) = delete;
  FakeLorrixTableAdminServer& operator=(const FakeLorrixTableAdminServer&) = delete;

  // "127.0.0.1:PORT".
  std::string Endpoint() const;
  // The PEM root a client must trust.
  std::string RootCertificates() const;
  // Another service over these tables; it must outlive the server it is
  // registered with, and this fake must outlive it.
  std::unique_ptr<::grpc::Service> NewService();

  // The next call of `method` (after `after` more that run) fails with the
  // status instead of running; several scripted failures of one method are
  // used in order.
  void FailNext(const std::string& method, platform::grpc::Code code, std::string message, int after = 0);
  // Called with every call as it is recorded (from the server's threads).
  void OnCall(std::function<void(const LorrixCall&)> observer);

  // Stores the table (replacing one of that name); false when a rule does
  // not parse.
  bool PutTable(const Table& table);
  std::optional<Table> GetTable(const std::string& project, const std::string& instance,
                                const std::string& id) const;

  std::vector<LorrixCall> Calls() const;
  std::vector<std::string> Methods() const;  // the method of each call, in order
  void ClearCalls();

 private:
  struct State;
  class AdminService;
  std::unique_ptr<State> state_;
  std::unique_ptr<AdminService> admin_;
  std::unique_ptr<::grpc::Server> server_;
  int port_ = 0;
};

}  // namespace torvane_testing::fakegrpc
