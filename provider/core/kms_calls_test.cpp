/*
 * Runs the KMS clearing and rotation calls against a fake cloud and judges them by the requests it
 * recorded. The fixture stores three versions of one key and points kms_ at the fake, so a test
 * only changes the switch, scripts answers or builds its own request settings. Scripted answers
 * stand in for listed pages and failures. Most checks compare the ordered call list, since the
 * order of lists and destroys is the behaviour that matters.
 */
#include "provider/core/kms_calls.h"

#include <gtest/gtest.h>

#include "provider/core/cloud_test_support.h"
#include "provider/core/config.h"
#include "provider/core/kms_utils.h"

namespace provider::core {
namespace {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;

// The "{+...}" placeholders take a whole resource path with its slashes, so one entry serves the
// full key or version name. Destroy and patch are declared with a required body, which the code
// under test meets with an empty object and with the two null fields.
constexpr platform::rest::Method kKmsCallsMethods[] = {
    {"projects.locations.keyRings.cryptoKeys.cryptoKeyVersions.list", "GET", "v1/{+parent}/cryptoKeyVersions",
     platform::rest::Body::kNone, "cryptoKeyVersions"},
    {"projects.locations.keyRings.cryptoKeys.cryptoKeyVersions.destroy", "POST", "v1/{+name}:destroy",
     platform::rest::Body::kRequired},
    {"projects.locations.keyRings.cryptoKeys.patch", "PATCH", "v1/{+name}", platform::rest::Body::kRequired},
};
constexpr platform::rest::Service kKms{"kms", "v1", "https://cloudkms.zentaraapis.com/", kKmsCallsMethods};

constexpr const char* kKey = "projects/p/locations/l/keyRings/r/cryptoKeys/k";

class KmsCallsTest : public ::testing::Test {
 protected:
  // The order matters here: cloud_ is read from tc_ after the move, and the base path needs
  // cloud_. The send lambda captures the fixture and looks up tc_ at each call.
  void SetUp() override {
    auto cloud = StartTestCloud({.services = {&kKms}});
    ASSERT_TRUE(cloud);
    tc_ = std::move(*cloud);
    cloud_ = tc_.fake.get();
    kms_.basePath = cloud_->URL() + "v1/";
    kms_.send = [this](std::string_view method, const std::string& url, const std::string& userProject,
                       const std::optional<json>& body) { return tc_.Send(method, url, userProject, body); };
    // Versions 1 to 3 are stored under their full names, so an unscripted list returns them and a
    // destroy finds them.
    for (int i = 1; i <= 3; ++i) {
      std::string v = std::string(kKey) + "/cryptoKeyVersions/" + std::to_string(i);
      cloud_->Put("v1/" + v, {{"name", v}});
    }
  }

  // Turns each recorded request into one line, such as "POST /v1/.../1:destroy as p". The " as"
  // part appears only when the header was sent, so the same comparison also proves its absence.
  std::vector<std::string> Calls() {
    std::vector<std::string> out;
    for (const auto& r : cloud_->Requests())
      out.push_back(r.http_method + " " + r.path + (r.header.Has("X-Zent-User-Project")
                                                        ? " as " + r.header.Get("X-Zent-User-Project")
                                                        : std::string()));
    return out;
  }

  TestCloud tc_;
  // Borrowed from tc_.fake, which owns the fake; valid only while tc_ holds it.
  FakeCloud* cloud_ = nullptr;
  KmsRequests kms_;
};

// The expected " as p" on the GET as well as on the POSTs shows that the header goes with the list
// request too.
TEST_F(KmsCallsTest, DestroysEveryListedVersionInOrder) {
  kms_.userProjectOverride = true;
  ASSERT_TRUE(clearCryptoKeyVersions(kKey, "p", kms_));
  const std::string v = std::string("/v1/") + kKey + "/cryptoKeyVersions";
  EXPECT_EQ(Calls(), (std::vector<std::string>{"GET " + v + " as p", "POST " + v + "/1:destroy as p",
                                               "POST " + v + "/2:destroy as p", "POST " + v + "/3:destroy as p"}));
}

TEST_F(KmsCallsTest, FollowsEveryListPageBeforeDestroying) {
  const std::string v = std::string(kKey) + "/cryptoKeyVersions";
  // The brace depth is significant: the outer pair makes an array of objects. With one pair fewer,
  // nlohmann::json would build an object, and the code would find no versions in it.
  const json first = {{"cryptoKeyVersions", {{{"name", v + "/1"}}, {{"name", v + "/2"}}}}, {"nextPageToken", "t2"}};
  const json second = {{"cryptoKeyVersions", {{{"name", v + "/3"}}}}};
  // Each script answers one matching GET, in the order added: page one with token "t2", then page
  // two without a token.
  cloud_->Script({.http_method = "GET", .path = "/v1/" + v}, Answer::JSON(first), 1);
  cloud_->Script({.http_method = "GET", .path = "/v1/" + v}, Answer::JSON(second), 1);
  ASSERT_TRUE(clearCryptoKeyVersions(kKey, "p", kms_));
  auto requests = cloud_->Requests();
  // Two list requests and three destroys make five.
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].query.count("pageToken"), 0u);
  EXPECT_EQ(requests[1].query.find("pageToken")->second, "t2");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"GET /v1/" + v, "GET /v1/" + v, "POST /v1/" + v + "/1:destroy",
                                               "POST /v1/" + v + "/2:destroy", "POST /v1/" + v + "/3:destroy"}));
}

