/*
 * Reads key and secret data sources: a KMS key version, a decryption, an encryption and a secret
 * version's payload. Each read takes the provider's config, resolves the key or secret to its
 * project and full name, sends its requests, stores the fields and sets the id as its last step,
 * so an early error return sets none. The key version gets a fixed id built from its name, while
 * the other three take theirs from the run clock. Fields stored early in a read also feed the URL
 * templates expanded later in it, so the order of the Set calls matters.
 */
#include "provider/datasources/data_source_key_secret_lookups.h"

#include <charconv>

#include <re2/re2.h>

#include "platform/base64.h"
#include "platform/constants.h"
#include "platform/format.h"
#include "platform/http/dump.h"
#include "platform/vz/resource_data.h"
#include "provider/core/answer.h"
#include "provider/core/api_clients.h"
#include "provider/core/config.h"
#include "provider/core/config_loading.h"
#include "provider/core/field_helpers.h"
#include "provider/core/generated_resource.h"
#include "provider/core/kms_utils.h"
#include "provider/core/logging.h"
#include "provider/core/regexp.h"
#include "provider/core/request.h"
#include "provider/core/retry_transport.h"
#include "provider/core/utils.h"
#include "provider/datasources/datasource_common.h"

namespace provider::datasources {

namespace {

using nlohmann::json;
using platform::Result;
using platform::Status;
using platform::vz::ResourceData;

// The crypto key's answer through the not-found handling: none when a 404
// ended the read.
Result<std::optional<json>> KmsGet(ResourceData& d, const core::Config& config, const std::string& project,
                                   const std::string& url, const std::string& notFound) {
  // There are three outcomes: an answer, an empty optional with success for a 404 that was
  // handled, and an error for anything else. Callers must test the optional and return at once
  // when it is empty, because the handling has already ended the read.
  auto got = core::sendRequestWithTimeout(config, "GET", project, url, std::nullopt, core::DefaultRequestTimeout);
  if (got) return std::optional<json>(std::move(*got));
  // Passes on any error that is not a handled 404; falling through to the next line therefore
  // means that the object is gone.
  TV_TRY_STATUS(core::handleNotFoundError(got.error(), d, notFound));
  return std::optional<json>();
}

// A version's number: the last "/"-separated part of its name in decimal,
// else the text itself (which an integer field refuses).
json flattenKmsCryptoKeyVersionVersion(const std::string& name) {
  // Without a "/" rfind gives npos, and npos + 1 wraps to 0, so the whole text is taken. A name
  // ending in "cryptoKeyVersions/7" gives "7".
  std::string last = name.substr(name.rfind('/') + 1);
  long long n = 0;
  auto [end, ec] = std::from_chars(last.data(), last.data() + last.size(), n);
  // The number counts only when parsing used up the text: "7" becomes 7, while "7x" stops early
  // and stays a text. A value too large for long long sets an error code and stays a text as well.
  if (ec == std::errc() && end == last.data() + last.size() && !last.empty()) return n;
  return last;
}

// A secret version as a path may name it: its number, in decimal.
bool isSecretVersionNumber(std::string_view v) {
  // Digits cannot hold a "/" or ":", so a version that passes cannot change the shape of the path
  // it is put into. "12" passes; the empty text, "-1", " 1" and "1:access" do not.
  return !v.empty() && v.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

// Masking goes by member name. "plaintext" is in the encrypt request and the decrypt answer;
// "payload" is the object around a secret version's "data", so masking it covers the data inside.
void registerKeySecretMembers() { core::AddSecretMembers({"plaintext", "payload"}); }

// Builds the schema and ties it to the read below. The version defaults to 1, so the URL template
// has a number even when the user gives none. The public key is a list, filled for asymmetric keys
// and left unset for others.
std::shared_ptr<platform::vz::Resource> dataSourceZentaraKmsCryptoKeyVersion() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  r->schema = SchemaMap{
      {"crypto_key", String().Required().ForceNew()},
      {"version", Int().Optional().Default(1)},
      {"algorithm", String().Computed()},
      {"protection_level", String().Computed()},
      {"state", String().Computed()},
      {"public_key", ListOf(SchemaMap{{"algorithm", String().Computed()}, {"pem", String().Computed()}}).Computed()},
  };
  r->read = dataSourceZentaraKmsCryptoKeyVersionRead;
  return r;
}

// Makes two or three requests: the version for its attributes, the key for its purpose and, when
// the purpose is asymmetric, the version's public key. A 404 on either of the first two ends the
// read without an id and without an error.
Status dataSourceZentaraKmsCryptoKeyVersionRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  // The key as its full name, whichever form the parser took: a short form
  // ("project/location/ring/key", "location/ring/key") put into the path as
  // written would read no version and report an existing one as missing.
  TV_TRY(core::kmsCryptoKeyId keyId, core::parseKmsCryptoKeyId(core::Text(d, "crypto_key"), *config));
  const std::string project = keyId.KeyRingId.Project;
  const std::string keyName = keyId.cryptoKeyId();
  // The key name is joined in as plain text, while the base path and version are filled in from
  // the config and the fields. At this point {{version}} is still the number the user configured
  // or the default.
  TV_TRY(std::string url, core::replaceVars(d, config, "{{KMSBasePath}}" + keyName + "/cryptoKeyVersions/{{version}}"));
  core::logPrintf("[DEBUG] Getting attributes for CryptoKeyVersion: %#v", url);

