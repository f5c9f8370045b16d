// zentara_sql_database_instance: one managed sql database server, over the
// typed sql admin client (v1beta4). Its create inserts the instance, waits,
// reads it and removes the default "root"@"%" users (a replica keeps them
// and holds its master's lock); update replaces the settings; the settings,
// IP and replica blocks convert to and from the API's records here.
#pragma once

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"

namespace provider::databases {

std::shared_ptr<platform::vz::Resource> resourceSqlDatabaseInstance();

platform::Status resourceSqlDatabaseInstanceCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceSqlDatabaseInstanceRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceSqlDatabaseInstanceUpdate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceSqlDatabaseInstanceDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceSqlDatabaseInstanceImport(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

// A tier without a lowercase "d" is of the first generation.
bool isFirstGen(const platform::vz::ResourceDataAccess& d);
// Ignores differences of the settings that first-generation tiers lack.
bool suppressFirstGen(const std::string& key, const std::string& old_value, const std::string& new_value,
                      const platform::vz::ResourceDataAccess* d);

// Blocks to API records: none for an empty list or a null element.
std::optional<nlohmann::json> expandSqlDatabaseInstanceSettings(const platform::vz::Value& configured, bool secondGen);
std::optional<nlohmann::json> expandIpConfiguration(const platform::vz::Value& configured);
std::optional<nlohmann::json> expandReplicaConfiguration(const platform::vz::Value& configured);

// API records to blocks.
platform::vz::Value flattenSettings(const nlohmann::json& settings);
platform::vz::Value flattenIpConfiguration(const nlohmann::json& ipConfiguration);
platform::vz::Value flattenAuthorizedNetworks(const nlohmann::json& networks);
// The API shows only failoverTarget; the other fields keep the stored values.
platform::vz::Value flattenReplicaConfiguration(const nlohmann::json* replica, const platform::vz::ResourceDataAccess& d);

}  // namespace provider::databases
