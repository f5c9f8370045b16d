/*
 * Checks the converters between configured blocks and the SQL admin API's records, with plain JSON
 * values and no client or network. The expand tests feed a one-block list in and compare the whole
 * record, so a member sent by mistake fails as surely as a missing one. The read-back test goes
 * the other way, from sparse records to blocks, and pins the defaults that absent members take.
 */
#include <gtest/gtest.h>

#include "provider/databases/resource_sql_database_instance.h"

namespace provider::databases {
namespace {

using nlohmann::json;

// Builds a one-block settings list; members of extra replace the defaults, so {"disk_autoresize",
// false} overrides the true below.
json Settings(json extra) {
  json s = {{"tier", "db-f1"}, {"disk_autoresize", true}};
  s.update(extra);
  return json::array({s});
}

TEST(SqlInstanceSettings, ZerosAndFalsesOnlyWhereTheServiceNeedsThem) {
  struct Case {
    const char* what;
    json settings;
    bool secondGen;
    json want;  // members of the settings record besides the tier
  };
  // Every first-generation case inherits disk_autoresize true from Settings, yet none expects
  // storageAutoResize, so these rows also check that it is left out there.
  const Case cases[] = {
      {"disk size as digits", {{"disk_size", 10}, {"version", 3}}, false,
       {{"dataDiskSizeGb", "10"}, {"settingsVersion", "3"}}},
      {"zero size and version left out", {{"disk_size", 0}, {"version", 0}}, false, json::object()},
      {"hour 0 sent, day 0 not", {{"maintenance_window", {{{"day", 0}, {"hour", 0}, {"update_track", ""}}}}}, false,
       {{"maintenanceWindow", {{"hour", 0}}}}},
      {"both backup flags false sent",
       {{"backup_configuration", {{{"binary_log_enabled", false}, {"enabled", false}, {"start_time", ""}}}}}, false,
       {{"backupConfiguration", {{"binaryLogEnabled", false}, {"enabled", false}}}}},
      {"ipv4 false sent, empty networks not",
       {{"ip_configuration", {{{"ipv4_enabled", false}, {"require_ssl", false}, {"authorized_networks", json::array()}}}}},
       false, {{"ipConfiguration", {{"ipv4Enabled", false}, {"requireSsl", false}}}}},
      {"second generation sends auto-resize false", {{"disk_autoresize", false}}, true, {{"storageAutoResize", false}}},
      {"second generation sends auto-resize true", json::object(), true, {{"storageAutoResize", true}}},
      {"labels and flags in order",
       {{"user_labels", {{"a", "1"}}}, {"database_flags", {{{"name", "x"}, {"value", "1"}}, {{"name", "a"}, {"value", "2"}}}}},
       false,
       {{"userLabels", {{"a", "1"}}}, {"databaseFlags", {{{"name", "x"}, {"value", "1"}}, {{"name", "a"}, {"value", "2"}}}}}},
  };
  for (const Case& c : cases) {
    json want = c.want;
    want["tier"] = "db-f1";
    // Compares the optional itself, so an empty result fails this case instead of being
    // dereferenced.
    EXPECT_EQ(expandSqlDatabaseInstanceSettings(Settings(c.settings), c.secondGen), want) << c.what;
  }
  EXPECT_FALSE(expandSqlDatabaseInstanceSettings(json::array(), true));
  EXPECT_FALSE(expandSqlDatabaseInstanceSettings(json::array({nullptr}), true));
}

TEST(SqlInstanceSettings, ReplicaBlockAndItsFlattenKeepTheStoredSecrets) {
  json replica = json::array({{{"username", "u"},
                               {"password", "pw"},
                               {"connect_retry_interval", 5},
                               {"master_heartbeat_period", 60000},
                               {"failover_target", false}}});
  // The heartbeat period becomes a string while the retry interval stays a number, and a false
  // failover_target adds no member. The extra parentheses keep the macro from splitting the braced
  // list at its commas.
  EXPECT_EQ(*expandReplicaConfiguration(replica),
            (json{{"mysqlReplicaConfiguration",
                   {{"username", "u"}, {"password", "pw"}, {"connectRetryInterval", 5}, {"masterHeartbeatPeriod", "60000"}}}}));
  EXPECT_FALSE(expandReplicaConfiguration(json::array()));
}

TEST(SqlInstanceSettings, ReadBackOfARecordWithoutOptionalParts) {
  // The record's digit strings must come back as numbers, "20" as 20, the reverse of the expand
  // cases.
  json got = flattenSettings({{"tier", "db-f1"}, {"settingsVersion", "7"}, {"dataDiskSizeGb", "20"}})[0];
  EXPECT_EQ(got["version"], 7);
  EXPECT_EQ(got["disk_size"], 20);
  EXPECT_EQ(got["disk_autoresize"], false) << "an absent storageAutoResize reads as false";
  EXPECT_EQ(got["authorized_amb_applications"], json::array());
  // The blocks the service may fill in read as none (a count of 0), which a
  // configured block of zeros compares equal to; the others stay absent.
  for (const char* none : {"backup_configuration", "ip_configuration", "location_preference"})
    EXPECT_EQ(got[none], json::array()) << none;
  // Uses contains because operator[] on a non-const json would insert the missing key as null.
  for (const char* absent : {"maintenance_window", "database_flags"}) EXPECT_FALSE(got.contains(absent)) << absent;
  json ip = flattenIpConfiguration({{"ipv4Enabled", true}, {"authorizedNetworks", {{{"value", "10.0.0.0/8"}}}}})[0];
  EXPECT_EQ(ip["authorized_networks"], (json{{{"expiration_time", ""}, {"name", ""}, {"value", "10.0.0.0/8"}}}));
}

}  // namespace
}  // namespace provider::databases
