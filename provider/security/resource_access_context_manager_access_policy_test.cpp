#include "provider/security/resource_access_context_manager_access_policy.h"

#include <gtest/gtest.h>

#include "provider/security/security_test_support.h"

namespace provider::security {
namespace {

using namespace acmtest;

json AccessPolicyConfig(std::string_view title = "corp") {
  return {{"parent", "organizations/1234"}, {"title", title}};
}

// The service names the policy 987: the create stores it and answers with an
// operation whose response carries the name (`response`, when given,
// replaces that response).
void NameAccessPolicy987(FakeCloud& cloud, std::optional<json> response = std::nullopt) {
  cloud.Handle("accessPolicies.create", [response](const Recorded& r, FakeCloud& fc) {
    json policy = json::parse(r.body);
    policy["name"] = "accessPolicies/987";
    policy["createTime"] = "2024-01-02T03:04:05Z";
    fc.Put("v1/accessPolicies/987", policy);
    return Answer::JSON(fc.NewOperation("operations", response ? *response : policy));
  });
}

TEST(AccessPolicy, TheServerNamesThePolicyThroughTheOperation) {
  EngineFixture f;
  ASSERT_TRUE(StartAccessContextManager(f, kAccessContextManagerAccessPolicy));
  NameAccessPolicy987(*f.cloud);
  ASSERT_TRUE(f.h->Apply(AccessPolicyConfig()));
  EXPECT_EQ(f.h->State()->id, "987");
  EXPECT_EQ(f.h->Attr("name"), "987");
  EXPECT_EQ(f.h->Attr("create_time"), "2024-01-02T03:04:05Z");
  const Strings trace = Trace(f);
  ASSERT_EQ(trace.size(), 4u);
  EXPECT_EQ(trace[0], "POST /v1/accessPolicies");
  EXPECT_TRUE(trace[1].starts_with("GET /v1/operations/")) << trace[1];
  EXPECT_EQ(trace[2], trace[1]);
  EXPECT_EQ(trace[3], "GET /v1/accessPolicies/987");
  EXPECT_EQ(Body(f.cloud->Requests().front()), J(R"({"parent": "organizations/1234", "title": "corp"})"));
  EXPECT_TRUE(f.h->Plan(AccessPolicyConfig())->Empty());

  // A title change is one masked PATCH and its wait.
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(AccessPolicyConfig("corp 2")));
  const auto patches = Requests(f, "PATCH");
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(Trace(f).front(), "PATCH /v1/accessPolicies/987?updateMask=title");
  EXPECT_EQ(Body(patches.front()), J(R"({"title": "corp 2"})"));
  EXPECT_EQ(Trace(f).size(), 4u);  // the PATCH, two polls, the read
  EXPECT_EQ(f.h->Attr("title"), "corp 2");

  // A policy deleted elsewhere: the delete's 404 counts as done.
  f.cloud->Remove("v1/accessPolicies/987");
  EXPECT_TRUE(f.h->Destroy());
  EXPECT_FALSE(f.h->Exists());
}

// What a create without the policy's name leaves: nothing, since only the
// name finds the policy again.
TEST(AccessPolicy, ACreateThatLearnsNoNameKeepsNoId) {
  constexpr const char* kNoName = "Create response didn't contain critical fields. Create may not have succeeded.";
  struct Case {
    const char* name;
    std::function<void(FakeCloud&)> arrange;
    json config = AccessPolicyConfig();
    std::string error;  // the whole message, or its start with "..." after it
  };
  const Case cases[] = {
      {.name = "an answer without an operation",
       .arrange = [](FakeCloud& c) { c.Script({.method = "accessPolicies.create"}, Answer::JSON({{"done", true}})); },
       .error = kNoName},
      {.name = "a finished operation whose response has no name",
       .arrange = [](FakeCloud& c) { NameAccessPolicy987(c, json{{"title", "corp"}}); },
       .error = kNoName},
      {.name = "an operation that ends in an error",
       .arrange = [](FakeCloud& c) { c.ScriptOperation({.error = {{"code", 7}, {"message", "denied"}}}); },
       .error = "Error waiting to create AccessPolicy: Error waiting for Creating AccessPolicy: Error code 7, "
                "message: denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineFixture f;
    ASSERT_TRUE(StartAccessContextManager(f, kAccessContextManagerAccessPolicy));
    c.arrange(*f.cloud);
    EXPECT_EQ(Message(f.h->Apply(c.config)), c.error);
    EXPECT_FALSE(f.h->Exists());
  }
}

// Only the finished operation names the policy. A wait that runs out (90 s
// run a minute) keeps the operation in the state, so that the next apply
// plans no second policy and the next refresh takes the name from the
// operation once it has finished.
TEST(AccessPolicy, AWaitThatRunsOutKeepsTheOperationAndTheNextRefreshTakesTheName) {
  EngineFixture f;
  ASSERT_TRUE(StartAccessContextManager(f, kAccessContextManagerAccessPolicy));
  f.cloud->ScriptOperation({.never = true});
  NameAccessPolicy987(*f.cloud);
  json config = AccessPolicyConfig();
  config["timeouts"] = {{"create", "90s"}};
  auto late = f.h->Apply(config);
  ASSERT_FALSE(late);
  ASSERT_TRUE(f.h->Exists());
  const std::string id = f.h->State()->id;
  ASSERT_TRUE(id.starts_with(core::kPendingCreateId)) << id;
  const std::string op = id.substr(core::kPendingCreateId.size());
  EXPECT_TRUE(op.starts_with("operations/")) << op;
  EXPECT_EQ(late.error().Message(),
            "Error waiting to create AccessPolicy: Error waiting for Creating AccessPolicy: timeout while waiting for "
            "state to become 'done: true' (last state: 'done: false', timeout: 1m0s); only the operation's result "
            "names the AccessPolicy: the state keeps the operation \"" + op +
                "\", and the next refresh takes the name from it");
  auto plan = f.h->Plan(config);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty()) << "no second policy";

  // Still running: the refresh reads the operation alone and keeps the state.
  f.cloud->ClearRequests();
  f.cloud->Script({.http_method = "GET", .path = "/v1/" + op}, Answer::JSON({{"name", op}, {"done", false}}));
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->State()->id, id);
  EXPECT_EQ(Trace(f), (Strings{"GET /v1/" + op}));

