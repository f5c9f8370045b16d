#include "provider/datasources/data_source_storage_object_signed_url.h"

#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <filesystem>
#include <fstream>

#include "platform/base64.h"
#include "platform/env.h"
#include "platform/http/url.h"
#include "provider/datasources/datasource_test_support.h"
#include "testing/log_capture.h"
#include "testing/test_certificate.h"

namespace provider::datasources {
namespace {

using nlohmann::json;

struct SignedUrlKeys {
  std::string pkcs8, pkcs1, public_pem;
};

// One RSA key per process, in both private encodings.
const SignedUrlKeys& SignedUrlTestKeys() {
  static const SignedUrlKeys* keys = [] {
    auto* k = new SignedUrlKeys;
    EVP_PKEY* key = EVP_RSA_gen(2048);
    auto pem = [&](auto write) {
      BIO* bio = BIO_new(BIO_s_mem());
      write(bio);
      char* data = nullptr;
      long len = BIO_get_mem_data(bio, &data);
      std::string out(data, len);
      BIO_free(bio);
      return out;
    };
    k->pkcs8 = pem([&](BIO* b) { PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); });
    k->pkcs1 =
        pem([&](BIO* b) { PEM_write_bio_PrivateKey_traditional(b, key, nullptr, nullptr, 0, nullptr, nullptr); });
    k->public_pem = pem([&](BIO* b) { PEM_write_bio_PUBKEY(b, key); });
    EVP_PKEY_free(key);
    return k;
  }();
  return *keys;
}

std::string SignedUrlCredentials(const std::string& key, const std::string& email = "signer@p.test") {
  return json{{"type", "service_account"}, {"client_email", email}, {"private_key", key}}.dump();
}

bool SignedUrlVerifies(std::string_view text, const std::string& signature) {
  const std::string& pub = SignedUrlTestKeys().public_pem;
  BIO* bio = BIO_new_mem_buf(pub.data(), static_cast<int>(pub.size()));
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                             reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

class SignedUrl : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_env = platform::LookupEnv("ZENTARA_APPLICATION_CREDENTIALS");
    saved_log = platform::LookupEnv("VZ_LOG");
    ASSERT_TRUE(platform::Unsetenv("ZENTARA_APPLICATION_CREDENTIALS"));
    ASSERT_TRUE(platform::Setenv("VZ_LOG", "DEBUG"));
  }
  void TearDown() override {
    for (auto [name, saved] :
         {std::pair{"ZENTARA_APPLICATION_CREDENTIALS", &saved_env}, std::pair{"VZ_LOG", &saved_log}}) {
      if (*saved) {
        EXPECT_TRUE(platform::Setenv(name, **saved));
      } else {
        EXPECT_TRUE(platform::Unsetenv(name));
      }
    }
  }
  platform::Result<platform::vz::InstanceState> Read(json configuration) {
    return h.Read(dataSourceZentaraSignedUrl(), configuration);
  }
  // The signature of a URL, decoded.
  static std::string SignatureOf(const std::string& url) {
    std::string escaped = url.substr(url.find("&Signature=") + 11);
    return *platform::Base64Decode(*platform::http::Unescape(escaped, false));
  }
  std::int64_t Now() { return std::chrono::floor<std::chrono::seconds>(h.clock.Now().time_since_epoch()).count(); }

  std::optional<std::string> saved_env, saved_log;
  DataSourceHarness h;
};

