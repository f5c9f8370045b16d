// The storage-transfer API's records (version 1) that zentara_storage_transfer_job
// sends and reads, over platform/rest/record.h: empty, zero and false members
// are left out; a present sub-record is written even when empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/rest/record.h"

namespace provider::storage {

// Describes storage-transfer jobs as plain structs, each with a static Fields() tuple that ties
// members to their wire keys. The records nest: an update request holds a job, the job holds a
// schedule and a spec, and the spec holds the sink, the sources, the conditions and the options.
// Fields() is the one place here that names a wire key, so a new member needs an entry there too.
// Sub-records are std::optional, which keeps "not given" apart from "given with all parts zero".
struct TransferDate {
  std::int64_t Year = 0;
  std::int64_t Month = 0;
  std::int64_t Day = 0;
  static constexpr auto Fields() {
    using platform::rest::Fld;
    // Each entry gives the C++ member name, the wire key and the member pointer. The three parts
    // share one type, so a pointer paired with the wrong key would still compile and would swap
    // values silently.
    return std::make_tuple(Fld("Year", "year", &TransferDate::Year), Fld("Month", "month", &TransferDate::Month),
                           Fld("Day", "day", &TransferDate::Day));
  }
};

// Zero parts are left out, so 02:30:00 is written with hours 2 and minutes 30 alone, and midnight
// becomes an empty object.
struct TransferTimeOfDay {
  std::int64_t Hours = 0;
  std::int64_t Minutes = 0;
  std::int64_t Seconds = 0;
  std::int64_t Nanos = 0;
  static constexpr auto Fields() {
    using platform::rest::Fld;
    return std::make_tuple(Fld("Hours", "hours", &TransferTimeOfDay::Hours),
                           Fld("Minutes", "minutes", &TransferTimeOfDay::Minutes),
                           Fld("Seconds", "seconds", &TransferTimeOfDay::Seconds),
                           Fld("Nanos", "nanos", &TransferTimeOfDay::Nanos));
  }
};

struct TransferSchedule {
  std::optional<TransferDate> ScheduleStartDate;
  // Left unset, the key is absent; a set date with three zero parts is written as an empty object
  // instead.
  std::optional<TransferDate> ScheduleEndDate;
  // Midnight has to be a present value with zero parts: resetting the optional drops
  // startTimeOfDay altogether.
  std::optional<TransferTimeOfDay> StartTimeOfDay;
  static constexpr auto Fields() {
    using platform::rest::Fld;
    return std::make_tuple(Fld("ScheduleStartDate", "scheduleStartDate", &TransferSchedule::ScheduleStartDate),
                           Fld("ScheduleEndDate", "scheduleEndDate", &TransferSchedule::ScheduleEndDate),
                           Fld("StartTimeOfDay", "startTimeOfDay", &TransferSchedule::StartTimeOfDay));
  }
};

// A bucket of the cloud's object storage, as source or sink.
struct VornData {
  std::string BucketName;
  static constexpr auto Fields() {
    return std::make_tuple(platform::rest::Fld("BucketName", "bucketName", &VornData::BucketName));
  }
};

// A half that is empty is omitted from the written record, not sent as an empty string.
struct AwsAccessKey {
  std::string AccessKeyId;
  std::string SecretAccessKey;
  static constexpr auto Fields() {
    using platform::rest::Fld;
    return std::make_tuple(Fld("AccessKeyId", "accessKeyId", &AwsAccessKey::AccessKeyId),
                           Fld("SecretAccessKey", "secretAccessKey", &AwsAccessKey::SecretAccessKey));
  }
};

struct AwsS3Data {
  std::string BucketName;
  // The member has the same name as its type, so the type is qualified with storage::.
  // Unqualified, the name would change its meaning inside the class, which compilers may reject.
  std::optional<storage::AwsAccessKey> AwsAccessKey;
  static constexpr auto Fields() {
    using platform::rest::Fld;
    return std::make_tuple(Fld("BucketName", "bucketName", &AwsS3Data::BucketName),
                           Fld("AwsAccessKey", "awsAccessKey", &AwsS3Data::AwsAccessKey));
  }
};

struct HttpData {
  std::string ListUrl;
  static constexpr auto Fields() { return std::make_tuple(platform::rest::Fld("ListUrl", "listUrl", &HttpData::ListUrl)); }
};

struct TransferObjectConditions {
  // Both limits are text that this record neither parses nor checks; an empty one is left out.
  std::string MinTimeElapsedSinceLastModification;
  std::string MaxTimeElapsedSinceLastModification;
  // An empty list is omitted, so on the wire it looks the same as a list that was never filled.
  std::vector<std::string> IncludePrefixes;
  std::vector<std::string> ExcludePrefixes;
  static constexpr auto Fields() {
    using platform::rest::Fld;
    using R = TransferObjectConditions;
    return std::make_tuple(
        Fld("MinTimeElapsedSinceLastModification", "minTimeElapsedSinceLastModification",
            &R::MinTimeElapsedSinceLastModification),
        Fld("MaxTimeElapsedSinceLastModification", "maxTimeElapsedSinceLastModification",
            &R::MaxTimeElapsedSinceLastModification),
        Fld("IncludePrefixes", "includePrefixes", &R::IncludePrefixes),
        Fld("ExcludePrefixes", "excludePrefixes", &R::ExcludePrefixes));
  }
};

// False is never written: with only DeleteObjectsUniqueInSink set, the record carries that single
// key as true. An explicit false therefore cannot be told from an option nobody set.
struct TransferOptions {
  bool OverwriteObjectsAlreadyExistingInSink = false;
  bool DeleteObjectsUniqueInSink = false;
  bool DeleteObjectsFromSourceAfterTransfer = false;
  static constexpr auto Fields() {
    using platform::rest::Fld;
    using R = TransferOptions;
    return std::make_tuple(
        Fld("OverwriteObjectsAlreadyExistingInSink", "overwriteObjectsAlreadyExistingInSink",
            &R::OverwriteObjectsAlreadyExistingInSink),
        Fld("DeleteObjectsUniqueInSink", "deleteObjectsUniqueInSink", &R::DeleteObjectsUniqueInSink),
        Fld("DeleteObjectsFromSourceAfterTransfer", "deleteObjectsFromSourceAfterTransfer",
            &R::DeleteObjectsFromSourceAfterTransfer));
  }
};

// One sink and three kinds of source, all optional. Every optional that holds a value is written,
// and the struct does not check how many sources are set, so the caller decides which are present.
struct TransferSpec {
  // Sink and source share the VornData type; only the member, and with it the wire key, tells the
  // two ends apart.
  std::optional<VornData> VornDataSink;
  std::optional<VornData> VornDataSource;
  std::optional<AwsS3Data> AwsS3DataSource;
  std::optional<HttpData> HttpDataSource;
  std::optional<TransferObjectConditions> ObjectConditions;
  // Qualified because the member hides the type name, as with AwsAccessKey in AwsS3Data.
  std::optional<storage::TransferOptions> TransferOptions;
  static constexpr auto Fields() {
    using platform::rest::Fld;
    using R = TransferSpec;
    return std::make_tuple(Fld("VornDataSink", "vornDataSink", &R::VornDataSink),
                           Fld("VornDataSource", "vornDataSource", &R::VornDataSource),
                           Fld("AwsS3DataSource", "awsS3DataSource", &R::AwsS3DataSource),
                           Fld("HttpDataSource", "httpDataSource", &R::HttpDataSource),
                           Fld("ObjectConditions", "objectConditions", &R::ObjectConditions),
                           Fld("TransferOptions", "transferOptions", &R::TransferOptions));
  }
};

// The times are kept as text and never parsed here. Because empty members are left out, a job with
// only Description and Status filled is written with just those two keys.
struct TransferJob {
  std::string Name;
  std::string Description;
  std::string ProjectId;
  std::string Status;
  std::optional<TransferSchedule> Schedule;
  std::optional<storage::TransferSpec> TransferSpec;
  std::string CreationTime;
  std::string LastModificationTime;
  std::string DeletionTime;
  static constexpr auto Fields() {
    using platform::rest::Fld;
    using R = TransferJob;
    return std::make_tuple(Fld("Name", "name", &R::Name), Fld("Description", "description", &R::Description),
                           Fld("ProjectId", "projectId", &R::ProjectId), Fld("Status", "status", &R::Status),
                           Fld("Schedule", "schedule", &R::Schedule),
                           Fld("TransferSpec", "transferSpec", &R::TransferSpec),
                           Fld("CreationTime", "creationTime", &R::CreationTime),
                           Fld("LastModificationTime", "lastModificationTime", &R::LastModificationTime),
                           Fld("DeletionTime", "deletionTime", &R::DeletionTime));
  }
};

// Wraps a job for an update. The project id stands beside the job as well as inside it, and
// filling one does not fill the other.
struct UpdateTransferJobRequest {
  std::string ProjectId;
  std::optional<storage::TransferJob> TransferJob;
  // One string, not a list, so a caller with several field names joins them before storing them
  // here.
  std::string UpdateTransferJobFieldMask;
  static constexpr auto Fields() {
    using platform::rest::Fld;
    using R = UpdateTransferJobRequest;
    return std::make_tuple(Fld("ProjectId", "projectId", &R::ProjectId),
                           Fld("TransferJob", "transferJob", &R::TransferJob),
                           Fld("UpdateTransferJobFieldMask", "updateTransferJobFieldMask",
                               &R::UpdateTransferJobFieldMask));
  }
};

}  // namespace provider::storage
