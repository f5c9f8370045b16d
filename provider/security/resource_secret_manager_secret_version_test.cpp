/*
 * Drives the secret version resource through create, toggle, refresh, destroy and import against a
 * fake cloud, then compares the recorded requests with the expected ones. A test queues its
 * scripted answers first and then acts through the harness `f.h`. The fixture's `v` holds the
 * version's request path, and `Calls()` turns the recorded requests into text that also shows the
 * project billed. Some tests clear the request log between steps, so that the next comparison
 * covers one step alone. The last test checks the parsing of names by itself, with no cloud.
 */
#include "provider/security/resource_secret_manager_secret_version.h"

#include <gtest/gtest.h>

#include "provider/security/kms_test_support.h"

namespace provider::security {
namespace {

using namespace kmstest;

constexpr const char* kSecretVersionSecret = "projects/p/secrets/s";
constexpr const char* kSecretVersionName = "projects/p/secrets/s/versions/1";
// "my-secret-words" in base64.
constexpr const char* kSecretVersionData = "bXjme6LxaaA8VYijmqRa";

// Each test scripts the secret manager's answers in the order they come.
struct SecretManagerSecretVersion : ::testing::Test {
  void SetUp() override {
    // With user_project_override on, the tests expect " as p" on the toggle and access requests,
    // and nothing on plain reads and addVersion. If the start fails, the test body does not run.
    ASSERT_TRUE(StartKms(f, kSecretManagerSecretVersion, {{"user_project_override", true}}));
    // Gives "/v1/projects/p/secrets/s/versions/1"; verbs such as ":disable" are appended straight
    // to it.
    v = std::string("/v1/") + kSecretVersionName;
  }
  void Answer(const std::string& method, const std::string& path, const torvane_testing::fakecloud::Answer& a,
              int times = 1) {
    f.cloud->Script({.http_method = method, .path = path}, a, times);
  }
  static torvane_testing::fakecloud::Answer Version(const std::string& state) {
    return torvane_testing::fakecloud::Answer::JSON(
        {{"name", kSecretVersionName}, {"state", state}, {"createTime", "t0"}});
  }
  // Takes any JSON as the data, so that a test can answer a number where text belongs.
  static torvane_testing::fakecloud::Answer Access(const json& data = kSecretVersionData) {
    return torvane_testing::fakecloud::Answer::JSON({{"name", kSecretVersionName}, {"payload", {{"data", data}}}});
  }
  // The answers of a create whose version ends in `state`.
  void ScriptCreate(const std::string& state, const std::string& toggle) {
    // The version is answered ENABLED here whatever `state` is: a disabled one gets its state from
    // the toggle that follows.
    Answer("POST", std::string("/v1/") + kSecretVersionSecret + ":addVersion", Version("ENABLED"));
    Answer("POST", v + toggle, Version(state));
    Answer("GET", v, Version(state));
    // Queued for an enabled version only, because a disabled one must not be accessed.
    if (state == "ENABLED") Answer("GET", v + ":access", Access());
  }
  json Config(const json& extra = json::object()) {
    json c = {{"secret", kSecretVersionSecret}, {"secret_data", "my-secret-words"}};
    // Merges by top-level key: `{"enabled", false}` is added beside the secret and its data, while
    // a "secret_data" in `extra` replaces the default one.
    c.update(extra);
    return c;
  }
  // One line per request, in the order sent. The billed project is added only when there is one:
  // "POST /v1/projects/p/secrets/s/versions/1:enable as p", but "GET
  // /v1/projects/p/secrets/s/versions/1".
  Strings Calls() const {
    Strings out;
    for (const Recorded& r : f.cloud->Requests())
      out.push_back(r.http_method + " " + r.path + (UserProject(r).empty() ? "" : " as " + UserProject(r)));
    return out;
  }
  EngineFixture f;
  std::string v;
};

TEST_F(SecretManagerSecretVersion, CreateAddsThePayloadThenSetsTheState) {
  core::DebugLog debug;
  ScriptCreate("ENABLED", ":enable");
  ASSERT_TRUE(f.h->Apply(Config()));
  const std::string add = std::string("POST /v1/") + kSecretVersionSecret + ":addVersion";
  // The plan reads the secret the version goes to first.
  const std::string secret = std::string("GET /v1/") + kSecretVersionSecret;
  EXPECT_EQ(Calls(), (Strings{secret, add, "POST " + v + ":enable as p", "GET " + v, "GET " + v + ":access as p"}));
  // Request 0 is the plan's read of the secret, so 1 is the addVersion and 2 the toggle, which has
  // no body. The configured text goes out in base64.
  EXPECT_EQ(Body(f.cloud->Requests()[1]), (json{{"payload", {{"data", kSecretVersionData}}}}));
  EXPECT_EQ(f.cloud->Requests()[2].body, "");
  EXPECT_EQ(f.h->State()->id, kSecretVersionName);
  EXPECT_EQ(f.h->Attr("name"), kSecretVersionName);
  EXPECT_EQ(f.h->Attr("secret_data"), "my-secret-words");
  EXPECT_EQ(f.h->Get("enabled"), true);
  EXPECT_EQ(f.h->Attr("create_time"), "t0");
  const std::string all = debug.log.All();
  EXPECT_NE(all.find("Creating new SecretVersion"), std::string::npos);
  // Looks for both the plain and the base64 form. The check above shows that the log was
  // capturing, without which finding neither would prove nothing.
  for (const char* secret : {"my-secret-words", kSecretVersionData}) EXPECT_EQ(all.find(secret), std::string::npos);
}

TEST_F(SecretManagerSecretVersion, ADisabledVersionIsNeverAccessed) {
  ScriptCreate("DISABLED", ":disable");
  ASSERT_TRUE(f.h->Apply(Config({{"enabled", false}})));
  const std::string add = std::string("POST /v1/") + kSecretVersionSecret + ":addVersion";
  // The list ends at the version's read: no ":access" follows. The payload is therefore not read
  // back, and secret_data keeps its configured value.
  EXPECT_EQ(Calls(), (Strings{std::string("GET /v1/") + kSecretVersionSecret, add, "POST " + v + ":disable as p", "GET " + v}));
  EXPECT_EQ(f.h->Get("enabled"), false);
  EXPECT_EQ(f.h->Attr("secret_data"), "my-secret-words");
}

TEST_F(SecretManagerSecretVersion, SwitchingSendsOneToggleAndNoPatch) {
  ScriptCreate("ENABLED", ":enable");
  ASSERT_TRUE(f.h->Apply(Config()));
  // Drops the create's requests, so that the next comparison sees the switch alone.
  f.cloud->ClearRequests();
  Answer("POST", v + ":disable", Version("DISABLED"));
  Answer("GET", v, Version("DISABLED"));
  ASSERT_TRUE(f.h->Apply(Config({{"enabled", false}})));
  EXPECT_EQ(Calls(), (Strings{"POST " + v + ":disable as p", "GET " + v}));
  EXPECT_EQ(f.h->Get("enabled"), false);
  // The payload changes only by a new version.
  auto plan = f.h->Plan(Config({{"enabled", false}, {"secret_data", "other"}}));
  // Only planned, not applied: a changed secret_data must ask for a replacement rather than an
  // update in place.
  ASSERT_TRUE(plan) << Message(plan);
  EXPECT_TRUE(plan->RequiresNew());
}

TEST_F(SecretManagerSecretVersion, AnAnswerWithoutStateOrPayloadFailsTheRead) {
  ScriptCreate("ENABLED", ":enable");
  ASSERT_TRUE(f.h->Apply(Config()));
  struct Case {
    torvane_testing::fakecloud::Answer version, access;
    const char* member;
  };
  // The first two cases lack a text state, so the read fails before any access. The last two are
  // enabled, so the read goes on to the access and fails on its payload, once missing and once a
  // number.
  const Case cases[] = {
      {torvane_testing::fakecloud::Answer::JSON({{"name", kSecretVersionName}}), {}, "\"state\""},
      {torvane_testing::fakecloud::Answer::JSON({{"name", kSecretVersionName}, {"state", 1}}), {}, "\"state\""},
      {Version("ENABLED"), torvane_testing::fakecloud::Answer::JSON({{"name", kSecretVersionName}}), "\"payload.data\""},
      {Version("ENABLED"), Access(json(5)), "\"payload.data\""},
  };
  for (const Case& c : cases) {
    Answer("GET", v, c.version);
    // An empty access body marks a case that must stop at the version's read, so no access answer
    // is queued for it.
    if (c.access.body.size() > 0) Answer("GET", v + ":access", c.access);
    auto st = f.h->Refresh();
    EXPECT_NE(Message(st).find(std::string("Error reading SecretVersion: the answer has no text member ") + c.member),
              std::string::npos)
        << Message(st);
    // A failed refresh leaves the state as it was, payload included, so the next case starts from
    // the same version.
    EXPECT_TRUE(f.h->Exists());
    EXPECT_EQ(f.h->Attr("secret_data"), "my-secret-words");
  }
}

TEST_F(SecretManagerSecretVersion, DestroyPostsDestroyAndA404Clears) {
  ScriptCreate("ENABLED", ":enable");
  ASSERT_TRUE(f.h->Apply(Config()));
  f.cloud->ClearRequests();
  Answer("POST", v + ":destroy", Version("DESTROYED"));
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_EQ(Calls(), (Strings{"POST " + v + ":destroy"}));
  EXPECT_FALSE(f.h->Exists());

  // The destroy above emptied the state, so this creates the version anew. The destroy that
  // follows is answered 404, which counts as already gone and not as an error.
  ScriptCreate("ENABLED", ":enable");
  ASSERT_TRUE(f.h->Apply(Config()));
  Answer("POST", v + ":destroy", torvane_testing::fakecloud::Answer::Error(404, "gone"));
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_FALSE(f.h->Exists());
}

TEST_F(SecretManagerSecretVersion, ImportTakesTheSecretFromTheName) {
  // A disabled version needs this one answer, since its import reads no payload.
  Answer("GET", v, Version("DISABLED"));
  ASSERT_TRUE(f.h->Import(kSecretVersionName));
  EXPECT_EQ(f.h->State()->id, kSecretVersionName);
  EXPECT_EQ(f.h->Attr("name"), kSecretVersionName);
  EXPECT_EQ(f.h->Attr("secret"), kSecretVersionSecret);
  EXPECT_EQ(f.h->Get("enabled"), false);
  // Clears the state so that the second import starts from nothing. It is given the secret's name,
  // which has no versions segment, and is refused.
  f.h->SetState(std::nullopt);
  EXPECT_EQ(Message(f.h->Import(kSecretVersionSecret)),
            "Version name doesn not fit the format `projects/{{project}}/secrets/{{secret}}/versions{{version}}`");
}

TEST_F(SecretManagerSecretVersion, ACreateAnsweredWithoutANameKeepsNothing) {
  // The name becomes the id, so an answer with only a state leaves nothing to record the version
  // under: the apply reports an error and no state is kept.
  Answer("POST", std::string("/v1/") + kSecretVersionSecret + ":addVersion",
         torvane_testing::fakecloud::Answer::JSON({{"state", "ENABLED"}}));
  EXPECT_EQ(Message(f.h->Apply(Config())),
            "Create response didn't contain critical fields. Create may not have succeeded.");
  EXPECT_FALSE(f.h->Exists());
}

TEST(SecretManagerSecretVersionProject, IsTheNamesSecondSegment) {
  EXPECT_EQ(secretManagerSecretVersionProject("projects/p/secrets/s/versions/1"), "p");
  EXPECT_EQ(secretManagerSecretVersionProject("projects/p"), "p");
  // Without a first "/" the result is empty. In "projects/p" there is no second "/", so the
  // segment runs to the end of the text.
  EXPECT_EQ(secretManagerSecretVersionProject("projects"), "");
}

}  // namespace
}  // namespace provider::security
