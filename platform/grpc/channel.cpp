/*
 * Opens gRPC channels and runs calls on them. Dial settles the credentials first, refusing plain
 * text to a host that is not loopback and falling back to DefaultRootCertificates when no roots
 * are given, then stores channel, endpoint and token source in a Connection. Invoke builds a new
 * client context for each call, adds token and deadline, and links it to the caller's cancellation
 * through a shared CancelSlot.
 */
#include "platform/grpc/channel.h"

#include <grpcpp/grpcpp.h>

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/grpc/status.h"

namespace platform::grpc {
namespace {

constexpr std::string_view kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

Result<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(Errorf("open %s: %s", path, std::strerror(errno)));
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The host of "host:port", "[v6]:port" or a bare host; a "dns:///" style
// scheme is skipped.
std::string_view HostOf(std::string_view endpoint) {
  if (auto p = endpoint.find(":///"); p != std::string_view::npos) endpoint.remove_prefix(p + 4);
  if (endpoint.starts_with('[')) {
    auto close = endpoint.find(']');
    // For "[::1]:443" the bracket closes at index 4, so three characters from index 1 give "::1".
    return close == std::string_view::npos ? endpoint : endpoint.substr(1, close - 1);
  }
  // Only a single colon separates a port. A bare IPv6 address such as "::1" has more than one and
  // is returned whole.
  auto colon = endpoint.find(':');
  if (colon != std::string_view::npos && endpoint.find(':', colon + 1) == std::string_view::npos)
    return endpoint.substr(0, colon);
  return endpoint;
}

// Lets a cancellation that arrives from another thread reach the call only
// while it runs.
struct CancelSlot {
  // Guards call, both while it is being cancelled and while it is being cleared, so TryCancel
  // cannot run on a context that has already gone.
  std::mutex mu;
  ::grpc::ClientContext* call = nullptr;
};

}  // namespace

Result<std::string> DefaultRootCertificates() {
  const char* extra = std::getenv("SSL_CERT_FILE");
  if (!extra || !*extra) return std::string();
  auto pem = ReadFile(extra);
  if (!pem) return Fail(Errorf("error reading SSL_CERT_FILE: %w", pem.error()));
  std::string roots;
  // A system bundle that cannot be read is left out without an error, whereas an unreadable
  // SSL_CERT_FILE fails above. The line feed keeps the two PEM texts apart if the bundle does not
  // end in one.
  if (auto system = ReadFile(std::string(kSystemBundle))) roots = std::move(*system) + "\n";
  return roots + *pem;
}

bool IsLoopbackEndpoint(std::string_view endpoint) {
  std::string host(HostOf(endpoint));
  if (host == "localhost" || host == "::1") return true;
  in_addr v4{};
  return inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

Result<Connection> Dial(const ChannelOptions& options) {
  if (options.endpoint.empty()) return Fail("no gRPC endpoint given");
  std::shared_ptr<::grpc::ChannelCredentials> creds;
  if (options.security == Security::kInsecureLoopback) {
    if (!IsLoopbackEndpoint(options.endpoint))
      return Fail(Errorf("refusing a plain-text gRPC channel to %q: only loopback addresses may go without TLS",
                         options.endpoint));
    creds = ::grpc::InsecureChannelCredentials();
  } else {
    ::grpc::SslCredentialsOptions ssl;
    if (!options.root_certificates.empty()) {
      ssl.pem_root_certs = options.root_certificates;
    } else {
      TV_TRY(ssl.pem_root_certs, DefaultRootCertificates());
    }
    creds = ::grpc::SslCredentials(ssl);
  }
  ::grpc::ChannelArguments args;
  if (!options.user_agent.empty()) args.SetUserAgentPrefix(options.user_agent);
  if (options.private_connection) args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  Connection c;
  c.channel_ = ::grpc::CreateCustomChannel(options.endpoint, creds, args);
  if (!c.channel_) return Fail(Errorf("error creating gRPC channel to %q", options.endpoint));
  c.endpoint_ = options.endpoint;
  c.token_source_ = options.token_source;
  return c;
}

Status Connection::Invoke(const Context& ctx,
                          const std::function<::grpc::Status(::grpc::ClientContext&)>& call) const {
  if (ctx.Cancelled()) return Fail(StatusToError(Code::kCanceled, "context canceled"));
  ::grpc::ClientContext cc;
  if (token_source_) {
    TV_TRY(std::string token, token_source_());
    cc.AddMetadata("authorization", "Bearer " + token);
  }
  if (auto deadline = ctx.Deadline()) cc.set_deadline(*deadline);
  // The callback owns a share of the slot, so it may run after Invoke has returned; it then finds
  // a null pointer and does nothing.
  auto slot = std::make_shared<CancelSlot>();
  slot->call = &cc;
  ctx.OnCancel([slot] {
    std::lock_guard lock(slot->mu);
    if (slot->call) slot->call->TryCancel();
  });
  ::grpc::Status status = call(cc);
  {
    // Must happen before cc is destroyed on return. Taking the lock also waits for a cancellation
    // that is in progress.
    std::lock_guard lock(slot->mu);
    slot->call = nullptr;
  }
  if (auto err = FromStatus(status)) return Fail(std::move(*err));
  return Ok();
}

}  // namespace platform::grpc
