/*
 * Exercises the transport against local servers: a scripted HTTPS cloud, a server that misbehaves
 * on purpose and a raw socket server that writes a given answer. The transports are built with a
 * null proxy_env, so proxy variables of the machine play no part. InfoOf takes the TransportError
 * out of a returned error so that its kind and flags can be checked. Several tests also count
 * requests or connections on the server, to show that a refused request was not sent. The last two
 * tests need no server: one feeds libcurl results to ClassifyCurlFailure, the other feeds made-up
 * environments to ProxyFromEnvironment.
 */
#include "platform/http/curl_transport.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/rest/service.h"
#include "testing/fake_clock.h"
#include "testing/fakecloud/fakecloud.h"
#include "testing/fakecloud/fault_server.h"

namespace platform::http {
namespace {

using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::FaultServer;
using torvane_testing::fakecloud::Match;
using Kind = TransportError::Kind;

TransportOptions Trusting(const FakeCloud& cloud) {
  TransportOptions o;
  o.ca_file = cloud.CAFile();
  o.proxy_env = nullptr;
  return o;
}

// Records a failure when e holds no TransportError and then returns an empty one, so the test can
// go on without reading through null.
const TransportError& InfoOf(const Error& e) {
  const TransportError* info = e.Find<TransportError>();
  EXPECT_NE(info, nullptr) << e.What();
  static const TransportError none;
  return info ? *info : none;
}

TEST(CurlTransport, HttpsExchangeCarriesHeadersBodyAndStatus) {
  auto cloud = FakeCloud::Start({});
  ASSERT_TRUE(cloud) << cloud.error().What();
  (*cloud)->Script({.path = "/v1/things"}, {.status = 201, .body = "{\"ok\":true}", .headers = {{"X-Answer", "42"}}});
  auto t = NewCurlTransport(Trusting(**cloud));
  Request req;
  req.method = "POST";
  req.url = (*cloud)->URL() + "v1/things?a=1";
  req.header.Set("X-Custom", "v");
  req.header.Set("Content-Type", "application/json");
  req.body = "{\"x\":1}";
  auto r = t->RoundTrip(req);
  ASSERT_TRUE(r) << r.error().What();
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(r->status_text, "201 Created");
  // Asked for in lower case although the server sent X-Answer: header names compare without regard
  // to case.
  EXPECT_EQ(r->header.Get("x-answer"), "42");
  EXPECT_EQ(r->body, "{\"ok\":true}");
  auto got = (*cloud)->Requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].http_method, "POST");
  EXPECT_EQ(got[0].path, "/v1/things");
  EXPECT_EQ(got[0].query.find("a")->second, "1");
  EXPECT_EQ(got[0].header.Get("X-Custom"), "v");
  EXPECT_EQ(got[0].body, "{\"x\":1}");
  // Nothing the caller did not set: no default Accept.
  EXPECT_FALSE(got[0].header.Has("Accept"));
}

// An HTTP error status is a successful exchange at this layer; RoundTrip neither turns 503 into an
// error nor tries again.
TEST(CurlTransport, ErrorStatusIsAResponseAndBodyReplays) {
  auto cloud = FakeCloud::Start({});
  ASSERT_TRUE(cloud);
  (*cloud)->Script({}, {.status = 503, .body = "busy"});
  auto t = NewCurlTransport(Trusting(**cloud));
  Request req{.method = "PUT", .url = (*cloud)->URL() + "x", .body = std::string("payload")};
  auto first = t->RoundTrip(req);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 503);
  EXPECT_EQ(first->body, "busy");
  // The same Request goes out twice. RoundTrip takes it by const reference and leaves the body in
  // place, so a caller can repeat it.
  auto second = t->RoundTrip(req);
  ASSERT_TRUE(second);
  auto got = (*cloud)->Requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].body, "payload");
  EXPECT_EQ(got[1].body, "payload");
}

TEST(CurlTransport, RefusesAPeerItDoesNotTrust) {
  auto cloud = FakeCloud::Start({});
  ASSERT_TRUE(cloud);
  TransportOptions o;
  o.proxy_env = nullptr;
  // /dev/null is not a directory, so this path cannot exist and there is no CA to check the server
  // against.
  o.ca_file = "/dev/null/none";  // trusts nothing
  auto r = NewCurlTransport(o)->RoundTrip({.url = (*cloud)->URL()});
  ASSERT_FALSE(r);
  EXPECT_EQ(InfoOf(r.error()).kind, Kind::kTLS) << r.error().What();
  EXPECT_TRUE((*cloud)->Requests().empty());
}

