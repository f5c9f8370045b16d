// The bottom layer: HTTP and HTTPS over libcurl.
//
// TLS verifies peers against the system's CA store, or against the file named
// by SSL_CERT_FILE when that is set (tests point it, or ca_file, at their own
// CA). Proxies come from the standard variables (HTTPS_PROXY, HTTP_PROXY,
// NO_PROXY and their lower-case forms); loopback hosts are never proxied.
// A request ends at the earlier of its context's deadline and its own
// timeout; cancelling the context aborts it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/http.h"
#include "platform/http/url.h"

namespace platform::http {

using Getenv = std::function<std::optional<std::string>(std::string_view name)>;

// Reads the process environment.
std::optional<std::string> ProcessGetenv(std::string_view name);

struct TransportOptions {
  // CA bundle that replaces the system store (empty: system store).
  std::string ca_file;
  // Read SSL_CERT_FILE at each request; when set it wins over ca_file.
  bool ca_file_from_environment = false;
  // CA certificates as PEM text; when set they replace ca_file and the
  // system store.
  std::string ca_pem;
  // A client certificate and its key, as PEM text (both or neither).
  std::string client_cert_pem;
  std::string client_key_pem;
  // Proxy choice; null: no proxy at all.
  Getenv proxy_env = ProcessGetenv;
  // Time limit of connecting, the TLS handshake included.
  std::chrono::milliseconds connect_timeout{30000};
  std::chrono::milliseconds keepalive{30000};
  std::chrono::milliseconds expect_continue_timeout{1000};
  // Keep connections open between requests (at most max_idle of them).
  bool reuse_connections = true;
  int max_idle = 100;
  bool http2 = true;
  // Time source for deadlines (null: the system clock).
  Clock* clock = nullptr;
  // The largest response body taken, in bytes: a larger one (by its
  // Content-Length or as it arrives) ends the request with "the response
  // body is larger than the limit of N bytes". 0: no limit.
  std::size_t max_response_bytes = kDefaultMaxResponseBytes;
  // A transfer in which no byte moves for this long (real time) ends with
  // "no progress for 30s"; the failure is not temporary, so no retry layer
  // waits on a stalled server again. 0: no limit.
  std::chrono::milliseconds stall_limit{30000};

  static constexpr std::size_t kDefaultMaxResponseBytes = std::size_t{64} << 20;
};

// Options that take the CA bundle from SSL_CERT_FILE and the response size
// limit from TORVANE_MAX_RESPONSE_BYTES (a number of bytes, when set).
TransportOptions DefaultTransportOptions();

TransportPtr NewCurlTransport(TransportOptions options);

// The proxy URL for a request to `target` ("" for a direct connection),
// following the standard variables: HTTPS_PROXY for https, HTTP_PROXY for
// http (not when REQUEST_METHOD is set, as under CGI), upper case before
// lower case; NO_PROXY lists hosts, domain suffixes (".example.com" or
// "example.com"), IP addresses and CIDR ranges, each with an optional port,
// or "*" for all. A proxy value without a scheme is taken as http://.
std::string ProxyFromEnvironment(const URL& target, const Getenv& getenv);

// A failed libcurl transfer: its result code, the system's error number and
// libcurl's own text.
struct CurlFailure {
  int curl_code;
  long os_errno;
  std::string detail;
};
// The transport error for a failed transfer: the texts "no such host",
// "connection refused", "connection reset by peer", "unexpected EOF" (the
// shared UnexpectedEOF error as cause), time-outs with timeout_cause, and
// TLS failures; time-outs and resets count as temporary.
Error ClassifyCurlFailure(const CurlFailure& failure, TransportError info, const URL& target,
                          std::string_view proxy_host, Error timeout_cause);

// The standard reason phrase of a status code ("Not Found"), or "".
std::string_view StatusReason(int status);

}  // namespace platform::http
