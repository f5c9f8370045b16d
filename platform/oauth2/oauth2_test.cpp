/*
 * Exercises the token sources end to end against a FakeCloud server. The fixture starts a server
 * for each test, trusts its CA file, and puts a FakeClock into Options so that tests move time by
 * hand. A test scripts the endpoint's answer before asking for a token, then checks the token, the
 * error text or the requests the cloud recorded. TestKey and Base64URLDecode check the signed
 * assertion through OpenSSL, independently of the code under test.
 */
#include "platform/oauth2/oauth2.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <nlohmann/json.hpp>

#include "platform/env.h"
#include "platform/http/curl_transport.h"
#include "platform/http/url.h"
#include "testing/fake_clock.h"
#include "testing/fakecloud/fakecloud.h"

namespace platform::oauth2 {
namespace {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;

// A throwaway RSA key: its private PEM and the key itself for verifying.
struct TestKey {
  // Writes the private key as unencrypted PEM, the form a credentials file carries. The text must
  // be copied into pem before BIO_free, because data points into the BIO's own buffer.
  TestKey() {
    pkey = EVP_RSA_gen(2048);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    pem.assign(data, static_cast<size_t>(n));
    BIO_free(bio);
  }
  ~TestKey() { EVP_PKEY_free(pkey); }
  bool Verify(const std::string& input, const std::string& sig) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, pkey) == 1 &&
              EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                               reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
  }
  EVP_PKEY* pkey = nullptr;
  std::string pem;
};

// EVP_DecodeBlock knows only the standard alphabet and whole groups of four, so '-' and '_' are
// mapped back and the padding restored first. The input must be valid base64url.
std::string Base64URLDecode(std::string_view s) {
  std::string std(s);
  for (char& c : std) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (std.size() % 4) std += '=';
  std::string out(std.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(std.data()),
                          static_cast<int>(std.size()));
  // EVP_DecodeBlock counts padding as zero bytes, so one byte is cut for each '=' added: "Zg"
  // becomes "Zg==", decodes to 3 bytes and keeps 1.
  out.resize(static_cast<size_t>(n) - (std.size() - s.size()));
  return out;
}

class OAuth2Test : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the tests use cloud without
  // checking it.
  void SetUp() override {
    auto c = FakeCloud::Start({});
    ASSERT_TRUE(c) << c.error().What();
    cloud = std::move(*c);
    http::TransportOptions o;
    o.ca_file = cloud->CAFile();
    options.transport = http::NewCurlTransport(o);
    options.clock = &clock;
  }
  torvane_testing::FakeClock clock;
  std::unique_ptr<FakeCloud> cloud;
  Options options;
};

TEST_F(OAuth2Test, ServiceAccountKeyExchangesASignedJWT) {
  TestKey key;
  json file = {{"type", "service_account"},
               {"client_email", "sa@p.iam.example"},
               {"private_key_id", "kid-1"},
               {"private_key", key.pem},
               {"token_uri", cloud->URL() + "token"}};
  cloud->Script({.path = "/token"}, Answer::JSON({{"access_token", "tok-1"}, {"expires_in", 3600}}));
  auto ts = CredentialsFromJSON(file.dump(), {"scope-a", "scope-b"}, options);
  ASSERT_TRUE(ts) << ts.error().What();
  auto t = (*ts)->Token();
  ASSERT_TRUE(t) << t.error().What();
  EXPECT_EQ(t->access_token, "tok-1");
  // Cached until it expires: no second exchange.
  ASSERT_TRUE((*ts)->Token());
  auto reqs = cloud->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].http_method, "POST");
  auto form = http::ParseQuery(reqs[0].body);
  EXPECT_EQ(form.find("grant_type")->second, "urn:ietf:params:oauth:grant-type:jwt-bearer");
  std::string jwt = form.find("assertion")->second;
  // With one dot the two positions are equal, and with none both are npos, so the single
  // comparison below establishes that header, claims and signature can be cut out.
  size_t d1 = jwt.find('.'), d2 = jwt.rfind('.');
  ASSERT_NE(d1, d2);
  json header = json::parse(Base64URLDecode(jwt.substr(0, d1)));
  json claims = json::parse(Base64URLDecode(jwt.substr(d1 + 1, d2 - d1 - 1)));
  EXPECT_EQ(header, (json{{"alg", "RS256"}, {"typ", "JWT"}, {"kid", "kid-1"}}));
  EXPECT_EQ(claims["iss"], "sa@p.iam.example");
  EXPECT_EQ(claims["scope"], "scope-a scope-b");
  EXPECT_EQ(claims["aud"], cloud->URL() + "token");
  EXPECT_EQ(claims["exp"].get<long>() - claims["iat"].get<long>(), 3600);
  // The signed input is everything before the last dot, still encoded, just as SignJWT signed it.
  EXPECT_TRUE(key.Verify(jwt.substr(0, d2), Base64URLDecode(jwt.substr(d2 + 1))));

  // After expiry a new token is fetched.
  clock.Advance(std::chrono::hours(2));
  cloud->Script({.path = "/token"}, Answer::JSON({{"access_token", "tok-2"}, {"expires_in", 3600}}));
  t = (*ts)->Token();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->access_token, "tok-2");
}

