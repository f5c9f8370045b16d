// A loopback gRPC server that knows no message definitions, for tests of what
// a client puts on the wire and how it reads what a service sends: every call,
// of any method, is recorded with the bytes of its request and answered with
// bytes the test scripted for its method. It serves on 127.0.0.1 and an
// ephemeral port over TLS with the shared loopback test certificate.
//
//   RawGrpcServer raw;
//   raw.Answer("/torvane.lorrix.admin.v2.LorrixTableAdmin/GetTable", kTableBytes);
//   ... client on raw.Endpoint(), trusting raw.RootCertificates() ...
//   raw.Calls()[0].request   // the request's bytes as they arrived
//
// A method without a scripted answer is UNIMPLEMENTED.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace grpc {
class Server;
}  // namespace grpc

namespace torvane_testing::fakegrpc {

class RawGrpcServer {
 public:
  struct Call {
    std::string method;   // "/package.Service/Method"
    std::string request;  // the request message's bytes
  };

  RawGrpcServer();
  ~RawGrpcServer();
  RawGrpcServer(const RawGrpcServer&) = delete;
  RawGrpcServer& operator=(const RawGrpcServer&) = delete;

  // "127.0.0.1:PORT".
  std::string Endpoint() const;
  // The PEM root a client must trust.
  std::string RootCertificates() const;

  // Adds an answer of `method`: calls take the scripted answers in order,
  // and the last one answers every call after it.
  void Answer(const std::string& method, std::string bytes);

  std::vector<Call> Calls() const;
  void ClearCalls();

 private:
  struct State;
  class Service;
  std::unique_ptr<State> state_;
  std::unique_ptr<Service> service_;
  std::unique_ptr<::grpc::Server> server_;
  int port_ = 0;
};

}  // namespace torvane_testing::fakegrpc