  // Finished: the refresh takes the name, then reads the policy.
  f.cloud->ClearRequests();
  f.cloud->Script({.http_method = "GET", .path = "/v1/" + op},
                  Answer::JSON({{"name", op}, {"done", true}, {"response", {{"name", "accessPolicies/987"}}}}));
  auto adopted = f.h->Refresh();
  ASSERT_TRUE(adopted) << adopted.error().Message();
  EXPECT_EQ(f.h->State()->id, "987");
  EXPECT_EQ(f.h->Attr("name"), "987");
  EXPECT_EQ(f.h->Attr("create_time"), "2024-01-02T03:04:05Z");
  EXPECT_EQ(Trace(f), (Strings{"GET /v1/" + op, "GET /v1/accessPolicies/987"}));
  plan = f.h->Plan(AccessPolicyConfig());
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty());
}

// A kept operation that finished with an error made no policy: the refresh
// drops it. One still running cannot be deleted yet.
TEST(AccessPolicy, AKeptOperationThatFailedLeavesNothing) {
  EngineFixture f;
  ASSERT_TRUE(StartAccessContextManager(f, kAccessContextManagerAccessPolicy));
  f.cloud->ScriptOperation({.never = true});
  NameAccessPolicy987(*f.cloud);
  ASSERT_FALSE(f.h->Apply(AccessPolicyConfig()));
  ASSERT_TRUE(f.h->Exists());
  const std::string op = f.h->State()->id.substr(core::kPendingCreateId.size());
  f.cloud->Script({.http_method = "GET", .path = "/v1/" + op}, Answer::JSON({{"name", op}, {"done", false}}));
  EXPECT_EQ(Message(f.h->Destroy()), "AccessPolicy is still being created by the operation \"" + op +
                                         "\": it can be deleted once that has finished");
  EXPECT_TRUE(f.h->Exists());
  f.cloud->Script({.http_method = "GET", .path = "/v1/" + op},
                  Answer::JSON({{"name", op}, {"done", true}, {"error", {{"code", 7}, {"message", "denied"}}}}));
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_FALSE(f.h->Exists());
}

TEST(AccessPolicy, ImportTakesTheIdOrTheFullName) {
  for (const char* id : {"987", "accessPolicies/987"}) {
    SCOPED_TRACE(id);
    EngineFixture f;
    ASSERT_TRUE(StartAccessContextManager(f, kAccessContextManagerAccessPolicy));
    f.cloud->Put("v1/accessPolicies/987", {{"name", "accessPolicies/987"}, {"parent", "organizations/1234"},
                                           {"title", "corp"}, {"updateTime", "2024-02-03T04:05:06Z"}});
    ASSERT_TRUE(f.h->Import(id));
    EXPECT_EQ(f.h->State()->id, "987");
    EXPECT_EQ(f.h->Attr("name"), "987");
    EXPECT_EQ(f.h->Attr("parent"), "organizations/1234");
    EXPECT_EQ(f.h->Attr("update_time"), "2024-02-03T04:05:06Z");
    EXPECT_EQ(Trace(f), (Strings{"GET /v1/accessPolicies/987"}));
    EXPECT_TRUE(f.h->Plan(AccessPolicyConfig())->Empty());
  }
}

}  // namespace
}  // namespace provider::security