TEST(CurlTransport, TrustsTheFileNamedBySslCertFile) {
  auto cloud = FakeCloud::Start({});
  ASSERT_TRUE(cloud);
  const char* old = std::getenv("SSL_CERT_FILE");
  // Copied, because setenv may invalidate the pointer that getenv returned.
  std::string saved = old ? old : "";
  TransportOptions o = DefaultTransportOptions();
  o.proxy_env = nullptr;
  // Built before the variable is set: the transport reads SSL_CERT_FILE on each request, so one
  // object accepts the server and then refuses it.
  auto t = NewCurlTransport(o);
  setenv("SSL_CERT_FILE", (*cloud)->CAFile().c_str(), 1);
  auto r = t->RoundTrip({.url = (*cloud)->URL() + "ping"});
  setenv("SSL_CERT_FILE", "/dev/null/none", 1);
  auto refused = t->RoundTrip({.url = (*cloud)->URL() + "ping"});
  // Restored before the assertions, since a failing ASSERT returns at once and would leave the
  // variable changed for later tests.
  if (old) setenv("SSL_CERT_FILE", saved.c_str(), 1); else unsetenv("SSL_CERT_FILE");
  ASSERT_TRUE(r) << r.error().What();
  EXPECT_EQ(r->status, 404);  // routed nowhere, but the TLS exchange worked
  ASSERT_FALSE(refused);
  EXPECT_EQ(InfoOf(refused.error()).kind, Kind::kTLS);
}

// Lets the system pick a free port by binding to port 0, reads its number back and closes the
// socket, so that nothing of this test listens there.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// Each text is checked at both ends: the start names the method and URL, the end gives the cause.
// What lies between may contain the server's changing port.
TEST(CurlTransport, ConnectionFaultsCarryTheirTexts) {
  struct Case {
    const char* name;
    FaultServer::Mode mode;
    Kind kind;
    const char* suffix;
  };
  const Case cases[] = {
      {"closed before answering", FaultServer::Mode::kCloseAfterRequest, Kind::kUnexpectedEOF, ": unexpected EOF"},
      {"reset", FaultServer::Mode::kReset, Kind::kConnectionReset, ": connection reset by peer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = FaultServer::Start(c.mode);
    ASSERT_TRUE(server);
    TransportOptions o;
    o.proxy_env = nullptr;
    auto r = NewCurlTransport(o)->RoundTrip({.method = "GET", .url = (*server)->URL() + "v1/x"});
    ASSERT_FALSE(r);
    const std::string& text = r.error().What();
    EXPECT_TRUE(text.starts_with("GET \"" + (*server)->URL() + "v1/x\": ")) << text;
    EXPECT_TRUE(text.ends_with(c.suffix)) << text;
    EXPECT_EQ(InfoOf(r.error()).kind, c.kind) << text;
    if (c.kind == Kind::kUnexpectedEOF) {
      // The shared UnexpectedEOF error is found as the cause, so callers can test for it without
      // comparing texts.
      EXPECT_TRUE(r.error().Is(UnexpectedEOF()));
    }
    if (c.kind == Kind::kConnectionReset) {
      EXPECT_TRUE(InfoOf(r.error()).temporary);
    }
  }
}

TEST(CurlTransport, AnswerCutShortIsUnexpectedEOF) {
  auto cloud = FakeCloud::Start({});
  ASSERT_TRUE(cloud);
  (*cloud)->Script({}, {.status = 200, .body = "{\"long\": \"answer\"}", .drop = true});
  auto r = NewCurlTransport(Trusting(**cloud))->RoundTrip({.url = (*cloud)->URL() + "x"});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(UnexpectedEOF())) << r.error().What();
}

TEST(CurlTransport, RefusedConnection) {
  TransportOptions o;
  o.proxy_env = nullptr;
  std::string url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
  auto r = NewCurlTransport(o)->RoundTrip({.url = url});
  ASSERT_FALSE(r);
  EXPECT_EQ(InfoOf(r.error()).kind, Kind::kConnectionRefused) << r.error().What();
  EXPECT_TRUE(r.error().What().ends_with("connect: connection refused")) << r.error().What();
}

