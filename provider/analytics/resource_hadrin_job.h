// The resource type zentara_hadrin_job: one job submitted to an existing
// Hadrin cluster (PySpark, Spark, Hadoop, Hive, Pig or Spark SQL), waited
// for until it reached a final state, over the v1 cluster-computing client.
// Every configurable field but `force_delete` replaces the job. It has no
// importer.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/resource.h"

namespace provider::analytics {

std::shared_ptr<platform::vz::Resource> resourceHadrinJob();

platform::Status resourceHadrinJobCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceHadrinJobRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceHadrinJobUpdate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceHadrinJobDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

// The job-type converters: one block (a map of the block's fields) to the
// API record, and the record back to the block.
nlohmann::json expandPySparkJob(const nlohmann::json& block);
nlohmann::json expandSparkJob(const nlohmann::json& block);
nlohmann::json expandHadoopJob(const nlohmann::json& block);
nlohmann::json expandHiveJob(const nlohmann::json& block);
nlohmann::json expandPigJob(const nlohmann::json& block);
nlohmann::json expandSparkSqlJob(const nlohmann::json& block);
nlohmann::json flattenPySparkJob(const nlohmann::json& record);
nlohmann::json flattenSparkJob(const nlohmann::json& record);
nlohmann::json flattenHadoopJob(const nlohmann::json& record);
nlohmann::json flattenHiveJob(const nlohmann::json& record);
nlohmann::json flattenPigJob(const nlohmann::json& record);
nlohmann::json flattenSparkSqlJob(const nlohmann::json& record);

}  // namespace provider::analytics
