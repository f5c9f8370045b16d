/*
 * Checks the encrypt call, the id and state made from its answer, and what a refresh, a destroy
 * and an import do afterwards. The fixture puts the key into the fake cloud, while each test
 * scripts the encrypt answer it needs.
 */
#include "provider/security/resource_kms_secret_ciphertext.h"

#include <gtest/gtest.h>

#include "provider/security/kms_test_support.h"

namespace provider::security {
namespace {

using namespace kmstest;

constexpr const char* kSecretCiphertextKey = "projects/p/locations/l/keyRings/k/cryptoKeys/c";

struct KMSSecretCiphertext : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(StartKms(f, kKMSSecretCiphertext, {{"user_project_override", true}}));
    // The read after a create fetches this key, so without it a new ciphertext would count as
    // gone.
    f.cloud->Put(std::string("v1/") + kSecretCiphertextKey, {{"name", kSecretCiphertextKey}});
    encrypt = std::string("/v1/") + kSecretCiphertextKey + ":encrypt";
  }
  json Config(const json& extra = json::object()) {
    // The fixed text lets the tests compare exact base64: its 15 bytes give the 20 characters
    // dGhlLXBsYWluLXdvcmRz, with no padding.
    json c = {{"crypto_key", kSecretCiphertextKey}, {"plaintext", "the-plain-words"}};
    c.update(extra);
    return c;
  }
  EngineFixture f;
  std::string encrypt;
};

TEST_F(KMSSecretCiphertext, CreateSendsOnlyTheBase64PlaintextAndNamesItByTheCiphertext) {
  core::DebugLog debug;
  f.cloud->Script({.http_method = "POST", .path = encrypt}, Answer::JSON({{"name", kSecretCiphertextKey},
                                                                          {"ciphertext", "Q0lQSEVS"}}));
  ASSERT_TRUE(f.h->Apply(Config({{"additional_authenticated_data", ""}})));
  auto posts = Requests(f, "POST");
  ASSERT_EQ(posts.size(), 1u);
  // The whole body is compared, so a stray member such as the key's name would fail the test.
  EXPECT_EQ(Body(posts[0]), J(R"({"plaintext": "dGhlLXBsYWluLXdvcmRz"})"));
  EXPECT_EQ(UserProject(posts[0]), "p");
  EXPECT_EQ(f.h->State()->id, std::string(kSecretCiphertextKey) + "/Q0lQSEVS");
  EXPECT_EQ(f.h->Attr("ciphertext"), "Q0lQSEVS");
  // The read checks the key and keeps the ciphertext.
  ASSERT_TRUE(f.h->Refresh());
  // The stored key object holds just a name, so the value can only have survived from the state.
  EXPECT_EQ(f.h->Attr("ciphertext"), "Q0lQSEVS");
  EXPECT_TRUE(debug.log.Has("Creating new SecretCiphertext"));

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_TRUE(f.cloud->Requests().empty());
  EXPECT_TRUE(debug.log.Has("[WARNING] KMS SecretCiphertext resources cannot be deleted from VELT."));
}

TEST_F(KMSSecretCiphertext, NoLogLineOrDumpShowsThePlaintextOrTheData) {
  core::DebugLog debug;
  f.cloud->Script({.http_method = "POST", .path = encrypt}, Answer::JSON({{"ciphertext", "Q0lQSEVS"}}));
  ASSERT_TRUE(f.h->Apply(Config({{"additional_authenticated_data", "bound-words"}})));
  EXPECT_EQ(Body(Requests(f, "POST").front()),
            J(R"({"plaintext": "dGhlLXBsYWluLXdvcmRz", "additionalAuthenticatedData": "Ym91bmQtd29yZHM="})"));
  const std::string all = debug.log.All();
  // Proves that the log was captured at all; on an empty log the searches below would pass without
  // showing anything.
  EXPECT_NE(all.find("Creating new SecretCiphertext"), std::string::npos);
  // Each secret is searched for both as typed and as base64, since a logged request body would
  // show only the encoded form.
  for (const char* secret : {"the-plain-words", "dGhlLXBsYWluLXdvcmRz", "bound-words", "Ym27hsQzq34bELT="})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret;
}

TEST_F(KMSSecretCiphertext, AnAnswerWithoutCiphertextFailsTheCreate) {
  // A missing ciphertext and one that is a number must fail alike, because neither gives a text to
  // build the id from.
  for (json answer : {json::object(), json{{"ciphertext", 7}}}) {
    // Starts each round with no state, so that the apply is a create again.
    f.h->SetState(std::nullopt);
    f.cloud->Script({.http_method = "POST", .path = encrypt}, Answer::JSON(answer));
    EXPECT_EQ(Message(f.h->Apply(Config())),
              "Create response didn't contain critical fields. Create may not have succeeded.")
        << answer;
  }
}

TEST_F(KMSSecretCiphertext, ReplacedOnAnyChangeAndForgottenWhenTheKeyIsGone) {
  f.cloud->Script({.http_method = "POST", .path = encrypt}, Answer::JSON({{"ciphertext", "Q0lQSEVS"}}));
  ASSERT_TRUE(f.h->Apply(Config()));
  auto plan = f.h->Plan(Config({{"plaintext", "other"}}));
  ASSERT_TRUE(plan) << Message(plan);
  EXPECT_TRUE(plan->RequiresNew());
  // Removing the key is enough to lose the ciphertext, because the refresh looks at nothing else
  // on the service.
  f.cloud->Remove(std::string("v1/") + kSecretCiphertextKey);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_FALSE(f.h->Exists());
  EXPECT_NE(Message(f.h->Import("x")).find("doesn't support import"), std::string::npos);
}

}  // namespace
}  // namespace provider::security
