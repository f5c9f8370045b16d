/*
 * Turns credentials JSON into bearer-token sources and obtains their tokens from an OAuth2 token
 * endpoint. FindDefaultCredentials picks a file and hands its text to CredentialsFromJSON, which
 * validates it through ParseCredentialsFile and builds one of two sources. Both sources build a
 * form and share fetchToken, which posts it and reads the token and its lifetime from the answer;
 * the service-account source first calls SignJWT for its assertion. Neither source caches
 * anything: the ReuseTokenSource wrapped around them does that, using the same clock from Options
 * that dates the assertions and expiries.
 */
#include "platform/oauth2/oauth2.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <nlohmann/json.hpp>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "platform/env.h"
#include "platform/fs/files.h"
#include "platform/http/curl_transport.h"
#include "platform/http/dump.h"
#include "platform/http/url.h"
#include "platform/json.h"

namespace platform::oauth2 {
namespace {

Clock& clockOf(const Options& o) { return o.clock ? *o.clock : SystemClock(); }

http::TransportPtr transportOf(const Options& o) {
  if (o.transport) return o.transport;
  // Created on first use and shared by callers that give no transport. The pointer is never
  // deleted, so a source still in use while static objects are destroyed finds it intact.
  static const http::TransportPtr* t = new http::TransportPtr(http::NewCurlTransport(http::DefaultTransportOptions()));
  return *t;
}

std::string joinScopes(const std::vector<std::string>& scopes) {
  std::string out;
  for (const std::string& s : scopes) {
    if (!out.empty()) out += ' ';
    out += s;
  }
  return out;
}

// Posts a form to the token endpoint and reads the token answer.
Result<http::Token> fetchToken(const std::string& url, const std::string& form, const Options& options) {
  http::Request req;
  req.method = "POST";
  req.url = url;
  req.header.Set("Content-Type", "application/x-www-form-urlencoded");
  req.body = form;
  TV_TRY(http::Response res, transportOf(options)->RoundTrip(req));
  // The body goes through MaskBody before it is quoted, since answers from a token endpoint can
  // carry tokens.
  if (!res.Ok())
    return Fail(NewError("oauth2: cannot fetch token: %s\nResponse: %s", res.status_text.empty() ? std::to_string(res.status) : res.status_text,
                         http::MaskBody(res.body)));
  auto parsed = ParseJSON(res.body);
  if (!parsed || !parsed->is_object()) return Fail("oauth2: cannot parse the token endpoint's answer");
  const nlohmann::json& doc = *parsed;
  http::Token t;
  if (auto it = doc.find("access_token"); it != doc.end() && it->is_string()) t.access_token = it->get<std::string>();
  if (t.access_token.empty()) return Fail("oauth2: server response missing access_token");
  if (auto it = doc.find("token_type"); it != doc.end() && it->is_string()) t.token_type = it->get<std::string>();
  if (auto it = doc.find("refresh_token"); it != doc.end() && it->is_string()) t.refresh_token = it->get<std::string>();
  // A missing, non-numeric, zero or negative lifetime leaves the expiry unset rather than failing.
  if (auto it = doc.find("expires_in"); it != doc.end() && it->is_number() && it->get<double>() > 0) {
    const double seconds = it->get<double>();
    // The bound is 2^63. Casting a double at or above it to int64 is undefined, so this check must
    // stay ahead of the cast: 1e300 is refused here, while 1e15 passes and is cut to 3153600000
    // seconds below.
    if (!std::isfinite(seconds) || seconds >= 9223372036854775808.0)
      return Fail(NewError("oauth2: the token endpoint's expires_in %v is beyond the 64-bit integer range", seconds));
    // A lifetime past a century is kept as one: the expiry stays a time the
    // clock can hold.
    constexpr std::int64_t kLongest = std::int64_t{100} * 365 * 24 * 3600;
    t.expiry = clockOf(options).Now() + std::chrono::seconds(std::min(static_cast<std::int64_t>(seconds), kLongest));
  }
  return t;
}

// Signs a fresh assertion on each call, because an assertion is valid for only an hour. The copied
// Options still holds a raw clock pointer, so a clock given by the caller must outlive the source.
class JWTSource final : public http::TokenSource {
 public:
  JWTSource(CredentialsFile key, std::vector<std::string> scopes, Options options)
      : key_(std::move(key)), scopes_(std::move(scopes)), options_(std::move(options)) {}
  Result<http::Token> Token() override {
    TV_TRY(std::string assertion, SignJWT(key_, scopes_, clockOf(options_).Now()));
    std::string form = "grant_type=" + http::QueryEscape("urn:ietf:params:oauth:grant-type:jwt-bearer") +
                       "&assertion=" + http::QueryEscape(assertion);
    return fetchToken(key_.token_uri, form, options_);
  }

