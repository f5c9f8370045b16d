#include "provider/datasources/data_source_storage_object_signed_url.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/base64.h"
#include "platform/constants.h"
#include "platform/env.h"
#include "platform/http/url.h"
#include "platform/oauth2/oauth2.h"
#include "platform/timefmt.h"
#include "platform/vz/resource_data.h"
#include "platform/vz/validation.h"
#include "provider/core/config_loading.h"
#include "provider/core/generated_resource.h"
#include "provider/core/logging.h"
#include "provider/datasources/datasource_common.h"

namespace provider::datasources {

namespace {

using platform::Result;
using platform::Status;
using platform::vz::Value;

std::string SignedUrlLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string SignedUrlText(const platform::vz::ResourceData& d, std::string_view key) {
  Value v = d.Get(key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

// OpenSSL's reason for the last failure, its queue cleared. Never key bytes.
std::string SignedUrlSslReason() {
  unsigned long code = ERR_peek_last_error();
  const char* reason = code ? ERR_reason_error_string(code) : nullptr;
  ERR_clear_error();
  return reason ? reason : "not a valid key encoding";
}

}  // namespace

void EvpKeyFree::operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }

std::string signedUrlPath(std::string_view bucket, std::string_view object) {
  std::string out = "/" + std::string(bucket) + "/";
  std::size_t start = 0;
  while (true) {
    std::size_t slash = object.find('/', start);
    out += platform::http::PathSegmentEscape(
        object.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) return out;
    out += "/";
    start = slash + 1;
  }
}

std::string UrlData::SigningString() const {
  std::string s = HttpMethod + "\n" + ContentMd5 + "\n" + ContentType + "\n" + std::to_string(Expires) + "\n";
  // Sorted by the lower-cased name; a name that differs only in case from
  // another sorts after it by its value.
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto& [k, v] : HttpHeaders) headers.emplace_back(SignedUrlLower(k), v);
  std::stable_sort(headers.begin(), headers.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [k, v] : headers) s += platform::Sprintf("%s:%s\n", k, v);
  return s + Path;
}

Result<std::string> UrlData::Signature() const { return SignString(SigningString(), JwtConfig); }

Result<std::string> UrlData::EncodedSignature() const {
  TV_TRY(std::string sig, Signature());
  return platform::http::QueryEscape(platform::Base64Encode(sig));
}

Result<std::string> UrlData::SignedUrl() const {
  TV_TRY(std::string encoded, EncodedSignature());
  return platform::Sprintf("https://storage.%s%s?ZentaraAccessId=%s&Expires=%d&Signature=%s",
                           platform::constants::ServiceHostSuffix, Path, JwtConfig.Email, Expires, encoded);
}

Result<RsaPrivateKey> parsePrivateKey(std::string_view key) {
  // The key's bytes, wiped when parsing ends whatever the outcome.
  struct SignedUrlKeyBytes {
    std::string bytes;
    ~SignedUrlKeyBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
  } der;
  {
    BIO* bio = BIO_new_mem_buf(key.data(), static_cast<int>(key.size()));
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long len = 0;
    if (bio && PEM_read_bio(bio, &name, &header, &data, &len) == 1)
      der.bytes.assign(reinterpret_cast<char*>(data), len);
    else
      der.bytes.assign(key);
    OPENSSL_free(name);
    OPENSSL_free(header);
    if (data) OPENSSL_cleanse(data, len);
    OPENSSL_free(data);
    BIO_free(bio);
    ERR_clear_error();
  }
  const auto* p = reinterpret_cast<const unsigned char*>(der.bytes.data());
  const auto size = static_cast<long>(der.bytes.size());
  if (PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, size)) {
    RsaPrivateKey k(EVP_PKCS82PKEY(info));
    PKCS8_PRIV_KEY_INFO_free(info);
    ERR_clear_error();
    if (k && EVP_PKEY_base_id(k.get()) == EVP_PKEY_RSA) return k;
    return platform::Fail("private key is invalid");
  }
  ERR_clear_error();
  p = reinterpret_cast<const unsigned char*>(der.bytes.data());
  RsaPrivateKey k(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, size));
  if (!k)
    return platform::Fail(platform::NewError("private key should be a PEM or plain PKSC1 or PKCS8; parse error: %s",
                                             SignedUrlSslReason()));
  return k;
}

Result<std::string> SignString(std::string_view toSign, const JwtConfig& cfg) {
  auto key = parsePrivateKey(cfg.PrivateKey);
  if (!key) return platform::Fail(platform::Errorf("failed to sign string, could not parse key: %w", key.error()));

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_len = 0;
  if (EVP_Digest(toSign.data(), toSign.size(), digest, &digest_len, EVP_sha256(), nullptr) != 1)
    return platform::Fail(platform::NewError("failed to calculate sha256: %s", SignedUrlSslReason()));

  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key->get(), nullptr);
  std::string sig;
  std::size_t len = 0;
  bool ok = ctx && EVP_PKEY_sign_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
            EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) == 1 &&
            EVP_PKEY_sign(ctx, nullptr, &len, digest, digest_len) == 1;
  if (ok) {
    sig.resize(len);
    ok = EVP_PKEY_sign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len, digest, digest_len) == 1;
    sig.resize(len);
  }
  EVP_PKEY_CTX_free(ctx);
  if (!ok)
    return platform::Fail(platform::NewError("failed to sign string, an error occurred: %s", SignedUrlSslReason()));
  return sig;
}

