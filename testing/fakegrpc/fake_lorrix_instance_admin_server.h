// A loopback Lorrix instance administration server for tests. It serves the
// LorrixInstanceAdmin and Operations services of
// provider/databases/lorrix_instance_admin.proto from memory on 127.0.0.1
// and an ephemeral port, over TLS with the shared loopback test certificate,
// and records every call with the metadata the client sent and the peer's
// address (one address per client connection).
//
//   FakeLorrixInstanceAdminServer fake;   // serving once constructed
//   fake.SetOperationPolls(2);
//   fake.FailNext("GetInstance", platform::grpc::Code::kUnavailable, "try later");
//   ... client on fake.Endpoint(), trusting fake.RootCertificates() ...
//   fake.Calls()[0].authorization        // "Bearer ..."
//
// Built from the same .proto files as the clients, it agrees with them
// whatever the fields' numbers are: a test through it sees no numbering
// fault (provider/databases/lorrix_wire_test.cpp does).
//
// Behaviour of the service (what tests may rely on):
//   - instances are "projects/P/instances/I", clusters
//     "projects/P/instances/I/clusters/C", locations "projects/P/locations/Z";
//     CreateInstance takes the parent "projects/P", an instance id and at
//     least one cluster, keyed by its id (a cluster's own name, when given,
//     must be its full name under the new instance); a taken instance (or,
//     in CreateCluster, a taken cluster) is ALREADY_EXISTS; a request without
//     the names it needs is INVALID_ARGUMENT;
//   - every call that names an unknown instance, cluster or operation is
//     NOT_FOUND;
//   - a change takes effect when it is asked for; the operation it answers
//     with reports done at its OperationPolls()-th GetOperation (0: done
//     when returned; kNever: never). A finished operation carries the object
//     as the change left it in `response`. After FailNextOperation(method,
//     ...) the next change of that method takes no effect and its operation
//     finishes with the error instead;
//   - PartialUpdateInstance changes the members its mask names
//     ("display_name", "type"); no path, or any other, is INVALID_ARGUMENT;
//   - a cluster created without a serve-node count gets one node in a
//     development instance and three in any other;
//   - UpdateCluster sets the serve-node count only; DeleteCluster of an
//     instance's last cluster is FAILED_PRECONDITION; DeleteInstance removes
//     the instance's clusters too;
//   - ListClusters answers in cluster-name order, PageSize() clusters a page
//     (0: all on one), each page but the last with the next page's token;
//     a token it did not give is INVALID_ARGUMENT. The clusters of the zones
//     SetUnreachableZones names are left out of every page, which lists
//     their locations in failed_locations instead.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/grpc/status.h"

namespace grpc {
class Server;
class Service;
}  // namespace grpc

namespace torvane_testing::fakegrpc {

struct LorrixCall {
  std::string method;         // "CreateInstance", "GetOperation", ...
  std::string authorization;  // the "authorization" metadata, empty when absent
  std::string user_agent;     // the "user-agent" metadata
  std::string request;        // the request in protobuf text form
  std::string peer;           // the client's address ("ipv4:127.0.0.1:PORT")
};

class FakeLorrixInstanceAdminServer {
 public:
  static constexpr int kNever = -1;

  struct Cluster {
    std::string id;
    std::string zone;
    int serve_nodes = 0;
    std::string storage_type = "SSD";  // "SSD" or "HDD"
    bool operator==(const Cluster&) const = default;
  };
  struct Instance {
    std::string project;
    std::string id;
    std::string display_name;
    std::string type = "PRODUCTION";  // "PRODUCTION", "DEVELOPMENT" or "TYPE_UNSPECIFIED"
    std::vector<Cluster> clusters;    // in name order when read back
  };

  FakeLorrixInstanceAdminServer();
  // Also serves the given services (which must outlive it) on its port.
  explicit FakeLorrixInstanceAdminServer(const std::vector<::grpc::Service*>& alsoServe);
  ~FakeLorrixInstanceAdminServer();
  FakeLorrixInstanceAdminServer(const FakeLorrixInstanceAdminServer&) = delete;
  FakeLorrixInstanceAdminServer& operator=(const FakeLorrixInstanceAdminServer&) = delete;

  // "127.0.0.1:PORT".
  std::string Endpoint() const;
  // The PEM root a client must trust.
  std::string RootCertificates() const;

  void SetOperationPolls(int polls);
  void SetPageSize(int clusters);
  // Zones whose clusters ListClusters cannot list (see above).
  void SetUnreachableZones(std::vector<std::string> zones);
  // The next call of `method` fails with the status instead of running;
  // several scripted failures of one method are used in order.
  void FailNext(const std::string& method, platform::grpc::Code code, std::string message);
  // The next change of `method` is accepted but its operation fails.
  void FailNextOperation(const std::string& method, platform::grpc::Code code, std::string message);
  // Called with every call as it is recorded (from the server's threads).
  void OnCall(std::function<void(const LorrixCall&)> observer);

  void PutInstance(const Instance& instance);
  std::optional<Instance> GetInstance(const std::string& project, const std::string& id) const;

  std::vector<LorrixCall> Calls() const;
  std::vector<std::string> Methods() const;  // the method of each call, in order
  void ClearCalls();

 private:
  struct State;
  class AdminService;
  class OperationsService;
  std::unique_ptr<State> state_;
  std::unique_ptr<AdminService> admin_;
  std::unique_ptr<OperationsService> operations_;
  std::unique_ptr<::grpc::Server> server_;
  int port_ = 0;
};

}  // namespace torvane_testing::fakegrpc