  TV_TRY(auto version, KmsGet(d, *config, project, url, platform::Sprintf("KmsCryptoKeyVersion %q", d.Id())));
  if (!version) return platform::Ok();
  // The version is stored first and comes from the answer's name, so later uses of the field, in
  // the public key URL and the id, take the number the service reported.
  const std::pair<std::string_view, json> attributes[] = {
      {"version", flattenKmsCryptoKeyVersionVersion(memberText(*version, "name"))},
      {"state", memberText(*version, "state")},
      {"protection_level", memberText(*version, "protectionLevel")},
      {"algorithm", memberText(*version, "algorithm")}};
  // Stops at the first field that refuses its value, for instance a version whose name did not end
  // in a number.
  for (const auto& [key, value] : attributes)
    if (Status st = d.Set(key, value); !st)
      return platform::Fail(platform::Errorf("Error reading CryptoKeyVersion: %w", st.error()));

  // The purpose belongs to the key and not to its version, hence the second request. The same
  // variable is reused for each URL in turn.
  TV_TRY(url, core::replaceVars(d, config, "{{KMSBasePath}}" + keyName));
  core::logPrintf("[DEBUG] Getting purpose of CryptoKey: %#v", url);
  TV_TRY(auto key, KmsGet(d, *config, project, url, platform::Sprintf("KmsCryptoKey %q", d.Id())));
  // The version's fields were stored above, but a key that is gone still ends the read without an
  // id.
  if (!key) return platform::Ok();

  const std::string purpose = memberText(*key, "purpose");
  // For other purposes, such as "ENCRYPT_DECRYPT", the third request is skipped and public_key
  // stays unset.
  if (purpose == "ASYMMETRIC_SIGN" || purpose == "ASYMMETRIC_DECRYPT") {
    TV_TRY(url,
           core::replaceVars(d, config, "{{KMSBasePath}}" + keyName + "/cryptoKeyVersions/{{version}}/publicKey"));
    core::logPrintf("[DEBUG] Getting public key of CryptoKeyVersion: %#v", url);
    // A version that is still being generated has no public key yet. The extra predicate has such
    // failures retried, within the read timeout rather than the default request timeout. Other
    // failures end the read, a 404 among them, because this call does not go through KmsGet.
    auto publicKey = core::sendRequestWithTimeout(*config, "GET", project, url, std::nullopt, d.Timeout("read"),
                                                  {core::isCryptoKeyVersionsPendingGeneration});
    if (!publicKey) {
      // Logged before the error is moved out on the next line; after the move it could no longer
      // be printed.
      core::logPrintf("Error generating public key: %s", publicKey.error());
      return platform::Fail(std::move(publicKey).error());
    }
    // The list has one block, or none when the answer is an empty object or not an object.
    json blocks = json::array();
    if (publicKey->is_object() && !publicKey->empty())
      blocks.push_back(json{{"pem", memberText(*publicKey, "pem")}, {"algorithm", memberText(*publicKey, "algorithm")}});
    if (Status st = d.Set("public_key", blocks); !st)
      return platform::Fail(platform::Errorf("Error reading CryptoKeyVersion public key: %w", st.error()));
  }

