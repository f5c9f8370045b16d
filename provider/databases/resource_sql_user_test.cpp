/*
 * Runs the user resource against a fake cloud that holds instance "i" in project "p", and checks
 * the requests sent, the resulting state and the error texts. The tests cover the life of a user,
 * paging, failed and unfinished operations, and import. State migration is tested by calling its
 * function directly, without a cloud. Two tests also search the captured log lines for passwords.
 */
#include "provider/databases/resource_sql_user.h"

#include <gtest/gtest.h>

#include "platform/env.h"
#include "provider/databases/sql_test_support.h"
#include "testing/log_capture.h"

namespace provider::databases::sqltest {
namespace {

class SqlUser : public SqlCloudTest {
 public:
  void SetUp() override {
    SqlCloudTest::SetUp();
    cloud->Put(SqlAdminCloud::InstancePath("p", "i"), {{"name", "i"}, {"state", "RUNNABLE"}});
  }
  // Members of `extra` replace those of the same name, so a test states only what differs. It
  // cannot remove a member; the hostless test erases "host" itself.
  static json Config(json extra = json::object()) {
    json c = {{"name", "u"}, {"instance", "i"}, {"host", "%"}, {"password", "s3cret-pw"}};
    c.update(extra);
    return c;
  }
};

TEST_F(SqlUser, CreatePasswordChangeAndDeleteNeverLogThePassword) {
  SqlDebugLog log;
  platform::vz::Harness h = HarnessFor("zentara_sql_user");
  auto applied = h.Apply(Config());
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_EQ(Body(Of("sql.users.insert").at(0)),
            (json{{"name", "u"}, {"instance", "i"}, {"password", "s3cret-pw"}, {"host", "%"}}));
  EXPECT_EQ(h.State()->id, "u/%/i");
  EXPECT_EQ(h.Attr("project"), "p");
  // The read never sets the password, so the state still holds the configured one and the plan
  // finds no difference.
  auto same = h.Plan(Config());
  ASSERT_TRUE(same) << same.error().Message();
  EXPECT_TRUE(same->Empty()) << "an unchanged password sends nothing";

  cloud->ClearRequests();
  ASSERT_TRUE(h.Apply(Config({{"password", "n3w-secret"}})));
  ASSERT_EQ(Of("sql.users.update").size(), 1u);
  const Recorded put = Of("sql.users.update")[0];
  // "%25" is the percent-encoded host "%". Host and name stand in the query, and the body checked
  // next has no host.
  EXPECT_NE(put.target.find("host=%25&name=u"), std::string::npos) << put.target;
  EXPECT_EQ(Body(put), (json{{"name", "u"}, {"instance", "i"}, {"password", "n3w-secret"}}));
  // Only planned: a changed host must mean a new user, not an update in place.
  auto host = h.Plan(Config({{"password", "n3w-secret"}, {"host", "10.0.0.1"}}));
  ASSERT_TRUE(host);
  EXPECT_TRUE(host->RequiresNew());

  ASSERT_TRUE(h.Destroy());
  ASSERT_EQ(Of("sql.users.delete").size(), 1u);
  EXPECT_NE(Of("sql.users.delete")[0].target.find("host=%25&name=u"), std::string::npos);
  EXPECT_TRUE(sql->Users("p", "i").empty());
  // Covers both passwords over the whole run, from the first apply to the destroy.
  for (const std::string& line : log.capture.Lines()) {
    EXPECT_EQ(line.find("s3cret-pw"), std::string::npos) << line;
    EXPECT_EQ(line.find("n3w-secret"), std::string::npos) << line;
  }
}

TEST_F(SqlUser, AHostlessUserOnALaterPageIsFound) {
  // Three other users and the new one make four, which at two per page fill two pages.
  for (int n = 0; n < 3; ++n) sql->PutUser("p", "i", "other" + std::to_string(n), "%");
  sql->SetPageSize(2);
  platform::vz::Harness h = HarnessFor("zentara_sql_user");
  json cfg = Config();
  cfg.erase("host");
  auto applied = h.Apply(cfg);
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_FALSE(Body(Of("sql.users.insert").at(0)).contains("host"));
  EXPECT_EQ(h.State()->id, "u//i");
  // Counted before the refresh, so the two calls are the pages of the single read that ends the
  // create.
  EXPECT_EQ(Of("sql.users.list").size(), 2u) << "both pages";
  ASSERT_TRUE(h.Refresh());
  EXPECT_TRUE(h.Exists());
  auto again = h.Plan(cfg);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty());
}

TEST_F(SqlUser, OnlyAFailedInsertForgetsTheUserAndAGoneUserIsDeleted) {
  {
    platform::vz::Harness h = HarnessFor("zentara_sql_user");
    // The operation ends in an error, so no user was made and the id set before the wait must be
    // gone.
    sql->FailNextOperation("bad password");
    auto failed = h.Apply(Config({{"name", "f"}}));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().Message(),
              "Error, failure waiting for insertion of f into i: Error waiting for Insert User: bad password\n");
    EXPECT_FALSE(h.Exists());
  }
  {
    platform::vz::Harness h = HarnessFor("zentara_sql_user");
    // Here the operation does not finish in time. The user may yet appear, so the state must keep
    // it, in contrast to the block above.
    sql->HoldNextOperation();
    auto timedOut = h.Apply(Config({{"name", "t"}}));
    ASSERT_FALSE(timedOut);
    ASSERT_TRUE(h.Exists()) << "a wait that ran out keeps the user";
    EXPECT_EQ(h.State()->id, "t/%/i");
  }
  platform::vz::Harness h = HarnessFor("zentara_sql_user");
  ASSERT_TRUE(h.Apply(Config()));
  // A 404 on delete means that the user is already gone, and the destroy must count as done.
  cloud->Script({.method = "sql.users.delete"}, Answer::Error(404, "The user does not exist."));
  platform::Status destroyed = h.Destroy();
  EXPECT_TRUE(destroyed) << destroyed.error().Message();
  EXPECT_FALSE(h.Exists());
}