TEST_F(OAuth2Test, AuthorizedUserRefreshes) {
  json file = {{"type", "authorized_user"},
               {"client_id", "cid"},
               {"client_secret", "cs"},
               {"refresh_token", "rt"},
               {"token_uri", cloud->URL() + "token"}};
  // The answer has no expires_in, so fetchToken leaves the expiry unset; the token must be
  // accepted all the same.
  cloud->Script({.path = "/token"}, Answer::JSON({{"access_token", "user-tok"}, {"token_type", "Bearer"}}));
  auto ts = CredentialsFromJSON(file.dump(), {}, options);
  ASSERT_TRUE(ts);
  auto t = (*ts)->Token();
  ASSERT_TRUE(t) << t.error().What();
  EXPECT_EQ(t->access_token, "user-tok");
  auto form = http::ParseQuery(cloud->Requests()[0].body);
  EXPECT_EQ(form.find("grant_type")->second, "refresh_token");
  EXPECT_EQ(form.find("refresh_token")->second, "rt");
}

TEST_F(OAuth2Test, TokenEndpointErrorsAndBadDocuments) {
  json file = {{"type", "authorized_user"}, {"client_id", "c"}, {"client_secret", "s"}, {"refresh_token", "r"},
               {"token_uri", cloud->URL() + "token"}};
  cloud->Script({.path = "/token"}, {.status = 400, .body = R"({"error":"invalid_grant"})"});
  auto ts = CredentialsFromJSON(file.dump(), {}, options);
  ASSERT_TRUE(ts);
  auto t = (*ts)->Token();
  ASSERT_FALSE(t);
  EXPECT_NE(t.error().What().find("oauth2: cannot fetch token"), std::string::npos);

  // Comparing the whole message also shows that the SECRET in two of these documents is not
  // quoted.
  const std::pair<std::string, std::string> bad[] = {
      {"not json", "the credentials are not a JSON object"},
      {R"({"private_key":"SECRET"})", "missing 'type' field in credentials"},
      {R"({"type":"service_account","private_key":"SECRET"})",
       "service account credentials need \"client_email\" and \"private_key\""},
      {R"({"type":"external"})", "unknown credential type: \"external\""},
  };
  for (const auto& [text, want] : bad) {
    auto r = CredentialsFromJSON(text, {}, options);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().What(), want);
  }
  // A key that is not a key fails at the first token, without quoting it.
  json broken = {{"type", "service_account"}, {"client_email", "a@b"}, {"private_key", "SECRET"}};
  // Creation succeeds because ParseCredentialsFile only requires private_key to be non-empty; the
  // PEM is parsed by SignJWT. That fails before any request is sent, so the default token endpoint
  // is never contacted.
  auto r = CredentialsFromJSON(broken.dump(), {}, options);
  ASSERT_TRUE(r);
  auto tok = (*r)->Token();
  ASSERT_FALSE(tok);
  EXPECT_EQ(tok.error().What().find("SECRET"), std::string::npos);
}