  // Read back after the Set above, so it is the answer's number. For version 1 of the key the id
  // ends in "/cryptoKeyVersions/1"; the type check keeps get from throwing on a value that is no
  // integer, which would print as 0.
  const json number = d.Get("version");
  d.SetId(platform::Sprintf("//cloudkms.%s/%s/cryptoKeyVersions/%d", platform::constants::ServiceHostSuffix,
                            keyName, number.is_number_integer() ? number.get<long long>() : 0));
  return platform::Ok();
}

// Decrypts through the typed KMS client and stores the decoded plaintext. The ciphertext goes out
// as given, since it is base64 text already, and the answer's plaintext is decoded once before it
// is stored.
Status dataSourceZentaraKmsSecretRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(core::kmsCryptoKeyId keyId, core::parseKmsCryptoKeyId(core::Text(d, "crypto_key"), *config));
  if (!config->clientKms) return platform::Fail("the provider's KMS client is not configured");
  const std::string ciphertext = core::Text(d, "ciphertext");
  // The additional data is sent only when it is not empty, and like the ciphertext it is passed on
  // without encoding.
  json body = {{"ciphertext", ciphertext}};
  if (std::string aad = core::Text(d, "additional_authenticated_data"); !aad.empty())
    body["additionalAuthenticatedData"] = aad;
  auto decrypted = config->clientKms->Call(config->context, "projects.locations.keyRings.cryptoKeys.decrypt",
                                           {.path = {{"name", keyId.cryptoKeyId()}}, .body = body});
  if (!decrypted) return platform::Fail(platform::Errorf("Error decrypting ciphertext: %w", decrypted.error()));
  // The plaintext is base64 text, absent when empty (the service leaves
  // empty bytes out); a member of another kind is no plaintext at all, and
  // must not become an empty secret.
  Result<std::string> encoded = platform::Fail("no answer");
  // One of the two branches replaces the starting failure. Text gives an empty text for an absent
  // member and an error for another kind, so {"plaintext": 12345} fails while {} yields an empty
  // secret.
  if (auto answer = core::AnswerView::Of("DecryptResponse", *decrypted)) encoded = answer->Text("plaintext");
  else encoded = platform::Fail(answer.error());
  if (!encoded) return platform::Fail(platform::Errorf("Error decoding base64 response: %w", encoded.error()));
  auto plaintext = platform::Base64Decode(*encoded);
  if (!plaintext) return platform::Fail(platform::Errorf("Error decoding base64 response: %w", plaintext.error()));
  // Names the ciphertext, which the configuration already holds, and leaves the plaintext out.
  core::logPrintf("[INFO] Successfully decrypted ciphertext: %s", ciphertext);
  (void)d.Set("plaintext", *plaintext);
  // The id comes from the clock and not from the ciphertext, so reading again at a later time
  // gives another id.
  d.SetId(timeStampId(runClock(*config).Now()));
  return platform::Ok();
}

// Encrypts a plaintext under the key and stores the ciphertext. Unlike decryption it takes just
// the address from the typed client and sends the request itself. A new read sends a new encrypt
// call.
Status dataSourceZentaraKmsSecretCiphertextRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(core::kmsCryptoKeyId keyId, core::parseKmsCryptoKeyId(core::Text(d, "crypto_key"), *config));
  if (!config->clientKms) return platform::Fail("the provider's KMS client is not configured");
  // The request layer sends it, so that the user-project header goes with it
  // when the provider asks for one; the address is the typed client's.
  const platform::rest::Method* encrypt =
      core::api::KmsV1::Service().Find("projects.locations.keyRings.cryptoKeys.encrypt");
  // Find gives a null pointer when the service has no such method, and the pointer is dereferenced
  // on the next line.
  if (!encrypt) return platform::Fail("the KMS client has no encrypt call");
  TV_TRY(std::string url, config->clientKms->rest().URLFor(*encrypt, {.path = {{"name", keyId.cryptoKeyId()}}}));
  // The plaintext travels as base64 text: "plain words" is sent as "cGxhaW4gd29yZHM=".
  json body = {{"plaintext", platform::Base64Encode(core::Text(d, "plaintext"))}};
  // The project passed here is the key's own, taken from its parsed name; the user-project header
  // is filled from it.
  auto encrypted = core::sendRequestWithTimeout(*config, "POST", keyId.KeyRingId.Project, url, body,
                                                core::DefaultRequestTimeout);
  if (!encrypted) return platform::Fail(platform::Errorf("Error encrypting plaintext: %w", encrypted.error()));
  core::logPrintf("[INFO] Successfully encrypted plaintext");
  (void)d.Set("ciphertext", memberText(*encrypted, "ciphertext"));
  d.SetId(timeStampId(runClock(*config).Now()));
  return platform::Ok();
}

