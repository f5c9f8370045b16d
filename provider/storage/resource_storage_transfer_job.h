// zentara_storage_transfer_job: one job of the storage transfer service,
// which copies objects into a bucket from another bucket, an S3 bucket or a
// list of URLs on a schedule. Update is a patch with a field mask; delete
// patches the status to "DELETED". The id is "<project>/<short job name>".
// The S3 access key is never returned by the service: state keeps the
// configured one, and it reaches no log line, dump or standard-output line.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"
#include "platform/vz/schema.h"
#include "provider/storage/storagetransfer_v1.h"

namespace provider::storage {

std::shared_ptr<platform::vz::Resource> resourceStorageTransferJob();

// The `object_conditions` field; the date and the time block (fresh copies
// on every call).
platform::vz::Schema objectConditionsSchema();
platform::vz::SchemaMap dateObjectSchema();
platform::vz::SchemaMap timeObjectSchema();

// The key groups of the schema's at-least-one-of and exactly-one-of rules.
extern const std::vector<std::string> objectConditionsKeys;
extern const std::vector<std::string> transferOptionsKeys;
extern const std::vector<std::string> transferSpecDataSourceKeys;

platform::Status resourceStorageTransferJobCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceStorageTransferJobRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceStorageTransferJobUpdate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceStorageTransferJobDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceStorageTransferJobStateImporter(platform::vz::ResourceData& d,
                                                         const platform::vz::Meta& meta);

// Hides only the count "schedule.0.start_time_of_day.#" going from 1 to 0.
bool diffSuppressEmptyStartTimeOfDay(const std::string& k, const std::string& old, const std::string& neu,
                                     const platform::vz::ResourceDataAccess* d);

// Converters between the configuration's blocks and the wire records.
std::optional<TransferSchedule> expandTransferSchedules(const platform::vz::Value& schedules);
std::optional<TransferSpec> expandTransferSpecs(const platform::vz::Value& specs);
// Fail on an answer without a start date or without a sink, naming the
// missing member.
platform::Result<platform::vz::Value> flattenTransferSchedule(const std::optional<TransferSchedule>& schedule);
platform::Result<platform::vz::Value> flattenTransferSpec(const std::optional<TransferSpec>& spec,
                                                          const platform::vz::ResourceDataAccess& d);

}  // namespace provider::storage
