/*
 * Manages storage transfer jobs through the transfer service's create, get and patch calls. The
 * expand functions turn configured blocks, held as lists of at most one element, into request
 * records, and the flatten functions turn answered records back into such lists. Create stores the
 * job's name and an id of project and short name, then reads the job back; the importer splits an
 * id of the same form so that a read can follow. Update patches the changed members, named in a
 * field mask. Delete is a patch too: it sets the status to DELETED, which the read in turn takes
 * as a sign that the job is gone. The AWS access key travels only towards the service, so the read
 * copies it from the state.
 */
#include "provider/storage/resource_storage_transfer_job.h"


#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/rest/record.h"
#include "platform/vz/retry.h"
#include "platform/vz/validation.h"
#include "provider/core/config_loading.h"
#include "provider/core/generated_resource.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/utils.h"
#include "provider/core/validation.h"
#include "provider/storage/block_values.h"
#include "provider/storage/storage_calls.h"

namespace provider::storage {

using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;
using platform::vz::ResourceDataAccess;
using platform::vz::Value;

// Full paths from the root of the resource, as the schema's cross-field rules need them. Index 0
// is enough because each block on the way allows one element. A renamed field has to be renamed
// here as well.
const std::vector<std::string> objectConditionsKeys = {
    "transfer_spec.0.object_conditions.0.min_time_elapsed_since_last_modification",
    "transfer_spec.0.object_conditions.0.max_time_elapsed_since_last_modification",
    "transfer_spec.0.object_conditions.0.include_prefixes",
    "transfer_spec.0.object_conditions.0.exclude_prefixes",
};
// The order matters: `resourceStorageTransferJob` takes elements 1 and 2 by position for the two
// delete options that exclude each other.
const std::vector<std::string> transferOptionsKeys = {
    "transfer_spec.0.transfer_options.0.overwrite_objects_already_existing_in_sink",
    "transfer_spec.0.transfer_options.0.delete_objects_unique_in_sink",
    "transfer_spec.0.transfer_options.0.delete_objects_from_source_after_transfer",
};
// Each of the three source blocks carries this list under an exactly-one rule, so a job has one
// source, neither none nor two.
const std::vector<std::string> transferSpecDataSourceKeys = {
    "transfer_spec.0.vorn_data_source",
    "transfer_spec.0.aws_s3_data_source",
    "transfer_spec.0.http_data_source",
};

namespace {

// Bounds the retries of both create and delete.
constexpr auto kTransferJobRetry = std::chrono::minutes(1);
// These two paths are read back from the state by `flattenAwsAccessKeys`, so they must follow the
// nesting of the schema.
constexpr const char* kAccessKeyIdKey = "transfer_spec.0.aws_s3_data_source.0.aws_access_key.0.access_key_id";
constexpr const char* kSecretAccessKeyKey = "transfer_spec.0.aws_s3_data_source.0.aws_access_key.0.secret_access_key";

// The pointer is borrowed from `config`, which keeps the client and must outlive its use.
Result<const core::api::StorageTransferV1*> transferClient(const core::Config& config) {
  if (!config.clientStorageTransfer) return Fail("the storage transfer client is not configured");
  return config.clientStorageTransfer.get();
}

// A line on standard output, as it is, flushed.
void writeStdout(const std::string& line) { core::PrintToStandardOutput(line); }

// The job's top-level texts, for the failure lines: the transfer spec, and
// so any access key, is never shown.
std::string transferJobText(const TransferJob& job) {
  // Only these four texts may appear here, because the line goes to standard output and the log.
  // Adding the transfer spec would print the access key.
  return Sprintf("{Name:%q Description:%q ProjectId:%q Status:%q}", job.Name, job.Description, job.ProjectId,
                 job.Status);
}

std::string jobFieldText(const ResourceDataAccess& d, std::string_view key) { return core::Text(d, key); }

// A block of a configured list: its first element when that holds anything.
const Value* givenBlock(const Value& list) {
  // A missing first element and an empty one both give null, which lets each expand function treat
  // "not configured" in one way. The pointer refers into `list` and is valid only as long as that
  // is.
  const Value* b = firstBlock(list);
  return b && !b->empty() ? b : nullptr;
}

std::optional<TransferDate> expandDates(const Value& dates) {
  // Logged before the check, so a schedule without an end date shows up here as an empty list.
  core::logPrintf("[DEBUG] not nil date: %s", dates.dump());
  const Value* b = givenBlock(dates);
  if (!b) return std::nullopt;
  // The numbers are passed on as configured; their ranges were checked by `dateObjectSchema`.
  return TransferDate{.Year = intOf(*b, "year"), .Month = intOf(*b, "month"), .Day = intOf(*b, "day")};
}

std::optional<TransferTimeOfDay> expandTimeOfDays(const Value& times) {
  const Value* b = givenBlock(times);
  if (!b) return std::nullopt;
  return TransferTimeOfDay{.Hours = intOf(*b, "hours"),
                           .Minutes = intOf(*b, "minutes"),
                           .Seconds = intOf(*b, "seconds"),
                           .Nanos = intOf(*b, "nanos")};
}

// Serves the sink and the source alike, since both blocks hold just a bucket name.
std::optional<VornData> expandVornData(const Value& list) {
  const Value* b = givenBlock(list);
  if (!b) return std::nullopt;
  return VornData{.BucketName = textOf(*b, "bucket_name")};
}

std::optional<AwsAccessKey> expandAwsAccessKeys(const Value& list) {
  const Value* b = givenBlock(list);
  if (!b) return std::nullopt;
  // The record holds the secret in plain form for the request body. Keep it out of log lines and
  // error texts.
  return AwsAccessKey{.AccessKeyId = textOf(*b, "access_key_id"), .SecretAccessKey = textOf(*b, "secret_access_key")};
}

std::optional<AwsS3Data> expandAwsS3Data(const Value& list) {
  const Value* b = givenBlock(list);
  if (!b) return std::nullopt;
  // The member is looked up first and may be null; then the data goes out without a key record.
  const Value* key = memberOf(*b, "aws_access_key");
  return AwsS3Data{.BucketName = textOf(*b, "bucket_name"),
                   .AwsAccessKey = key ? expandAwsAccessKeys(*key) : std::nullopt};
}

std::optional<HttpData> expandHttpData(const Value& list) {
  const Value* b = givenBlock(list);
  if (!b) return std::nullopt;
  return HttpData{.ListUrl = textOf(*b, "list_url")};
}

std::optional<TransferObjectConditions> expandObjectConditions(const Value& list) {
  const Value* b = givenBlock(list);
  if (!b) return std::nullopt;
  const Value* exclude = memberOf(*b, "exclude_prefixes");
  const Value* include = memberOf(*b, "include_prefixes");
  // Prefix lists that are not configured become empty vectors, so a given block always yields a
  // complete record. For the block as a whole, "not configured" is nullopt, not a record of empty
  // members.
  return TransferObjectConditions{
      .MinTimeElapsedSinceLastModification = textOf(*b, "min_time_elapsed_since_last_modification"),
      .MaxTimeElapsedSinceLastModification = textOf(*b, "max_time_elapsed_since_last_modification"),
      .IncludePrefixes = include ? core::convertStringArr(*include) : std::vector<std::string>{},
      .ExcludePrefixes = exclude ? core::convertStringArr(*exclude) : std::vector<std::string>{},
  };
}

std::optional<TransferOptions> expandTransferOptions(const Value& list) {
  const Value* b = givenBlock(list);
  if (!b) return std::nullopt;
  // All three flags are filled as soon as the block holds anything, even when only one was
  // configured.
  return TransferOptions{
      .OverwriteObjectsAlreadyExistingInSink = boolOf(*b, "overwrite_objects_already_existing_in_sink"),
      .DeleteObjectsUniqueInSink = boolOf(*b, "delete_objects_unique_in_sink"),
      .DeleteObjectsFromSourceAfterTransfer = boolOf(*b, "delete_objects_from_source_after_transfer"),
  };
}

// The block list of a member, or an empty list.
const Value& listOf(const Value& block, std::string_view key) {
  // Static, because a reference to it is returned; a local value would be gone by the time the
  // caller reads it. It is shared by all callers and must stay empty.
  static const Value kNone = Value::array();
  const Value* v = memberOf(block, key);
  return v ? *v : kNone;
}

// The reverse of `expandDates`. The array around the single object is the form a block has in the
// state, even where only one is allowed.
Value flattenDate(const TransferDate& date) {
  return Value::array({{{"year", date.Year}, {"month", date.Month}, {"day", date.Day}}});
}

Value flattenTimeOfDay(const TransferTimeOfDay& t) {
  return Value::array({{{"hours", t.Hours}, {"minutes", t.Minutes}, {"seconds", t.Seconds}, {"nanos", t.Nanos}}});
}

Value flattenVornData(const VornData& data) { return Value::array({{{"bucket_name", data.BucketName}}}); }

// The service never returns the key: state keeps the configured one.
Value flattenAwsAccessKeys(const ResourceDataAccess& d) {
  // The values come from what `d` holds at this moment, so this has to run before the new transfer
  // spec is stored over them. Left out, the state would lose the key and differ from the
  // configuration after each read.
  return Value::array({{{"access_key_id", jobFieldText(d, kAccessKeyIdKey)},
                        {"secret_access_key", jobFieldText(d, kSecretAccessKeyKey)}}});
}

// Only the bucket name is taken from the answer; `d` is passed along just for the key.
Value flattenAwsS3Data(const AwsS3Data& data, const ResourceDataAccess& d) {
  return Value::array({{{"bucket_name", data.BucketName}, {"aws_access_key", flattenAwsAccessKeys(d)}}});
}

Value flattenHttpData(const HttpData& data) { return Value::array({{{"list_url", data.ListUrl}}}); }

Value flattenObjectCondition(const TransferObjectConditions& c) {
  // The member names must match `objectConditionsSchema` letter by letter, as
  // `expandObjectConditions` reads the same names on the way out.
  return Value::array({{
      {"min_time_elapsed_since_last_modification", c.MinTimeElapsedSinceLastModification},
      {"max_time_elapsed_since_last_modification", c.MaxTimeElapsedSinceLastModification},
      {"include_prefixes", c.IncludePrefixes},
      {"exclude_prefixes", c.ExcludePrefixes},
  }});
}

Value flattenTransferOption(const TransferOptions& o) {
  return Value::array({{
      {"overwrite_objects_already_existing_in_sink", o.OverwriteObjectsAlreadyExistingInSink},
      {"delete_objects_unique_in_sink", o.DeleteObjectsUniqueInSink},
      {"delete_objects_from_source_after_transfer", o.DeleteObjectsFromSourceAfterTransfer},
  }});
}

// Shared by the sink and the source block, which differ only in the rules put around them.
platform::vz::SchemaMap bucketNameBlock() {
  using namespace platform::vz;
  return {{"bucket_name", String().Required()}};
}

}  // namespace

// Each number is checked alone: month 2 with day 31 passes here and is left to the service. All
// three force a new job, so moving a date by one day replaces the job instead of patching it.
platform::vz::SchemaMap dateObjectSchema() {
  using namespace platform::vz;
  return {
      {"year", Int().Required().ForceNew().Validate(IntBetween(0, 9999))},
      {"month", Int().Required().ForceNew().Validate(IntBetween(1, 12))},
      {"day", Int().Required().ForceNew().Validate(IntBetween(0, 31))},
  };
}

// The upper bounds are part of the range, so 24 hours and 60 seconds are accepted, while the
// nanoseconds stop one short of a full second. As with the dates, a change replaces the job.
platform::vz::SchemaMap timeObjectSchema() {
  using namespace platform::vz;
  return {
      {"hours", Int().Required().ForceNew().Validate(IntBetween(0, 24))},
      {"minutes", Int().Required().ForceNew().Validate(IntBetween(0, 59))},
      {"seconds", Int().Required().ForceNew().Validate(IntBetween(0, 60))},
      {"nanos", Int().Required().ForceNew().Validate(IntBetween(0, 999999999))},
  };
}

// Every member carries the same at-least-one rule, so a block with nothing in it is refused while
// leaving out the whole block is fine.
platform::vz::Schema objectConditionsSchema() {
  using namespace platform::vz;
  return ListOf(SchemaMap{
                    {"min_time_elapsed_since_last_modification",
                     String().Optional().Validate(core::validateDuration()).AtLeastOneOf(objectConditionsKeys)},
                    {"max_time_elapsed_since_last_modification",
                     String().Optional().Validate(core::validateDuration()).AtLeastOneOf(objectConditionsKeys)},
                    {"include_prefixes", ListOf(String()).Optional().MaxItems(1000).AtLeastOneOf(objectConditionsKeys)},
                    {"exclude_prefixes", ListOf(String()).Optional().MaxItems(1000).AtLeastOneOf(objectConditionsKeys)},
                })
      .Optional()
      .MaxItems(1);
}

std::shared_ptr<platform::vz::Resource> resourceStorageTransferJob() {
  using namespace platform::vz;
  // The request bodies carry the key; dumps and errors show it masked.
  core::AddSecretMembers({"accessKeyId", "secretAccessKey"});
  // Each of the two delete options names the other one as its conflict, so the check works
  // whichever of them is set.
  const std::string uniqueInSink = transferOptionsKeys[1], fromSource = transferOptionsKeys[2];
  auto r = std::make_shared<Resource>();
  // The parts of the schedule and the project force a new job when they change; the description,
  // the status and the transfer spec are patched in place. The name and the three times are
  // computed, filled from the service's answers.
  r->schema = {
      {"name", String().Computed()},
      {"description", String().Required().Validate(StringLenBetween(0, 1024))},
      {"project", String().Optional().Computed().ForceNew()},
      {"transfer_spec",
       ListOf(SchemaMap{
                  {"object_conditions", objectConditionsSchema()},
                  {"transfer_options",
                   ListOf(SchemaMap{
                              {"overwrite_objects_already_existing_in_sink",
                               Bool().Optional().AtLeastOneOf(transferOptionsKeys)},
                              {"delete_objects_unique_in_sink",
                               Bool().Optional().AtLeastOneOf(transferOptionsKeys).ConflictsWith({fromSource})},
                              {"delete_objects_from_source_after_transfer",
                               Bool().Optional().AtLeastOneOf(transferOptionsKeys).ConflictsWith({uniqueInSink})},
                          })
                       .Optional()
                       .MaxItems(1)},
                  {"vorn_data_sink", ListOf(bucketNameBlock()).Optional().MaxItems(1)},
                  {"vorn_data_source",
                   ListOf(bucketNameBlock()).Optional().MaxItems(1).ExactlyOneOf(transferSpecDataSourceKeys)},
                  {"aws_s3_data_source",
                   ListOf(SchemaMap{
                              {"bucket_name", String().Required()},
                              {"aws_access_key", ListOf(SchemaMap{
                                                            {"access_key_id", String().Required().Sensitive()},
                                                            {"secret_access_key", String().Required().Sensitive()},
                                                        })
                                                     .Required()
                                                     .MaxItems(1)},
                          })
                       .Optional()
                       .MaxItems(1)
                       .ExactlyOneOf(transferSpecDataSourceKeys)},
                  {"http_data_source", ListOf(SchemaMap{{"list_url", String().Required()}})
                                           .Optional()
                                           .MaxItems(1)
                                           .ExactlyOneOf(transferSpecDataSourceKeys)},
              })
           .Required()
           .MaxItems(1)},
      {"schedule", ListOf(SchemaMap{
                              {"schedule_start_date", ListOf(dateObjectSchema()).Required().ForceNew().MaxItems(1)},
                              {"schedule_end_date", ListOf(dateObjectSchema()).Optional().ForceNew().MaxItems(1)},
                              {"start_time_of_day", ListOf(timeObjectSchema())
                                                        .Optional()
                                                        .ForceNew()
                                                        .MaxItems(1)
                                                        .DiffSuppress(diffSuppressEmptyStartTimeOfDay)},
                          })
                       .Required()
                       .MaxItems(1)},
      {"status", String().Optional().Default("ENABLED").Validate(
                     StringInSlice({"ENABLED", "DISABLED", "DELETED"}, false))},
      {"creation_time", String().Computed()},
      {"last_modification_time", String().Computed()},
      {"deletion_time", String().Computed()},
  };
  r->create = resourceStorageTransferJobCreate;
  r->read = resourceStorageTransferJobRead;
  r->update = resourceStorageTransferJobUpdate;
  r->delete_ = resourceStorageTransferJobDelete;
  r->importer = resourceStorageTransferJobStateImporter;
  return r;
}

bool diffSuppressEmptyStartTimeOfDay(const std::string& k, const std::string& old, const std::string& neu,
                                     const ResourceDataAccess*) {
  // The key ending in ".#" is the number of elements in the list. Going from "1" to "0" means that
  // the stored job has a start time which the configuration does not mention, and that shows no
  // change. Going from "0" to "1" still does, and so does a changed hour inside the block.
  return k == "schedule.0.start_time_of_day.#" && old == "1" && neu == "0";
}

std::optional<TransferSchedule> expandTransferSchedules(const Value& schedules) {
  const Value* b = givenBlock(schedules);
  if (!b) return std::nullopt;
  // An absent end date or start time gives nullopt through `listOf` and `givenBlock`, which keeps
  // it apart from a time of 0:00:00 that was really configured.
  return TransferSchedule{.ScheduleStartDate = expandDates(listOf(*b, "schedule_start_date")),
                          .ScheduleEndDate = expandDates(listOf(*b, "schedule_end_date")),
                          .StartTimeOfDay = expandTimeOfDays(listOf(*b, "start_time_of_day"))};
}

std::optional<TransferSpec> expandTransferSpecs(const Value& specs) {
  const Value* b = givenBlock(specs);
  if (!b) return std::nullopt;
  // All the sources are expanded without a check, because the schema lets only one of them be
  // configured; the others come out as nullopt.
  return TransferSpec{.VornDataSink = expandVornData(listOf(*b, "vorn_data_sink")),
                      .VornDataSource = expandVornData(listOf(*b, "vorn_data_source")),
                      .AwsS3DataSource = expandAwsS3Data(listOf(*b, "aws_s3_data_source")),
                      .HttpDataSource = expandHttpData(listOf(*b, "http_data_source")),
                      .ObjectConditions = expandObjectConditions(listOf(*b, "object_conditions")),
                      .TransferOptions = expandTransferOptions(listOf(*b, "transfer_options"))};
}

// A start date is required in the schema, so an answer without one is an error, found here before
// the optional is dereferenced. End date and start time are added only when answered, which leaves
// their blocks absent from the state otherwise.
Result<Value> flattenTransferSchedule(const std::optional<TransferSchedule>& schedule) {
  if (!schedule || !schedule->ScheduleStartDate)
    return Fail("the transfer job was answered without schedule.scheduleStartDate");
  Value block = {{"schedule_start_date", flattenDate(*schedule->ScheduleStartDate)}};
  if (schedule->ScheduleEndDate) block["schedule_end_date"] = flattenDate(*schedule->ScheduleEndDate);
  if (schedule->StartTimeOfDay) block["start_time_of_day"] = flattenTimeOfDay(*schedule->StartTimeOfDay);
  return Value::array({block});
}

Result<Value> flattenTransferSpec(const std::optional<TransferSpec>& spec, const ResourceDataAccess& d) {
  if (!spec || !spec->VornDataSink) return Fail("the transfer job was answered without transferSpec.vornDataSink");
  // The sink is known to be present after the check above. The other members are optional in the
  // answer and get a block only when they are there.
  Value block = {{"vorn_data_sink", flattenVornData(*spec->VornDataSink)}};
  if (spec->ObjectConditions) block["object_conditions"] = flattenObjectCondition(*spec->ObjectConditions);
  if (spec->TransferOptions) block["transfer_options"] = flattenTransferOption(*spec->TransferOptions);
  // One source at most is stored, and the first one found in this order wins, in keeping with the
  // exactly-one rule of the schema.
  if (spec->VornDataSource)
    block["vorn_data_source"] = flattenVornData(*spec->VornDataSource);
  else if (spec->AwsS3DataSource)
    block["aws_s3_data_source"] = flattenAwsS3Data(*spec->AwsS3DataSource, d);
  else if (spec->HttpDataSource)
    block["http_data_source"] = flattenHttpData(*spec->HttpDataSource);
  return Value::array({block});
}

// Builds the whole job from the configuration, posts it, and stores the name and id before the
// closing read, which looks the job up by that stored name.
Status resourceStorageTransferJobCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(const core::api::StorageTransferV1* client, transferClient(*config));
  TV_TRY(std::string project, core::getProject(d, *config));

