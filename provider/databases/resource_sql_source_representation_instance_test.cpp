/*
 * Tests the source representation resource against the fake cloud, chiefly the way host and port
 * turn into one hostPort text and back. Good and broken texts are written straight into the fake's
 * record and read with a refresh. Other tests cover the values a plan refuses, the accepted import
 * ids and an empty answer.
 */
#include "provider/databases/resource_sql_source_representation_instance.h"

#include <gtest/gtest.h>

#include "platform/env.h"
#include "provider/databases/sql_test_support.h"
#include "testing/log_capture.h"

namespace provider::databases::sqltest {
namespace {

class SqlSourceRepresentation : public SqlCloudTest {
 public:
  // The port is left out, so tests that don't set it also exercise the default of 3306.
  static json Config(json extra = json::object()) {
    json c = {{"name", "src"}, {"database_version", "MYSQL_5_7"}, {"host", "10.0.0.5"}};
    c.update(extra);
    return c;
  }
  // Replaces the whole configuration object of the stored record, as if it had been changed
  // outside the resource. The record of src must exist already, since the result of Instance is
  // dereferenced without a check.
  void StoreHostPort(json value) {
    json held = *sql->Instance("p", "src");
    held["onPremisesConfiguration"] = {{"hostPort", std::move(value)}};
    cloud->Put(SqlAdminCloud::InstancePath("p", "src"), held);
  }
};

TEST_F(SqlSourceRepresentation, HostAndPortTravelAsOneText) {
  platform::vz::Harness h = HarnessFor("zentara_sql_source_representation_instance");
  auto applied = h.Apply(Config());
  ASSERT_TRUE(applied) << applied.error().Message();
  // The region was not configured, so it must be absent from the body instead of being sent empty.
  EXPECT_EQ(Body(Of("sql.instances.insert").at(0)),
            (json{{"name", "src"},
                  {"databaseVersion", "MYSQL_5_7"},
                  {"onPremisesConfiguration", {{"hostPort", "10.0.0.5:3306"}}}}));
  // Unlike a database instance, this create ends with the read: no users are listed or deleted.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"POST instances", "GET operations/op1", "GET instances/src"}));
  EXPECT_EQ(h.State()->id, "projects/p/instances/src");
  EXPECT_EQ(h.Attr("host"), "10.0.0.5");
  EXPECT_EQ(h.Attr("port"), "3306");
  auto same = h.Plan(Config());
  ASSERT_TRUE(same) << same.error().Message();
  EXPECT_TRUE(same->Empty());
  // Only a plan, so the state still holds port 3306 when the refreshes below begin.
  auto moved = h.Plan(Config({{"port", 3307}}));
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->RequiresNew());

