// The IAM administration client against the loopback fake, which is built
// from the same .proto files: the two agree whatever the fields' numbers are
// (see testing/fakegrpc/fake_iam_server.h).
#include "cli/pkg/kesh/iamadmin/client.h"

#include <unistd.h>

#include <grpcpp/support/status.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "platform/grpc/logger.h"
#include "platform/grpc/status.h"
#include "testing/fakegrpc/fake_iam_server.h"

namespace cli::kesh::iamadmin {
namespace {

using platform::Context;
using platform::grpc::Code;
using platform::grpc::CodeOf;
using torvane_testing::fakegrpc::FakeIamServer;

constexpr char kUserAgent[] = "torvanecli/beta";

// GoogleTest builds a new fixture for each test, so the fake's call list and the token counter
// start empty every time.
class ClientTest : public ::testing::Test {
 protected:
  platform::grpc::ChannelOptions Options() {
    return {.endpoint = fake_.Endpoint(),
            .user_agent = kUserAgent,
            .token_source = [this]() -> platform::Result<std::string> {
              // The increment comes first, so the first token is "token-1". The lambda holds
              // `this`, so clients must not outlive the fixture.
              return platform::Sprintf("token-%d", ++tokens_);
            },
            .root_certificates = fake_.RootCertificates()};
  }
  Client MakeClient(platform::grpc::ChannelOptions options) {
    auto c = Client::New(std::move(options));
    // EXPECT is used because ASSERT macros return void and cannot stand in a function that returns
    // a value.
    EXPECT_TRUE(c.has_value()) << c.error().Message();
    return std::move(*c);
  }
  ServiceAccount Create(const Client& c, const std::string& id, const std::string& display) {
    auto a = c.CreateServiceAccount(ctx_, "projects/p1", id, ServiceAccount{.display_name = display});
    EXPECT_TRUE(a.has_value()) << a.error().Message();
    // After a failed create the caller goes on with an empty account, and the failure is already
    // recorded.
    return a.value_or(ServiceAccount{});
  }

