/*
 * Drives the zentara_sql_database_instance resource through create, plan, update, refresh, import
 * and destroy against a fake cloud. A test applies a Config through a Harness, then compares the
 * recorded requests, the harness state and the captured log lines. The fixture's sql member shapes
 * the service's behaviour, such as polls, page size and failing operations, while cloud holds the
 * raw records and one-off scripted answers. Recorded requests pile up until ClearRequests, so
 * every count and every at(0) depends on where that was last called.
 */
#include "provider/databases/resource_sql_database_instance.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "provider/databases/sql_test_support.h"
#include "platform/env.h"
#include "testing/log_capture.h"

namespace provider::databases::sqltest {
namespace {

using torvane_testing::fakecloud::Match;

// Builds the smallest configuration and lays the overrides on top: Config({{"disk_size", 10}})
// gives one settings block with tier db-f1 and disk_size 10. Both merges are shallow, so a
// "settings" key in extra would replace the whole block. The is_object checks let callers pass {}
// for an argument: that makes a null json, on which update would throw.
json Config(json settings = json::object(), json extra = json::object()) {
  json s = {{"tier", "db-f1"}};
  if (settings.is_object()) s.update(settings);
  json c = {{"name", "n"}, {"settings", {s}}};
  if (extra.is_object()) c.update(extra);
  return c;
}

class SqlInstance : public SqlCloudTest {};

// Collects every line, debug lines included, while alive.
struct DebugLog {
  // The capture member is built before this body runs, so it is already in place when debug output
  // is switched on. The variable belongs to the whole process, hence the limit to this object's
  // lifetime.
  DebugLog() { (void)platform::Setenv("VZ_LOG", "DEBUG"); }
  ~DebugLog() { (void)platform::Unsetenv("VZ_LOG"); }
  std::string All() const { return capture.All(); }
  torvane_testing::LogCapture capture{10};
};

// Follows one create from insert to a settled plan. The removal must match the user's name and
// host together, must look past the first page of users and must wait for its own operation.
TEST_F(SqlInstance, CreateInsertsWaitsAndRemovesEveryDefaultRootUser) {
  // The default user comes after two others, on the third page of one.
  sql->PutUser("p", "n", "admin", "%");
  // Same name but another host: this user has to survive, which the check of the remaining users
  // confirms.
  sql->PutUser("p", "n", "root", "other");
  // With one user on a page, the three users take three list requests. A search that stopped after
  // the first page would miss root@%.
  sql->SetPageSize(1);
  sql->SetPolls(2);
  platform::vz::Harness h = HarnessFor("zentara_sql_database_instance");
  auto applied = h.Apply(Config());
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_EQ(h.State()->id, "n");
  // Config gives just the name and the tier. The rest of this body is filled in by the resource,
  // so a changed default shows up here.
  EXPECT_EQ(Body(Of("sql.instances.insert").at(0)),
            (json{{"name", "n"},
                  {"region", "r"},
                  {"databaseVersion", "MYSQL_5_6"},
                  {"settings",
                   {{"tier", "db-f1"}, {"pricingPlan", "PER_USE"}, {"replicationType", "SYNCHRONOUS"},
                    {"storageAutoResize", true}}}}));
  // The order matters: insert, two polls of op1, the read of the instance, three user pages, then
  // the delete and two polls of op2. Two polls for each operation come from SetPolls(2).
  EXPECT_EQ(Trace(), (std::vector<std::string>{"POST instances", "GET operations/op1", "GET operations/op1",
                                               "GET instances/n", "GET instances/n/users", "GET instances/n/users",
                                               "GET instances/n/users", "DELETE instances/n/users",
                                               "GET operations/op2", "GET operations/op2"}));
  ASSERT_EQ(Of("sql.users.delete").size(), 1u);
  // The host "%" has to travel as %25, because a bare percent sign in a query starts an escape.
  EXPECT_NE(Of("sql.users.delete")[0].target.find("host=%25&name=root"), std::string::npos)
      << Of("sql.users.delete")[0].target;
  EXPECT_EQ(sql->Users("p", "n"), (std::vector<std::string>{"admin@%", "root@other"}));
  EXPECT_EQ(h.Attr("connection_name"), "p:r:n");
  EXPECT_EQ(h.Attr("public_ip_address"), "192.0.2.10");
  EXPECT_EQ(h.Attr("settings.0.version"), "1");

  // Planning the same configuration again must find nothing to do, so values filled in by the
  // resource or the service don't come back as differences.
  auto again = h.Plan(Config());
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());
}

// The version read into the state goes back as settingsVersion: the create leaves version 1, the
// update sends "1", and the read after it stores 2. The disk size is a number in the configuration
// but the text "20" in the body.
TEST_F(SqlInstance, UpdatePutsTheSettingsWithTheirVersionAndAShrinkReplaces) {
  platform::vz::Harness h = HarnessFor("zentara_sql_database_instance");
  ASSERT_TRUE(h.Apply(Config({{"disk_size", 10}})));
  cloud->ClearRequests();
  auto grown = h.Apply(Config({{"disk_size", 20}}));
  ASSERT_TRUE(grown) << grown.error().Message();
  ASSERT_EQ(Of("sql.instances.update").size(), 1u);
  EXPECT_EQ(Body(Of("sql.instances.update")[0]),
            (json{{"settings",
                   {{"tier", "db-f1"}, {"pricingPlan", "PER_USE"}, {"replicationType", "SYNCHRONOUS"},
                    {"storageAutoResize", true}, {"dataDiskSizeGb", "20"}, {"settingsVersion", "1"}}}}));
  EXPECT_EQ(h.Attr("settings.0.version"), "2");
  // The state holds 20 here and a plan doesn't change it, so both plans compare with 20: going to
  // 10 needs a new instance, going to 30 is done in place.
  auto shrink = h.Plan(Config({{"disk_size", 10}}));
  ASSERT_TRUE(shrink) << shrink.error().Message();
  EXPECT_TRUE(shrink->RequiresNew());
  auto grow = h.Plan(Config({{"disk_size", 30}}));
  ASSERT_TRUE(grow) << grow.error().Message();
  EXPECT_FALSE(grow->RequiresNew());
}

// Backups and binary logs off: the service answers no backup
// configuration, which is what such a block is; nothing more to write.
TEST_F(SqlInstance, BackupsAllOffAreTheNoBackupBlockTheServiceAnswers) {
  platform::vz::Harness h = HarnessFor("zentara_sql_database_instance");
  const json off = Config({{"backup_configuration", {{{"enabled", false}, {"binary_log_enabled", false}}}}});
  ASSERT_TRUE(h.Apply(off));
  auto again = h.Plan(off);
  ASSERT_TRUE(again) << again.error().Message();
  // The streamed text is evaluated only when the expectation fails, so begin() is not dereferenced
  // for a plan without attributes.
  EXPECT_TRUE(again->Empty()) << again->attributes.begin()->first;

  // Backups are really on now, so switching them off is a true change. This guards against
  // treating the block as equal to no block in both directions, which would drop the update.
  ASSERT_TRUE(h.Apply(Config({{"backup_configuration", {{{"enabled", true}, {"start_time", "03:00"}}}}})));
  cloud->ClearRequests();
  ASSERT_TRUE(h.Apply(off));
  ASSERT_EQ(Of("sql.instances.update").size(), 1u) << "switched off once";
  auto settled = h.Plan(off);
  ASSERT_TRUE(settled) << settled.error().Message();
  EXPECT_TRUE(settled->Empty()) << settled->attributes.begin()->first;
}

// The tier alone decides whether storageAutoResize is sent. "xd" shows that a d further along the
// name doesn't put a tier in the D0 group, and "db-n1-standard-1" that a lower-case d at the start
// doesn't either.
TEST_F(SqlInstance, TierGenerationDecidesAutoResizeAndSuppression) {
  struct Case {
    const char* tier;
    bool sendsResize;
  };
  for (const Case& c : {Case{"db-n1-standard-1", true}, Case{"xd", true}, Case{"D0", false}}) {
    SCOPED_TRACE(c.tier);
    cloud->ClearRequests();
    platform::vz::Harness h = HarnessFor("zentara_sql_database_instance");
    // The tier's first letter gives each round its own instance name: gd, gx and gD.
    json cfg = Config({{"tier", c.tier}, {"disk_autoresize", false}}, {{"name", std::string("g") + c.tier[0]}});
    ASSERT_TRUE(h.Apply(cfg));
    json settings = Body(Of("sql.instances.insert").at(0))["settings"];
    EXPECT_EQ(settings.contains("storageAutoResize"), c.sendsResize);
    // An explicit false must be sent as false. Leaving it out as if it were unset would lose the
    // user's choice.
    if (c.sendsResize) {
      EXPECT_EQ(settings["storageAutoResize"], false);
    }
    if (!c.sendsResize) {
      DebugLog log;
      // Changed after the apply, so the availability type is the one difference between state and
      // configuration, and an empty plan can only come from its suppression.
      cfg["settings"][0]["availability_type"] = "REGIONAL";
      auto plan = h.Plan(cfg);
      ASSERT_TRUE(plan) << plan.error().Message();
      EXPECT_TRUE(plan->Empty());
      EXPECT_NE(log.All().find("[DEBUG] suppressing diff on settings.0.availability_type due to 1st gen instance type"),
                std::string::npos);
    }
    ASSERT_TRUE(h.Destroy());
  }
}

// Both versions configure a root password, but just the SQL Server one may send it. The log must
// not show it in either case, neither while planning nor while applying.
TEST_F(SqlInstance, RootPasswordOnlyForSqlServerAndNeverLogged) {
  for (const char* version : {"SQLSERVER_2017_STANDARD", "MYSQL_5_7"}) {
    SCOPED_TRACE(version);
    cloud->ClearRequests();
    // Opened before the first plan, so that the lines of the plan are searched too.
    DebugLog log;
    platform::vz::Harness h = HarnessFor("zentara_sql_database_instance");
    const json cfg = Config({}, {{"name", std::string("i") + version[0]},
                                 {"database_version", version},
                                 {"root_password", "s3cret-pw"}});
    // The plan treats the password as a secret.
    auto plan = h.Plan(cfg);
    ASSERT_TRUE(plan) << plan.error().Message();
    // Asserted first because at() on the next line throws for a missing key.
    ASSERT_TRUE(plan->attributes.contains("root_password"));
    EXPECT_TRUE(plan->attributes.at("root_password").sensitive) << "the plan would show the password";
    ASSERT_TRUE(h.Apply(cfg));
    json body = Body(Of("sql.instances.insert").at(0));
    EXPECT_EQ(body.contains("rootPassword"), std::string(version).starts_with("SQLSERVER"));
    if (body.contains("rootPassword")) {
      EXPECT_EQ(body["rootPassword"], "s3cret-pw");
    }
    // The capture holds the insert's own line and its dump, the lines that
    // could show the password, so the search below is not over nothing.
    const std::vector<std::string> lines = log.capture.Lines();
    ASSERT_FALSE(lines.empty()) << "nothing was captured";
    ASSERT_NE(log.All().find("[DEBUG] SQL Database Instance create request: "), std::string::npos) << log.All();
    ASSERT_NE(log.All().find("POST /sql/v1beta4/projects/p/instances?"), std::string::npos) << log.All();
    // The redacted marker shows that the dump did contain the field and that its value was masked,
    // not that the field was skipped.
    if (body.contains("rootPassword")) {
      EXPECT_NE(log.All().find("\"rootPassword\":\"<redacted>\""), std::string::npos) << log.All();
    }
    for (const std::string& line : lines) EXPECT_EQ(line.find("s3cret-pw"), std::string::npos) << line;
    ASSERT_TRUE(h.Destroy());
  }
}

// The name in the request, the name in the state and the id must be one and the same. A name
// generated a second time after the insert would leave the state pointing at an instance that
// doesn't exist.
TEST_F(SqlInstance, AGeneratedNameIsStoredBeforeTheInsert) {
  platform::vz::Harness h = HarnessFor("zentara_sql_database_instance");
  json cfg = Config();
  cfg.erase("name");
  ASSERT_TRUE(h.Apply(cfg));
  const std::string name = Body(Of("sql.instances.insert").at(0))["name"];
  EXPECT_TRUE(name.starts_with("varozudaz-")) << name;
  EXPECT_EQ(h.Attr("name"), name);
  EXPECT_EQ(h.State()->id, name);
}

// A replica differs from a plain create in three ways: it locks on the master's name, skips the
// removal of the default root user, and sends the master with its project in front.
TEST_F(SqlInstance, AReplicaHoldsItsMastersLockAndKeepsItsUsers) {
  cloud->Put(SqlAdminCloud::InstancePath("p", "m"), {{"name", "m"}, {"state", "RUNNABLE"}});  // the master, held
  platform::vz::Harness h = HarnessFor("zentara_sql_database_instance");
  DebugLog log;
  auto applied = h.Apply(Config({}, {{"master_instance_name", "m"}}));
  ASSERT_TRUE(applied) << applied.error().Message();
  // The lock's key is made of the project and the master, p and m, not of the replica's own name
  // n.
  EXPECT_NE(log.All().find("zentara-sql-database-instance-p-m"), std::string::npos) << log.All();
  EXPECT_TRUE(Of("sql.users.list").empty());
  // The service holds "p:m" while the state holds "m" as configured. Without that conversion on
  // the read the next plan would show a difference on the master.
  EXPECT_EQ(sql->Instance("p", "n")->value("masterInstanceName", ""), "p:m");
  EXPECT_EQ(h.Attr("master_instance_name"), "m");
  auto again = h.Plan(Config({}, {{"master_instance_name", "m"}}));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty());
}

