// Objects that the service lists but does not serve one by one: the read
// searches the collection's list page by page, names compare by their last
// segment, a create whose operation answers with the list picks the new
// entry, and a delete that goes elsewhere than the read says so.
#include <gtest/gtest.h>

#include "platform/env.h"
#include "provider/core/common_operation.h"
#include "provider/core/engine_test_support.h"
#include "testing/log_capture.h"

namespace provider::core {
namespace {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;

// Holds on an owner, listed by owner; the service names them ("holds/7").
constexpr Field kHoldFields[] = {
    {.key = "owner", .flags = F::Required | F::ForceNew},
    {.key = "reason", .flags = F::Required | F::ForceNew},
    {.key = "name", .flags = F::OutputOnly | F::Identity, .flatten = {Flatten::Tag::kName}},
};
constexpr std::string_view kHoldIdentity[] = {"name"};
constexpr std::string_view kHoldImport[] = {"(?P<name>[^/]+)"};
constexpr ResourceDescriptor kHold{
    .type = "zentara_test_hold",
    .service = "Tessary",
    .thing = "Hold",
    .fields = kHoldFields,
    .project = false,
    .create_url = "{{TessaryBasePath}}holds",
    .delete_url = "{{TessaryBasePath}}holds/{{name}}",
    .id = "{{name}}",
    .import_patterns = kHoldImport,
    .nested = {.parent_url = "{{TessaryBasePath}}holds?owner={{owner}}",
               .list_key = "holds",
               .identity = kHoldIdentity,
               .match_last_segment = true},
};

class ListedObjects : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(f.Start(kHold, {{"TessaryBasePath", "tessary/v1/"}})); }
  json Config() const { return {{"owner", "projects/p"}, {"reason", "keep"}}; }
  EngineFixture f;
};

TEST_F(ListedObjects, TheCreatedObjectIsFoundInTheListByTheLastSegmentOfItsName) {
  DebugLog debug;
  f.cloud->Put("tessary/v1/holds/1", {{"name", "holds/1"}, {"owner", "projects/p"}, {"reason", "old"}});
  auto applied = f.h->Apply(Config());
  ASSERT_TRUE(applied) << applied.error().Message();
  const std::string id = f.h->State()->id;
  EXPECT_EQ(f.h->Attr("name"), id);
  EXPECT_EQ(f.h->Attr("reason"), "keep");
  auto lists = f.Calls("holds.list");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].query.find("owner")->second, "projects/p");
  EXPECT_TRUE(debug.log.Has("[DEBUG] Skipping item with name= \"1\", looking for \"" + id + "\")"))
      << debug.log.All();
  EXPECT_TRUE(debug.log.Has("[DEBUG] Found item for resource \"" + id + "\""));
  auto plan = f.h->Plan(Config());
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty());
}

TEST_F(ListedObjects, TheReadFollowsNextPageTokenAndAMissingEntryIsGone) {
  ASSERT_TRUE(f.h->Apply(Config()));
  const std::string id = f.h->State()->id;
  // The entry is on the second page.
  f.cloud->Script({.method = "holds.list"},
                  Answer::JSON({{"holds", {{{"name", "holds/other"}}}}, {"nextPageToken", "t2"}}));
  f.cloud->Script({.method = "holds.list"}, Answer::JSON({{"holds", {{{"name", "holds/" + id}}}}}));
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_TRUE(f.h->Exists());
  auto lists = f.Calls("holds.list");
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[1].query.find("pageToken")->second, "t2");
  EXPECT_EQ(lists[1].query.find("owner")->second, "projects/p");

  // A list that keeps naming the same page never shows the pages after it:
  // the read fails saying so, and the entry, which may be on one of them,
  // stays in the state.
  json loop = {{"holds", json::array()}, {"nextPageToken", "t9"}};
  f.cloud->Script({.method = "holds.list"}, Answer::JSON(loop), 2);
  auto repeated = f.h->Refresh();
  ASSERT_FALSE(repeated);
  EXPECT_NE(repeated.error().Message().find("the service repeated page token \"t9\""), std::string::npos)
      << repeated.error().Message();
  EXPECT_TRUE(f.h->Exists());

  // A list whose last page lacks the entry: it is gone.
  DebugLog debug;
  f.cloud->Script({.method = "holds.list"}, Answer::JSON({{"holds", json::array()}, {"nextPageToken", "t3"}}));
  f.cloud->Script({.method = "holds.list"}, Answer::JSON({{"holds", json::array()}}));
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_FALSE(f.h->Exists());
  EXPECT_TRUE(debug.log.Has("[DEBUG] Removing TessaryHold because it couldn't be matched."));
}

TEST_F(ListedObjects, AnswersWithoutTheListKeyOrOfAnotherShape) {
  ASSERT_TRUE(f.h->Apply(Config()));
  const std::string id = f.h->State()->id;
  // No list at all: the answer itself is the one item, which is another.
  f.cloud->Script({.method = "holds.list"}, Answer::JSON(json::object()));
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_FALSE(f.h->Exists());

  ASSERT_TRUE(f.h->Import(id));
  f.cloud->Script({.method = "holds.list"}, Answer::JSON({{"holds", "text"}}));
  auto st = f.h->Refresh();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "expected list or map for value holds. Actual value: text");
}

