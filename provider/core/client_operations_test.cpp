/*
 * Checks the waits over typed clients end to end: each test stores an operation in a loopback fake
 * cloud, hands the wait a record that is not done, and looks at the outcome and at the requests
 * the fake recorded. The fixture starts the cloud first, then builds the client that points at it,
 * then the environment. Error texts are compared whole, which pins how the layers prefix one
 * another's messages.
 */
#include "provider/core/client_operations.h"

#include <gtest/gtest.h>

#include "provider/core/cloud_test_support.h"
#include "testing/fake_clock.h"

namespace provider::core {
namespace {

using torvane_testing::fakecloud::FakeCloud;

constexpr platform::rest::Method kMethods[] = {
    {"apps.operations.get", "GET", "v1/apps/{appsId}/operations/{operationsId}"},
    {"operations.get", "GET", "v1/{+name}"},
};
constexpr platform::rest::Service kService{"ambrin", "v1", "https://ambrin.zentaraapis.com/", kMethods};

class ClientOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto cloud = StartTestCloud({.services = {&kService}});
    ASSERT_TRUE(cloud);
    tc_ = std::move(*cloud);
    cloud_ = tc_.fake.get();
    client_.emplace(tc_.ClientFor(kService));
    // Pauses between polls pass on the fake clock. isRetryableError stays unset, so a refresh
    // dismisses nothing but a 404, and other fetch errors end the wait.
    env_.clock = &clock_;
    tc_.ServeFromResources({"apps.operations.get", "operations.get"});
  }

  torvane_testing::FakeClock clock_;
  TestCloud tc_;
  FakeCloud* cloud_ = nullptr;
  std::optional<platform::rest::Client> client_;
  OperationEnv env_;
};

TEST_F(ClientOperationsTest, AmbrinQueriesTheOperationOfTheApplication) {
  cloud_->Put("v1/apps/my-app/operations/abc-123",
              {{"name", "apps/my-app/operations/abc-123"}, {"done", true}, {"response", {{"id", "my-app"}}}});
  json pending = {{"name", "apps/my-app/operations/abc-123"}, {"done", false}};
  json response;
  platform::Status st = ambrinOperationWaitTimeWithResponse(env_, *client_, pending, &response, "my-app",
                                                            "Creating App", 4);
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(response, (json{{"id", "my-app"}}));
  // The stored record is done, so the first poll ends the wait and one request is enough.
  ASSERT_EQ(cloud_->Requests().size(), 1u);
  EXPECT_EQ(cloud_->Requests()[0].path, "/v1/apps/my-app/operations/abc-123");

  // The name lacks the application part, so it cannot be split into two ids. The failure arises
  // inside QueryOp, hence the refresh function's "error while retrieving operation" in the text.
  st = ambrinOperationWait(env_, *client_, json{{"name", "operations/abc"}, {"done", false}}, "my-app",
                           "Creating App");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "Error waiting for Creating App: error while retrieving operation: Expected 2 results of parsing "
            "operation name, got 0 from operations/abc");
}

TEST_F(ClientOperationsTest, ServiceManagementReturnsTheResponse) {
  cloud_->Put("v1/operations/rollout", {{"name", "operations/rollout"}, {"done", true}, {"response", {{"a", 1}}}});
  // The record has no "done" member, which reads as not done, so the wait has to fetch the stored
  // one.
  auto r = serviceManagementOperationWait(env_, *client_, json{{"name", "operations/rollout"}}, "Rolling out");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(*r, (json{{"a", 1}}));
  // Client pollers have no shortcut for an operation without a name, and
  // its poll would reach the operations' collection: it fails, naming the
  // empty value, before any request.
  const size_t before = cloud_->Requests().size();
  platform::Status st = serviceNetworkingOperationWait(env_, *client_, json{{"done", false}}, "Connecting");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "Error waiting for Connecting: error while retrieving operation: invalid value for name: an empty value "
            "is not allowed in a URL path");
  EXPECT_EQ(cloud_->Requests().size(), before);
}

}  // namespace
}  // namespace provider::core
