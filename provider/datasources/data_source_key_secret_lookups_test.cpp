/*
 * Checks the key and secret reads against a fake cloud, from the paths and bodies they send to the
 * state and log lines they leave. Replies for one path are used in the order they were scripted,
 * which lets a test play a failure followed by a success. The log tests open a DebugLog before
 * reading and search the captured text for the secret, in some cases in its base64 form too.
 * Several tests also compare the exact list of requests, because the order and the count of calls
 * are part of the behaviour.
 */
#include "provider/datasources/data_source_key_secret_lookups.h"

#include <gtest/gtest.h>

#include "platform/base64.h"
#include "provider/datasources/cloud_lookup_test_support.h"

namespace provider::datasources {
namespace {

using nlohmann::json;

// The full name of the key used throughout. With provider project "p", the short forms "p/l/r/k"
// and "l/r/k" name the same key.
const std::string kCryptoKey = "projects/p/locations/l/keyRings/r/cryptoKeys/k";

TEST(KeyLookups, SymmetricKeyVersionAsksNoPublicKey) {
  CloudLookups f;
  ASSERT_TRUE(f.Start());
  // The record is stored under version 1 because the read below gives no version and the schema's
  // default is 1.
  f.cloud->Put("v1/" + kCryptoKey + "/cryptoKeyVersions/1",
               {{"name", kCryptoKey + "/cryptoKeyVersions/1"},
                {"state", "ENABLED"},
                {"protectionLevel", "SOFTWARE"},
                {"algorithm", "ZENTARA_SYMMETRIC_ENCRYPTION"}});
  // The purpose is what decides whether a third request follows; this one must not cause it.
  f.cloud->Put("v1/" + kCryptoKey, {{"name", kCryptoKey}, {"purpose", "ENCRYPT_DECRYPT"}});
  auto s = f.Read("zentara_kms_crypto_key_version", {{"crypto_key", kCryptoKey}});
  ASSERT_TRUE(s) << s.error().Message();
  // The version is asked first and its key second, with no publicKey request after them.
  EXPECT_EQ(f.Requests(), (std::vector<std::string>{"GET /v1/" + kCryptoKey + "/cryptoKeyVersions/1", "GET /v1/" + kCryptoKey}));
  EXPECT_EQ(s->id, "//cloudkms.zentaraapis.com/" + kCryptoKey + "/cryptoKeyVersions/1");
  EXPECT_EQ(StateAt(*s, "version"), "1");
  EXPECT_EQ(StateAt(*s, "state"), "ENABLED");
  EXPECT_EQ(StateAt(*s, "protection_level"), "SOFTWARE");
  // "<unset>" tells a field that was never stored from one stored as an empty list, which would
  // show "0".
  EXPECT_EQ(StateAt(*s, "public_key.#"), "<unset>");
  // The user-project override is off in this test, so the header must not be filled.
  EXPECT_EQ(f.cloud->Requests()[0].header.Get("X-Zent-User-Project"), "");

  // A missing version ends the read without an id.
  s = f.Read("zentara_kms_crypto_key_version", {{"crypto_key", kCryptoKey}, {"version", 7}});
  ASSERT_TRUE(s) << s.error().Message();
  // Version 7 was never put into the cloud. The 404 ends the read with success and an empty state.
  EXPECT_TRUE(s->Empty());
}

// Every form the key parser takes names the key by its full name in the
// paths and the id; a short form sent as written reads no version.
TEST(KeyLookups, KeyVersionOfAShortKeyForm) {
  // The first form carries its project, while the second takes "p" from the provider; both must
  // lead to the same two requests.
  for (const char* form : {"p/l/r/k", "l/r/k"}) {
    // Adds the current form to failure messages, since the checks in the loop body read the same
    // for both.
    SCOPED_TRACE(form);
    // A fresh cloud for each form keeps the exact request list below free of the other form's
    // calls.
    CloudLookups f;
    ASSERT_TRUE(f.Start());
    f.cloud->Put("v1/" + kCryptoKey + "/cryptoKeyVersions/1",
                 {{"name", kCryptoKey + "/cryptoKeyVersions/1"}, {"state", "DISABLED"}});
    f.cloud->Put("v1/" + kCryptoKey, {{"name", kCryptoKey}, {"purpose", "ENCRYPT_DECRYPT"}});
    auto s = f.Read("zentara_kms_crypto_key_version", {{"crypto_key", form}});
    ASSERT_TRUE(s) << s.error().Message();
    EXPECT_EQ(f.Requests(),
              (std::vector<std::string>{"GET /v1/" + kCryptoKey + "/cryptoKeyVersions/1", "GET /v1/" + kCryptoKey}));
    EXPECT_EQ(s->id, "//cloudkms.zentaraapis.com/" + kCryptoKey + "/cryptoKeyVersions/1");
    EXPECT_EQ(StateAt(*s, "state"), "DISABLED");
    // The state keeps the key as the user wrote it; the full name is used just in the paths and
    // the id.
    EXPECT_EQ(StateAt(*s, "crypto_key"), form);
  }
}

TEST(KeyLookups, AsymmetricKeyWaitsForAPendingPublicKey) {
  CloudLookups f;
  ASSERT_TRUE(f.Start());
  // This record has no state or protection level, which does not stop the read.
  f.cloud->Put("v1/" + kCryptoKey + "/cryptoKeyVersions/2",
               {{"name", kCryptoKey + "/cryptoKeyVersions/2"}, {"algorithm", "RSA_SIGN_PSS_2048_SHA256"}});
  f.cloud->Put("v1/" + kCryptoKey, {{"purpose", "ASYMMETRIC_SIGN"}});
  const std::string publicKey = "/v1/" + kCryptoKey + "/cryptoKeyVersions/2/publicKey";
  // Scripted before the success on the same path, so the first try meets the pending error and the
  // retry gets the key. The text PENDING_GENERATION marks the failure as one worth waiting for.
  f.Fail("GET", publicKey, 400, "The key version is PENDING_GENERATION");
  f.Answer("GET", publicKey, {{"pem", "-----BEGIN PUBLIC KEY-----"}, {"algorithm", "RSA_SIGN_PSS_2048_SHA256"}});
  auto s = f.Read("zentara_kms_crypto_key_version", {{"crypto_key", kCryptoKey}, {"version", 2}});
  ASSERT_TRUE(s) << s.error().Message();
  // Four requests: the version, the key, the public key that was still pending, and the public key
  // again.
  EXPECT_EQ(f.Requests().size(), 4u);
  EXPECT_EQ(StateAt(*s, "public_key.#"), "1");
  EXPECT_EQ(StateAt(*s, "public_key.0.pem"), "-----BEGIN PUBLIC KEY-----");
  EXPECT_EQ(s->id, "//cloudkms.zentaraapis.com/" + kCryptoKey + "/cryptoKeyVersions/2");

  // Another failure of the public key ends the read with it.
  f.Fail("GET", publicKey, 403, "denied");
  // A 403 is not a pending generation, so it comes back as the read's error with the service's own
  // text in it.
  auto r = f.Read("zentara_kms_crypto_key_version", {{"crypto_key", kCryptoKey}, {"version", 2}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("denied"), std::string::npos) << r.error().Message();
}

TEST(KeyLookups, DecryptGivesThePlaintextAndLogsOnlyTheCiphertext) {
  CloudLookups f;
  // The override is switched on so that the header check below means something: decryption goes
  // through the typed client, which does not add the header even then.
  ASSERT_TRUE(f.Start({{"user_project_override", true}}));
  core::DebugLog log;
  f.Answer("POST", "/v1/" + kCryptoKey + ":decrypt", {{"plaintext", platform::Base64Encode("very-secret-words")}});
  // The short key form is given here, yet the reply is scripted for the full name, so the read
  // succeeds only if the name was expanded.
  auto s = f.Read("zentara_kms_secret",
                  {{"crypto_key", "p/l/r/k"}, {"ciphertext", "Q0lQSEVS"}, {"additional_authenticated_data", "YWFk"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(StateAt(*s, "plaintext"), "very-secret-words");
  json body = json::parse(f.Last().body);
  // Compares the whole body, so the ciphertext and the additional data must be passed on unencoded
  // and with nothing added.
  EXPECT_EQ(body, json({{"ciphertext", "Q0lQSEVS"}, {"additionalAuthenticatedData", "YWFk"}}));
  EXPECT_EQ(f.Last().header.Get("X-Zent-User-Project"), "");
  EXPECT_TRUE(log.log.Has("[INFO] Successfully decrypted ciphertext: Q0lQSEVS")) << log.log.All();
  EXPECT_EQ(log.log.All().find("very-secret-words"), std::string::npos) << log.log.All();
  // The answer carries the secret in base64, so a dump of the raw answer would show it in this
  // form and slip past the check above.
  EXPECT_EQ(log.log.All().find(platform::Base64Encode("very-secret-words")), std::string::npos) << log.log.All();

  // The space and the "!" are outside the base64 alphabet, so decoding fails although the member
  // is a text.
  f.Answer("POST", "/v1/" + kCryptoKey + ":decrypt", {{"plaintext", "not base64!"}});
  auto r = f.Read("zentara_kms_secret", {{"crypto_key", kCryptoKey}, {"ciphertext", "Q0lQSEVS"}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("Error decoding base64 response: ")) << r.error().Message();
  // A plaintext of another kind is no plaintext: an error, not an empty
  // secret. An absent one is the empty plaintext, which the service leaves
  // out.
  for (const auto& [plaintext, kind] : {std::pair{json(12345), "a number"}, std::pair{json::array({"YQ=="}), "a list"},
                                        std::pair{json::object(), "an object"}}) {
    // The reply is scripted anew in each round, one for each read.
    f.Answer("POST", "/v1/" + kCryptoKey + ":decrypt", {{"plaintext", plaintext}});
    r = f.Read("zentara_kms_secret", {{"crypto_key", kCryptoKey}, {"ciphertext", "Q0lQSEVS"}});
    ASSERT_FALSE(r) << kind;
    // Pins the full message, which names the answer, the member and the kind found, as in "is a
    // number, not a text".
    EXPECT_EQ(r.error().Message(), std::string("Error decoding base64 response: Error reading DecryptResponse: member "
                                               "\"plaintext\" of the answer is ") +
                                       kind + ", not a text");
  }
  f.Answer("POST", "/v1/" + kCryptoKey + ":decrypt", json::object());
  s = f.Read("zentara_kms_secret", {{"crypto_key", kCryptoKey}, {"ciphertext", "Q0lQSEVS"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(StateAt(*s, "plaintext"), "");

  // Unlike a missing key version, a 404 on decryption is an error: there is no object whose
  // absence could end the read quietly.
  f.Fail("POST", "/v1/" + kCryptoKey + ":decrypt", 404, "no key");
  r = f.Read("zentara_kms_secret", {{"crypto_key", kCryptoKey}, {"ciphertext", "Q0lQSEVS"}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("Error decrypting ciphertext: ")) << r.error().Message();
}

TEST(KeyLookups, ShortKeyFormsNeedTheProvidersProject) {
  CloudLookups f;
  // A null project takes away the default "p" that the other tests rely on.
  ASSERT_TRUE(f.Start({{"project", nullptr}}));
  // "l/r/k" has no project part, so the parser needs the provider's and fails before anything is
  // sent.
  auto r = f.Read("zentara_kms_secret", {{"crypto_key", "l/r/k"}, {"ciphertext", "Q0lQSEVS"}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("The default project for the provider must be set"), std::string::npos)
      << r.error().Message();
  EXPECT_TRUE(f.Requests().empty());
}

TEST(KeyLookups, EncryptSendsBase64WithTheUserProject) {
  CloudLookups f;
  ASSERT_TRUE(f.Start({{"user_project_override", true}}));
  core::DebugLog log;
  // The last argument matches the two encrypt calls that this test makes.
  f.Answer("POST", "/v1/" + kCryptoKey + ":encrypt", {{"ciphertext", "CIPHER-1"}}, 2);
  auto a = f.Read("zentara_kms_secret_ciphertext", {{"crypto_key", kCryptoKey}, {"plaintext", "plain words"}});
  ASSERT_TRUE(a) << a.error().Message();
  EXPECT_EQ(StateAt(*a, "ciphertext"), "CIPHER-1");
  EXPECT_EQ(json::parse(f.Last().body)["plaintext"], platform::Base64Encode("plain words"));
  // With the override on, the header holds the project from the key's name. This is the difference
  // from decryption, where it stays empty.
  EXPECT_EQ(f.Last().header.Get("X-Zent-User-Project"), "p");
  EXPECT_EQ(log.log.All().find("plain words"), std::string::npos) << log.log.All();
  EXPECT_EQ(log.log.All().find(platform::Base64Encode("plain words")), std::string::npos) << log.log.All();
  // Ids come from the clock, so it has to move for the second read to get a different one.
  f.clock.Advance(std::chrono::seconds(1));
  auto b = f.Read("zentara_kms_secret_ciphertext", {{"crypto_key", kCryptoKey}, {"plaintext", "plain words"}});
  ASSERT_TRUE(b) << b.error().Message();
  EXPECT_NE(a->id, b->id);
  // The same arguments lead to a second call; the earlier ciphertext is not reused.
  EXPECT_EQ(f.Requests().size(), 2u);
}

TEST(SecretLookups, SecretVersionReadsTheLatestAndDecodesThePayload) {
  CloudLookups f;
  ASSERT_TRUE(f.Start());
  core::DebugLog log;
  const std::string latest = "/v1beta1/projects/a/secrets/s/versions/latest";
  // The first answer turns "latest" into version 3, and from here on the read works with that
  // number.
  f.Answer("GET", latest,
           {{"name", "projects/a/secrets/s/versions/3"}, {"createTime", "2024-01-01T00:00:00Z"}, {"state", "ENABLED"}});
  // The payload is that of the version the first answer named, not of a
  // second "latest".
  const std::string v3 = "/v1beta1/projects/a/secrets/s/versions/3";
  f.Answer("GET", v3 + ":access",
           {{"name", "projects/a/secrets/s/versions/3"}, {"payload", {{"data", platform::Base64Encode("pa55word")}}}});
  auto s = f.Read("zentara_secret_manager_secret_version", {{"secret", "projects/a/secrets/s"}});
  ASSERT_TRUE(s) << s.error().Message();
  // The second path has "3" and not "latest", so a version added between the two calls could not
  // mix its payload with this record.
  EXPECT_EQ(f.Requests(), (std::vector<std::string>{"GET " + latest, "GET " + v3 + ":access"}));
  EXPECT_EQ(StateAt(*s, "version"), "3");
  EXPECT_EQ(StateAt(*s, "project"), "a");
  EXPECT_EQ(StateAt(*s, "secret"), "s");
  EXPECT_EQ(StateAt(*s, "secret_data"), "pa55word");
  EXPECT_EQ(StateAt(*s, "enabled"), "true");
  // The record has no destroy time, and the field is left out instead of being stored as an empty
  // text.
  EXPECT_EQ(StateAt(*s, "destroy_time"), "<unset>");
  EXPECT_EQ(log.log.All().find(platform::Base64Encode("pa55word")), std::string::npos) << log.log.All();

  // A given version and project; a payload that is no base64.
  const std::string v2 = "/v1beta1/projects/a/secrets/s/versions/2";
  f.Answer("GET", v2, {{"name", "projects/a/secrets/s/versions/2"}, {"destroyTime", "2024-02-01T00:00:00Z"}});
  // "%%%" is not base64. Both requests succeed, so the failure comes from the decoding at the end
  // of the read.
  f.Answer("GET", v2 + ":access", {{"payload", {{"data", "%%%"}}}});
  // The bare secret name "s" takes its project from the argument "a", which gives the path
  // scripted above.
  auto r = f.Read("zentara_secret_manager_secret_version", {{"secret", "s"}, {"project", "a"}, {"version", "2"}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("Error decoding secret manager secret version data: "))
      << r.error().Message();

  f.cloud->ClearRequests();
  // The secret's full name says "a" while the argument says "b"; the conflict is found before any
  // request.
  r = f.Read("zentara_secret_manager_secret_version", {{"secret", "projects/a/secrets/s"}, {"project", "b"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "The project set on this secret version (b) is not equal to the project where this secret exists (a).");
  EXPECT_TRUE(f.Requests().empty());

  // Neither the secret nor the arguments name a project, so the path falls back to the provider's
  // "p". The name "odd" does not match the expected format, so there is no version to ask the
  // payload of.
  f.Answer("GET", "/v1beta1/projects/p/secrets/s/versions/latest", {{"name", "odd"}});
  r = f.Read("zentara_secret_manager_secret_version", {{"secret", "s"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "secret name, odd, does not match format, projects/{{project}}/secrets/{{secret}}/versions/{{version}}");
  // A missing secret is reported as an error here, where a missing key version would give an empty
  // state.
  f.Fail("GET", "/v1beta1/projects/p/secrets/s/versions/latest", 404, "gone");
  r = f.Read("zentara_secret_manager_secret_version", {{"secret", "s"}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("Error retrieving available secret manager secret versions: "))
      << r.error().Message();
}

TEST(SecretLookups, SecretVersionNeverLogsAPayloadAndPlacesOnlyAVersionInThePath) {
  CloudLookups f;
  ASSERT_TRUE(f.Start());
  core::DebugLog log;
  const std::string secretData = platform::Base64Encode("pa55word");
  // A version that names another call of the service is refused before any
  // request: its answer would be the payload, logged as the version record.
  f.Answer("GET", "/v1beta1/projects/a/secrets/s/versions/1:access",
           {{"name", "projects/a/secrets/s/versions/1"}, {"payload", {{"data", secretData}}}}, 2);
  // Each text breaks the digits-only rule in its own way: a call suffix, a further path part, a
  // sign, a letter and a leading space.
  for (const char* bad : {"1:access", "1/x", "-1", "v1", " 1"}) {
    auto r = f.Read("zentara_secret_manager_secret_version", {{"secret", "projects/a/secrets/s"}, {"version", bad}});
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().Message(), std::string("invalid value for version (\"") + bad +
                                       "\"): a version number or \"latest\"");
  }
  // A reply was scripted for the ":access" path, so an empty record shows that the refusal came
  // from the check and not from the cloud.
  EXPECT_TRUE(f.Requests().empty());

  // A version record that carries a payload after all is logged masked.
  const std::string v1 = "/v1beta1/projects/a/secrets/s/versions/1";
  // The record itself holds a payload here, which a plain dump of it would write to the log.
  f.Answer("GET", v1, {{"name", "projects/a/secrets/s/versions/1"}, {"payload", {{"data", secretData}}}});
  f.Answer("GET", v1 + ":access", {{"payload", {{"data", secretData}}}});
  auto s = f.Read("zentara_secret_manager_secret_version", {{"secret", "projects/a/secrets/s"}, {"version", "1"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(StateAt(*s, "secret_data"), "pa55word");
  // Checked together with the next line: the record must have been logged, or finding no secret in
  // the log would prove nothing.
  EXPECT_TRUE(log.log.Has("[DEBUG] Received Zentara SecretManager Version: ")) << log.log.All();
  EXPECT_EQ(log.log.All().find(secretData), std::string::npos) << log.log.All();

  // "latest" given is read as the latest; the payload is the named version's.
  const std::string latest = "/v1beta1/projects/a/secrets/s/versions/latest";
  f.cloud->ClearRequests();
  f.Answer("GET", latest, {{"name", "projects/a/secrets/s/versions/1"}});
  f.Answer("GET", v1 + ":access", {{"payload", {{"data", secretData}}}});
  // "latest" is the one word accepted beside a number, and it leads to the same path as giving no
  // version.
  s = f.Read("zentara_secret_manager_secret_version", {{"secret", "projects/a/secrets/s"}, {"version", "latest"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(f.Requests(), (std::vector<std::string>{"GET " + latest, "GET " + v1 + ":access"}));
  EXPECT_EQ(StateAt(*s, "version"), "1");

  // An answer naming a version that is no number names no path to read.
  f.Answer("GET", latest, {{"name", "projects/a/secrets/s/versions/1:access"}});
  // The name fits the general pattern, with "1:access" as its last part, but that part is not a
  // number. The read stops there and does not build a payload path from it.
  auto r = f.Read("zentara_secret_manager_secret_version", {{"secret", "projects/a/secrets/s"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "secret name, projects/a/secrets/s/versions/1:access, does not match format, "
                                 "projects/{{project}}/secrets/{{secret}}/versions/{{version}}");
}

}  // namespace
}  // namespace provider::datasources