TEST_F(SignedUrl, SignsTheCanonicalRequestWithTheServiceAccountKey) {
  auto s = Read({{"bucket", "b"}, {"path", "o"}, {"credentials", SignedUrlCredentials(SignedUrlTestKeys().pkcs8)}});
  ASSERT_TRUE(s) << s.error().Message();
  const std::string expires = std::to_string(Now() + 3600);
  const std::string& url = s->attributes.at("signed_url");
  const std::string prefix =
      "https://storage.zentaraapis.com/b/o?ZentaraAccessId=signer@p.test&Expires=" + expires + "&Signature=";
  ASSERT_TRUE(url.starts_with(prefix)) << url;
  EXPECT_EQ(s->id, url.substr(prefix.size()));
  EXPECT_EQ(s->id.find_first_of("+/="), std::string::npos) << "escaped for a query";
  EXPECT_TRUE(SignedUrlVerifies("GET\n\n\n" + expires + "\n/b/o", SignatureOf(url)));

  struct Case {
    json extra;
    std::int64_t seconds;
  };
  for (const Case& c :
       {Case{{{"duration", "90m"}}, 5400}, Case{{{"duration", "1.5s"}}, 1}, Case{{{"duration", "-1h"}}, -3600}}) {
    json config = {{"bucket", "b"}, {"path", "o"}, {"credentials", SignedUrlCredentials(SignedUrlTestKeys().pkcs1)}};
    config.update(c.extra);
    auto r = Read(config);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_NE(r->attributes.at("signed_url").find("&Expires=" + std::to_string(Now() + c.seconds) + "&"),
              std::string::npos)
        << c.extra.dump();
  }
  auto bad = Read({{"bucket", "b"}, {"path", "o"}, {"duration", "1d"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), R"(could not parse duration: time: unknown unit "d" in duration "1d")");
}

TEST_F(SignedUrl, HeadersSignLowerCasedAndSortedAndPathsAreEscapedPerSegment) {
  UrlData u;
  u.HttpMethod = "PUT";
  u.Expires = 7;
  u.HttpHeaders = {{"X-Zent-Meta-B", "2"}, {"x-zent-a", "1"}};
  u.Path = signedUrlPath("b", "o");
  EXPECT_EQ(u.SigningString(), "PUT\n\n\n7\nx-zent-a:1\nx-zent-meta-b:2\n/b/o");
  EXPECT_EQ(signedUrlPath("b", "a b?c"), "/b/a%20b%3Fc");
  EXPECT_EQ(signedUrlPath("b", "dir/x#1.txt"), "/b/dir/x%231.txt");
  EXPECT_EQ(signedUrlPath("b", "plain/name-1_2.txt"), "/b/plain/name-1_2.txt");

  auto s = Read({{"bucket", "b"},
                 {"path", "a b?c"},
                 {"http_method", "put"},
                 {"content_type", "text/plain"},
                 {"extension_headers", {{"X-Zent-Meta-B", "2"}, {"x-zent-a", "1"}}},
                 {"credentials", SignedUrlCredentials(SignedUrlTestKeys().pkcs8)}});
  ASSERT_TRUE(s) << s.error().Message();
  const std::string& url = s->attributes.at("signed_url");
  EXPECT_TRUE(url.starts_with("https://storage.zentaraapis.com/b/a%20b%3Fc?ZentaraAccessId=")) << url;
  EXPECT_TRUE(SignedUrlVerifies(
      "put\n\ntext/plain\n" + std::to_string(Now() + 3600) + "\nx-zent-a:1\nx-zent-meta-b:2\n/b/a%20b%3Fc",
      SignatureOf(url)));

  auto bad = Read({{"bucket", "b"},
                   {"path", "o"},
                   {"http_method", "POST"},
                   {"extension_headers", {{"X-Other", "1"}, {"Y", "2"}, {"x-zent-ok", "3"}}}});
  ASSERT_FALSE(bad);
  const std::string text = bad.error().Message();
  EXPECT_NE(text.find("extension_header (X-Other) not valid, header name must begin with 'x-zent-'"), std::string::npos)
      << text;
  EXPECT_NE(text.find("extension_header (Y) not valid"), std::string::npos) << text;
  EXPECT_EQ(text.find("x-zent-ok"), std::string::npos) << text;
  EXPECT_NE(text.find("expected http_method to be one of"), std::string::npos) << text;
}

TEST_F(SignedUrl, CredentialsComeFromTheSourceTheProviderThenTheEnvironment) {
  const std::string dir = ::testing::TempDir() + "signed_url_creds-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/key.json";
  std::ofstream(file) << SignedUrlCredentials(SignedUrlTestKeys().pkcs8, "file@p.test");
  const json object = {{"bucket", "b"}, {"path", "o"}};
  auto signer = [](const platform::vz::InstanceState& s) {
    const std::string& url = s.attributes.at("signed_url");
    auto at = url.find("ZentaraAccessId=") + 16;
    return url.substr(at, url.find('&', at) - at);
  };

  torvane_testing::LogCapture log(10);
  h.config.Credentials = SignedUrlCredentials(SignedUrlTestKeys().pkcs1, "provider@p.test");
  ASSERT_TRUE(platform::Setenv("ZENTARA_APPLICATION_CREDENTIALS",
                               SignedUrlCredentials(SignedUrlTestKeys().pkcs8, "env@p.test")));
  json with_file = object;
  with_file["credentials"] = file;
  auto a = Read(with_file);
  ASSERT_TRUE(a) << a.error().Message();
  EXPECT_EQ(signer(*a), "file@p.test");
  auto b = Read(object);
  ASSERT_TRUE(b) << b.error().Message();
  EXPECT_EQ(signer(*b), "provider@p.test");
  h.config.Credentials.clear();
  auto c = Read(object);
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ(signer(*c), "env@p.test");
  EXPECT_TRUE(log.Has("[DEBUG] using data source credentials to sign URL"));
  EXPECT_TRUE(log.Has("[DEBUG] using provider credentials to sign URL"));
  EXPECT_TRUE(log.Has("[DEBUG] using env ZENTARA_APPLICATION_CREDENTIALS credentials to sign URL"));
  EXPECT_FALSE(log.Has("PRIVATE KEY")) << log.All();

  const std::string missing =
      "Credentials not found in datasource, provider configuration or ZENTARA_APPLICATION_CREDENTIALS environment "
      "variable.";
  json blank = object;
  blank["credentials"] = "  ";
  auto blank_read = Read(blank);
  ASSERT_FALSE(blank_read);
  EXPECT_EQ(blank_read.error().Message(), missing) << "blanks do not fall through to the environment";
  ASSERT_TRUE(platform::Unsetenv("ZENTARA_APPLICATION_CREDENTIALS"));
  auto none = Read(object);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), missing);
  std::filesystem::remove_all(dir);
}

