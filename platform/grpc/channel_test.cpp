/*
 * Checks which endpoints count as loopback, which options Dial refuses, and how SSL_CERT_FILE
 * changes the default roots. No server is needed, since none of the cases makes a call. RootsTest
 * changes the process environment and clears the variable again after its test.
 */
#include "platform/grpc/channel.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace platform::grpc {
namespace {

TEST(ChannelTest, LoopbackEndpoints) {
  struct Case {
    const char* endpoint;
    bool loopback;
  };
  // "127.evil.example" is the case to keep: a host name that merely starts like a loopback address
  // must not pass.
  const Case cases[] = {
      {"127.0.0.1:8080", true},  {"127.1.2.3:1", true},         {"localhost:443", true},
      {"[::1]:443", true},       {"dns:///localhost:50051", true}, {"127.evil.example:443", false},
      {"10.0.0.1:443", false},   {"iam.example.com:443", false}, {"[2001:db8::1]:443", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLoopbackEndpoint(c.endpoint), c.loopback) << c.endpoint;
}

TEST(ChannelTest, DialRefusals) {
  struct Case {
    ChannelOptions options;
    std::string want;
  };
  const Case cases[] = {
      {{}, "no gRPC endpoint given"},
      {{.endpoint = "iam.example.com:443", .security = Security::kInsecureLoopback},
       "refusing a plain-text gRPC channel to \"iam.example.com:443\": only loopback addresses may go without TLS"},
  };
  for (const Case& c : cases) {
    auto conn = Dial(c.options);
    ASSERT_FALSE(conn.has_value()) << c.want;
    EXPECT_EQ(conn.error().Message(), c.want);
  }
  // Succeeds with no server running, because the channel connects only on its first call.
  EXPECT_TRUE(Dial({.endpoint = "127.0.0.1:1", .security = Security::kInsecureLoopback}).has_value());
}

class RootsTest : public ::testing::Test {
 protected:
  // Runs even when an assertion ends the test early, so the variable does not leak into later
  // tests.
  void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }
};

TEST_F(RootsTest, SslCertFileIsTrustedInAddition) {
  ::unsetenv("SSL_CERT_FILE");
  auto none = DefaultRootCertificates();
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, "");

  std::string path = ::testing::TempDir() + "/extra-roots-" + std::to_string(::getpid()) + ".pem";
  // The temporary stream closes at the end of this statement, so the text is on disk before it is
  // read back.
  std::ofstream(path) << "-----BEGIN CERTIFICATE-----\nextra\n-----END CERTIFICATE-----\n";
  ::setenv("SSL_CERT_FILE", path.c_str(), 1);
  auto roots = DefaultRootCertificates();
  ASSERT_TRUE(roots.has_value());
  // Only the end is compared, because the system bundle, where there is one, comes first.
  EXPECT_TRUE(roots->ends_with("extra\n-----END CERTIFICATE-----\n"));
  std::remove(path.c_str());

  // SSL_CERT_FILE still names the file just removed, which must be an error and not a silent
  // return to the default roots.
  auto missing = DefaultRootCertificates();
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(),
            "error reading SSL_CERT_FILE: open " + path + ": No such file or directory");
}

}  // namespace
}  // namespace platform::grpc
