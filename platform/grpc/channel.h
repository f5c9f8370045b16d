// Connections to gRPC services. A Connection is one channel to one endpoint
// with the settings every call on it shares: TLS (or, for loopback test
// servers, plain text), the user agent, and a token source asked for a fresh
// access token before every call, which goes out as "authorization: Bearer
// <token>" and is kept nowhere. Calls run through Invoke, which also ties the
// call to a run context (cancellation, deadline) and turns a failed status
// into our Error (status.h).
//
//   TV_TRY(auto conn, Dial(options));
//   TV_TRY_STATUS(conn.Invoke(ctx, [&](::grpc::ClientContext& cc) {
//     return stub->GetThing(&cc, request, &response);
//   }));
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/context.h"
#include "platform/error.h"

namespace grpc {
class Channel;
class ClientContext;
class Status;
}  // namespace grpc

namespace platform::grpc {

// Returns an access token for the next call.
using TokenSource = std::function<Result<std::string>()>;

enum class Security {
  kTls,               // verified TLS (the default)
  kInsecureLoopback,  // plain text; refused for anything but a loopback address
};

struct ChannelOptions {
  // "host:port" (a gRPC target); required.
  std::string endpoint{};
  // Leads the user-agent of every call; gRPC appends its own version.
  std::string user_agent{};
  // Empty: calls carry no credentials.
  TokenSource token_source{};
  Security security = Security::kTls;
  // PEM roots that verify the server; empty: DefaultRootCertificates().
  std::string root_certificates{};
  // True: the channel keeps a connection of its own, shared with no other
  // channel to the same endpoint and closed when the Connection goes.
  bool private_connection = false;
};

// The roots used when none are given: empty (the gRPC library's own roots)
// unless SSL_CERT_FILE names a file, whose certificates are then trusted
// along with the system bundle, as for the program's HTTPS traffic.
Result<std::string> DefaultRootCertificates();

// True for "localhost", 127.0.0.0/8 and ::1 (the host part of an endpoint).
bool IsLoopbackEndpoint(std::string_view endpoint);

class Connection {
 public:
  // The channel that generated stubs are made on.
  const std::shared_ptr<::grpc::Channel>& channel() const { return channel_; }
  const std::string& endpoint() const { return endpoint_; }

  // Runs one call. Fails without calling when the context is already
  // cancelled or the token source fails (its error is returned as is);
  // cancelling the context during the call cancels it.
  Status Invoke(const Context& ctx, const std::function<::grpc::Status(::grpc::ClientContext&)>& call) const;

 private:
  friend Result<Connection> Dial(const ChannelOptions& options);
  std::shared_ptr<::grpc::Channel> channel_;
  std::string endpoint_{};
  TokenSource token_source_{};
};

// Opens a channel (connecting lazily, on the first call).
Result<Connection> Dial(const ChannelOptions& options);

}  // namespace platform::grpc