platform::vz::Diagnostics validateExtensionHeaders(const Value& v, const std::string& k) {
  (void)k;
  platform::vz::Diagnostics diags;
  if (!v.is_object()) return diags;
  for (const auto& [name, value] : v.items()) {
    (void)value;
    if (!SignedUrlLower(name).starts_with("x-zent-"))
      diags.errors.push_back(
          platform::NewError("extension_header (%s) not valid, header name must begin with 'x-zent-'", name));
  }
  return diags;
}

Result<JwtConfig> loadJwtConfig(const platform::vz::ResourceData& d, const std::string& providerCredentials) {
  std::string credentials;
  if (auto [v, ok] = d.GetOk("credentials"); ok && v.is_string()) {
    core::logPrintf("[DEBUG] using data source credentials to sign URL");
    credentials = v.get<std::string>();
  } else if (!providerCredentials.empty()) {
    core::logPrintf("[DEBUG] using provider credentials to sign URL");
    credentials = providerCredentials;
  } else if (std::string env = platform::Getenv(std::string(platform::oauth2::kCredentialsEnvVar)); !env.empty()) {
    core::logPrintf("[DEBUG] using env ZENTARA_APPLICATION_CREDENTIALS credentials to sign URL");
    credentials = env;
  }
  if (platform::http::TrimSpace(credentials).empty())
    return platform::Fail(
        "Credentials not found in datasource, provider configuration or ZENTARA_APPLICATION_CREDENTIALS environment "
        "variable.");
  auto contents = core::pathOrContents(credentials);
  if (!contents) return platform::Fail(platform::Errorf("Error loading credentials: %w", contents.error()));
  auto parsed = platform::oauth2::ParseCredentialsFile(*contents);
  if (parsed && parsed->type != "service_account")
    parsed = platform::Fail(platform::NewError("'type' field is %q (expected %q)", parsed->type, "service_account"));
  if (!parsed) return platform::Fail(platform::Errorf("Error parsing credentials: %w", parsed.error()));
  return JwtConfig{.Email = parsed->client_email, .PrivateKey = parsed->private_key};
}

std::shared_ptr<platform::vz::Resource> dataSourceZentaraSignedUrl() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  r->schema = SchemaMap{
      {"bucket", String().Required()},
      {"path", String().Required()},
      {"http_method",
       String().Optional().Default("GET").Validate(StringInSlice({"GET", "HEAD", "PUT", "DELETE"}, true))},
      {"duration", String().Optional().Default("1h")},
      {"content_md5", String().Optional().Default("")},
      {"content_type", String().Optional().Default("")},
      {"extension_headers", MapOf(String()).Optional().Validate(validateExtensionHeaders)},
      {"credentials", String().Optional().Sensitive()},
      {"signed_url", String().Computed()},
  };
  r->read = dataSourceZentaraSignedUrlRead;
  return r;
}

Status dataSourceZentaraSignedUrlRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  UrlData url;
  url.HttpMethod = SignedUrlText(d, "http_method");
  if (url.HttpMethod.empty()) url.HttpMethod = "GET";
  std::string duration = SignedUrlText(d, "duration");
  auto length = platform::ParseDuration(duration.empty() ? "1h" : duration);
  if (!length) return platform::Fail(platform::Errorf("could not parse duration: %w", length.error()));
  const auto now = std::chrono::floor<std::chrono::seconds>(runClock(*config).Now().time_since_epoch()).count();
  url.Expires = now + std::chrono::duration_cast<std::chrono::seconds>(*length).count();
  url.ContentMd5 = SignedUrlText(d, "content_md5");
  url.ContentType = SignedUrlText(d, "content_type");
  if (Value h = d.Get("extension_headers"); h.is_object())
    for (const auto& [k, v] : h.items())
      if (v.is_string()) url.HttpHeaders[k] = v.get<std::string>();
  url.Path = signedUrlPath(SignedUrlText(d, "bucket"), SignedUrlText(d, "path"));
  TV_TRY(url.JwtConfig, loadJwtConfig(d, config->Credentials));
  TV_TRY(std::string signed_url, url.SignedUrl());
  TV_TRY(std::string id, url.EncodedSignature());
  TV_TRY_STATUS(d.Set("signed_url", signed_url));
  d.SetId(id);
  return platform::Ok();
}

}  // namespace provider::datasources