  FakeIamServer fake_;
  std::atomic<int> tokens_{0};
  Context ctx_ = Context::Background();
};

TEST_F(ClientTest, EveryCallCarriesAFreshTokenAndTheUserAgent) {
  Client c = MakeClient(Options());
  ServiceAccount a = Create(c, "builder", "Builder");
  ASSERT_TRUE(c.GetServiceAccount(ctx_, a.name).has_value());
  ASSERT_TRUE(c.GetIamPolicy(ctx_, a.name).has_value());

  // One create and two reads make three calls, listed in the order they were sent.
  auto calls = fake_.Calls();
  ASSERT_EQ(calls.size(), 3u);
  for (size_t i = 0; i < calls.size(); ++i) {
    // Call 0 must carry token-1 and call 2 token-3; a token cached between calls would fail at
    // index 1.
    EXPECT_EQ(calls[i].authorization, platform::Sprintf("Bearer token-%d", static_cast<int>(i) + 1));
    // gRPC appends its own agent string after the configured prefix, hence the comparison up to
    // the space.
    EXPECT_TRUE(calls[i].user_agent.starts_with(std::string(kUserAgent) + " ")) << calls[i].user_agent;
  }

  // Without a token source no credentials go out.
  auto options = Options();
  options.token_source = nullptr;
  ASSERT_TRUE(MakeClient(options).GetServiceAccount(ctx_, a.name).has_value());
  EXPECT_EQ(fake_.Calls().back().authorization, "");
}

TEST_F(ClientTest, TokenFailureEndsTheCallBeforeItIsSent) {
  auto options = Options();
  options.token_source = []() -> platform::Result<std::string> { return platform::Fail("vanter not found"); };
  auto r = MakeClient(options).GetServiceAccount(ctx_, "projects/p1/serviceAccounts/x");
  ASSERT_FALSE(r.has_value());
  // The token source's error comes back unwrapped, and CodeOf finds no code in it because no gRPC
  // status was involved.
  EXPECT_EQ(r.error().Message(), "vanter not found");
  EXPECT_FALSE(CodeOf(r.error()).has_value());
  EXPECT_TRUE(fake_.Calls().empty());
}

TEST_F(ClientTest, FailedCallsCarryTheirCode) {
  Client c = MakeClient(Options());
  const std::string missing = "projects/p1/serviceAccounts/ghost@p1.iam.example.test";
  auto r = c.GetServiceAccount(ctx_, missing);
  ASSERT_FALSE(r.has_value());
  // The whole text is compared, so the "rpc error: code = ... desc = ..." form is part of what
  // callers can rely on.
  EXPECT_EQ(r.error().Message(), "rpc error: code = NotFound desc = Service account " + missing + " does not exist.");
  EXPECT_EQ(CodeOf(r.error()), Code::kNotFound);

  struct Case {
    ::grpc::StatusCode status;
    Code code;
  };
  const Case cases[] = {
      {::grpc::StatusCode::NOT_FOUND, Code::kNotFound},
      {::grpc::StatusCode::PERMISSION_DENIED, Code::kPermissionDenied},
      {::grpc::StatusCode::ABORTED, Code::kAborted},
      {::grpc::StatusCode::UNAVAILABLE, Code::kUnavailable},
  };
  for (const Case& k : cases) {
    // The account does not exist, so an unscripted call would give NotFound as well. In the first
    // row only the "scripted" text proves that the planted failure was the one returned.
    fake_.FailNext("GetIamPolicy", k.status, "scripted");
    auto p = c.GetIamPolicy(ctx_, missing);
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(CodeOf(p.error()), k.code) << p.error().Message();
    EXPECT_TRUE(p.error().Message().ends_with(" desc = scripted")) << p.error().Message();
  }
}

TEST_F(ClientTest, ServiceAccountLifecycle) {
  Client c = MakeClient(Options());
  ServiceAccount a = Create(c, "builder", "Builder");
  EXPECT_EQ(a.name, "projects/p1/serviceAccounts/builder@p1.iam.example.test");
  EXPECT_EQ(a.email, "builder@p1.iam.example.test");
  EXPECT_EQ(a.project_id, "p1");
  EXPECT_EQ(a.display_name, "Builder");
  EXPECT_FALSE(a.unique_id.empty());
  EXPECT_FALSE(a.etag.empty());
  EXPECT_FALSE(a.oauth2_client_id.empty());
  // The request is compared as text: the empty fields that ToProto sets do not show up, and the id
  // stays outside the account message.
  EXPECT_EQ(fake_.Calls().at(0).request,
            "name: \"projects/p1\" account_id: \"builder\" service_account { display_name: \"Builder\" }");

  // The same id in the same project collides, even though the other fields differ.
  auto again = c.CreateServiceAccount(ctx_, "projects/p1", "builder", ServiceAccount{});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(CodeOf(again.error()), Code::kAlreadyExists);

  auto read = c.GetServiceAccount(ctx_, a.name);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, a);

  // unique_id and etag are left empty on purpose: the update goes through without them, the id
  // survives and the etag changes.
  ServiceAccount want{.name = a.name, .project_id = "p1", .email = a.email, .display_name = "Build robot"};
  auto updated = c.UpdateServiceAccount(ctx_, want);
  ASSERT_TRUE(updated.has_value()) << updated.error().Message();
  EXPECT_EQ(updated->display_name, "Build robot");
  EXPECT_EQ(updated->unique_id, a.unique_id);
  EXPECT_NE(updated->etag, a.etag);
  // Looks into the fake's own store, so a response that merely echoed the request would not pass.
  EXPECT_EQ(fake_.ServiceAccount(a.name)->display_name(), "Build robot");