// The service answers a replica's failoverTarget alone: after an import the
// credentials and settings sent with the insert are taken as configured,
// the texts and the numbers and switches alike, and the live replica stays.
TEST_F(SqlInstance, AnImportedReplicaTakesItsSentConfigurationAsConfigured) {
  cloud->Put(SqlAdminCloud::InstancePath("p", "m"), {{"name", "m"}, {"state", "RUNNABLE"}});  // the master, held
  const json cfg = Config({}, {{"master_instance_name", "m"},
                               {"replica_configuration",
                                {{{"username", "repl"},
                                  {"password", "repl-pw"},
                                  {"ca_certificate", "ca"},
                                  {"dump_file_path", "bucket/dump.sql"},
                                  {"connect_retry_interval", 30},
                                  {"verify_server_certificate", true}}}}});
  // This harness only creates the replica. Its state is left aside so that the import below starts
  // from nothing but what the service answers.
  platform::vz::Harness made = HarnessFor("zentara_sql_database_instance");
  auto applied = made.Apply(cfg);
  ASSERT_TRUE(applied) << applied.error().Message();
  // The service must hold a replica configuration, or the import would have no block to bring
  // back.
  ASSERT_TRUE(sql->Instance("p", "n")->contains("replicaConfiguration"));

  platform::vz::Harness h = HarnessFor("zentara_sql_database_instance");
  platform::Status st = h.Import("p/n");
  ASSERT_TRUE(st) << st.error().Message();
  // The import finds one block, but its username is empty since the service doesn't answer it. The
  // plan has to tell "not known" from "changed" here.
  EXPECT_EQ(h.Attr("replica_configuration.#"), "1");
  EXPECT_EQ(h.Attr("replica_configuration.0.username"), "");
  auto plan = h.Plan(cfg);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_FALSE(plan->RequiresNew()) << "an import would replace the live replica";
  EXPECT_TRUE(plan->Empty());
  std::vector<std::string> taken;
  // A warning starts with the quoted attribute followed by a colon. Cutting at the first colon
  // leaves just the attribute, and the sort makes the comparison independent of the order of the
  // warnings.
  for (const std::string& w : plan->warnings) taken.push_back(w.substr(0, w.find(':')));
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(taken, (std::vector<std::string>{
                       "\"replica_configuration.0.ca_certificate\"", "\"replica_configuration.0.connect_retry_interval\"",
                       "\"replica_configuration.0.dump_file_path\"", "\"replica_configuration.0.password\"",
                       "\"replica_configuration.0.username\"", "\"replica_configuration.0.verify_server_certificate\""}));
  // Applying records the taken values in the state. It must do so without an insert or a delete,
  // since either would mean the live replica was touched.
  cloud->ClearRequests();
  ASSERT_TRUE(h.Apply(cfg));
  EXPECT_TRUE(Of("sql.instances.insert").empty());
  EXPECT_TRUE(Of("sql.instances.delete").empty());
  // The state holds them now: a changed credential replaces the replica.
  json changed = cfg;
  changed["replica_configuration"][0]["username"] = "other";
  plan = h.Plan(changed);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->RequiresNew());
}

