/*
 * Carries out one HTTP exchange per RoundTrip call over libcurl and turns failures into transport
 * errors. RoundTrip checks the URL, scheme, cancellation and time left before it loads libcurl or
 * takes a handle; it then sets the options, drives the transfer and gives the handle back or
 * closes it. While the transfer runs, OnHeader, OnBody and OnProgress write to one Exchange on
 * RoundTrip's stack, whose flags later decide which error is reported. Idle handles are the state
 * that calls share, under a mutex. Proxy choice and error classification are free functions that
 * need no transfer.
 */
#include "platform/http/curl_transport.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/format.h"
#include "platform/http/curl_library.h"

namespace platform::http {
namespace {

using std::chrono::milliseconds;

// The library; only called once LoadCurl has succeeded (every handle comes
// from a request that loaded it first).
const CurlLibrary& Api() { return **LoadCurl(); }

std::string Lower(std::string_view s) { return AsciiLower(s); }
std::string_view Trim(std::string_view s) { return TrimSpace(s); }

// An empty variable counts as unset, so a blank upper-case form does not hide a filled lower-case
// one.
std::optional<std::string> EnvEither(const Getenv& getenv, std::string_view upper, std::string_view lower) {
  if (auto v = getenv(upper); v && !v->empty()) return v;
  if (auto v = getenv(lower); v && !v->empty()) return v;
  return std::nullopt;
}

bool IsLoopback(const std::string& host) {
  if (Lower(host) == "localhost") return true;
  in_addr a4;
  if (inet_pton(AF_INET, host.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
  in6_addr a6;
  if (inet_pton(AF_INET6, host.c_str(), &a6) == 1) return IN6_IS_ADDR_LOOPBACK(&a6);
  return false;
}

// Whether a NO_PROXY entry covers host:port.
bool NoProxyMatches(std::string_view entry, const std::string& host, int port) {
  entry = Trim(entry);
  if (entry.empty()) return false;
  if (entry == "*") return true;
  std::string e = Lower(entry);
  // CIDR range.
  if (size_t slash = e.find('/'); slash != std::string::npos) {
    std::string net = e.substr(0, slash);
    int bits = std::atoi(e.c_str() + slash + 1);
    in_addr n4, h4;
    if (inet_pton(AF_INET, net.c_str(), &n4) == 1 && inet_pton(AF_INET, host.c_str(), &h4) == 1 && bits >= 0 &&
        bits <= 32) {
      uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
      return (ntohl(n4.s_addr) & mask) == (ntohl(h4.s_addr) & mask);
    }
    in6_addr n6, h6;
    if (inet_pton(AF_INET6, net.c_str(), &n6) == 1 && inet_pton(AF_INET6, host.c_str(), &h6) == 1 && bits >= 0 &&
        bits <= 128) {
      for (int i = 0; i < 16; ++i) {
        // The number of prefix bits that fall in byte i: for /20 it is 8, 8, 4 and then 0, which
        // gives the masks FF, FF, F0 and 00.
        int b = std::min(8, std::max(0, bits - 8 * i));
        uint8_t m = b == 0 ? 0 : static_cast<uint8_t>(0xFF << (8 - b));
        if ((n6.s6_addr[i] & m) != (h6.s6_addr[i] & m)) return false;
      }
      return true;
    }
    return false;
  }
  // Optional port.
  std::string name = e;
  int want_port = 0;
  // Brackets set an IPv6 address apart from its port: "[::1]:8080" gives the name "::1" and port
  // 8080.
  if (!e.empty() && e.front() == '[') {
    size_t close = e.find(']');
    name = e.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    if (close != std::string::npos && close + 1 < e.size() && e[close + 1] == ':') want_port = std::atoi(e.c_str() + close + 2);
  } else if (size_t c = e.rfind(':'); c != std::string::npos && e.find(':') == c) {
    // Reached only with exactly one colon, so a bare IPv6 address such as ::1 stays whole.
    name = e.substr(0, c);
    want_port = std::atoi(e.c_str() + c + 1);
  }
  if (want_port != 0 && want_port != port) return false;
  std::string h = Lower(host);
  if (!name.empty() && name.front() == '*') name.erase(0, 1);
  if (!name.empty() && name.front() == '.') {
    // ".example" covers "a.example" and also "example" itself.
    return h.size() > name.size() && h.compare(h.size() - name.size(), name.size(), name) == 0
               ? true
               : h == name.substr(1);
  }
  if (h == name) return true;
  // The character before the suffix must be a dot: "example" covers "api.example", but "ample"
  // does not, as an "x" comes before it.
  return h.size() > name.size() && h.compare(h.size() - name.size(), name.size(), name) == 0 &&
         h[h.size() - name.size() - 1] == '.';
}

// The easy handle holds the options and state of a transfer; the multi handle that drives it holds
// the connections, so the two are kept and reused as a pair.
struct Handle {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
};

// Each RoundTrip owns its handle from Acquire until Release or Close, so mu_ has to guard only the
// idle list and is not held during a transfer.
class CurlTransport final : public Transport {
 public:
  explicit CurlTransport(TransportOptions o) : opts_(std::move(o)) {}
  ~CurlTransport() override {
    for (Handle& h : idle_) Close(h);
  }

  Result<Response> RoundTrip(const Request& req) override;

 private:
  // The easy handle goes before the multi handle, the order libcurl asks for; RoundTrip has
  // detached it by then if it was attached. Either pointer may be null after a failed
  // initialisation.
  static void Close(Handle& h) {
    if (h.easy) Api().easy_cleanup(h.easy);
    if (h.multi) Api().multi_cleanup(h.multi);
    h = Handle{};
  }
  Handle Acquire() {
    {
      std::lock_guard l(mu_);
      if (!idle_.empty()) {
        Handle h = idle_.back();
        idle_.pop_back();
        // Reset clears the options of the previous request but leaves live connections open, so
        // the next request starts from defaults and can still reuse them.
        Api().easy_reset(h.easy);
        return h;
      }
    }
    return Handle{Api().multi_init(), Api().easy_init()};
  }
  // Keeps the pair when reuse is on and fewer than max_idle are waiting; otherwise closes it
  // outside the lock.
  void Release(Handle h) {
    if (opts_.reuse_connections) {
      std::lock_guard l(mu_);
      if (static_cast<int>(idle_.size()) < opts_.max_idle) {
        idle_.push_back(h);
        return;
      }
    }
    Close(h);
  }

  TransportOptions opts_;
  std::mutex mu_;
  std::vector<Handle> idle_;
};

struct Exchange {
  Response response;
  bool saw_status = false;
  // The size limit and whether the answer went over it.
  std::size_t max_body = 0;
  bool too_large = false;
  // The stall limit, the bytes moved so far and when they last grew (the
  // transfer's start while none has).
  milliseconds stall_limit{0};
  curl_off_t moved = 0;
  std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
  bool stalled = false;
};

// libcurl takes a return value other than the number of bytes offered as a failure, so the flag is
// what tells RoundTrip that the limit was the cause.
size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  // Checked before appending, so the body held does not exceed a set limit; exactly max_body bytes
  // are accepted, and 0 turns the check off.
  if (ex->max_body && ex->response.body.size() + size * n > ex->max_body) {
    ex->too_large = true;
    return 0;  // ends the transfer
  }
  ex->response.body.append(data, size * n);
  return size * n;
}

// libcurl calls this during the transfer, also when nothing moves, which is what lets a silent
// connection be noticed. The totals are ignored; bytes moved in either direction count as
// progress.
int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* ex = static_cast<Exchange*>(user);
  const auto now = std::chrono::steady_clock::now();
  if (dlnow + ulnow > ex->moved) {
    ex->moved = dlnow + ulnow;
    ex->last_progress = now;
    return 0;
  }
  if (ex->stall_limit.count() > 0 && now - ex->last_progress >= ex->stall_limit) {
    ex->stalled = true;
    return 1;  // ends the transfer
  }
  return 0;
}

// A Content-Length header above the limit ends the transfer before the body.
bool DeclaresTooMuch(std::string_view name, std::string_view value, std::size_t limit) {
  if (!limit || AsciiLower(name) != "content-length") return false;
  unsigned long long n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    // Stops before n * 10 + 9 could overflow; a number that long is taken as above the limit.
    if (n > (~0ull - 9) / 10) return true;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n > limit;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::string_view line(data, size * n);
  line = Trim(line);
  if (line.starts_with("HTTP/")) {
    // A new response begins (after 100 Continue, a redirect or a proxy's
    // CONNECT answer): start over.
    ex->response.header = Header();
    ex->saw_status = true;
    size_t sp = line.find(' ');
    // "HTTP/1.1 404 Not Found" gives the proto "HTTP/1.1", the rest "404 Not Found", the code 404
    // and the reason "Not Found".
    ex->response.proto = std::string(line.substr(0, sp));
    if (ex->response.proto == "HTTP/2") ex->response.proto = "HTTP/2.0";
    std::string_view rest = sp == std::string_view::npos ? std::string_view() : Trim(line.substr(sp + 1));
    int code = 0;
    for (char c : rest.substr(0, 3))
      if (std::isdigit(static_cast<unsigned char>(c))) code = code * 10 + (c - '0');
    ex->response.status = code;
    std::string_view reason = rest.size() > 3 ? Trim(rest.substr(3)) : std::string_view();
    // HTTP/2 sends no reason phrase, so "HTTP/2 200" takes its text from StatusReason and gives
    // "200 OK".
    if (reason.empty()) reason = StatusReason(code);
    ex->response.status_text = std::to_string(code) + (reason.empty() ? "" : " " + std::string(reason));
    return size * n;
  }
  size_t colon = line.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    std::string_view name = Trim(line.substr(0, colon)), value = Trim(line.substr(colon + 1));
    // The status line comes before the headers, so status is already set here. Interim 1xx answers
    // are not judged by their length.
    if (ex->response.status >= 200 && DeclaresTooMuch(name, value, ex->max_body)) {
      ex->too_large = true;
      return 0;
    }
    ex->response.header.Add(name, value);
  }
  return size * n;
}

// Frees the list when RoundTrip returns. libcurl does not copy the list, so RoundTrip clears the
// option before that. The destructor calls into the library, so an Slist may exist only after
// LoadCurl has succeeded.
struct Slist {
  curl_slist* list = nullptr;
  ~Slist() { Api().slist_free_all(list); }
  void Add(const std::string& s) { list = Api().slist_append(list, s.c_str()); }
};

}  // namespace

