/*
 * Serves any gRPC method through the generic callback API, treating requests and answers as plain
 * bytes. Each call gets a Reactor, which reads one message, hands it to State::Take to be recorded
 * and matched with a scripted answer, then writes that answer and finishes. The reactors run on
 * gRPC's threads and share State with the test's calls under its mutex.
 */
#include "testing/fakegrpc/raw_grpc_server.h"

#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/grpcpp.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "platform/format.h"
#include "testing/test_certificate.h"

namespace torvane_testing::fakegrpc {

struct RawGrpcServer::State {
  mutable std::mutex mu;
  std::map<std::string, std::deque<std::string>> answers;
  std::vector<Call> calls;

  // Records the call; the answer to give, if one is scripted.
  std::optional<std::string> Take(const std::string& method, std::string request) {
    std::lock_guard lock(mu);
    calls.push_back({method, std::move(request)});
    auto it = answers.find(method);
    if (it == answers.end() || it->second.empty()) return std::nullopt;
    std::string answer = it->second.front();
    // The last answer is kept for later calls: with A and B scripted, three calls get A, B, B. If
    // C is added after that, the next call still gets B, and the one after it C.
    if (it->second.size() > 1) it->second.pop_front();
    return answer;
  }
};

class RawGrpcServer::Service final : public ::grpc::CallbackGenericService {
 public:
  explicit Service(State& state) : state_(state) {}
  ::grpc::ServerGenericBidiReactor* CreateReactor(::grpc::GenericCallbackServerContext* ctx) override {
    // The reactor owns itself and is deleted in its own OnDone.
    return new Reactor(state_, ctx->method());
  }

 private:
  // One call: read the request, answer it, finish.
  class Reactor final : public ::grpc::ServerGenericBidiReactor {
   public:
    Reactor(State& state, std::string method) : state_(state), method_(std::move(method)) {
      // The buffers are members because gRPC uses them after the Start calls return.
      StartRead(&in_);
    }

    void OnReadDone(bool ok) override {
      // The client closed its side without sending a message; such a call is not recorded.
      if (!ok) {
        Finish(::grpc::Status(::grpc::StatusCode::INVALID_ARGUMENT, "the call carried no request"));
        return;
      }
      std::vector<::grpc::Slice> slices;
      std::string request;
      // A message may arrive in several slices, which are joined in order.
      if (in_.Dump(&slices).ok())
        for (const ::grpc::Slice& s : slices) request.append(reinterpret_cast<const char*>(s.begin()), s.size());
      std::optional<std::string> answer = state_.Take(method_, std::move(request));
      if (!answer) {
        Finish(::grpc::Status(::grpc::StatusCode::UNIMPLEMENTED, "no answer is scripted for " + method_));
        return;
      }
      ::grpc::Slice slice(*answer);
      out_ = ::grpc::ByteBuffer(&slice, 1);
      StartWriteAndFinish(&out_, ::grpc::WriteOptions(), ::grpc::Status::OK);
    }

    // gRPC calls this last, once the status is sent or the call is cancelled, so nothing uses the
    // object afterwards.
    void OnDone() override { delete this; }

   private:
    State& state_;
    std::string method_;
    ::grpc::ByteBuffer in_;
    ::grpc::ByteBuffer out_;
  };

  State& state_;
};

RawGrpcServer::RawGrpcServer() : state_(std::make_unique<State>()), service_(std::make_unique<Service>(*state_)) {
  const TestCertificate& cert = LoopbackCertificate();
  ::grpc::SslServerCredentialsOptions ssl;
  ssl.pem_key_cert_pairs.push_back({cert.private_key_pem, cert.certificate_pem});
  ::grpc::ServerBuilder builder;
  builder.AddListeningPort("127.0.0.1:0", ::grpc::SslServerCredentials(ssl), &port_);
  builder.RegisterCallbackGenericService(service_.get());
  server_ = builder.BuildAndStart();
  if (!server_ || port_ == 0) {
    std::fprintf(stderr, "raw gRPC server: cannot listen on 127.0.0.1\n");
    std::abort();
  }
}

RawGrpcServer::~RawGrpcServer() {
  // Waits for the running calls, whose reactors hold a reference to the state.
  server_->Shutdown();
  server_->Wait();
}

std::string RawGrpcServer::Endpoint() const { return platform::Sprintf("127.0.0.1:%d", port_); }

std::string RawGrpcServer::RootCertificates() const { return LoopbackCertificate().certificate_pem; }

void RawGrpcServer::Answer(const std::string& method, std::string bytes) {
  std::lock_guard lock(state_->mu);
  state_->answers[method].push_back(std::move(bytes));
}

std::vector<RawGrpcServer::Call> RawGrpcServer::Calls() const {
  std::lock_guard lock(state_->mu);
  return state_->calls;
}

void RawGrpcServer::ClearCalls() {
  std::lock_guard lock(state_->mu);
  state_->calls.clear();
}

}  // namespace torvane_testing::fakegrpc