TEST_F(SqlInstance, ConflictsAreRetriedUntilTheNameIsOneOfADeletedInstance) {
  platform::vz::Harness h = HarnessFor("zentara_sql_database_instance");
  // Two conflicts are scripted, so the third insert gets through, which gives the count of 3
  // below.
  cloud->Script({.method = "sql.instances.insert"}, Answer::Error(409, "Operation failed because another operation was already in progress."), 2);
  auto applied = h.Apply(Config());
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_EQ(Of("sql.instances.insert").size(), 3u);

  platform::vz::Harness h2 = HarnessFor("zentara_sql_database_instance");
  // The same 409 code with another text must not be retried, as waiting for a deleted name to come
  // free would outlast the apply.
  cloud->Script({.method = "sql.instances.insert"},
                Answer::Error(409, "The instance or operation is not in an appropriate state to handle the request: "
                                   "you cannot reuse the name of the deleted instance until one week from the "
                                   "deletion date."));
  auto refused = h2.Apply(Config({}, {{"name", "old"}}));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Message().starts_with("Error, failed to create instance old: ")) << refused.error().Message();
  EXPECT_FALSE(h2.Exists());
  // The requests were not cleared in between: three inserts from the first part plus a single one
  // here. A retry would push the count past 4.
  EXPECT_EQ(Of("sql.instances.insert").size(), 4u);
}