 private:
  const CredentialsFile key_;
  const std::vector<std::string> scopes_;
  const Options options_;
};

// Sends the stored refresh token with the client's id and secret. No scopes go into the request,
// so those given to CredentialsFromJSON have no effect for this type.
class RefreshSource final : public http::TokenSource {
 public:
  RefreshSource(CredentialsFile user, Options options) : user_(std::move(user)), options_(std::move(options)) {}
  Result<http::Token> Token() override {
    std::string form = "client_id=" + http::QueryEscape(user_.client_id) +
                       "&client_secret=" + http::QueryEscape(user_.client_secret) +
                       "&grant_type=refresh_token&refresh_token=" + http::QueryEscape(user_.refresh_token);
    return fetchToken(user_.token_uri, form, options_);
  }

 private:
  const CredentialsFile user_;
  const Options options_;
};

// Absent and non-string members both read as empty, so ParseCredentialsFile needs to test only for
// emptiness.
std::string member(const nlohmann::json& doc, const char* name) {
  auto it = doc.find(name);
  return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string Base64URLEncode(std::string_view data) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  size_t i = 0;
  auto byte = [&](size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(data[k])); };
  // Three bytes form a 24-bit value, read out as four 6-bit indexes: "foo" is 0x666F6F, giving 25,
  // 38, 61, 47, or "Zm9v".
  for (; i + 2 < data.size(); i += 3) {
    unsigned v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  // One byte left over needs two characters, with the spare low bits zero: "f" gives 25 and 32, or
  // "Zg".
  if (i + 1 == data.size()) {
    unsigned v = byte(i) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (i + 2 == data.size()) {
    // Two bytes left over need three characters: "fo" gives 25, 38, 60, or "Zm8".
    unsigned v = (byte(i) << 16) | (byte(i + 1) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

Result<CredentialsFile> ParseCredentialsFile(std::string_view json_text) {
  auto parsed = ParseJSON(json_text);
  if (!parsed || !parsed->is_object()) return Fail("the credentials are not a JSON object");
  const nlohmann::json& doc = *parsed;
  CredentialsFile f;
  f.type = member(doc, "type");
  f.client_email = member(doc, "client_email");
  f.private_key = member(doc, "private_key");
  f.private_key_id = member(doc, "private_key_id");
  f.token_uri = member(doc, "token_uri");
  f.client_id = member(doc, "client_id");
  f.client_secret = member(doc, "client_secret");
  f.refresh_token = member(doc, "refresh_token");
  // The default applies to both types; for a service account it also becomes the audience claim in
  // SignJWT.
  if (f.token_uri.empty()) f.token_uri = kDefaultTokenURL;
  if (f.type == "service_account") {
    if (f.client_email.empty() || f.private_key.empty())
      return Fail("service account credentials need \"client_email\" and \"private_key\"");
  } else if (f.type == "authorized_user") {
    if (f.client_id.empty() || f.client_secret.empty() || f.refresh_token.empty())
      return Fail("authorized user credentials need \"client_id\", \"client_secret\" and \"refresh_token\"");
  } else if (f.type.empty()) {
    return Fail("missing 'type' field in credentials");
  } else {
    return Fail(NewError("unknown credential type: %q", f.type));
  }
  return f;
}

Result<std::string> SignJWT(const CredentialsFile& key, const std::vector<std::string>& scopes, TimePoint now) {
  nlohmann::json header = {{"alg", "RS256"}, {"typ", "JWT"}};
  if (!key.private_key_id.empty()) header["kid"] = key.private_key_id;
  // Fractions of a second are dropped: a `now` of 1000.7 s gives iat 1000 and exp 4600.
  std::int64_t iat = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  nlohmann::json claims = {{"iss", key.client_email}, {"scope", joinScopes(scopes)},
                           {"aud", key.token_uri},    {"iat", iat}, {"exp", iat + 3600}};
  // The signature covers exactly these characters, so the same string has to be signed and
  // returned.
  std::string signing_input = Base64URLEncode(header.dump()) + "." + Base64URLEncode(claims.dump());

  BIO* bio = BIO_new_mem_buf(key.private_key.data(), static_cast<int>(key.private_key.size()));
  if (!bio) return Fail("private key: out of memory");
  EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!pkey) return Fail("private key should be a PEM or plain PKCS1 or PKCS8; parse error");
  std::string sig;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  size_t len = 0;
  // With a null buffer EVP_DigestSign only reports the largest signature size; the second call
  // signs and stores the actual length in len, hence the two resizes. A failed context allocation
  // ends the chain early.
  bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, pkey) == 1 &&
            EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(signing_input.data()),
                           signing_input.size()) == 1;
  if (ok) {
    sig.resize(len);
    ok = EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                        reinterpret_cast<const unsigned char*>(signing_input.data()), signing_input.size()) == 1;
    sig.resize(len);
  }
  // Both are released before ok is tested, so a failure leaks neither; EVP_MD_CTX_free accepts
  // null.
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  if (!ok) return Fail("could not sign the token assertion with the private key");
  return signing_input + "." + Base64URLEncode(sig);
}

Result<http::TokenSourcePtr> CredentialsFromJSON(std::string_view json_text, const std::vector<std::string>& scopes,
                                                 const Options& options) {
  TV_TRY(CredentialsFile f, ParseCredentialsFile(json_text));
  http::TokenSourcePtr source;
  if (f.type == "service_account")
    source = std::make_shared<JWTSource>(std::move(f), scopes, options);
  else
    source = std::make_shared<RefreshSource>(std::move(f), options);
  return http::ReuseTokenSource(std::move(source), clockOf(options));
}

Result<http::TokenSourcePtr> FindDefaultCredentials(const std::vector<std::string>& scopes, const Options& options) {
  std::string named = Getenv(std::string(kCredentialsEnvVar));
  // A named file is binding: if it cannot be read or parsed, the search ends with an error instead
  // of moving on to the home directory, so other credentials never stand in for a mistyped path.
  if (!named.empty()) {
    auto text = fs::ReadFile(named);
    if (!text) return Fail(Errorf("zentara: error getting credentials using %s environment variable: %w", kCredentialsEnvVar, text.error()));
    auto ts = CredentialsFromJSON(*text, scopes, options);
    if (!ts) return Fail(Errorf("zentara: error getting credentials using %s environment variable: %w", kCredentialsEnvVar, ts.error()));
    return ts;
  }
  // A missing home directory or file only leads to the final message, but a file that exists and
  // is unusable fails at once.
  if (auto home = fs::HomeDir(); home && !home->empty()) {
    std::string wellKnown = *home + "/.config/vanter/application_default_credentials.json";
    if (fs::Exists(wellKnown)) {
      TV_TRY(std::string text, fs::ReadFile(wellKnown));
      auto ts = CredentialsFromJSON(text, scopes, options);
      if (!ts) return Fail(Errorf("zentara: error getting credentials using well-known file (%v): %w", wellKnown, ts.error()));
      return ts;
    }
  }
  return Fail(NewError(
      "zentara: could not find default credentials: set %s to the path of a credentials file, or give the "
      "provider \"credentials\" or \"access_token\"; the compute metadata server is not used",
      kCredentialsEnvVar));
}

}  // namespace platform::oauth2
