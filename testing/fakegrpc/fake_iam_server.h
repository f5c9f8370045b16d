// A loopback IAM administration server for tests. It serves the
// IamAdmin service of cli/pkg/kesh/iamadmin/iam_admin.proto from memory on
// 127.0.0.1 and an ephemeral port, over TLS with the shared loopback test
// certificate (or plain text), and records every call with the metadata the
// client sent.
//
//   FakeIamServer fake;                  // serving once constructed
//   fake.FailNext("GetIamPolicy", ::grpc::StatusCode::ABORTED, "busy");
//   ... client on fake.Endpoint(), trusting fake.RootCertificates() ...
//   fake.Calls()[0].authorization       // "Bearer ..."
//
// Built from the same .proto files as the client, it agrees with it
// whatever the fields' numbers are. The descriptions name the service's
// members but not their numbers, so the numbers are this project's own and
// no test holds them against other bytes.
//
// Behaviour of the service (what tests may rely on):
//   - accounts are named "projects/P/serviceAccounts/ID@P.<email domain>";
//     CreateServiceAccount takes the parent "projects/P" and assigns
//     unique_id, oauth2_client_id and etag; a second create of the same
//     account is ALREADY_EXISTS;
//   - Get/UpdateServiceAccount and Get/SetIamPolicy of an unknown account are
//     NOT_FOUND; an update copies display_name and gives a new etag;
//   - every stored policy has an etag; SetIamPolicy with a non-empty etag
//     other than the stored one is ABORTED, and a stored write gets a new
//     etag and is returned;
//   - an update or write whose etag is empty is accepted;
//   - with checks set (SetChecks), a call whose project the project check
//     refuses, or a policy write with a member the member check refuses,
//     ends with the status the check gives, as the service refuses calls on
//     a project where its API is off and members that name nothing.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <grpcpp/support/status.h>

#include "cli/pkg/kesh/iamadmin/iam_admin.pb.h"

namespace grpc {
class Server;
}

namespace torvane_testing::fakegrpc {

namespace iampb = ::torvane::iam::admin::v1;

struct RecordedCall {
  std::string method;         // "GetServiceAccount", ...
  std::string authorization;  // the "authorization" metadata, empty when absent
  std::string user_agent;     // the "user-agent" metadata
  std::string request;        // the request in protobuf text form
};

class FakeIamServer {
 public:
  enum class Transport { kTls, kPlainText };
  explicit FakeIamServer(Transport transport = Transport::kTls,
                         std::string email_domain = "iam.example.test");
  ~FakeIamServer();
  FakeIamServer(const FakeIamServer&) = delete;
  FakeIamServer& operator=(const FakeIamServer&) = delete;

  // "127.0.0.1:PORT".
  std::string Endpoint() const;
  // The PEM root a client must trust (empty in plain text).
  std::string RootCertificates() const;
  const std::string& EmailDomain() const { return email_domain_; }

  // The next call of `method` fails with the status instead of running;
  // several scripted failures of one method are used in order.
  void FailNext(const std::string& method, ::grpc::StatusCode code, std::string message);
  // The next call of `method` waits until the client cancels it (or until
  // Release / the server's end), then answers CANCELLED.
  void HoldNext(const std::string& method);
  // Blocks until a held call has arrived; false after the bound of 10s.
  bool WaitHeld();
  void Release();

  // State, for setting up and checking tests.
  void PutServiceAccount(const iampb::ServiceAccount& account);
  std::optional<iampb::ServiceAccount> ServiceAccount(const std::string& name) const;
  void PutPolicy(const std::string& resource, const iampb::Policy& policy);
  std::optional<iampb::Policy> Policy(const std::string& resource) const;
  // Everything held, by account name and by resource.
  std::map<std::string, iampb::ServiceAccount> ServiceAccounts() const;
  std::map<std::string, iampb::Policy> Policies() const;

  // What the service checks against the rest of the cloud. The project
  // check gets the project of every call (the parent of a create, the
  // project part of an account's or a policy's name); the member check each
  // member of a policy written. A status ends the call with it.
  struct Checks {
    std::function<std::optional<::grpc::Status>(const std::string& project)> project = nullptr;
    std::function<std::optional<::grpc::Status>(const std::string& member)> member = nullptr;
  };
  void SetChecks(Checks checks);
  // Called with every call as it is recorded (on the serving thread, with no
  // lock of the fake held).
  void OnCall(std::function<void(const RecordedCall&)> hook);

  std::vector<RecordedCall> Calls() const;
  std::vector<std::string> Methods() const;  // the method of each call, in order

 private:
  class Service;
  friend class Service;
  std::string email_domain_;
  Transport transport_;
  int port_ = 0;
  std::unique_ptr<Service> service_;
  std::unique_ptr<::grpc::Server> server_;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, iampb::ServiceAccount> accounts_;
  std::map<std::string, iampb::Policy> policies_;
  std::map<std::string, std::deque<::grpc::Status>> failures_;
  std::map<std::string, int> holds_;
  Checks checks_;
  std::function<void(const RecordedCall&)> on_call_;
  int held_ = 0;       // calls now waiting
  bool released_ = false;
  int next_id_ = 1;
  std::vector<RecordedCall> calls_;
};

}  // namespace torvane_testing::fakegrpc
