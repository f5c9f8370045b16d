/*
 * Tests the zentara_sql_database resource against the fake cloud, and
 * transformSQLDatabaseReadError on its own. The fixture puts a running instance i in place before
 * each of its tests, since planning a database reads its instance first. The tests then check the
 * request order, the lock that makes creates on one instance take turns, and which read errors
 * drop a database from the state.
 */
#include "provider/databases/resource_sql_database.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/env.h"
#include "platform/rest/api_error.h"
#include "provider/databases/sql_test_support.h"
#include "testing/log_capture.h"

namespace provider::databases::sqltest {
namespace {

class SqlDatabase : public SqlCloudTest {
 public:
  void SetUp() override {
    SqlCloudTest::SetUp();
    // Stored directly instead of created through a resource, so no insert or operation for the
    // instance turns up in the traces.
    cloud->Put(SqlAdminCloud::InstancePath("p", "i"), {{"name", "i"}, {"state", "RUNNABLE"}});
  }
  // Keys in extra replace the defaults, so Config({{"name", "a"}}) is database a on instance i.
  static json Config(json extra = json::object()) {
    json c = {{"name", "db"}, {"instance", "i"}};
    c.update(extra);
    return c;
  }
};

TEST_F(SqlDatabase, CreateWaitsAndACollationChangePutsTheWholeRecord) {
  sql->SetPolls(2);
  platform::vz::Harness h = HarnessFor("zentara_sql_database");
  auto applied = h.Apply(Config());
  ASSERT_TRUE(applied) << applied.error().Message();
  // Charset and collation are not configured, so they are left out of the body and the service
  // picks them.
  EXPECT_EQ(Body(Of("sql.databases.insert").at(0)), (json{{"name", "db"}, {"instance", "i"}}));
  // The plan reads the instance the database is made in first.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"GET instances/i", "POST instances/i/databases", "GET operations/op1",
                                               "GET operations/op1", "GET instances/i/databases/db"}));
  EXPECT_EQ(h.State()->id, "projects/p/instances/i/databases/db");
  // This value was not configured: it came back with the read after the create, and the plan below
  // must not take it for a change.
  EXPECT_EQ(h.Attr("charset"), "utf8");
  EXPECT_EQ(h.Attr("self_link"), "https://sqladmin.zentaraapis.com/sql/v1beta4/projects/p/instances/i/databases/db");
  auto same = h.Plan(Config());
  ASSERT_TRUE(same) << same.error().Message();
  EXPECT_TRUE(same->Empty());

  cloud->ClearRequests();
  auto changed = h.Apply(Config({{"collation", "utf8_bin"}}));
  ASSERT_TRUE(changed) << changed.error().Message();
  ASSERT_EQ(Of("sql.databases.update").size(), 1u);
  // The configuration changes only the collation, yet the body also carries the charset. It comes
  // from the state, because the update replaces the whole record and names no update mask.
  EXPECT_EQ(Body(Of("sql.databases.update")[0]),
            (json{{"charset", "utf8"}, {"collation", "utf8_bin"}, {"name", "db"}, {"instance", "i"}}));
  EXPECT_EQ(Of("sql.databases.update")[0].query.count("updateMask"), 0u);
  EXPECT_EQ(h.Attr("collation"), "utf8_bin");
  auto renamed = h.Plan(Config({{"name", "db2"}}));
  ASSERT_TRUE(renamed);
  EXPECT_TRUE(renamed->RequiresNew());
}

// The lock on the instance must be held from the insert through the read back, not just around the
// insert. Two threads create on the same instance and the trace shows whether their requests
// mixed.
TEST_F(SqlDatabase, CreatesOnOneInstanceTakeTurnsUntilTheirReadBack) {
  // Makes one create five requests long: the insert, three polls and the read. That gives the 10
  // entries expected below and leaves time for the other thread to cut in if nothing held it back.
  sql->SetPolls(3);
  platform::vz::Harness a = HarnessFor("zentara_sql_database");
  platform::vz::Harness b = HarnessFor("zentara_sql_database");
  // Each thread writes only its own status, and both are read after the joins, so they need no
  // lock. The checks wait until then because a failed ASSERT leaves only the function it stands
  // in.
  platform::Status sa = platform::Ok(), sb = platform::Ok();
  auto create = [](platform::vz::Harness& h, const char* name, platform::Status& out) {
    auto applied = h.Apply(Config({{"name", name}}));
    if (!applied) out = platform::Fail(applied.error());
  };
  std::thread ta([&] { create(a, "a", sa); });
  std::thread tb([&] { create(b, "b", sb); });
  ta.join();
  tb.join();
  ASSERT_TRUE(sa) << sa.error().Message();
  ASSERT_TRUE(sb) << sb.error().Message();
  // The plans' reads of the instance aside, which take no lock.
  std::vector<std::string> trace = Trace();
  // std::erase returns how many entries it removed: one instance read for the plan of each create.
  EXPECT_EQ(std::erase(trace, "GET instances/i"), 2u);
  ASSERT_EQ(trace.size(), 10u);
  // One create's insert, polls and read, then the other's.
  const std::string first = trace[4].substr(trace[4].rfind('/') + 1);
  // Either thread may win, so the winner's name is taken from the trace. Index 4 must be its read
  // and index 5 the loser's insert; an overlap would put another request in one of these places.
  EXPECT_EQ(trace[4], "GET instances/i/databases/" + first);
  EXPECT_EQ(trace[5], "POST instances/i/databases");
  EXPECT_EQ(trace[9], std::string("GET instances/i/databases/") + (first == "a" ? "b" : "a"));
}

