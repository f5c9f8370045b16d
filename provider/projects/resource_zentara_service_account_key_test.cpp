/*
 * Drives the service account key resource through plan, apply, refresh and destroy against a fake
 * cloud, then checks the requests sent and the state left behind. The fixture first stores the
 * account under two projects, because a plan reads the account before any key is made. Answers
 * scripted on the cloud replace its own for one method, so a test spells out only the failure it
 * is about. The request log is cleared between phases, which lets a test index the first call of
 * its own phase.
 */
#include "provider/projects/resource_zentara_service_account_key.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/env.h"
#include "provider/projects/group_cloud_test.h"
#include "testing/log_capture.h"

namespace provider::projects {
namespace {

using namespace projecttest;
using ::testing::HasSubstr;

// The p-one part matters: the short form "my-account" has to expand to exactly this address in
// AccountReferenceForms.
const std::string kEmail = "my-account@p-one." + std::string(platform::constants::ServiceAccountEmailDomain);

class ServiceAccountKeyTest : public GroupTest {
 protected:
  void SetUp() override {
    GroupTest::SetUp();
    iam.emplace(*cloud);
    // The account the keys are made for, in both projects the tests name.
    for (const char* project : {"p-one", "p-two"})
      iam->Put(std::string("projects/") + project + "/serviceAccounts/" + kEmail, {{"email", kEmail}});
    harness.emplace(MakeHarness("zentara_service_account_key", resourceZentaraServiceAccountKey()));
  }
  // Only the log test sets the variable, but it is unset here so that an assertion that ends that
  // test early can't leave tracing on for the next one.
  void TearDown() override { (void)platform::Unsetenv("VZ_LOG"); }
  // Returns void because ASSERT_TRUE needs a void function; a failure leaves this helper, not the
  // calling test.
  void Created() {
    auto applied = harness->Apply({{"service_account_id", kEmail}});
    ASSERT_TRUE(applied) << applied.error().What();
    cloud->ClearRequests();
  }
  // Both are empty until SetUp fills them, so nothing may go through them earlier.
  std::optional<IamCloud> iam;
  std::optional<platform::vz::Harness> harness;
};

TEST_F(ServiceAccountKeyTest, CreateWithTheDefaults) {
  auto applied = harness->Apply({{"service_account_id", kEmail}});
  ASSERT_TRUE(applied) << applied.error().What();
  const std::string account = "/v1/projects/-/serviceAccounts/" + kEmail;
  // The plan reads the account, then the create makes its key.
  EXPECT_EQ(Trace(), (Strings{"GET " + account, "POST " + account + "/keys", "GET " + account + "/keys/key-1",
                              "GET " + account + "/keys/key-1"}));
  EXPECT_EQ(Body(Calls("projects.serviceAccounts.keys.create").at(0)),
            json({{"keyAlgorithm", "KEY_ALG_RSA_2048"}, {"privateKeyType", "TYPE_ZENTARA_CREDENTIALS_FILE"}}));
  // Covers both gets, the wait's and the read's; the configuration names no public_key_type, so
  // this is the default being sent.
  for (const Recorded& get : Calls("projects.serviceAccounts.keys.get"))
    EXPECT_EQ(Query(get, "publicKeyType"), "TYPE_X509_PEM_FILE");
  // A bare email names no project, so the "-" wildcard of the request stays in the id.
  EXPECT_EQ(harness->State()->id, "projects/-/serviceAccounts/" + kEmail + "/keys/key-1");
  EXPECT_EQ(harness->Attr("private_key"), IamCloud::kPrivateKeyData);
  EXPECT_EQ(harness->Attr("public_key"), "LS0tLS1CRUdJTiBQVUJMSUMgS0VZLS0tLS0=");
  EXPECT_EQ(harness->Attr("valid_before"), "2031-01-01T00:00:00Z");
  EXPECT_EQ(harness->Attr("key_algorithm"), "KEY_ALG_RSA_2048");
  // The same configuration must plan to nothing: defaults and values filled in by the cloud may
  // not show up as changes.
  auto again = harness->Plan({{"service_account_id", kEmail}});
  ASSERT_TRUE(again) << again.error().What();
  EXPECT_TRUE(again->Empty()) << DiffText(*again);
  auto other = harness->Plan({{"service_account_id", kEmail}, {"key_algorithm", "KEY_ALG_RSA_1024"}});
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->RequiresNew());
}

TEST_F(ServiceAccountKeyTest, AccountReferenceForms) {
  struct Case {
    std::string ref, account;
  };
  // A full name is used as written, even with p-two beside a p-one address; the other two forms
  // get the "-" wildcard, the short one after gaining its domain.
  const Case cases[] = {
      {"projects/p-two/serviceAccounts/" + kEmail, "projects/p-two/serviceAccounts/" + kEmail},
      {kEmail, "projects/-/serviceAccounts/" + kEmail},
      {"my-account", "projects/-/serviceAccounts/" + kEmail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    cloud->ClearRequests();
    // Without an empty state the second and third applies would replace the previous case's key
    // rather than create one.
    harness->SetState(std::nullopt);
    auto applied = harness->Apply({{"service_account_id", c.ref}});
    ASSERT_TRUE(applied) << applied.error().What();
    EXPECT_EQ(Calls("projects.serviceAccounts.keys.create").at(0).params.at("name"), c.account);
  }
}

TEST_F(ServiceAccountKeyTest, TheNewKeyIsAwaited) {
  cloud->Script({.method = "projects.serviceAccounts.keys.get"}, NotFound("key"), 2);
  auto applied = harness->Apply({{"service_account_id", kEmail}});
  ASSERT_TRUE(applied) << applied.error().What();
  EXPECT_EQ(Calls("projects.serviceAccounts.keys.get").size(), 4u) << "404, 404, found, then the read";
  // Three polls have two gaps between them, hence two sleeps; the final read adds none.
  std::vector<platform::Duration> sleeps = clock.Sleeps();
  ASSERT_EQ(sleeps.size(), 2u);
  for (platform::Duration d : sleeps) EXPECT_GE(d, std::chrono::seconds(2));

  // A wait that gives up keeps the id and the private key.
  cloud->ClearRequests();
  harness->SetState(std::nullopt);
  // Unlike the 404s above, a 400 makes the wait fail.
  cloud->Script({.method = "projects.serviceAccounts.keys.get"}, Answer::Error(400, "Bad key", "badRequest"));
  auto failed = harness->Apply({{"service_account_id", kEmail}});
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().What(), HasSubstr("Error waiting for Creating Service account key: "));
  // It is key-2 because emptying the state left key-1 in the cloud. The key exists by now, so
  // losing its id or its private key here would leave it unmanaged and unusable.
  EXPECT_EQ(harness->State()->id, "projects/-/serviceAccounts/" + kEmail + "/keys/key-2");
  EXPECT_EQ(harness->Attr("private_key"), IamCloud::kPrivateKeyData);
}

TEST_F(ServiceAccountKeyTest, ThePrivateKeyIsInNoLogLine) {
  ASSERT_TRUE(platform::Setenv("VZ_LOG", "TRACE"));
  torvane_testing::LogCapture log(10);
  Created();
  ASSERT_TRUE(harness->Refresh());
  // Proves that the answer reached the log; without this, the next check would also pass on an
  // empty log.
  EXPECT_TRUE(log.Has("\"privateKeyData\"")) << "the create answer was dumped";
  EXPECT_FALSE(log.Has(IamCloud::kPrivateKeyData)) << log.All();
  // The value is hidden in the dump only, and the state still holds the real one.
  EXPECT_EQ(harness->Attr("private_key"), IamCloud::kPrivateKeyData);
}

TEST_F(ServiceAccountKeyTest, RemovedAndCheckedFields) {
  struct Case {
    json config;
    std::string error;
  };
  const Case cases[] = {
      {{{"service_account_id", kEmail}, {"pgp_key", "mQENBF"}},
       "\"pgp_key\": [REMOVED] The pgp_key field has been removed. See "},
      {{{"service_account_id", kEmail}, {"key_algorithm", "KEY_ALG_RSA_4096"}}, "key_algorithm"},
      {{{"service_account_id", kEmail}, {"public_key_type", "TYPE_PEM"}}, "public_key_type"},
  };
  for (const Case& c : cases) {
    // The plan alone must fail, so a bad field is caught before a key is made.
    auto plan = harness->Plan(c.config);
    ASSERT_FALSE(plan);
    EXPECT_THAT(plan.error().What(), HasSubstr(c.error));
  }
}

TEST_F(ServiceAccountKeyTest, AKeyGoneOrForbiddenIsDroppedByTheRead) {
  for (int status : {404, 403}) {
    SCOPED_TRACE(status);
    harness->SetState(std::nullopt);
    Created();
    // Scripted only after Created(), since the create polls the same method and would meet this
    // answer itself.
    cloud->Script({.method = "projects.serviceAccounts.keys.get"}, Answer::Error(status, "No such key"));
    ASSERT_TRUE(harness->Refresh());
    EXPECT_FALSE(harness->Exists());
  }
}

TEST_F(ServiceAccountKeyTest, DeleteOnlyTakesANotFoundAsGone) {
  struct Case {
    std::optional<Answer> answer;
    std::string error;
  };
  // No answer means the fake cloud carries out the delete itself; an empty error means the destroy
  // must succeed.
  const Case cases[] = {
      {std::nullopt, ""},
      {NotFound("key"), ""},
      // The key may still be live: the delete fails and the key stays.
      {Answer::Error(403, "Permission denied", "forbidden"), "Error reading Service Account Key \""},
  };
  for (const Case& c : cases) {
    harness->SetState(std::nullopt);
    Created();
    if (c.answer) cloud->Script({.method = "projects.serviceAccounts.keys.delete"}, *c.answer);
    platform::Status st = harness->Destroy();
    if (c.error.empty()) {
      ASSERT_TRUE(st) << st.error().What();
      EXPECT_FALSE(harness->Exists());
    } else {
      ASSERT_FALSE(st);
      EXPECT_THAT(st.error().What(), HasSubstr(c.error));
      EXPECT_THAT(st.error().What(), HasSubstr("Error 403: Permission denied"));
      EXPECT_TRUE(harness->Exists());
    }
  }
}

}  // namespace
}  // namespace provider::projects
