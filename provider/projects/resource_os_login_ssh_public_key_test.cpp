#include "provider/projects/resource_os_login_ssh_public_key.h"

#include <gtest/gtest.h>

#include "provider/core/engine_test_support.h"

namespace provider::projects {
namespace {

using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;

constexpr const char* kUser = "ana@corp.example";
constexpr const char* kImportPath = "/oslogin/v1/users/ana@corp.example:importSshPublicKey";

class LoginKey : public ::testing::Test {
 protected:
  void SetUp() override {
    f.adjust_routes = [](torvane_testing::fakecloud::ResourceRoute& r) {
      r.collection = "oslogin/v1/users/{user}/sshPublicKeys";
      r.object = "oslogin/v1/users/{user}/sshPublicKeys/{fingerprint}/";
      r.naming = torvane_testing::fakecloud::ResourceRoute::Naming::kServer;
      r.server_fields = {};  // the fingerprint is the key's own
    };
    ASSERT_TRUE(f.Start(kOSLoginSSHPublicKey, {{"OSLoginBasePath", "oslogin/v1/"}}));
  }
  // The import answers with the profile, which holds the key under `keyText`
  // (as the service normalised it) and another key.
  void AnswerImport(const std::string& keyText, const std::string& fingerprint = "fp1") {
    json profile = {{"name", kUser},
                    {"sshPublicKeys",
                     {{"other", {{"key", "ssh-rsa OTHER"}, {"fingerprint", "other"}}},
                      {fingerprint, {{"key", keyText}, {"fingerprint", fingerprint}}}}}};
    f.cloud->Script({.http_method = "POST", .path = kImportPath}, Answer::JSON({{"loginProfile", profile}}));
    f.cloud->Put("oslogin/v1/users/ana@corp.example/sshPublicKeys/" + fingerprint + "/",
                 {{"key", keyText}, {"fingerprint", fingerprint}, {"expirationTimeUsec", "99"}});
  }
  static json Config(json extra = json::object()) {
    json c = {{"user", kUser}, {"key", "ssh-ed25519 AAAA ana"}, {"expiration_time_usec", "99"}};
    c.update(extra);
    return c;
  }
  EngineFixture f;
};

TEST_F(LoginKey, TheFingerprintComesFromTheProfileInTheAnswer) {
  AnswerImport("ssh-ed25519 AAAA ana");
  auto applied = f.h->Apply(Config());
  ASSERT_TRUE(applied) << applied.error().Message();
  auto requests = f.cloud->Requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, kImportPath);
  EXPECT_EQ(json::parse(requests[0].body), json({{"key", "ssh-ed25519 AAAA ana"}, {"expirationTimeUsec", "99"}}));
  EXPECT_EQ(requests[1].path, "/oslogin/v1/users/ana@corp.example/sshPublicKeys/fp1/");
  EXPECT_EQ(f.h->State()->id, "users/ana@corp.example/sshPublicKeys/fp1");
  EXPECT_EQ(f.h->Attr("fingerprint"), "fp1");
  auto plan = f.h->Plan(Config());
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty());

  // A new key text is patched at the old fingerprint; removing the expiry
  // goes by the mask alone.
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(Config({{"key", "ssh-ed25519 BBBB ana"}})));
  auto patch = f.cloud->Requests()[0];
  EXPECT_EQ(patch.http_method, "PATCH");
  EXPECT_EQ(patch.path, "/oslogin/v1/users/ana@corp.example/sshPublicKeys/fp1/");
  EXPECT_EQ(patch.query.find("updateMask")->second, "key");
  f.cloud->ClearRequests();
  json noExpiry = Config({{"key", "ssh-ed25519 BBBB ana"}});
  noExpiry.erase("expiration_time_usec");
  auto cleared = f.h->Apply(noExpiry);
  ASSERT_TRUE(cleared) << cleared.error().Message();
  patch = f.cloud->Requests()[0];
  EXPECT_EQ(patch.query.find("updateMask")->second, "expirationTimeUsec");
  EXPECT_EQ(json::parse(patch.body), json({{"key", "ssh-ed25519 BBBB ana"}}));

  // Import by both patterns; a gone key deletes successfully.
  for (const std::string id : {"users/ana@corp.example/sshPublicKeys/fp1", "ana@corp.example/fp1"}) {
    SCOPED_TRACE(id);
    auto imported = f.h->Import(id);
    ASSERT_TRUE(imported) << imported.error().Message();
    EXPECT_EQ(f.h->State()->id, "users/ana@corp.example/sshPublicKeys/fp1");
    EXPECT_EQ(f.h->Attr("user"), kUser);
  }
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_FALSE(f.cloud->Resource("oslogin/v1/users/ana@corp.example/sshPublicKeys/fp1/"));
  ASSERT_TRUE(f.h->Import("ana@corp.example/fp1"));
  EXPECT_TRUE(f.h->Destroy());
}

TEST_F(LoginKey, NoExactKeyMatchFailsSayingSoAndOtherShapesFail) {
  // The service gave the key back in another form: its fingerprint is not
  // known, and the id would end in "sshPublicKeys/", the collection. The
  // create fails saying so, keeps no id, and sends no read of that address.
  AnswerImport("ssh-ed25519 AAAA ana@host");
  auto applied = f.h->Apply(Config());
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().Message(),
            "the login profile in the answer holds no key of the configured text, so the key's fingerprint is not "
            "known: the key may have been added; import it by its fingerprint");
  auto requests = f.cloud->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(f.h->Exists());

  const struct {
    const char* name;
    json answer;
    std::string error;
  } cases[] = {
      {"no profile", json::object(),
       "Create response didn't contain critical fields. Create may not have succeeded."},
      {"a profile of text", {{"loginProfile", "p"}}, "unexpected loginProfile in the answer: p"},
      {"keys of text", {{"loginProfile", {{"sshPublicKeys", "k"}}}},
       "unexpected loginProfile.sshPublicKeys in the answer: k"},
      {"a key of text", {{"loginProfile", {{"sshPublicKeys", {{"f", 5}}}}}},
       "unexpected loginProfile.sshPublicKeys.f in the answer: 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    f.h->SetState(std::nullopt);
    f.cloud->Script({.http_method = "POST", .path = kImportPath}, Answer::JSON(c.answer));
    auto failed = f.h->Apply(Config());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().Message(), c.error);
    EXPECT_FALSE(f.h->Exists()) << "an id without fingerprint names no key";
  }
}

}  // namespace
}  // namespace provider::projects