std::optional<std::string> ProcessGetenv(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

TransportOptions DefaultTransportOptions() {
  TransportOptions o;
  o.ca_file_from_environment = true;
  if (auto limit = ProcessGetenv("TORVANE_MAX_RESPONSE_BYTES"); limit && !limit->empty()) {
    std::size_t n = 0;
    bool ok = true;
    // Only digits count: "1048576" sets the limit, "0" removes it, and "10MB" or a number too big
    // for size_t leaves the default.
    for (char c : *limit) {
      if (c < '0' || c > '9' || n > (std::size_t(-1) - 9) / 10) {
        ok = false;
        break;
      }
      n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    if (ok) o.max_response_bytes = n;
  }
  return o;
}

TransportPtr NewCurlTransport(TransportOptions options) { return std::make_shared<CurlTransport>(std::move(options)); }

std::string ProxyFromEnvironment(const URL& target, const Getenv& getenv) {
  if (!getenv) return "";
  std::optional<std::string> proxy;
  if (target.scheme == "https") {
    proxy = EnvEither(getenv, "HTTPS_PROXY", "https_proxy");
  } else if (target.scheme == "http") {
    // Under CGI a request header named Proxy shows up as HTTP_PROXY, so the variable need not be a
    // setting of the machine there.
    if (auto cgi = getenv("REQUEST_METHOD"); cgi && !cgi->empty()) return "";
    proxy = EnvEither(getenv, "HTTP_PROXY", "http_proxy");
  }
  if (!proxy) return "";
  if (IsLoopback(target.host)) return "";
  if (auto no = EnvEither(getenv, "NO_PROXY", "no_proxy")) {
    std::string_view list = *no;
    while (true) {
      size_t comma = list.find(',');
      if (NoProxyMatches(list.substr(0, comma), target.host, target.EffectivePort())) return "";
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
  }
  std::string p(Trim(*proxy));
  if (p.find("://") == std::string::npos) p = "http://" + p;
  return p;
}

// Holds common codes only; for an unlisted one without a phrase from the server, OnHeader writes
// the bare number as the status text.
std::string_view StatusReason(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 412: return "Precondition Failed";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

// A reset is recognised before the switch, because it can surface as a send, receive or TLS error;
// the result code decides the rest. info arrives with method and URL set, and make adds the kind
// and the two flags derived from it.
Error ClassifyCurlFailure(const CurlFailure& f, TransportError info, const URL& target, std::string_view proxy_host,
                          Error timeout_cause) {
  using Kind = TransportError::Kind;
  auto make = [&](Kind kind, Error cause) {
    info.kind = kind;
    info.timeout = kind == Kind::kTimeout;
    info.temporary = kind == Kind::kTimeout || kind == Kind::kConnectionReset;
    return MakeTransportError(info, std::move(cause));
  };
  std::string hostport = target.host + ":" + std::to_string(target.EffectivePort());
  std::string detail = Lower(f.detail);
  // The errno may be 0 although the text names a reset, so both are looked at.
  bool reset = f.os_errno == ECONNRESET || detail.find("connection reset") != std::string::npos;
  bool eof = detail.find("eof") != std::string::npos || detail.find("connection was closed") != std::string::npos ||
             detail.find("connection died") != std::string::npos;
  const char* dir = f.curl_code == CURLE_SEND_ERROR ? "write" : "read";
  // A failed connect and a timeout keep their own cases below even when errno says reset.
  if (reset && f.curl_code != CURLE_COULDNT_CONNECT && f.curl_code != CURLE_OPERATION_TIMEDOUT)
    return make(Kind::kConnectionReset, NewError("%s tcp %s: %s: connection reset by peer", dir, hostport, dir));
  switch (f.curl_code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return make(Kind::kNoSuchHost, NewError("dial tcp: lookup %s: no such host", target.host));
    case CURLE_COULDNT_RESOLVE_PROXY:
      return make(Kind::kProxy, NewError("proxyconnect tcp: dial tcp: lookup %s: no such host", proxy_host));
    case CURLE_COULDNT_CONNECT:
      if (f.os_errno == ECONNREFUSED)
        return make(Kind::kConnectionRefused, NewError("dial tcp %s: connect: connection refused", hostport));
      return make(Kind::kOther, NewError("dial tcp %s: %s", hostport, f.detail));
    case CURLE_OPERATION_TIMEDOUT:
      return make(Kind::kTimeout, std::move(timeout_cause));
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return make(Kind::kUnexpectedEOF, UnexpectedEOF());
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      if (eof) return make(Kind::kUnexpectedEOF, UnexpectedEOF());
      return make(Kind::kOther, NewError("%s tcp %s: %s", dir, hostport, f.detail));
    case CURLE_SSL_CONNECT_ERROR:
      if (eof) return make(Kind::kUnexpectedEOF, UnexpectedEOF());
      return make(Kind::kTLS, NewError("tls: %s", f.detail));
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return make(Kind::kTLS, NewError("tls: %s", f.detail));
    case CURLE_ABORTED_BY_CALLBACK:
      return make(Kind::kCanceled, Error("context canceled"));
    default:
      return make(Kind::kOther, Error(f.detail));
  }
}

Result<Response> CurlTransport::RoundTrip(const Request& req) {
  TransportError info;
  info.method = req.method.empty() ? "GET" : req.method;
  info.url = RedactURL(req.url);
  auto fail = [&](TransportError::Kind kind, Error cause) {
    info.kind = kind;
    info.timeout = kind == TransportError::Kind::kTimeout;
    info.temporary = kind == TransportError::Kind::kTimeout || kind == TransportError::Kind::kConnectionReset;
    return Fail(MakeTransportError(info, std::move(cause)));
  };

  // Has to come before libcurl sees the URL, as libcurl resolves "." and ".." segments itself and
  // would then ask for a different path.
  if (Status st = CheckRequestURL(req.url); !st) return fail(TransportError::Kind::kOther, st.error());
  auto parsed = ParseURL(req.url);
  if (!parsed) return fail(TransportError::Kind::kOther, parsed.error());
  if (parsed->scheme != "http" && parsed->scheme != "https")
    return fail(TransportError::Kind::kOther, NewError("unsupported protocol scheme %q", parsed->scheme));
  if (req.context.Cancelled()) return fail(TransportError::Kind::kCanceled, Error("context canceled"));

  // The time left: the earlier of the context's deadline and the request's
  // own limit.
  Clock& clock = opts_.clock ? *opts_.clock : SystemClock();
  std::optional<milliseconds> left;
  bool own_limit = false;
  if (auto d = req.context.Deadline()) {
    auto ms = std::chrono::duration_cast<milliseconds>(*d - clock.Now());
    left = ms;
  }
  if (req.timeout > Duration::zero()) {
    auto ms = std::chrono::duration_cast<milliseconds>(req.timeout);
    // With 10 s left to the deadline and a timeout of 5 s, left becomes 5 s and own_limit selects
    // the message; on a tie the context's deadline stands.
    if (!left || ms < *left) {
      left = ms;
      own_limit = true;
    }
  }
  auto timed_out = [&]() {
    return own_limit ? NewError("request timed out after %v", req.timeout) : Error("context deadline exceeded");
  };
  // A deadline already passed gives a negative value and ends here, before anything is sent.
  if (left && left->count() <= 0) return fail(TransportError::Kind::kTimeout, timed_out());

  if (auto lib = LoadCurl(); !lib) return fail(TransportError::Kind::kOther, lib.error());
  Handle h = Acquire();
  if (!h.easy || !h.multi) {
    Close(h);
    return fail(TransportError::Kind::kOther, Error("unable to initialise libcurl"));
  }
  CURL* c = h.easy;
  Exchange ex;
  ex.max_body = opts_.max_response_bytes;
  ex.stall_limit = opts_.stall_limit;
  char errbuf[CURL_ERROR_SIZE] = {0};
  Slist headers;
  Api().easy_setopt(c, CURLOPT_URL, req.url.c_str());
  // Keeps libcurl from using signals for its timeouts, which would affect the whole process and
  // its other threads.
  Api().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  Api().easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  Api().easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  Api().easy_setopt(c, CURLOPT_WRITEDATA, &ex);
  Api().easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  Api().easy_setopt(c, CURLOPT_HEADERDATA, &ex);
  Api().easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  Api().easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
  Api().easy_setopt(c, CURLOPT_XFERINFODATA, &ex);
  Api().easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are returned to the caller as ordinary 3xx responses.
  Api().easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  if (info.method == "HEAD") {
    Api().easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (info.method == "GET" && !req.body) {
    Api().easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    Api().easy_setopt(c, CURLOPT_CUSTOMREQUEST, info.method.c_str());
  }
  // media wins over body when both are set. The size is given explicitly, so a body with zero
  // bytes in it is sent whole.
  if (const std::string* body = req.media ? req.media.get() : req.body ? &*req.body : nullptr) {
    // libcurl sends from this buffer and rewinds it itself when it must send
    // the body again (an authentication round or a redirect).
    Api().easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    Api().easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
  } else if (info.method == "POST" || info.method == "PUT" || info.method == "PATCH") {
    // Methods that expect a body say explicitly that there is none.
    Api().easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    Api().easy_setopt(c, CURLOPT_POSTFIELDS, "");
  }
  // "Name;" is libcurl's form for a header with an empty value; "Name:" would remove the header
  // instead, which is how the two checks below drop the defaults.
  for (const auto& [k, v] : req.header.Fields()) headers.Add(v.empty() ? k + ";" : k + ": " + v);
  // Send only what the caller set: no default Accept or form content type.
  if (!req.header.Has("Accept")) headers.Add("Accept:");
  if (!req.header.Has("Content-Type")) headers.Add("Content-Type:");
  Api().easy_setopt(c, CURLOPT_HTTPHEADER, headers.list);
  Api().easy_setopt(c, CURLOPT_EXPECT_100_TIMEOUT_MS, static_cast<long>(opts_.expect_continue_timeout.count()));
  std::string ca_file = opts_.ca_file;
  if (opts_.ca_file_from_environment)
    if (auto f = ProcessGetenv("SSL_CERT_FILE"); f && !f->empty()) ca_file = *f;
  curl_blob ca_blob{}, cert_blob{}, key_blob{};
  // ca_pem wins over any file; with neither, no option is set and libcurl's default store applies.
  if (!opts_.ca_pem.empty()) {
    ca_blob = {const_cast<char*>(opts_.ca_pem.data()), opts_.ca_pem.size(), CURL_BLOB_COPY};
    Api().easy_setopt(c, CURLOPT_CAINFO_BLOB, &ca_blob);
  } else if (!ca_file.empty()) {
    Api().easy_setopt(c, CURLOPT_CAINFO, ca_file.c_str());
  }
  if (!opts_.client_cert_pem.empty() && !opts_.client_key_pem.empty()) {
    cert_blob = {const_cast<char*>(opts_.client_cert_pem.data()), opts_.client_cert_pem.size(), CURL_BLOB_COPY};
    key_blob = {const_cast<char*>(opts_.client_key_pem.data()), opts_.client_key_pem.size(), CURL_BLOB_COPY};
    Api().easy_setopt(c, CURLOPT_SSLCERT_BLOB, &cert_blob);
    Api().easy_setopt(c, CURLOPT_SSLCERTTYPE, "PEM");
    Api().easy_setopt(c, CURLOPT_SSLKEY_BLOB, &key_blob);
    Api().easy_setopt(c, CURLOPT_SSLKEYTYPE, "PEM");
  }
  std::string proxy = ProxyFromEnvironment(*parsed, opts_.proxy_env);
  // An empty proxy also keeps libcurl from reading the variables itself.
  Api().easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
  milliseconds connect = opts_.connect_timeout;
  if (left && *left < connect) connect = *left;
  // At least 1 ms, because 0 tells libcurl to use its default connect timeout, and for the whole
  // transfer below to use no limit.
  Api().easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<long>(1, connect.count())));
  if (left) Api().easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long>(1, left->count())));
  Api().easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
  // These options count whole seconds: 30000 ms gives 30, and anything below a second would give 0
  // and is raised to 1.
  long keep = std::max<long>(1, std::chrono::duration_cast<std::chrono::seconds>(opts_.keepalive).count());
  Api().easy_setopt(c, CURLOPT_TCP_KEEPIDLE, keep);
  Api().easy_setopt(c, CURLOPT_TCP_KEEPINTVL, keep);
  // HTTP/2 is offered for https only; plain http stays at HTTP/1.1.
  if (opts_.http2) Api().easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  if (!opts_.reuse_connections) {
    Api().easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    Api().easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
  }

  // Drive the transfer through the multi interface so that a cancelled
  // context is seen within a tenth of a second.
  Api().multi_add_handle(h.multi, c);
  CURLcode code = CURLE_OK;
  bool cancelled = false;
  while (true) {
    int running = 0;
    CURLMcode mc = Api().multi_perform(h.multi, &running);
    // A failure of the multi interface has no easy result code, so it is reported as a receive
    // error with the multi text in errbuf.
    if (mc != CURLM_OK) {
      code = CURLE_RECV_ERROR;
      std::snprintf(errbuf, sizeof errbuf, "%s", Api().multi_strerror(mc));
      break;
    }
    if (running == 0) {
      int queued = 0;
      // The transfer's result arrives only through this queue; multi_perform can report CURLM_OK
      // for a transfer that failed.
      while (CURLMsg* m = Api().multi_info_read(h.multi, &queued))
        if (m->msg == CURLMSG_DONE) code = m->data.result;
      break;
    }
    if (req.context.Cancelled()) {
      cancelled = true;
      break;
    }
    Api().multi_poll(h.multi, nullptr, 0, 100, nullptr);
  }
  long os_errno = 0;
  Api().easy_getinfo(c, CURLINFO_OS_ERRNO, &os_errno);
  Api().multi_remove_handle(h.multi, c);
  // The handle's buffers point into this frame.
  Api().easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  Api().easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  Api().easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
  if (cancelled || code != CURLE_OK) {
    // A failed transfer leaves the connection in no state to be reused.
    Close(h);
  } else {
    Release(h);
  }

  // The order matters: a cancelled, oversized or stalled exchange leaves a generic libcurl code or
  // none, so the flags are looked at before the code is classified.
  if (cancelled) return fail(TransportError::Kind::kCanceled, Error("context canceled"));
  if (ex.too_large)
    return fail(TransportError::Kind::kTooLarge,
                NewError("the response body is larger than the limit of %d bytes", ex.max_body));
  // A stall also when a deadline came (about) as the stall limit did: a
  // request's deadline of 30 s and the stall limit of 30 s end the same
  // silent exchange, and it is to end the read in both cases.
  const milliseconds slack = std::min<milliseconds>(ex.stall_limit / 10, std::chrono::seconds(1));
  // For a stall limit of 30 s the slack is 1 s (a tenth would be 3 s), so a timeout after 29
  // silent seconds counts as a stall; for 300 ms the slack is 30 ms.
  if (ex.stalled || (code == CURLE_OPERATION_TIMEDOUT && ex.stall_limit.count() > 0 &&
                     std::chrono::steady_clock::now() - ex.last_progress >= ex.stall_limit - slack))
    return fail(TransportError::Kind::kStalled,
                NewError("read tcp %s:%d: no progress for %v", parsed->host, parsed->EffectivePort(),
                         std::chrono::duration_cast<Duration>(ex.stall_limit)));
  if (code != CURLE_OK) {
    std::string detail = errbuf[0] ? std::string(Trim(errbuf)) : std::string(Api().easy_strerror(code));
    auto proxy_url = ParseURL(proxy);
    return Fail(ClassifyCurlFailure({static_cast<int>(code), os_errno, detail}, info, *parsed,
                                    proxy_url ? proxy_url->host : proxy, timed_out()));
  }
  if (!ex.saw_status) return fail(TransportError::Kind::kUnexpectedEOF, UnexpectedEOF());
  return std::move(ex.response);
}

}  // namespace platform::http