  StoreHostPort("10.0.0.5:3307");
  ASSERT_TRUE(h.Refresh());
  EXPECT_EQ(h.Attr("port"), "3307");
  // The last colon splits this into fd00::5 and 3306. A split at the first colon would give the
  // host "fd00" and a port that is no number.
  StoreHostPort("fd00::5:3306");
  ASSERT_TRUE(h.Refresh());
  EXPECT_EQ(h.Attr("host"), "fd00::5");
  EXPECT_EQ(h.Attr("port"), "3306");
}

// A malformed answer has to fail the refresh with a message that shows the bad value, and must
// leave the state alone. All cases share one harness, so each also depends on the one before
// having kept the state.
TEST_F(SqlSourceRepresentation, AnswersThatHoldNoHostAndPortFail) {
  platform::vz::Harness h = HarnessFor("zentara_sql_source_representation_instance");
  ASSERT_TRUE(h.Apply(Config()));
  struct Case {
    json conf;
    std::string message;
  };
  // In order: no colon at all, a port that is no number, a number in place of the text, no
  // hostPort, and a plain text where the object belongs.
  const Case cases[] = {
      {{{"hostPort", "abc"}}, "unexpected value for hostPort, expected [host]:[port], got \"abc\""},
      {{{"hostPort", "10.0.0.5:x"}},
       "error converting port \"x\" to int: strconv.Atoi: parsing \"x\": invalid syntax"},
      {{{"hostPort", 3306}}, "unexpected value for hostPort, expected [host]:[port], got 3306"},
      {json::object(), "unexpected value for hostPort, expected [host]:[port], got nothing"},
      {"10.0.0.5:3306", "unexpected value for onPremisesConfiguration, expected an object, got \"10.0.0.5:3306\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conf.dump());
    // Starts from the full stored record so that the configuration is the only broken part and the
    // error can't come from another field.
    json held = *sql->Instance("p", "src");
    held["onPremisesConfiguration"] = c.conf;
    cloud->Put(SqlAdminCloud::InstancePath("p", "src"), held);
    // As scripted: the service itself leaves an empty object out.
    cloud->Script({.method = "sql.instances.get"}, Answer::JSON(held));
    platform::Status st = h.Refresh();
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().Message().find(c.message), std::string::npos) << st.error().Message();
    EXPECT_TRUE(h.Exists());
  }
}

// Bad values must be stopped while planning. Port 0, a host name in place of an IP address and a
// version in the wrong case are each refused with a message about the field concerned.
TEST_F(SqlSourceRepresentation, PlanRefusesWhatCannotBeSent) {
  platform::vz::Harness h = HarnessFor("zentara_sql_source_representation_instance");
  struct Case {
    json extra;
    std::string message;
  };
  for (const Case& c : {Case{{{"port", 0}}, "expected port to be in the range (1 - 65535), got 0"},
                        Case{{{"host", "db.example"}}, "could not parse \"host\" to IP address"},
                        Case{{{"database_version", "mysql_5_7"}}, "database_version"}}) {
    auto plan = h.Plan(Config(c.extra));
    ASSERT_FALSE(plan) << c.extra.dump();
    EXPECT_NE(plan.error().Message().find(c.message), std::string::npos) << plan.error().Message();
  }
  // Shows that the three refusals came from validation alone, without a single request.
  EXPECT_TRUE(cloud->Requests().empty());
  // The refused plans left nothing in the state, so the same harness can create now, and at(0)
  // below is this insert.
  auto v6 = h.Apply(Config({{"name", "v6"}, {"host", "fd00::5"}}));
  ASSERT_TRUE(v6) << v6.error().Message();
  // The address passes validation and is joined without brackets. The check of the host after it
  // proves that the read splits the text back into the same address.
  EXPECT_EQ(Body(Of("sql.instances.insert").at(0))["onPremisesConfiguration"]["hostPort"], "fd00::5:3306");
  EXPECT_EQ(h.Attr("host"), "fd00::5");
}

TEST_F(SqlSourceRepresentation, AnEmptyAnswerIsGoneAndImportsFillTheProject) {
  platform::vz::Harness h = HarnessFor("zentara_sql_source_representation_instance");
  ASSERT_TRUE(h.Apply(Config()));
  // All three forms give the same long id. "src" names no project, so p is filled in from the
  // provider.
  for (const char* id : {"p/src", "src", "projects/p/instances/src"}) {
    platform::vz::Harness imported = HarnessFor("zentara_sql_source_representation_instance");
    platform::Status st = imported.Import(id);
    ASSERT_TRUE(st) << id << ": " << st.error().Message();
    EXPECT_EQ(imported.State()->id, "projects/p/instances/src") << id;
    EXPECT_EQ(imported.Attr("host"), "10.0.0.5") << id;
  }
  ASSERT_TRUE(h.Destroy());
  EXPECT_FALSE(sql->Instance("p", "src"));
  // Created anew because the destroy above removed the record, and the refresh below needs a state
  // to drop.
  ASSERT_TRUE(h.Apply(Config()));
  SqlDebugLog log;
  // A status of 204 without a body, for one read. The record itself still stands in the fake, so
  // it is the empty answer alone that makes the refresh forget the resource.
  cloud->Script({.method = "sql.instances.get"}, Answer{.status = 204});
  ASSERT_TRUE(h.Refresh());
  EXPECT_FALSE(h.Exists());
  EXPECT_TRUE(log.capture.Has("[DEBUG] Removing SQLSourceRepresentationInstance because it no longer exists."));
}

}  // namespace
}  // namespace provider::databases::sqltest
