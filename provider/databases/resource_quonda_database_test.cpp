/*
 * Checks how a Quonda database is created, read, imported and deleted against a fake cloud that
 * takes the new database's name from its SQL statement. The helper also stores the parent instance
 * i, which the databases live under. The tests compare the long names on the wire with the short
 * "instance/name" id in the state, and cover rejected names, an answer without a name and a failed
 * operation.
 */
#include "provider/databases/resource_quonda_database.h"

#include <gtest/gtest.h>

#include "provider/core/engine_test_support.h"

namespace provider::databases {
namespace {

using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::OperationScript;
using torvane_testing::fakecloud::ResourceRoute;

// The service names a database by the statement that creates it.
::testing::AssertionResult StartQuondaDatabase(EngineFixture& f) {
  f.adjust_routes = [](ResourceRoute& r) {
    r.naming = ResourceRoute::Naming::kStatement;
    r.name_member = "createStatement";
  };
  auto started = f.Start(kQuondaDatabase, {{"QuondaBasePath", "quonda/v1/"}});
  // The instance the databases are kept in.
  if (started) f.PutParent("quonda/v1/projects/p/instances/i");
  return started;
}

// The instance given by its name or by its full name: the same URL, the
// same id, and nothing to plan afterwards.
TEST(QuondaDatabase, CreateSendsTheStatementAndTheIdIsInstanceSlashName) {
  // Each spelling gets a fresh fixture, so the second create does not meet the database made by
  // the first.
  for (const char* instance : {"i", "projects/p/instances/i"}) {
    SCOPED_TRACE(instance);
    EngineFixture f;
    ASSERT_TRUE(StartQuondaDatabase(f));
    const json config = {{"instance", instance}, {"name", "orders"}, {"ddl", {"s1", "s2"}}};
    auto applied = f.h->Apply(config);
    ASSERT_TRUE(applied) << applied.error().Message();
    auto creates = f.Calls("databases.create");
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].path, "/quonda/v1/projects/p/instances/i/databases");
    // The encoder folds the name into the statement and erases both name and instance from the
    // body; the instance appears only in the path.
    EXPECT_EQ(json::parse(creates[0].body),
              (json{{"createStatement", "CREATE DATABASE `orders`"}, {"extraStatements", {"s1", "s2"}}}));
    // The decoder splits the service's full name into its parts and rebuilds the id from instance
    // and name, replacing the longer form of the descriptor's id template.
    EXPECT_EQ(f.h->State()->id, "i/orders");
    EXPECT_EQ(f.h->Attr("instance"), "i");
    EXPECT_EQ(f.h->Get("ddl"), (json{"s1", "s2"})) << "kept as configured";
    // For the full spelling this rests on the field's suppress function: the state holds "i", the
    // configuration "projects/p/instances/i", and their last segments agree. Otherwise the
    // ForceNew field would plan a replacement.
    auto again = f.h->Plan(config);
    ASSERT_TRUE(again) << again.error().Message();
    EXPECT_TRUE(again->Empty());

    f.cloud->ClearRequests();
    ASSERT_TRUE(f.h->Destroy());
    EXPECT_EQ(f.Methods(), std::vector<std::string>{"databases.delete"}) << "no operation is awaited";
    EXPECT_EQ(f.cloud->Requests()[0].path, "/quonda/v1/projects/p/instances/i/databases/orders");
  }

  // Without ddl the body has no extraStatements member at all, rather than an empty list.
  EngineFixture f;
  ASSERT_TRUE(StartQuondaDatabase(f));
  ASSERT_TRUE(f.h->Apply({{"instance", "i"}, {"name", "bare"}}));
  EXPECT_EQ(f.Sent("databases.create"), (json{{"createStatement", "CREATE DATABASE `bare`"}}));
}

TEST(QuondaDatabase, ImportsNamesAndAFailedOperation) {
  EngineFixture f;
  ASSERT_TRUE(StartQuondaDatabase(f));
  f.cloud->Put("quonda/v1/projects/p/instances/i/databases/orders",
               {{"name", "projects/p/instances/i/databases/orders"}, {"state", "READY"}});
  // One form per import pattern. The two that name no project must still yield p.
  for (const char* import :
       {"projects/p/instances/i/databases/orders", "instances/i/databases/orders", "p/i/orders", "i/orders"}) {
    SCOPED_TRACE(import);
    auto imported = f.h->Import(import);
    ASSERT_TRUE(imported) << imported.error().Message();
    EXPECT_EQ(f.h->State()->id, "i/orders");
    EXPECT_EQ(f.h->Attr("project"), "p");
    EXPECT_EQ(f.h->Attr("state"), "READY");
  }
  // This answer has a state but no name, so the decoder fails before it touches the id.
  f.cloud->Script({.method = "databases.get"}, Answer::JSON({{"state", "READY"}}));
  auto nameless = f.h->Refresh();
  ASSERT_FALSE(nameless);
  EXPECT_EQ(nameless.error().Message(), "the QuondaDatabase answer has no text \"name\"");

  const struct {
    // The pattern needs a letter first and a letter or digit last, hence at least two characters:
    // "a" is too short, while "my_db-1" has its underscore and hyphen inside.
    const char* name;
    bool valid;
  } names[] = {{"a", false}, {"db_", false}, {"db-", false}, {"1db", false}, {"Db", false}, {"my_db-1", true}};
  for (const auto& n : names) {
    SCOPED_TRACE(n.name);
    auto plan = f.h->Plan({{"instance", "i"}, {"name", n.name}});
    EXPECT_EQ(bool(plan), n.valid) << (plan ? "" : plan.error().Message());
  }

  // A new fixture, since the first already holds an imported database and could not show that a
  // failed create leaves no state.
  EngineFixture failing;
  ASSERT_TRUE(StartQuondaDatabase(failing));
  failing.cloud->ScriptOperation(OperationScript{.error = {{"code", 3}, {"message", "bad statement"}}});
  auto applied = failing.h->Apply({{"instance", "i"}, {"name", "orders"}, {"ddl", {"nonsense"}}});
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().Message(),
            "Error waiting to create Database: Error waiting for Creating Database: Error code 3, message: bad "
            "statement");
  EXPECT_FALSE(failing.h->Exists());
}

}  // namespace
}  // namespace provider::databases