// A failed operation means no instance was made, so the state is dropped. A wait that runs out
// says nothing about the outcome, so the state must stay or the instance would be lost track of.
TEST_F(SqlInstance, OnlyAFailedOperationForgetsTheCreate) {
  {
    platform::vz::Harness h = HarnessFor("zentara_sql_database_instance");
    sql->FailNextOperation("quota exceeded");
    auto failed = h.Apply(Config({}, {{"name", "f"}}));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().Message(), "Error waiting for Create Instance: quota exceeded\n");
    EXPECT_FALSE(h.Exists());
  }
  {
    platform::vz::Harness h = HarnessFor("zentara_sql_database_instance");
    sql->HoldNextOperation();
    auto timedOut = h.Apply(Config({}, {{"name", "t"}}));
    ASSERT_FALSE(timedOut);
    EXPECT_TRUE(timedOut.error().Message().starts_with("Error waiting for Create Instance: ")) << timedOut.error().Message();
    ASSERT_TRUE(h.Exists()) << "a wait that ran out keeps the instance";
    // The long id is the one set before the wait. A create that runs to its end stores the short
    // name instead, as the other tests see it.
    EXPECT_EQ(h.State()->id, "projects/p/instances/t");
  }
}

// An answer without settings must not wipe the block in the state, or the next plan would compare
// the configuration with nothing.
TEST_F(SqlInstance, ReadWithoutSettingsKeepsTheStoredBlock) {
  platform::vz::Harness h = HarnessFor("zentara_sql_database_instance");
  ASSERT_TRUE(h.Apply(Config({{"disk_size", 10}})));
  json held = *sql->Instance("p", "n");
  // The record is changed in a copy and put back, so the instance still exists and only its
  // settings are absent from the answer.
  held.erase("settings");
  cloud->Put(SqlAdminCloud::InstancePath("p", "n"), held);
  DebugLog log;
  ASSERT_TRUE(h.Refresh());
  EXPECT_NE(log.All().find("[WARN] SQL Database Instance \"n\" was read without settings"), std::string::npos);
  EXPECT_EQ(h.Attr("settings.0.tier"), "db-f1");
  EXPECT_EQ(h.Attr("settings.0.disk_size"), "10");
}

