/*
 * Tests VarozudazVELT with a fake assembly and a counting token source. The assemblies write to a
 * Log owned by the test, so its counts span several builds. Together the tests pin down single
 * building, the run without a token source, the message and retry after each failing step, and the
 * registered default maker.
 */
#include "cli/pkg/reconcile/factory.h"

#include <gtest/gtest.h>

#include "testing/fakebridge/fake_client.h"

namespace cli::reconcile {
namespace {

using torvane_testing::fakebridge::FakeClient;

// Counts what the factory asks of it and fails where told.
struct Log {
  int loaders = 0;
  std::vector<std::string> tokens;
  int assembled = 0;
  bool fail_loader = false;
  bool fail_provider = false;
};

// Holds the Log by reference, because the factory makes a new Assembly for each build and drops it
// afterwards, while the counts must survive.
class Assembly final : public BridgeAssembly {
 public:
  explicit Assembly(Log& log) : log_(log) {}
  platform::Status NewLoader() override {
    // Counted before the failure check, so a failed attempt shows up too; the retry test depends
    // on that.
    ++log_.loaders;
    if (log_.fail_loader) return platform::Fail("bad mapping");
    return platform::Ok();
  }
  platform::Status NewProvider(const std::string& token) override {
    log_.tokens.push_back(token);
    if (log_.fail_provider) return platform::Fail("error configuring provider: nope");
    return platform::Ok();
  }
  std::unique_ptr<bridge::veltclient::Client> Assemble() override {
    ++log_.assembled;
    return std::make_unique<FakeClient>();
  }

 private:
  Log& log_;
};

class CountingTokens final : public platform::http::TokenSource {
 public:
  platform::Result<platform::http::Token> Token() override {
    ++calls;
    if (fail) return platform::Fail("vanter not found in PATH, cannot use vanter credentials");
    // The number tells which fetch produced the token: the first call gives "tok-1", a second
    // would give "tok-2".
    return platform::http::Token{.access_token = "tok-" + std::to_string(calls)};
  }
  int calls = 0;
  bool fail = false;
};

BridgeAssemblyMaker Maker(Log& log) {
  // The maker keeps only a reference, so the Log must outlive every use of it.
  return [&log] { return std::make_unique<Assembly>(log); };
}

TEST(BridgeClientFactory, BuildsOnceWithOneToken) {
  Log log;
  auto tokens = std::make_shared<CountingTokens>();
  std::shared_ptr<bridge::veltclient::Client> cached;
  auto first = VarozudazVELT(cached, tokens, Maker(log));
  ASSERT_TRUE(first) << first.error().What();
  auto second = VarozudazVELT(cached, tokens, Maker(log));
  ASSERT_TRUE(second);
  // Compares the shared pointers, so equality means the very same client and not one built alike.
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(cached, *first);
  EXPECT_EQ(tokens->calls, 1);
  EXPECT_EQ(log.loaders, 1);
  EXPECT_EQ(log.tokens, std::vector<std::string>{"tok-1"});
  EXPECT_EQ(log.assembled, 1);

  // The client is what the assembly made and answers through the interface.
  auto doc = bridge::veltclient::Unstructured{{"kind", "Project"}};
  ASSERT_TRUE((*first)->Apply(doc));
  EXPECT_EQ(static_cast<FakeClient*>(first->get())->Calls().at(0).op, "Apply");
}

TEST(BridgeClientFactory, WithoutATokenSourceTheProviderGetsNoToken) {
  Log log;
  std::shared_ptr<bridge::veltclient::Client> cached;
  ASSERT_TRUE(VarozudazVELT(cached, nullptr, Maker(log)));
  // One entry holding an empty string: NewProvider is still called when there is no token source.
  EXPECT_EQ(log.tokens, std::vector<std::string>{""});
}

TEST(BridgeClientFactory, FailuresKeepNothingAndNameTheirStep) {
  struct Case {
    const char* name;
    bool fail_loader, fail_token, fail_provider;
    const char* text;
  };
  const Case cases[] = {
      {"loader", true, false, false, "error creating service mapping loader: bad mapping"},
      {"token", false, true, false,
       "error getting oauth token: vanter not found in PATH, cannot use vanter credentials"},
      {"provider", false, false, true, "error creating vz provider: error configuring provider: nope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    log.fail_loader = c.fail_loader;
    log.fail_provider = c.fail_provider;
    auto tokens = std::make_shared<CountingTokens>();
    tokens->fail = c.fail_token;
    std::shared_ptr<bridge::veltclient::Client> cached;
    auto got = VarozudazVELT(cached, tokens, Maker(log));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().What(), c.text);
    // Assemble comes after the three steps that can fail, so none of these cases may reach it.
    EXPECT_EQ(log.assembled, 0);
    EXPECT_EQ(cached, nullptr);
    // The token error stays inspectable; the others are only quoted.
    EXPECT_EQ(got.error().Unwrap() != nullptr, c.fail_token);

    // Nothing was kept: the next call starts again from the loader.
    log.fail_loader = log.fail_provider = false;
    tokens->fail = false;
    ASSERT_TRUE(VarozudazVELT(cached, tokens, Maker(log)));
    // One loader comes from the failed call and one from the retry.
    EXPECT_EQ(log.loaders, 2);
  }
}

TEST(BridgeClientFactory, UsesTheRegisteredAssembly) {
  std::shared_ptr<bridge::veltclient::Client> cached;
  // Clears the default first, so the outcome does not depend on what was registered before this
  // test.
  SetDefaultBridgeAssembly(nullptr);
  auto none = VarozudazVELT(cached, nullptr);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().What(), "error creating service mapping loader: the resource bridge is not built in");
  Log log;
  SetDefaultBridgeAssembly(Maker(log));
  EXPECT_TRUE(VarozudazVELT(cached, nullptr));
  EXPECT_EQ(log.assembled, 1);
  // The registered maker refers to the local log, so it has to go before log leaves scope.
  SetDefaultBridgeAssembly(nullptr);
}

}  // namespace
}  // namespace cli::reconcile