  TransferJob job;
  job.Description = jobFieldText(d, "description");
  job.ProjectId = project;
  job.Status = jobFieldText(d, "status");
  job.Schedule = expandTransferSchedules(d.Get("schedule"));
  job.TransferSpec = expandTransferSpecs(d.Get("transfer_spec"));

  // The whole attempt, repeats included, is bounded by one minute.
  Result<TransferJob> created = callWithRetry<TransferJob>(
      *config, *client, "transferJobs.create", {.path = {}, .query = {}, .body = platform::rest::ToWire(job)},
      kTransferJobRetry);
  if (!created) {
    // The failure is reported twice: as a line on standard output with the job's harmless texts,
    // and as the returned error.
    writeStdout(Sprintf("Error creating transfer job %v: %v", transferJobText(job), created.error()));
    return Fail(created.error());
  }

  (void)d.Set("name", created->Name);
  // For project "p" and the name "transferJobs/123" the last slash is at 12, so the id becomes
  // "p/123". A name without a slash is used whole. The importer accepts this same form and puts
  // the prefix back.
  const std::size_t slash = created->Name.rfind('/');
  d.SetId(Sprintf("%s/%s", project, slash == std::string::npos ? created->Name : created->Name.substr(slash + 1)));
  // Fills the computed times. When this read fails, the id is already set, so the created job is
  // not lost from the state.
  return resourceStorageTransferJobRead(d, meta);
}