// A broken answer without the instance's name is no gone instance: the
// state stays as it was and the read fails naming the instance.
TEST_F(SqlInstance, AnAnswerWithoutANameKeepsTheState) {
  platform::vz::Harness h = HarnessFor("zentara_sql_database_instance");
  ASSERT_TRUE(h.Apply(Config({{"disk_size", 10}})));
  json nulls = *sql->Instance("p", "n");
  // Each key stays and only its value becomes null. That is a different case from the empty
  // object, where the keys are absent, and both must be refused.
  for (auto& [key, value] : nulls.items()) value = nullptr;
  for (const json& answer : {json::object(), nulls}) {
    // One scripted answer serves one refresh. Both rounds share the harness, so the second also
    // relies on the first having left the state alone.
    cloud->Script({.method = "sql.instances.get"}, Answer::JSON(answer));
    platform::Status st = h.Refresh();
    ASSERT_FALSE(st) << answer.dump();
    EXPECT_EQ(st.error().Message(), "Error reading SQL Database Instance \"n\": the answer names no instance");
    ASSERT_TRUE(h.Exists()) << answer.dump();
    EXPECT_EQ(h.State()->id, "n");
    EXPECT_EQ(h.Attr("settings.0.disk_size"), "10");
  }
}

// An instance that vanished outside the resource is dropped from the state on a refresh and counts
// as a success on a destroy. The last part imports by each accepted form of id.
TEST_F(SqlInstance, GoneOnReadAndOnDeleteAndImportForms) {
  platform::vz::Harness h = HarnessFor("zentara_sql_database_instance");
  ASSERT_TRUE(h.Apply(Config()));
  cloud->Remove(SqlAdminCloud::InstancePath("p", "n"));
  {
    DebugLog log;
    ASSERT_TRUE(h.Refresh());
    EXPECT_NE(log.All().find("[WARN] Removing SQL Database Instance \"n\" because it's gone"), std::string::npos);
    EXPECT_FALSE(h.Exists());
  }
  // A delete that finds the instance gone has nothing left to do.
  ASSERT_TRUE(h.Apply(Config()));
  // Removed again without a refresh, so the state still names the instance when the destroy
  // begins.
  cloud->Remove(SqlAdminCloud::InstancePath("p", "n"));
  platform::Status destroyed = h.Destroy();
  EXPECT_TRUE(destroyed) << destroyed.error().Message();
  EXPECT_FALSE(h.Exists());

  ASSERT_TRUE(h.Apply(Config()));
  // The three forms end in the same short id n. The bare "n" carries no project, so p has to come
  // from the provider's own configuration.
  for (const char* id : {"projects/p/instances/n", "p/n", "n"}) {
    platform::vz::Harness imported = HarnessFor("zentara_sql_database_instance");
    platform::Status st = imported.Import(id);
    ASSERT_TRUE(st) << id << ": " << st.error().Message();
    EXPECT_EQ(imported.State()->id, "n") << id;
    EXPECT_EQ(imported.Attr("project"), "p") << id;
    EXPECT_EQ(imported.Attr("settings.0.tier"), "db-f1") << id;
  }
}

