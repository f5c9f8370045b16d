#include "provider/databases/resource_datastore_index.h"

#include <gtest/gtest.h>

#include "provider/core/engine_test_support.h"

namespace provider::databases {
namespace {

using core::EngineFixture;
using nlohmann::json;

TEST(DatastoreIndex, CreateSendsTheDefaultAndThePropertiesInOrderAndTheIdEndsWithTheIndexId) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kDatastoreIndex, {{"DatastoreBasePath", "datastore/v1/"}}));
  const json config = {{"kind", "Task"},
                       {"properties", {{{"name", "a"}, {"direction", "ASCENDING"}}, {{"name", "b"}, {"direction", "DESCENDING"}}}}};
  auto applied = f.h->Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_EQ(f.Sent("indexes.create"),
            (json{{"kind", "Task"},
                  {"ancestor", "NONE"},
                  {"properties",
                   {{{"name", "a"}, {"direction", "ASCENDING"}}, {{"name", "b"}, {"direction", "DESCENDING"}}}}}));
  const std::string index = f.h->Attr("index_id");
  ASSERT_FALSE(index.empty());
  EXPECT_EQ(f.h->State()->id, "projects/p/indexes/" + index);
  auto again = f.h->Plan(config);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());

  // The read keeps the order of the service's list.
  const std::string path = "datastore/v1/projects/p/indexes/" + index;
  json stored = *f.cloud->Resource(path);
  stored["properties"] = {{{"name", "b"}, {"direction", "DESCENDING"}}, {{"name", "a"}, {"direction", "ASCENDING"}}};
  f.cloud->Put(path, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Get("properties"),
            (json{{{"name", "b"}, {"direction", "DESCENDING"}}, {{"name", "a"}, {"direction", "ASCENDING"}}}));

  f.h->SetState(std::nullopt);
  ASSERT_TRUE(f.h->Apply({{"kind", "Task"}}));
  EXPECT_EQ(f.Sent("indexes.create"), (json{{"kind", "Task"}, {"ancestor", "NONE"}})) << "no properties, no member";
}

TEST(DatastoreIndex, ImportFormsAgreeAndAWaitThatRunsOutKeepsTheOperation) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kDatastoreIndex, {{"DatastoreBasePath", "datastore/v1/"}}));
  f.cloud->Put("datastore/v1/projects/p/indexes/x", {{"indexId", "x"}, {"kind", "Task"}, {"ancestor", "ALL_ANCESTORS"}});
  for (const char* id : {"projects/p/indexes/x", "p/x", "x"}) {
    auto imported = f.h->Import(id);
    ASSERT_TRUE(imported) << id << ": " << imported.error().Message();
    ASSERT_TRUE(f.h->Exists()) << id;
    EXPECT_EQ(f.h->State()->id, "projects/p/indexes/x");
    EXPECT_EQ(f.h->Attr("kind"), "Task");
    EXPECT_EQ(f.h->Attr("ancestor"), "ALL_ANCESTORS");
  }

  // Until the operation gives the index id, the id would name the
  // collection: a wait that runs out keeps the operation instead, and the
  // next refresh takes the index id from it.
  f.h->SetState(std::nullopt);
  f.cloud->ScriptOperation({.never = true});
  const json config = {{"kind", "Task"}, {"timeouts", {{"create", "1m"}}}};
  auto slow = f.h->Apply(config);
  ASSERT_FALSE(slow);
  ASSERT_TRUE(f.h->Exists());
  const std::string id = f.h->State()->id;
  ASSERT_TRUE(id.starts_with(core::kPendingCreateId)) << id;
  const std::string op = id.substr(core::kPendingCreateId.size());
  EXPECT_NE(slow.error().Message().find("the state keeps the operation \"" + op + "\""), std::string::npos)
      << slow.error().Message();
  EXPECT_TRUE(f.h->Plan(config)->Empty()) << "no second index";
  f.cloud->Script({.http_method = "GET", .path = "/datastore/v1/" + op},
                  torvane_testing::fakecloud::Answer::JSON(
                      {{"name", op}, {"done", true}, {"response", {{"indexId", "x"}}}}));
  auto adopted = f.h->Refresh();
  ASSERT_TRUE(adopted) << adopted.error().Message();
  EXPECT_EQ(f.h->State()->id, "projects/p/indexes/x");
  EXPECT_EQ(f.h->Attr("index_id"), "x");
  EXPECT_EQ(f.h->Attr("ancestor"), "ALL_ANCESTORS");
}

// The operation's name that the state keeps goes into the poll's URL: a
// name that is no path value is refused, whether the state holds it or the
// create's answer gave it, and nothing is sent for it. The index such a
// create asked for may exist: the state keeps it as configured, without
// that name, so that the next apply makes no second one, and every refresh
// keeps it until an import names it.
TEST(DatastoreIndex, AnOperationNameThatIsNoPathValueIsNeverPolled) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kDatastoreIndex, {{"DatastoreBasePath", "datastore/v1/"}}));
  const json config = {{"kind", "Task"}, {"timeouts", {{"create", "1m"}}}};
  const std::string hostile = "projects/proj/operations/op?alt=media&pageToken=INJECTED";
  const std::string reason = "invalid value for operation name: \"?\" is not allowed in a URL path";

  // A state that a create kept with such a name: read as one that names
  // nothing, never polled.
  ASSERT_TRUE(f.h->Apply(config));
  platform::vz::InstanceState state = *f.h->State();
  state.id = std::string(core::kPendingCreateId) + hostile;
  f.h->SetState(state);
  f.cloud->ClearRequests();
  auto read = f.h->Refresh();
  ASSERT_TRUE(read) << read.error().Message();
  EXPECT_EQ(f.h->State()->id, std::string(core::kPendingCreateId) + hostile);
  EXPECT_TRUE(f.cloud->Requests().empty());

  // A create answered with such a name: the wait refuses it, and the state
  // keeps the index without it.
  f.h->SetState(std::nullopt);
  f.cloud->Script({.method = "indexes.create"},
                  torvane_testing::fakecloud::Answer::JSON({{"name", hostile}, {"done", false}}));
  f.cloud->ClearRequests();
  auto made = f.h->Apply(config);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().Message(),
            "Error waiting to create Index: " + reason +
                "; the Index may have been made, and only the operation's result names it: the state keeps the "
                "Index as configured, without the operation, so that no second Index is made, and an import "
                "names it");
  ASSERT_TRUE(f.h->Exists());
  EXPECT_EQ(f.h->State()->id, std::string(core::kPendingCreateId));
  EXPECT_EQ(f.h->Attr("kind"), "Task");
  ASSERT_EQ(f.cloud->Requests().size(), 1u) << "the create only";
  EXPECT_EQ(f.cloud->Requests()[0].method, "indexes.create");
  EXPECT_TRUE(f.h->Plan(config)->Empty()) << "no second index";
  // Every later refresh keeps it, without a request; a change waits for the
  // import that names it.
  auto next = f.h->Refresh();
  ASSERT_TRUE(next) << next.error().Message();
  EXPECT_EQ(f.h->State()->id, std::string(core::kPendingCreateId));
  EXPECT_TRUE(f.h->Plan(config)->Empty());
  EXPECT_EQ(f.cloud->Requests().size(), 1u);
  auto destroyed = f.h->Destroy();
  ASSERT_FALSE(destroyed);
  EXPECT_EQ(destroyed.error().Message(),
            "Index may have been made by a create whose operation cannot be read: nothing names it, so it can be "
            "deleted once it is imported");
  EXPECT_EQ(f.cloud->Requests().size(), 1u);
}

}  // namespace
}  // namespace provider::databases