// A status of 400 is not enough to call a database gone. With another message the refresh fails
// and the state stays; with the instance stopped the refresh succeeds and the state is dropped.
TEST_F(SqlDatabase, AStoppedInstanceMeansGoneOtherBadRequestsFail) {
  platform::vz::Harness h = HarnessFor("zentara_sql_database");
  ASSERT_TRUE(h.Apply(Config()));
  cloud->Script({.method = "sql.databases.get"}, Answer::Error(400, "Invalid value for collation."));
  platform::Status other = h.Refresh();
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().Message().starts_with(
      "Error reading SQLDatabase \"projects/p/instances/i/databases/db\": Error 400: Invalid value"))
      << other.error().Message();
  EXPECT_TRUE(h.Exists());

  // Overwrites the running record from SetUp, so the next read of the database meets a stopped
  // instance.
  cloud->Put(SqlAdminCloud::InstancePath("p", "i"), {{"name", "i"}, {"state", "STOPPED"}});
  SqlDebugLog log;
  ASSERT_TRUE(h.Refresh());
  EXPECT_FALSE(h.Exists());
  EXPECT_NE(log.All().find("[DEBUG] Transformed SQLDatabase error"), std::string::npos);
  EXPECT_NE(log.All().find("[WARN] Removing SQLDatabase \"projects/p/instances/i/databases/db\" because it's gone"),
            std::string::npos)
      << log.All();
}

// Needs no cloud, as the function maps one error to another. The code and the message must both
// match: 400 with the stopped text becomes 404, while 400 with other text and 409 with the stopped
// text keep their codes.
TEST(SqlDatabaseReadError, OnlyTheStoppedInstanceBecomesNotFound) {
  // An error that holds no API error comes back with its message unchanged.
  platform::Error plain("no answer");
  EXPECT_EQ(transformSQLDatabaseReadError(plain).Message(), "no answer");
  struct Case {
    int code;
    std::string message;
    int want;
  };
  for (const Case& c : {Case{400, "Invalid request since instance is not running.", 404}, Case{400, "bad", 400},
                        Case{409, "Invalid request since instance is not running.", 409}}) {
    platform::rest::ApiError api;
    api.code = c.code;
    api.message = c.message;
    // Wrapped with %w, so the function has to look through the chain for the API error instead of
    // at the outermost error alone.
    platform::Error wrapped = platform::Errorf("reading: %w", platform::rest::NewApiError(api));
    platform::Error got = transformSQLDatabaseReadError(wrapped);
    ASSERT_NE(platform::rest::FindApiError(got), nullptr);
    EXPECT_EQ(platform::rest::FindApiError(got)->code, c.want) << c.message;
    EXPECT_FALSE(got.Message().starts_with("reading: ")) << "the API error itself, not its wrapper";
  }
}

TEST_F(SqlDatabase, ImportFormsAndAGoneDelete) {
  platform::vz::Harness h = HarnessFor("zentara_sql_database");
  ASSERT_TRUE(h.Apply(Config()));
  // Project q holds an instance and a database of the same names as p. An import that read the
  // project wrongly would still find something, so the project in the resulting id is what tells
  // the forms apart.
  cloud->Put(SqlAdminCloud::InstancePath("q", "i"), {{"name", "i"}, {"state", "RUNNABLE"}});
  cloud->Put(SqlAdminCloud::InstancePath("q", "i") + "/databases/db",
             {{"name", "db"}, {"instance", "i"}, {"charset", "utf8"}, {"collation", "c"}});
  struct Case {
    const char* id;
    const char* project;
  };
  // Two parts are instance and database, with the project filled in as p. A third part in front is
  // the project.
  for (const Case& c : {Case{"i/db", "p"}, Case{"q/i/db", "q"}, Case{"instances/i/databases/db", "p"},
                        Case{"projects/q/instances/i/databases/db", "q"}}) {
    platform::vz::Harness imported = HarnessFor("zentara_sql_database");
    platform::Status st = imported.Import(c.id);
    ASSERT_TRUE(st) << c.id << ": " << st.error().Message();
    EXPECT_EQ(imported.State()->id, std::string("projects/") + c.project + "/instances/i/databases/db") << c.id;
    EXPECT_EQ(imported.Attr("instance"), "i") << c.id;
    EXPECT_EQ(imported.Attr("name"), "db") << c.id;
  }
  // Only the record in p is removed, behind the state's back. The delete then finds nothing and
  // must still succeed.
  cloud->Remove(SqlAdminCloud::InstancePath("p", "i") + "/databases/db");
  platform::Status destroyed = h.Destroy();
  EXPECT_TRUE(destroyed) << destroyed.error().Message();
  EXPECT_FALSE(h.Exists());
}

}  // namespace
}  // namespace provider::databases::sqltest