// Reads a secret version in two steps: the version record, asked by number or "latest", and then
// the payload of the exact version that record names. Unlike the key version read, a 404 is
// returned as an error.
Status dataSourceSecretManagerSecretVersionRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  // "projects/a/secrets/s" gives project "a" and name "s". A bare "s" takes the project from the
  // project field or, failing that, from the provider.
  TV_TRY(core::ProjectFieldValue secret,
         core::parseProjectFieldValue("secrets", core::Text(d, "secret"), "project", d, *config, false));
  // Has to come before the project field is overwritten just below, since afterwards the two
  // values would always agree. Project "b" with a secret in "a" is refused here.
  if (std::string configured = core::Text(d, "project"); !configured.empty() && configured != secret.Project)
    return platform::Fail(platform::Sprintf(
        "The project set on this secret version (%s) is not equal to the project where this secret exists (%s).",
        configured, secret.Project));
  (void)d.Set("project", secret.Project);
  (void)d.Set("secret", secret.Name);

  // The version is placed in the request path: a number or "latest", never
  // a text that would name another call of the service (":access").
  const std::string configuredVersion = core::Text(d, "version");
  if (!configuredVersion.empty() && configuredVersion != "latest" && !isSecretVersionNumber(configuredVersion))
    return platform::Fail(platform::Sprintf("invalid value for version (%q): a version number or \"latest\"",
                                            configuredVersion));
  // An unset version has nothing to fill {{version}} with, so "latest" is written into the
  // template itself. {{project}} and {{secret}} resolve to the values stored above, not to what
  // the user wrote.
  const std::string tmpl =
      "{{SecretManagerBasePath}}projects/{{project}}/secrets/{{secret}}/versions/" +
      std::string(configuredVersion.empty() ? "latest" : "{{version}}");
  TV_TRY(std::string url, core::replaceVars(d, config, tmpl));
  auto version = core::sendRequestWithTimeout(*config, "GET", secret.Project, url, std::nullopt,
                                              core::DefaultRequestTimeout);
  if (!version)
    return platform::Fail(
        platform::Errorf("Error retrieving available secret manager secret versions: %w", version.error()));

  const std::string name = memberText(*version, "name");
  static const re2::RE2& kVersionName = core::mustCompile("projects/(.+)/secrets/(.+)/versions/(.+)$");
  // A match gives four parts, the whole text and three groups: "projects/a/secrets/s/versions/3"
  // has "3" in parts[3]. The last group accepts any text, so the digit check is still needed to
  // refuse "1:access".
  std::vector<std::string> parts = core::regexpFindSubmatch(kVersionName, name);
  // The payload is read of the version this answer names (a second
  // "latest" may be a newer one), so that name must be a number.
  if (parts.size() != 4 || !isSecretVersionNumber(parts[3]))
    return platform::Fail(platform::Sprintf(
        "secret name, %s, does not match format, projects/{{project}}/secrets/{{secret}}/versions/{{version}}", name));
  // The record is metadata, but a service may answer more: logged masked.
  json shown = *version;
  // Masks a copy, because the record itself is still read below for its times.
  platform::http::MaskSecretMembers(shown);
  // With the default handler, dump throws on invalid UTF-8; the replace handler puts a substitute
  // character there, so logging cannot end the read.
  core::logPrintf("[DEBUG] Received Zentara SecretManager Version: %q",
                  shown.dump(-1, ' ', false, json::error_handler_t::replace));
  (void)d.Set("version", parts[3]);

  // The version field was overwritten just above, so {{version}} now expands to the number, for
  // example "3", even where the user asked for "latest".
  TV_TRY(std::string named,
         core::replaceVars(d, config, "{{SecretManagerBasePath}}projects/{{project}}/secrets/{{secret}}/versions/{{version}}"));
  auto access = core::sendRequestWithTimeout(*config, "GET", secret.Project, named + ":access", std::nullopt,
                                             core::DefaultRequestTimeout);
  if (!access)
    return platform::Fail(
        platform::Errorf("Error retrieving available secret manager secret version access: %w", access.error()));

  (void)d.Set("create_time", memberText(*version, "createTime"));
  // This point is reached only after the payload call succeeded. The destroy time stays unset,
  // rather than empty, when the record has none.
  if (version->contains("destroyTime")) (void)d.Set("destroy_time", memberText(*version, "destroyTime"));
  (void)d.Set("name", name);
  (void)d.Set("enabled", true);

  // An answer without a payload leaves this text empty, and the empty text goes through the same
  // decoding as any other.
  std::string data;
  if (auto payload = access->find("payload"); payload != access->end()) data = memberText(*payload, "data");
  auto decoded = platform::Base64Decode(data);
  if (!decoded)
    return platform::Fail(platform::Errorf("Error decoding secret manager secret version data: %w", decoded.error()));
  (void)d.Set("secret_data", *decoded);
  // Set after the payload has been decoded, so a payload that is not base64 returns its error
  // before any id is given.
  d.SetId(timeStampId(runClock(*config).Now()));
  return platform::Ok();
}

}  // namespace provider::datasources