TEST_F(ListedObjects, TheDeleteGoesToTheObjectAndSaysItReplacedTheReadURL) {
  ASSERT_TRUE(f.h->Apply(Config()));
  const std::string id = f.h->State()->id;
  DebugLog debug;
  ASSERT_TRUE(f.h->Destroy());
  auto deletes = f.Calls("holds.delete");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].path, "/tessary/v1/holds/" + id);
  EXPECT_TRUE(debug.log.Has("[DEBUG] replacing URL \"" + f.cloud->URL() +
                            "tessary/v1/holds?owner=projects/p\" with a custom delete URL"))
      << debug.log.All();
  // Already gone: a 404 is success.
  ASSERT_TRUE(f.h->Import(id));
  f.cloud->Put("tessary/v1/holds/" + id, {{"name", "holds/" + id}});
  ASSERT_TRUE(f.h->Refresh());
  f.cloud->Remove("tessary/v1/holds/" + id);
  EXPECT_TRUE(f.h->Destroy());
}

// Overrides of a limit: the create's operation answers with the override,
// or with a list of overrides, which the create takes its name from.
constexpr Field kOverrideFields[] = {
    {.key = "limit", .flags = F::Required | F::ForceNew | F::UrlOnly},
    {.key = "value", .flags = F::Required},
    {.key = "name", .flags = F::OutputOnly | F::FromOperation, .flatten = {Flatten::Tag::kName}},
};
constexpr std::string_view kOverrideIdentity[] = {"name"};
constexpr std::string_view kOverrideImport[] = {"(?P<limit>[^/]+)/(?P<name>[^/]+)"};
constexpr ResourceDescriptor kOverride{
    .type = "zentara_test_override",
    .service = "Tessary",
    .thing = "Override",
    .fields = kOverrideFields,
    .create_url = "{{TessaryBasePath}}projects/{{project}}/limits/{{limit}}/overrides/{{name}}",
    .update_url = "{{TessaryBasePath}}projects/{{project}}/limits/{{limit}}/overrides/{{name}}",
    .delete_url = "{{TessaryBasePath}}projects/{{project}}/limits/{{limit}}/overrides/{{name}}",
    .id = "projects/{{project}}/limits/{{limit}}/overrides/{{name}}",
    .update = UpdateForm::kUpdatable,
    .wait = {WaitKind::kRest, &kServiceUsageOperations},
    .create_wait = {WaitKind::kRestWithResponse, &kServiceUsageOperations},
    .import_patterns = kOverrideImport,
    .nested = {.parent_url = "{{TessaryBasePath}}projects/{{project}}/limits/{{limit}}/overrides/",
               .list_key = "overrides",
               .identity = kOverrideIdentity,
               .match_last_segment = true},
};

TEST(ListedObjectsFromOperations, TheCreatedEntryIsTakenFromAListInTheOperationsResponse) {
  const struct {
    const char* name;
    json response;
    std::string error;  // "" when the create succeeds with override "o-9"
  } cases[] = {
      {"the override itself", {{"name", "projects/p/limits/l/overrides/o-9"}, {"value", "5"}}, ""},
      {"a list of overrides: the first one is the new one",
       {{"overrides", {nullptr, {{"name", "projects/p/limits/l/overrides/o-9"}}, {{"name", "x/o-1"}}}}}, ""},
      {"a list of no override", {{"overrides", json::array()}},
       "Error decoding response from operation, could not find nested object"},
      {"a list of another shape", {{"overrides", 5}},
       "Error getting nested object from operation response: expected list or map for value overrides. Actual "
       "value: 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineFixture f;
    ASSERT_TRUE(f.Start(kOverride, {{"TessaryBasePath", "tessary/v1/"}, {"ServiceUsageBasePath", "tessary/v1/"}}));
    // The limit the overrides are kept in, whose list the plan reads.
    f.PutParent("tessary/v1/projects/p/limits/l");
    // The finished operation is scripted too: the service leaves an empty
    // list out of its answer.
    json op = f.cloud->NewOperation("projects/p/operations", c.response);
    f.cloud->Script({.method = "overrides.create"}, Answer::JSON(op));
    op["done"] = true;
    op["response"] = c.response;
    f.cloud->Script({.method = "operations.get"}, Answer::JSON(op));
    f.cloud->Put("tessary/v1/projects/p/limits/l/overrides/o-9",
                 {{"name", "projects/p/limits/l/overrides/o-9"}, {"value", "5"}});
    auto applied = f.h->Apply({{"limit", "l"}, {"value", "5"}});
    auto creates = f.Calls("overrides.create");
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].path, "/tessary/v1/projects/p/limits/l/overrides/");
    if (c.error.empty()) {
      ASSERT_TRUE(applied) << applied.error().Message();
      EXPECT_EQ(f.h->State()->id, "projects/p/limits/l/overrides/o-9");
      EXPECT_EQ(f.h->Attr("name"), "o-9");
    } else {
      ASSERT_FALSE(applied);
      EXPECT_EQ(applied.error().Message(), c.error);
    }
  }
}

}  // namespace
}  // namespace provider::core