// Needs the name in `d`, put there by create or by the importer. The id is not parsed here.
Status resourceStorageTransferJobRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(const core::api::StorageTransferV1* client, transferClient(*config));
  TV_TRY(std::string project, core::getProject(d, *config));
  const std::string name = jobFieldText(d, "name");

  // The name goes into the path with its "transferJobs/" prefix, and the project goes beside it as
  // a query value.
  Result<nlohmann::json> answer = client->Call(
      config->context, "transferJobs.get", {.path = {{"jobName", name}}, .query = {{"projectId", project}}});
  if (!answer) return core::handleNotFoundError(answer.error(), d, Sprintf("Transfer Job %q", name));
  TV_TRY(TransferJob job, decodeAnswer<TransferJob>(*answer, "transferJobs.get"));
  core::logPrintf("[DEBUG] Read transfer job: %v in project: %v \n\n", job.Name, job.ProjectId);
  // The service deletes a job by giving it the status DELETED: a job that
  // another client deleted so is gone (one configured as DELETED stays).
  if (job.Status == "DELETED" && jobFieldText(d, "status") != "DELETED") {
    core::logPrintf("[WARN] Removing Transfer Job %q because it was deleted", name);
    // An empty id marks the resource as gone, so it can be planned anew. The return skips the
    // fields below, which would describe the deleted job.
    d.SetId("");
    return platform::Ok();
  }

  (void)d.Set("project", job.ProjectId);
  (void)d.Set("description", job.Description);
  (void)d.Set("status", job.Status);
  (void)d.Set("last_modification_time", job.LastModificationTime);
  (void)d.Set("creation_time", job.CreationTime);
  (void)d.Set("deletion_time", job.DeletionTime);

  // Unlike the plain fields above, the two blocks are built with checks, and both building and
  // storing them can fail the read. The error names the job, since the flatten functions do not
  // know it.
  Result<Value> schedule = flattenTransferSchedule(job.Schedule);
  if (!schedule) return Fail(Errorf("Error reading transfer job %s: %w", name, schedule.error()));
  TV_TRY_STATUS(d.Set("schedule", *schedule));
  // `d` still holds the old transfer spec here, and the access key is copied out of it. Storing
  // comes after, in the last step.
  Result<Value> spec = flattenTransferSpec(job.TransferSpec, d);
  if (!spec) return Fail(Errorf("Error reading transfer job %s: %w", name, spec.error()));
  return d.Set("transfer_spec", *spec);
}