TEST_F(OAuth2Test, TokenAnswersAndCredentialsOutsideTheBounds) {
  json file = {{"type", "authorized_user"}, {"client_id", "c"}, {"client_secret", "s"}, {"refresh_token", "r"},
               {"token_uri", cloud->URL() + "token"}};
  // Builds a new source for each answer, so no token cached by an earlier case can satisfy the
  // call.
  auto tokenFor = [&](const std::string& answer) {
    cloud->Script({.path = "/token"}, {.status = 200, .body = answer});
    auto ts = CredentialsFromJSON(file.dump(), {}, options);
    EXPECT_TRUE(ts);
    return (*ts)->Token();
  };
  // Well-formed JSON whose 1001 nested arrays are expected to be deeper than ParseJSON accepts.
  const std::string deep = std::string(1001, '[') + std::string(1001, ']');
  // 18446744073709551615 is 2^64 - 1, which as a double rounds to 2^64, hence the digits in the
  // message. Both numbers lie above fetchToken's limit of 2^63.
  const std::pair<std::string, std::string> refused[] = {
      {R"({"access_token": "t", "expires_in": 1e300})",
       "oauth2: the token endpoint's expires_in 1e+300 is beyond the 64-bit integer range"},
      {R"({"access_token": "t", "expires_in": 18446744073709551615})",
       "oauth2: the token endpoint's expires_in 1.8446744073709552e+19 is beyond the 64-bit integer range"},
      {R"({"access_token": "t", "extra": )" + deep + "}", "oauth2: cannot parse the token endpoint's answer"},
  };
  for (const auto& [answer, want] : refused) {
    auto t = tokenFor(answer);
    ASSERT_FALSE(t) << answer.substr(0, 60);
    EXPECT_EQ(t.error().What(), want);
  }
  // A lifetime no clock holds is kept as a century.
  auto t = tokenFor(R"({"access_token": "t", "expires_in": 1e15})");
  ASSERT_TRUE(t) << t.error().What();
  ASSERT_TRUE(t->expiry);
  // 24 * 365 * 100 is 876000 hours, the same 3153600000 seconds fetchToken caps at. Exact equality
  // needs the fake clock to stand still between the fetch and this line.
  EXPECT_EQ(*t->expiry, clock.Now() + std::chrono::hours(24 * 365 * 100));

  auto credentials = CredentialsFromJSON(R"({"type": "authorized_user", "x": )" + deep + "}", {}, options);
  ASSERT_FALSE(credentials);
  EXPECT_EQ(credentials.error().What(), "the credentials are not a JSON object");
}

TEST_F(OAuth2Test, DefaultCredentialsFailFastWithoutAFile) {
  // The environment is shared by the whole process, so HOME is saved first. It is then pointed at
  // a missing directory to keep the well-known file of whoever runs the test from being found.
  std::string savedHome = Getenv("HOME");
  ASSERT_TRUE(Setenv("HOME", "/nonexistent-home-for-test"));
  ASSERT_TRUE(Unsetenv(std::string(kCredentialsEnvVar)));
  auto r = FindDefaultCredentials({}, options);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().What().find("could not find default credentials"), std::string::npos);
  // With the variable set, the error comes from reading the named file, and HOME is not consulted.
  ASSERT_TRUE(Setenv(std::string(kCredentialsEnvVar), "/nonexistent/creds.json"));
  r = FindDefaultCredentials({}, options);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().What().find("ZENTARA_APPLICATION_CREDENTIALS"), std::string::npos);
  ASSERT_TRUE(Unsetenv(std::string(kCredentialsEnvVar)));
  ASSERT_TRUE(Setenv("HOME", savedHome));
}

// Lengths 0 to 3 cover the empty input, both tails and a full group. The last case yields indexes
// 62, 63 and 60, and so covers '-' and '_', the two characters that differ from plain base64.
TEST(Base64URLTest, Encodes) {
  EXPECT_EQ(Base64URLEncode(""), "");
  EXPECT_EQ(Base64URLEncode("f"), "Zg");
  EXPECT_EQ(Base64URLEncode("fo"), "Zm8");
  EXPECT_EQ(Base64URLEncode("foo"), "Zm9v");
  EXPECT_EQ(Base64URLEncode("\xfb\xff"), "-_8");
}

}  // namespace
}  // namespace platform::oauth2
