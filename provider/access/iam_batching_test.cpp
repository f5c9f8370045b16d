#include "provider/access/iam_batching.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "provider/access/access_test_support.h"
#include "provider/core/batcher.h"
#include "testing/fake_timers.h"

namespace provider::access {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
namespace api = core::api;

TEST(IamBatchCombineTest, BodiesMustBeListsOfModifications) {
  std::vector<iamPolicyModifyFunc> one = {[](Policy&) { return platform::Ok(); }};
  auto both = combineBatchIamPolicyModifiers(std::any(one), std::any(one));
  ASSERT_TRUE(both);
  EXPECT_EQ(std::any_cast<std::vector<iamPolicyModifyFunc>>(*both).size(), 2u);
  auto bad = combineBatchIamPolicyModifiers(std::any(std::string("x")), std::any(one));
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().What(),
              HasSubstr("provider error in batch combiner: expected data to be type []iamPolicyModifyFunc, got "));
  auto send = sendBatchModifyIamPolicy(nullptr, &platform::SystemClock());
  auto sent = send("r", std::any(42));
  ASSERT_FALSE(sent);
  EXPECT_THAT(sent.error().What(), HasSubstr("provider error: expected data to be type []iamPolicyModifyFunc, got "));
}

// Project members created together share one cycle on the batcher's timer.
class ProjectBatchTest : public AccessTest {
 protected:
  void SetUp() override {
    StartCloud({&api::ResourceManagerV1::Service()});
    ServePolicies("projects.getIamPolicy", "projects.setIamPolicy");
    Configure("zentara_project_iam_member",
              {{"project", "p"}, {"batching", json::array({{{"enable_batching", true}, {"send_after", "3s"}}})}});
    config->requestBatcherIam = std::make_shared<core::RequestBatcher>("IAM", harness->provider().StopContext(),
                                                                       config->BatchingConfig.get(), &timers);
  }

  // Creates the members on threads of their own, sends their batch once all
  // have joined it, and returns each create's error text ("" for success).
  std::vector<std::string> CreateTogether(const std::vector<std::string>& members) {
    std::vector<platform::vz::Harness> hs;
    for (size_t i = 0; i < members.size(); ++i) hs.emplace_back(harness->provider(), "zentara_project_iam_member");
    std::vector<std::string> errors(members.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < members.size(); ++i)
      threads.emplace_back([&, i] {
        auto r = hs[i].Apply({{"role", "roles/viewer"}, {"member", members[i]}});
        errors[i] = r ? "" : r.error().What();
      });
    // The batch's timer and one time-out per caller.
    EXPECT_TRUE(timers.WaitForPending(static_cast<int>(members.size()) + 1));
    timers.Advance(std::chrono::seconds(3));
    for (std::thread& t : threads) t.join();
    return errors;
  }

  torvane_testing::FakeTimers timers;
};

TEST_F(ProjectBatchTest, TwoMembersWithinTheDelayAreOneReadAndOneWrite) {
  std::vector<std::string> errors = CreateTogether({"user:a@x", "user:b@x"});
  EXPECT_EQ(errors, (std::vector<std::string>{"", ""}));
  EXPECT_EQ(Calls("projects.setIamPolicy").size(), 1u);
  // Each member's plan read, one read, three re-reads, and each member's
  // own read.
  EXPECT_EQ(Calls("projects.getIamPolicy").size(), 8u);
  EXPECT_EQ(StoredPolicy("p")["bindings"],
            json::parse(R"([{"role":"roles/viewer","members":["user:a@x","user:b@x"]}])"));
}

TEST_F(ProjectBatchTest, AFailedCombinedCycleRunsEachChangeAlone) {
  cloud->Script({.method = "projects.setIamPolicy"}, Answer::Error(400, "Bad combined policy.", "badRequest"));
  std::vector<std::string> errors = CreateTogether({"user:a@x", "user:b@x"});
  EXPECT_EQ(errors, (std::vector<std::string>{"", ""}));
  EXPECT_EQ(Calls("projects.setIamPolicy").size(), 3u);
  EXPECT_EQ(StoredPolicy("p")["bindings"],
            json::parse(R"([{"role":"roles/viewer","members":["user:a@x","user:b@x"]}])"));
}

TEST_F(ProjectBatchTest, ErrorsNameTheCallersRequest) {
  cloud->Script({.method = "projects.setIamPolicy"}, Answer::Error(400, "Refused.", "badRequest"), 3);
  std::vector<std::string> errors = CreateTogether({"user:a@x", "user:b@x"});
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_THAT(errors[0], HasSubstr("Request \"Create IAM Members roles/viewer user:a@x for \\\"project \\\\\\\"p\\\\\\\"\\\"\" "
                                   "returned error: Batch request and retried single request"));
  EXPECT_THAT(errors[1], HasSubstr("Error applying IAM policy for project \"p\": "));
}

}  // namespace
}  // namespace provider::access