// Each step scripts one refusal and checks that the error tells which step failed and for which
// instance. The harness h keeps its instance after the refused update, which the destroy then
// works on.
TEST_F(SqlInstance, FailuresNameTheInstance) {
  platform::vz::Harness h = HarnessFor("zentara_sql_database_instance");
  ASSERT_TRUE(h.Apply(Config()));
  cloud->Script({.method = "sql.instances.update"}, Answer::Error(400, "bad tier"));
  auto updated = h.Apply(Config({{"tier", "db-g1"}}));
  ASSERT_FALSE(updated);
  EXPECT_TRUE(updated.error().Message().starts_with("Error, failed to update instance settings for n: "))
      << updated.error().Message();
  cloud->Script({.method = "sql.instances.delete"}, Answer::Error(400, "busy"));
  platform::Status destroyed = h.Destroy();
  ASSERT_FALSE(destroyed);
  EXPECT_TRUE(destroyed.error().Message().starts_with("Error, failed to delete instance n: "))
      << destroyed.error().Message();
  // The insert has already succeeded when the listing of users is denied. The apply fails, yet the
  // state must keep u so that it can still be managed or destroyed.
  cloud->Script({.method = "sql.users.list"}, Answer::Error(403, "denied"));
  platform::vz::Harness other = HarnessFor("zentara_sql_database_instance");
  auto listed = other.Apply(Config({}, {{"name", "u"}}));
  ASSERT_FALSE(listed);
  EXPECT_TRUE(listed.error().Message().starts_with("Error, attempting to list users associated with instance u: "))
      << listed.error().Message();
  EXPECT_TRUE(other.Exists()) << "the instance was made";
}

}  // namespace
}  // namespace provider::databases::sqltest