// Sends only what changed: a member is set in `job` and its name put in the mask together, so the
// two must be kept in step when a field is added.
Status resourceStorageTransferJobUpdate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(const core::api::StorageTransferV1* client, transferClient(*config));
  TV_TRY(std::string project, core::getProject(d, *config));

  TransferJob job;
  std::vector<std::string> mask;
  // Has a side effect: a true result has already added the key to the mask. A field that changed
  // but is no longer set gives false, so it is neither sent nor named.
  auto changed = [&](const char* key) {
    if (!d.HasChange(key) || !d.GetOk(key).second) return false;
    mask.push_back(key);
    return true;
  };
  // An emptied description (0 bytes are allowed) is named in the mask too:
  // the service clears a masked member the job leaves out.
  if (d.HasChange("description")) {
    mask.push_back("description");
    job.Description = jobFieldText(d, "description");
  }
  // The keys are the schema's names and go into the mask as they are, for example "transfer_spec".
  if (changed("status")) job.Status = jobFieldText(d, "status");
  if (changed("schedule")) job.Schedule = expandTransferSchedules(d.Get("schedule"));
  if (changed("transfer_spec")) job.TransferSpec = expandTransferSpecs(d.Get("transfer_spec"));

  // The names are joined by commas without blanks, so a changed description and status give
  // "description,status".
  std::string joined;
  for (const std::string& m : mask) joined += (joined.empty() ? "" : ",") + m;
  UpdateTransferJobRequest request{.ProjectId = project, .TransferJob = job, .UpdateTransferJobFieldMask = joined};
  // Sent once: a failing patch ends the update with its error, with no retry as in create and
  // delete.
  TV_TRY(nlohmann::json answer,
         client->Call(config->context, "transferJobs.patch",
                      {.path = {{"jobName", jobFieldText(d, "name")}}, .query = {},
                       .body = platform::rest::ToWire(request)}));
  // The type is checked first because `value` throws on JSON that is not an object.
  core::logPrintf("[DEBUG] Patched transfer job: %v\n\n", answer.is_object() ? answer.value("name", "") : "");
  return platform::Ok();
}