// A repeated token would list the same pages again: the clearing fails
// before any destroy instead of leaving the versions of the pages it did
// not reach while the key is taken for cleared.
TEST_F(KmsCallsTest, ARepeatedPageTokenFailsBeforeAnyDestroy) {
  const std::string v = std::string(kKey) + "/cryptoKeyVersions";
  const json page = {{"cryptoKeyVersions", {{{"name", v + "/1"}}}}, {"nextPageToken", "t2"}};
  // The same page is served twice. The first reply gives "t2", the request with "t2" gets "t2"
  // again, and the call fails with version 1 collected but not destroyed.
  cloud_->Script({.http_method = "GET", .path = "/v1/" + v}, Answer::JSON(page), 2);
  platform::Status st = clearCryptoKeyVersions(kKey, "p", kms_);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "the versions of " + std::string(kKey) + ": the service repeated page token \"t2\"");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"GET /v1/" + v, "GET /v1/" + v}));
}

TEST_F(KmsCallsTest, StopsAtTheFirstFailedDestroy) {
  // The first destroy gets a default answer and succeeds, the second gets the 403, so the failure
  // falls in the middle of the three versions.
  cloud_->Script({.method = "projects.locations.keyRings.cryptoKeys.cryptoKeyVersions.destroy"}, Answer{}, 1);
  cloud_->Script({.method = "projects.locations.keyRings.cryptoKeys.cryptoKeyVersions.destroy"},
                 Answer::Error(403, "denied", "forbidden"), 1);
  platform::Status st = clearCryptoKeyVersions(kKey, "p", kms_);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "Error 403: denied, forbidden");
  EXPECT_EQ(Calls().size(), 3u);  // the list and two destroys; the third version is left
  EXPECT_EQ(Calls().at(1).find(" as "), std::string::npos);
}

TEST_F(KmsCallsTest, DisablesRotationWithNullFieldsAndAnUpdateMask) {
  kms_.userProjectOverride = true;
  cloud_->Put(std::string("v1/") + kKey, {{"name", kKey}, {"rotationPeriod", "86400s"}});
  platform::Status st = disableCryptoKeyRotation(kKey, "p", kms_);
  ASSERT_TRUE(st) << st.error().Message();
  auto requests = cloud_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].http_method, "PATCH");
  EXPECT_EQ(requests[0].query.find("updateMask")->second, "rotationPeriod,nextRotationTime");
  // Comparing the parsed body shows that both nulls are really sent; a body that left them out
  // would not be equal.
  EXPECT_EQ(json::parse(requests[0].body), (json{{"rotationPeriod", nullptr}, {"nextRotationTime", nullptr}}));
  EXPECT_EQ(requests[0].header.Get("X-Zent-User-Project"), "p");
}

TEST_F(KmsCallsTest, ParsedIdsUseTheConfigsBasePathAndUserProjectSwitch) {
  Config config;
  config.KMSBasePath = cloud_->URL() + "v1/";
  config.UserProjectOverride = true;
  kmsCryptoKeyId id{{"p", "l", "r"}, "k"};
  // Only send is filled in, so the base path and the header seen below can have come only from the
  // Config. Four calls are one list and three destroys.
  KmsRequests send;
  send.send = kms_.send;
  ASSERT_TRUE(clearCryptoKeyVersions(id, config, send));
  EXPECT_EQ(Calls().size(), 4u);
  EXPECT_EQ(Calls().at(0), std::string("GET /v1/") + kKey + "/cryptoKeyVersions as p");
}

}  // namespace
}  // namespace provider::core