TEST_F(SqlUser, ImportTakesThreeOrFourParts) {
  sql->PutUser("p", "i", "u", "%");
  sql->PutUser("p", "i", "pg", "");
  struct Case {
    const char* id;
    const char* want;
  };
  // Four parts carry a host and three do not. The expected ids have the read's order, name first,
  // which shows that the import was followed by a read.
  for (const Case& c : {Case{"p/i/%/u", "u/%/i"}, Case{"p/i/pg", "pg//i"}}) {
    platform::vz::Harness h = HarnessFor("zentara_sql_user");
    platform::Status st = h.Import(c.id);
    ASSERT_TRUE(st) << c.id << ": " << st.error().Message();
    EXPECT_EQ(h.State()->id, c.want);
  }
  // Two and five parts lie just outside the accepted counts.
  for (const char* id : {"i/u", "p/i/h/u/x"}) {
    platform::vz::Harness h = HarnessFor("zentara_sql_user");
    platform::Status st = h.Import(id);
    ASSERT_FALSE(st) << id;
    EXPECT_EQ(st.error().Message(),
              "Invalid specifier. Expecting {project}/{instance}/{name} for postgres instance and "
              "{project}/{instance}/{host}/{name} for MySQL instance");
  }
}

// Needs no fixture, as the migration makes no call and ignores its Meta argument.
TEST(SqlUserMigrate, VersionZeroGetsTheInstanceAndNameAndHidesThePassword) {
  SqlDebugLog log;
  platform::vz::InstanceState v0{.id = "u", .attributes = {{"instance", "i"}, {"name", "u"}, {"password", "s3"}}, .meta = {}};
  auto migrated = resourceSqlUserMigrateState(0, v0, platform::vz::Meta());
  ASSERT_TRUE(migrated) << migrated.error().Message();
  EXPECT_EQ(migrated->id, "i/u");
  EXPECT_EQ(migrated->attributes.at("password"), "s3") << "the state keeps it";
  EXPECT_TRUE(log.capture.Has("[INFO] Found Zentara Sql User State v0; migrating to v1"));
  EXPECT_TRUE(log.capture.Has("[DEBUG] Attributes after migration: "));
  for (const std::string& line : log.capture.Lines()) EXPECT_EQ(line.find("s3"), std::string::npos) << line;

  auto empty = resourceSqlUserMigrateState(0, {}, platform::vz::Meta());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->Empty());
  // Uses the filled state on purpose: an empty one would be returned before the version is looked
  // at.
  auto later = resourceSqlUserMigrateState(2, v0, platform::vz::Meta());
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().Message(), "Unexpected schema version: 2");
}

}  // namespace
}  // namespace provider::databases::sqltest