// No delete call is made: the job is patched to the status DELETED, and the read recognises that
// status later.
Status resourceStorageTransferJobDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(const core::api::StorageTransferV1* client, transferClient(*config));
  TV_TRY(std::string project, core::getProject(d, *config));
  const std::string name = jobFieldText(d, "name");

  TransferJob job;
  job.Status = "DELETED";
  // With "status" as the only name in the mask, the empty members of `job` are not meant as
  // changes to the stored job.
  UpdateTransferJobRequest request{.ProjectId = project, .TransferJob = job, .UpdateTransferJobFieldMask = "status"};
  // Built once and outside the retried function, so each attempt sends the same request.
  const platform::rest::CallArgs args{.path = {{"jobName", name}}, .query = {}, .body = platform::rest::ToWire(request)};
  core::logPrintf("[DEBUG] Setting status to DELETE for: %v\n\n", name);

  // Every error is retried, a 404 included, until the minute has passed.
  Status deleted = platform::vz::Retry(
      kTransferJobRetry,
      [&]() -> std::optional<platform::vz::RetryError> {
        // An empty optional ends the retries with success. The reference captures are fine because
        // `Retry` is waited for before `args` and `client` go out of scope.
        Result<nlohmann::json> r = client->Call(config->context, "transferJobs.patch", args);
        if (!r) return platform::vz::RetryableError(r.error());
        return std::nullopt;
      },
      clockOf(*config));
  // Reached with an error only after the retries are used up. The error is returned as it is,
  // after a line on standard output.
  if (!deleted) {
    writeStdout(Sprintf("Error deleting transfer job %v: %v\n\n", transferJobText(job), deleted.error()));
    return deleted;
  }
  core::logPrintf("[DEBUG] Deleted transfer job %v\n\n", transferJobText(job));
  return platform::Ok();
}

// Stores just the project and the name, the two values a read needs to fetch the rest. The id is
// left as it was given, since it already has the form that create writes.
Status resourceStorageTransferJobStateImporter(ResourceData& d, const Meta&) {
  const std::string id = d.Id();
  // "p/123" passes, with the slash at 1. "/123" has it at 0, "p/" has nothing behind it, and
  // "p/transferJobs/123" has a second one, so all three are refused: the job is named without its
  // prefix.
  const std::size_t slash = id.find('/');
  // Exactly two parts, neither empty: an empty name would read the list of
  // jobs, an empty project another project than the id names.
  if (slash == std::string::npos || id.find('/', slash + 1) != std::string::npos || slash == 0 ||
      slash + 1 == id.size())
    return Fail("Invalid transfer job specifier. Expecting {projectId}/{transferJobName}");
  TV_TRY_STATUS(d.Set("project", id.substr(0, slash)));
  // Puts back the prefix the service's names carry: "p/123" gives "transferJobs/123", the value
  // the read sends as the job's name.
  return d.Set("name", Sprintf("transferJobs/%s", id.substr(slash + 1)));
}

}  // namespace provider::storage