TEST_F(SignedUrl, KeysThatCannotSignFailWithoutShowingTheKey) {
  const std::string& ec = torvane_testing::LoopbackCertificate().private_key_pem;
  struct Case {
    std::string credentials;
    std::string message;
  };
  const std::string garbage = "-----BEGIN PRIVATE KEY-----\nc2VjcmV0LWJ5dGVz\n-----END PRIVATE KEY-----\n";
  const Case cases[] = {
      {SignedUrlCredentials(ec), "failed to sign string, could not parse key: private key is invalid"},
      {SignedUrlCredentials(garbage),
       "failed to sign string, could not parse key: private key should be a PEM or plain PKSC1 or PKCS8; parse "
       "error: "},
      {"{\"type\": \"service_account\"", "Error parsing credentials: the credentials are not a JSON object"},
      {json{{"type", "authorized_user"}, {"client_id", "i"}, {"client_secret", "s3cr3t"}, {"refresh_token", "r"}}
           .dump(),
       "Error parsing credentials: 'type' field is \"authorized_user\" (expected \"service_account\")"},
  };
  torvane_testing::LogCapture log(10);
  for (const Case& c : cases) {
    auto r = Read({{"bucket", "b"}, {"path", "o"}, {"credentials", c.credentials}});
    ASSERT_FALSE(r) << c.message;
    EXPECT_TRUE(r.error().Message().starts_with(c.message)) << r.error().Message();
    for (const char* secret : {"c2VjcmV0LWJ5dGVz", "s3cr3t", "BEGIN"})
      EXPECT_EQ(r.error().Message().find(secret), std::string::npos) << r.error().Message();
  }
  EXPECT_FALSE(log.Has("BEGIN")) << log.All();
  EXPECT_FALSE(log.Has("s3cr3t")) << log.All();
}

}  // namespace
}  // namespace provider::datasources