  want.name = "projects/p1/serviceAccounts/ghost@p1.iam.example.test";
  auto ghost = c.UpdateServiceAccount(ctx_, want);
  ASSERT_FALSE(ghost.has_value());
  EXPECT_EQ(CodeOf(ghost.error()), Code::kNotFound);
}

TEST_F(ClientTest, PolicyRoundTripKeepsEverythingAndHonoursTheEtag) {
  Client c = MakeClient(Options());
  ServiceAccount a = Create(c, "builder", "Builder");
  auto first = c.GetIamPolicy(ctx_, a.name);
  ASSERT_TRUE(first.has_value()) << first.error().Message();
  EXPECT_TRUE(first->bindings.empty());
  ASSERT_FALSE(first->etag.empty());

  // Copying the first read carries its etag along, which the write needs to be accepted.
  Policy want = *first;
  want.version = 3;
  // One binding has no condition and the other fills all four Expr fields with different texts, so
  // a field dropped or swapped in one conversion shows up in the comparison.
  want.bindings = {
      {"roles/iam.serviceAccountUser", {"user:a@example.com", "group:ops@example.com"}, std::nullopt},
      {"roles/iam.serviceAccountTokenCreator",
       {"serviceAccount:ci@p1.iam.example.test"},
       Expr{"request.time < timestamp(\"2030-01-01T00:00:00Z\")", "until 2030", "expires", "here"}},
  };
  auto written = c.SetIamPolicy(ctx_, a.name, want);
  ASSERT_TRUE(written.has_value()) << written.error().Message();
  EXPECT_NE(written->etag, first->etag);

  auto read = c.GetIamPolicy(ctx_, a.name);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->bindings, want.bindings);
  EXPECT_EQ(read->version, 3);
  EXPECT_EQ(read->etag, written->etag);
  // The defaulted operator== covers version, bindings and etag together.
  EXPECT_EQ(*read, *written);

  // A write based on the first read is refused and changes nothing.
  Policy stale = *first;
  // This copy still has the etag from before the accepted write, which no longer matches the
  // stored one.
  stale.bindings = {{"roles/owner", {"user:mallory@example.com"}, std::nullopt}};
  auto refused = c.SetIamPolicy(ctx_, a.name, stale);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(CodeOf(refused.error()), Code::kAborted);
  // Reads again to show that the refused bindings did not replace the stored ones.
  EXPECT_EQ(c.GetIamPolicy(ctx_, a.name)->bindings, want.bindings);

  auto ghost = c.GetIamPolicy(ctx_, "projects/p1/serviceAccounts/ghost@p1.iam.example.test");
  ASSERT_FALSE(ghost.has_value());
  EXPECT_EQ(CodeOf(ghost.error()), Code::kNotFound);
}

TEST_F(ClientTest, CancelledContextEndsTheCall) {
  Client c = MakeClient(Options());
  ServiceAccount a = Create(c, "builder", "Builder");
  // Taken after Create, so the setup's own token and call are not counted against the cancelled
  // one.
  const int tokens_before = tokens_;
  const size_t calls_before = fake_.Calls().size();

  auto [done, cancel] = ctx_.WithCancel();
  cancel();
  auto r = c.GetServiceAccount(done, a.name);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(CodeOf(r.error()), Code::kCanceled);
  // Cancellation is noticed before a token is requested, so neither counter moves.
  EXPECT_EQ(tokens_, tokens_before);
  EXPECT_EQ(fake_.Calls().size(), calls_before);

  // Cancelled while the server works on it.
  fake_.HoldNext("GetIamPolicy");
  auto [running, stop] = ctx_.WithCancel();
  // The held call blocks its thread, so it runs on another one while this thread cancels it.
  auto call = std::async(std::launch::async, [&, ctx = running] { return c.GetIamPolicy(ctx, a.name); });
  // Waiting until the fake holds the request makes sure that stop() hits a call in progress;
  // cancelling earlier could just repeat the case above.
  ASSERT_TRUE(fake_.WaitHeld());
  stop();
  // The bounded wait turns a call that ignores cancellation into a test failure before get() is
  // reached.
  ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto held = call.get();
  ASSERT_FALSE(held.has_value());
  EXPECT_EQ(CodeOf(held.error()), Code::kCanceled) << held.error().Message();
}