TEST(CurlTransport, RequestTimeoutEndsAStalledExchange) {
  auto server = FaultServer::Start(FaultServer::Mode::kStall);
  ASSERT_TRUE(server);
  TransportOptions o;
  o.proxy_env = nullptr;
  // 150 ms is far below the default stall limit of 30 s, so the end comes from the request's own
  // timeout and is a kTimeout, not a kStalled.
  auto r = NewCurlTransport(o)->RoundTrip({.url = (*server)->URL(), .timeout = std::chrono::milliseconds(150)});
  ASSERT_FALSE(r);
  EXPECT_EQ(InfoOf(r.error()).kind, Kind::kTimeout) << r.error().What();
  EXPECT_TRUE(InfoOf(r.error()).timeout);
  EXPECT_TRUE(InfoOf(r.error()).temporary);
}

// A one-connection HTTP server on 127.0.0.1 that reads the request's
// headers, writes `answer` and then holds the connection open for `hold`.
class RawServer {
 public:
  // The socket is listening before the thread starts, so a client can connect as soon as the
  // constructor returns, and URL() has the real port.
  explicit RawServer(std::string answer, std::chrono::milliseconds hold = std::chrono::milliseconds(0)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 1);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, answer = std::move(answer), hold] {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string got;
      char buf[4096];
      // The end of the headers may be split across reads, so the search runs over everything
      // received so far. The loop also ends when the client hangs up.
      while (got.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
      }
      (void)!write(c, answer.data(), answer.size());
      // Holding the connection open after a partial answer is what makes the client see silence
      // instead of a close.
      std::this_thread::sleep_for(hold);
      close(c);
    });
  }
  ~RawServer() {
    // On Linux this wakes a thread still waiting in accept, as when no client ever came; otherwise
    // join would not return. After an answer, join waits until the hold time is over.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1/x"; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(CurlTransport, AnswersAboveTheSizeLimitAreRefused) {
  TransportOptions o;
  o.proxy_env = nullptr;
  o.max_response_bytes = 1000;
  const std::string big(5000, 'x');
  // The first case is stopped by OnHeader at the declared length, the second by OnBody, since a
  // chunked answer declares none (1388 is 5000 in hexadecimal). The third has more digits than an
  // unsigned 64-bit number can hold and counts as too large without overflowing.
  struct Case {
    const char* name;
    std::string answer;
  } cases[] = {
      {"by its length", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + big},
      {"as it arrives", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1388\r\n" + big + "\r\n0\r\n\r\n"},
      {"a length no number holds", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\nx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(c.answer);
    auto r = NewCurlTransport(o)->RoundTrip({.url = server.URL()});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().What(), "GET \"" + server.URL() + "\": the response body is larger than the limit of 1000 bytes");
    EXPECT_EQ(InfoOf(r.error()).kind, Kind::kTooLarge);
    EXPECT_FALSE(InfoOf(r.error()).temporary);
  }
  // Exactly 1000 bytes pass, because both checks ask for more than the limit.
  RawServer small("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'y'));
  auto r = NewCurlTransport(o)->RoundTrip({.url = small.URL()});
  ASSERT_TRUE(r) << r.error().What();
  EXPECT_EQ(r->body.size(), 1000u);
}

TEST(CurlTransport, AStalledAnswerEndsAtTheStallLimitAndIsNotTemporary) {
  TransportOptions o;
  o.proxy_env = nullptr;
  // The limit is checked in the progress callback, and the transfer loop wakes about every 100 ms
  // even in silence, so the exchange ends shortly after 300 ms.
  o.stall_limit = std::chrono::milliseconds(300);
  // Nothing at all, and a body that stops half-way.
  auto silent = FaultServer::Start(FaultServer::Mode::kStall);
  ASSERT_TRUE(silent);
  RawServer half("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"partial\":", std::chrono::seconds(2));
  for (const std::string& url : {(*silent)->URL(), half.URL()}) {
    SCOPED_TRACE(url);
    auto started = std::chrono::steady_clock::now();
    auto r = NewCurlTransport(o)->RoundTrip({.url = url});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().What().ends_with(": no progress for 300ms")) << r.error().What();
    EXPECT_EQ(InfoOf(r.error()).kind, Kind::kStalled);
    EXPECT_FALSE(InfoOf(r.error()).temporary);
    EXPECT_FALSE(InfoOf(r.error()).timeout);
    // Staying under the 2 s hold shows that the stall limit ended the exchange and not the server
    // closing the connection.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  }
}

TEST(CurlTransport, URLsThatWouldReachAnotherPathAreNeverSent) {
  auto server = FaultServer::Start(FaultServer::Mode::kCloseAfterRequest);
  ASSERT_TRUE(server);
  TransportOptions o;
  o.proxy_env = nullptr;
  // A fragment, dot segments and their percent-encoded form in mixed case; sent on, they could be
  // resolved to another path than the one written.
  for (std::string tail : {"v1/n1#x", "v1/../other", "v1/./n", "v1/%2e%2E/other"}) {
    auto r = NewCurlTransport(o)->RoundTrip({.url = (*server)->URL() + tail});
    ASSERT_FALSE(r) << tail;
    EXPECT_NE(r.error().What().find("is not allowed in a URL"), std::string::npos) << r.error().What();
  }
  EXPECT_EQ((*server)->Connections(), 0);
}

TEST(CurlTransport, PassedDeadlineAndCancelledContextSendNothing) {
  auto server = FaultServer::Start(FaultServer::Mode::kStall);
  ASSERT_TRUE(server);
  torvane_testing::FakeClock clock;
  TransportOptions o;
  o.proxy_env = nullptr;
  // Deadlines are compared with this clock, so the one below lies exactly one second in the past:
  // the time left is -1000 ms.
  o.clock = &clock;
  auto t = NewCurlTransport(o);

  Context past = Context::Background().WithDeadline(clock.Now() - std::chrono::seconds(1));
  auto r = t->RoundTrip({.url = (*server)->URL(), .context = past});
  ASSERT_FALSE(r);
  EXPECT_EQ(InfoOf(r.error()).kind, Kind::kTimeout);
  EXPECT_TRUE(r.error().What().ends_with(": context deadline exceeded")) << r.error().What();

  auto [ctx, cancel] = Context::Background().WithCancel();
  // Cancelled before the call, so RoundTrip stops at its first check of the context and not in the
  // transfer loop.
  cancel();
  r = t->RoundTrip({.url = (*server)->URL(), .context = ctx});
  ASSERT_FALSE(r);
  EXPECT_EQ(InfoOf(r.error()).kind, Kind::kCanceled);
  EXPECT_TRUE(r.error().What().ends_with(": context canceled"));
  EXPECT_EQ((*server)->Connections(), 0);
}

TEST(CurlTransport, CancellingTheContextAbortsARunningExchange) {
  auto server = FaultServer::Start(FaultServer::Mode::kStall);
  ASSERT_TRUE(server);
  TransportOptions o;
  o.proxy_env = nullptr;
  auto [ctx, cancel] = Context::Background().WithCancel();
  std::thread canceller([&, cancel = cancel] {
    // Waits for the server to see a connection, so that the cancel hits the transfer loop instead
    // of the check before it. The bound lets the thread end even if no connection comes.
    for (int i = 0; i < 50'000'000 && (*server)->Connections() == 0; ++i) std::this_thread::yield();
    cancel();
  });
  auto r = NewCurlTransport(o)->RoundTrip({.url = (*server)->URL(), .context = ctx});
  // Joined before the assertions: leaving the test early with a joinable thread would end the
  // program.
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(InfoOf(r.error()).kind, Kind::kCanceled) << r.error().What();
}

TEST(ClassifyCurlFailure, MapsLibcurlResultsToTransportErrors) {
  struct Case {
    int code;
    long os_errno;
    const char* detail;
    Kind kind;
    const char* text;
    bool temporary;
  };
  // A reset is recognised from the text alone when errno is 0, and under CURLE_SSL_CONNECT_ERROR
  // it is still a reset rather than a TLS failure. A receive error becomes an unexpected EOF when
  // its text says so. Port 443 in the texts comes from the https scheme.
  const Case cases[] = {
      {CURLE_COULDNT_RESOLVE_HOST, 0, "Could not resolve host: api.example", Kind::kNoSuchHost,
       "GET \"https://api.example/v1\": dial tcp: lookup api.example: no such host", false},
      {CURLE_COULDNT_RESOLVE_PROXY, 0, "Could not resolve proxy: px", Kind::kProxy,
       "GET \"https://api.example/v1\": proxyconnect tcp: dial tcp: lookup px: no such host", false},
      {CURLE_RECV_ERROR, ECONNRESET, "Recv failure: Connection reset by peer", Kind::kConnectionReset,
       "GET \"https://api.example/v1\": read tcp api.example:443: read: connection reset by peer", true},
      {CURLE_SEND_ERROR, 0, "Send failure: Connection reset by peer", Kind::kConnectionReset,
       "GET \"https://api.example/v1\": write tcp api.example:443: write: connection reset by peer", true},
      {CURLE_SSL_CONNECT_ERROR, ECONNRESET, "OpenSSL SSL_connect: Connection reset by peer", Kind::kConnectionReset,
       "GET \"https://api.example/v1\": read tcp api.example:443: read: connection reset by peer", true},
      {CURLE_RECV_ERROR, 0, "OpenSSL SSL_read: error:0A000126:SSL routines::unexpected eof while reading",
       Kind::kUnexpectedEOF, "GET \"https://api.example/v1\": unexpected EOF", false},
      {CURLE_GOT_NOTHING, 0, "Empty reply from server", Kind::kUnexpectedEOF,
       "GET \"https://api.example/v1\": unexpected EOF", false},
      {CURLE_OPERATION_TIMEDOUT, 0, "Operation timed out", Kind::kTimeout,
       "GET \"https://api.example/v1\": context deadline exceeded", true},
      {CURLE_PEER_FAILED_VERIFICATION, 0, "SSL certificate problem: unable to get local issuer certificate",
       Kind::kTLS, "GET \"https://api.example/v1\": tls: SSL certificate problem: unable to get local issuer certificate",
       false},
  };
  auto target = ParseURL("https://api.example/v1");
  ASSERT_TRUE(target);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    TransportError base{.method = "GET", .url = "https://api.example/v1"};
    Error e = ClassifyCurlFailure({c.code, c.os_errno, c.detail}, base, *target, "px", Error("context deadline exceeded"));
    EXPECT_EQ(e.What(), c.text);
    ASSERT_NE(e.Find<TransportError>(), nullptr);
    EXPECT_EQ(e.Find<TransportError>()->kind, c.kind);
    EXPECT_EQ(e.Find<TransportError>()->temporary, c.temporary);
    EXPECT_EQ(e.Find<TransportError>()->timeout, c.kind == Kind::kTimeout);
  }
}

TEST(ProxyFromEnvironment, FollowsTheStandardVariables) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    Env env;
    const char* url;
    const char* want;
  };
  const Case cases[] = {
      {"https uses HTTPS_PROXY", {{"HTTPS_PROXY", "http://px:3128"}}, "https://api.example/", "http://px:3128"},
      {"lower case form", {{"https_proxy", "px:3128"}}, "https://api.example/", "http://px:3128"},
      {"upper case first", {{"HTTPS_PROXY", "http://up"}, {"https_proxy", "http://low"}}, "https://a/", "http://up"},
      {"http uses HTTP_PROXY only", {{"HTTPS_PROXY", "http://px"}}, "http://api.example/", ""},
      {"http proxy", {{"HTTP_PROXY", "http://px"}}, "http://api.example/", "http://px"},
      {"not under CGI", {{"HTTP_PROXY", "http://px"}, {"REQUEST_METHOD", "GET"}}, "http://api.example/", ""},
      {"loopback never", {{"HTTPS_PROXY", "http://px"}}, "https://127.0.0.1:8443/", ""},
      {"localhost never", {{"HTTPS_PROXY", "http://px"}}, "https://localhost/", ""},
      {"no_proxy star", {{"HTTPS_PROXY", "http://px"}, {"NO_PROXY", "*"}}, "https://api.example/", ""},
      {"no_proxy domain", {{"HTTPS_PROXY", "http://px"}, {"NO_PROXY", "example"}}, "https://api.example/", ""},
      {"no_proxy dot domain", {{"HTTPS_PROXY", "http://px"}, {"no_proxy", ".example"}}, "https://a.example/", ""},
      {"no_proxy not a suffix", {{"HTTPS_PROXY", "http://px"}, {"NO_PROXY", "ample"}}, "https://api.example/",
       "http://px"},
      {"no_proxy port", {{"HTTPS_PROXY", "http://px"}, {"NO_PROXY", "api.example:8443"}}, "https://api.example/",
       "http://px"},
      {"no_proxy cidr", {{"HTTPS_PROXY", "http://px"}, {"NO_PROXY", "x, 10.0.0.0/8"}}, "https://10.1.2.3/", ""},
      {"no_proxy cidr miss", {{"HTTPS_PROXY", "http://px"}, {"NO_PROXY", "10.0.0.0/8"}}, "https://11.1.2.3/",
       "http://px"},
      {"none set", {}, "https://api.example/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Env env = c.env;
    // A map takes the place of the process environment, so the cases neither depend on real
    // variables nor change them. A missing name gives nullopt, as with ProcessGetenv.
    Getenv getenv = [env](std::string_view n) -> std::optional<std::string> {
      auto it = env.find(std::string(n));
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    auto u = ParseURL(c.url);
    ASSERT_TRUE(u);
    EXPECT_EQ(ProxyFromEnvironment(*u, getenv), c.want);
  }
}

}  // namespace
}  // namespace platform::http