TEST_F(ClientTest, PassedDeadlineEndsTheCall) {
  Client c = MakeClient(Options());
  // The deadline lies one second in the past, so the call must end with DeadlineExceeded and not
  // with the NotFound that the unknown name "x" would give.
  auto r = c.GetServiceAccount(ctx_.WithDeadline(std::chrono::system_clock::now() - std::chrono::seconds(1)), "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(CodeOf(r.error()), Code::kDeadlineExceeded) << r.error().Message();
}

TEST_F(ClientTest, EndpointAndTransport) {
  // No override: the service's own address (nothing is sent until a call).
  auto options = Options();
  options.endpoint.clear();
  // Endpoint() returns a reference into the temporary client, which lives just long enough for
  // this comparison.
  EXPECT_EQ(MakeClient(options).Endpoint(), kDefaultEndpoint);

  // The override decides which server is reached.
  FakeIamServer other;
  options.endpoint = other.Endpoint();
  // "x" names nothing, so NotFound is itself the proof that a server answered. The next two checks
  // show that it was `other` and not the fixture's fake.
  ASSERT_TRUE(MakeClient(options).GetIamPolicy(ctx_, "x").error().Message().find("NotFound") != std::string::npos);
  EXPECT_EQ(other.Methods(), std::vector<std::string>{"GetIamPolicy"});
  EXPECT_TRUE(fake_.Calls().empty());

  // The server is verified: without its root the handshake fails.
  options = Options();
  options.root_certificates.clear();
  auto untrusted = MakeClient(options).GetServiceAccount(ctx_, "x");
  ASSERT_FALSE(untrusted.has_value());
  // A failed handshake surfaces as Unavailable, and the empty call list shows that the request
  // never got through.
  EXPECT_EQ(CodeOf(untrusted.error()), Code::kUnavailable) << untrusted.error().Message();
  EXPECT_TRUE(fake_.Calls().empty());

  // Plain text, to a loopback server only.
  FakeIamServer plain(FakeIamServer::Transport::kPlainText);
  options = Options();
  options.endpoint = plain.Endpoint();
  // Both settings change together: the plain-text server's address and the mode that permits an
  // unencrypted connection.
  options.security = platform::grpc::Security::kInsecureLoopback;
  auto r = MakeClient(options).GetServiceAccount(ctx_, "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(CodeOf(r.error()), Code::kNotFound);
  EXPECT_EQ(plain.Calls().size(), 1u);
}

TEST_F(ClientTest, SslCertFileTrustsALoopbackServer) {
  // The process id keeps test processes that share a temp directory from overwriting each other's
  // file.
  std::string path = ::testing::TempDir() + "/fake-iam-root-" + std::to_string(::getpid()) + ".pem";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // client reads it.
  std::ofstream(path) << fake_.RootCertificates();
  ::setenv("SSL_CERT_FILE", path.c_str(), 1);
  auto options = Options();
  // With the option cleared, the environment variable is the only route by which the fake's root
  // can arrive.
  options.root_certificates.clear();
  auto r = MakeClient(options).GetServiceAccount(ctx_, "x");
  ::unsetenv("SSL_CERT_FILE");
  // Variable and file are gone before the assertions, because a failing ASSERT leaves the test at
  // once and would skip the cleanup.
  std::remove(path.c_str());
  ASSERT_FALSE(r.has_value());
  // NotFound can only come from the server, so the handshake succeeded.
  EXPECT_EQ(CodeOf(r.error()), Code::kNotFound) << r.error().Message();
}

TEST_F(ClientTest, LibraryErrorsGoToTheReplacedLogger) {
  std::mutex mu;
  std::vector<std::string> lines;
  // The lock is there because gRPC may log from its own threads. The lambda refers to locals of
  // this test, so it must be replaced before they go out of scope.
  platform::grpc::ReplaceLogger([&](std::string_view line) {
    std::lock_guard lock(mu);
    lines.emplace_back(line);
  });
  auto options = Options();
  options.root_certificates.clear();
  // EXPECT and not ASSERT: an early return here would leave the logger pointing at destroyed
  // locals.
  EXPECT_FALSE(MakeClient(options).GetServiceAccount(ctx_, "x").has_value());
  platform::grpc::ReplaceLogger(nullptr);
  std::lock_guard lock(mu);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines[0].starts_with("ERROR: Handshake failed")) << lines[0];
}

}  // namespace
}  // namespace cli::kesh::iamadmin
