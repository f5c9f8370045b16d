/*
 * Submits a job to a cluster, waits for it, reads it back into state, and cancels or deletes it on
 * destroy. The job types are rows of one constant table, and loops over its field lists produce
 * the schema, the request record and the read-back blocks. Create builds the record from the
 * configured blocks, prunes empty members, submits it and stores the resource id before waiting,
 * then hands over to the read. Read and delete take the job id from the last part of that stored
 * id, so it must be set before either runs. Small helpers turn missing or mistyped JSON into empty
 * values.
 */
#include "provider/analytics/resource_hadrin_job.h"

#include <span>
#include <string_view>

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "platform/vz/validation.h"
#include "provider/analytics/resource_hadrin_cluster.h"
#include "provider/core/api_clients.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/generated_resource.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/service_operations.h"
#include "provider/core/utils.h"
#include "provider/core/validation.h"

namespace provider::analytics {

using nlohmann::json;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;
using provider::core::logPrintf;

namespace {

// How a field of a job-type block travels.
enum class HadrinJobKind : std::uint8_t { kText, kList, kMap, kBool, kQueries, kLogging };

// One row per field: `key` names it in the configuration, `api` in the record, and `kind` picks
// the branch taken in HadrinJobExpand, HadrinJobFlatten and HadrinJobBlockSchema. A new kind
// therefore needs a case in all three switches.
struct HadrinJobField {
  std::string_view key;
  std::string_view api;
  HadrinJobKind kind;
  // Makes the field mandatory in the schema alone; the expander does not check it and simply omits
  // an empty value.
  bool required = false;
};

// The main file is required here, so this type needs no exactly-one-of pair.
constexpr HadrinJobField kHadrinPySparkFields[] = {
    {"main_python_file_uri", "mainPythonFileUri", HadrinJobKind::kText, true},
    {"args", "args", HadrinJobKind::kList},
    {"python_file_uris", "pythonFileUris", HadrinJobKind::kList},
    {"jar_file_uris", "jarFileUris", HadrinJobKind::kList},
    {"file_uris", "fileUris", HadrinJobKind::kList},
    {"archive_uris", "archiveUris", HadrinJobKind::kList},
    {"properties", "properties", HadrinJobKind::kMap},
    {"logging_config", "loggingConfig", HadrinJobKind::kLogging},
};
// Spark and Hadoop jobs have the same fields.
constexpr HadrinJobField kHadrinSparkFields[] = {
    {"main_class", "mainClass", HadrinJobKind::kText},
    {"main_jar_file_uri", "mainJarFileUri", HadrinJobKind::kText},
    {"args", "args", HadrinJobKind::kList},
    {"jar_file_uris", "jarFileUris", HadrinJobKind::kList},
    {"file_uris", "fileUris", HadrinJobKind::kList},
    {"archive_uris", "archiveUris", HadrinJobKind::kList},
    {"properties", "properties", HadrinJobKind::kMap},
    {"logging_config", "loggingConfig", HadrinJobKind::kLogging},
};
// There is no logging row, so a Hive job neither sends a logging configuration nor reads one back.
constexpr HadrinJobField kHadrinHiveFields[] = {
    {"continue_on_failure", "continueOnFailure", HadrinJobKind::kBool},
    {"query_list", "queryList", HadrinJobKind::kQueries},
    {"query_file_uri", "queryFileUri", HadrinJobKind::kText},
    {"properties", "properties", HadrinJobKind::kMap},
    {"script_variables", "scriptVariables", HadrinJobKind::kMap},
    {"jar_file_uris", "jarFileUris", HadrinJobKind::kList},
};
// The Hive rows plus logging, which is sent only when the block is given.
constexpr HadrinJobField kHadrinPigFields[] = {
    {"continue_on_failure", "continueOnFailure", HadrinJobKind::kBool},
    {"query_list", "queryList", HadrinJobKind::kQueries},
    {"query_file_uri", "queryFileUri", HadrinJobKind::kText},
    {"properties", "properties", HadrinJobKind::kMap},
    {"script_variables", "scriptVariables", HadrinJobKind::kMap},
    {"jar_file_uris", "jarFileUris", HadrinJobKind::kList},
    {"logging_config", "loggingConfig", HadrinJobKind::kLogging},
};
// The Pig rows without `continue_on_failure`.
constexpr HadrinJobField kHadrinSparkSqlFields[] = {
    {"query_list", "queryList", HadrinJobKind::kQueries},
    {"query_file_uri", "queryFileUri", HadrinJobKind::kText},
    {"properties", "properties", HadrinJobKind::kMap},
    {"script_variables", "scriptVariables", HadrinJobKind::kMap},
    {"jar_file_uris", "jarFileUris", HadrinJobKind::kList},
    {"logging_config", "loggingConfig", HadrinJobKind::kLogging},
};

// One job type: its key, the record's member, its fields and the pair of
// which exactly one is given.
struct HadrinJobType {
  // The block's name in the schema. It is also the prefix of the paths in the exclusive pair, as
  // in `spark_config.0.main_class`.
  std::string_view key;
  // The record's member that holds this type. Its presence in an answer decides whether the read
  // writes the block.
  std::string_view member;
  // A view, not a copy: the field arrays have static storage, so it stays valid for the whole run.
  std::span<const HadrinJobField> fields;
  // An empty `one_of_a` means the type has no pair. Otherwise both names must match a `key` in
  // `fields`, or the rule is attached to fewer fields than intended.
  std::string_view one_of_a, one_of_b;
  // A block without `logging_config` still sends an empty record (the
  // PySpark, Spark and Hadoop jobs); the others send it only when given.
  bool always_logging = false;
};
// Schema, create and read all loop over this table, so a new row reaches the three of them without
// other edits; the exported converters further down are separate and name their type. The first
// row is also what a failed lookup returns, so moving it changes that fallback.
const HadrinJobType kHadrinJobTypes[] = {
    {"pyspark_config", "pysparkJob", kHadrinPySparkFields, {}, {}, true},
    {"spark_config", "sparkJob", kHadrinSparkFields, "main_class", "main_jar_file_uri", true},
    {"hadoop_config", "hadoopJob", kHadrinSparkFields, "main_jar_file_uri", "main_class", true},
    {"hive_config", "hiveJob", kHadrinHiveFields, "query_file_uri", "query_list"},
    {"pig_config", "pigJob", kHadrinPigFields, "query_file_uri", "query_list"},
    {"sparksql_config", "sparkSqlJob", kHadrinSparkSqlFields, "query_file_uri", "query_list"},
};

// Linear search by block name. The callers pass literal keys that are in the table.
const HadrinJobType& HadrinJobTypeOf(std::string_view key) {
  for (const HadrinJobType& t : kHadrinJobTypes)
    if (t.key == key) return t;
  // An unknown key yields the PySpark row rather than an error, so a misspelt key would convert
  // with the wrong fields.
  return kHadrinJobTypes[0];
}

// The full list of block names, built on first use. Each job block carries the whole list in its
// exactly-one-of rule, so two job blocks, or none, are refused at plan time.
const std::vector<std::string>& HadrinJobTypeKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out;
    for (const HadrinJobType& t : kHadrinJobTypes) out.emplace_back(t.key);
    return out;
  }();
  return keys;
}

// The API's maps (left out when empty); other objects are records, which
// are sent even when empty.
bool HadrinJobIsMapMember(const std::string& key) {
  // The match is by member name at any depth. A new free-form map of the API has to be added here;
  // otherwise it would be sent when empty, and the pruning would enter it and drop entries whose
  // value is an empty string.
  return key == "labels" || key == "properties" || key == "scriptVariables" || key == "driverLogLevels";
}

// The record as the client encodes it: no member whose value is empty.
void PruneHadrinJobRecord(json& record) {
  // The iterator moves only in the last statement, because erasing an element already yields the
  // next one.
  for (auto it = record.begin(); it != record.end();) {
    json& v = *it;
    // Maps are not entered, so a label with an empty value survives. Arrays are not entered
    // either, so an empty string among the arguments is kept.
    if (v.is_object() && !HadrinJobIsMapMember(it.key())) PruneHadrinJobRecord(v);
    // A record emptied by the recursion stays. For example, `{"scheduling": {"maxFailuresPerHour":
    // 0}}` becomes `{"scheduling": {}}`, and an empty `loggingConfig` is still sent, while an
    // empty `labels` goes.
    const bool empty = v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()) ||
                       (v.is_boolean() && !v.get<bool>()) || (v.is_number_integer() && v.get<std::int64_t>() == 0) ||
                       (v.is_array() && v.empty()) || (v.is_object() && v.empty() && HadrinJobIsMapMember(it.key()));
    it = empty ? record.erase(it) : std::next(it);
  }
}

// Single blocks are held as lists of at most one element. An empty list, a null, or a null first
// element gives an empty object, so callers can use value() on the result, which throws on
// anything but an object.
json HadrinJobFirstBlock(const json& list) {
  if (list.is_array() && !list.empty() && list[0].is_object()) return list[0];
  return json::object();
}

json HadrinJobTexts(const json& v) {
  json out = json::array();
  for (const std::string& s : core::convertStringArr(v)) out.push_back(s);
  return out;
}

// Entries that are not strings are dropped, and anything but an object gives an empty map.
json HadrinJobTextMap(const json& v) {
  json out = json::object();
  if (v.is_object())
    for (const auto& [k, e] : v.items())
      if (e.is_string()) out[k] = e;
  return out;
}

// Returns an empty record, not null, when no levels are set; the caller decides whether to send
// it.
json expandLoggingConfig(const json& block) {
  json out = json::object();
  if (json levels = HadrinJobTextMap(block.value("driver_log_levels", json::object())); !levels.empty())
    out["driverLogLevels"] = std::move(levels);
  return out;
}

// Yields one block even when the record has no levels, so an empty record stays distinct from an
// absent one, which HadrinJobFlatten turns into an empty list.
json flattenLoggingConfig(const json& record) {
  return json::array({{{"driver_log_levels", HadrinJobTextMap(record.value("driverLogLevels", json::object()))}}});
}

// Turns a block into the API record, leaving out fields that are empty, false or of the wrong
// type. A null block gives an empty record, plus an empty `loggingConfig` for the types that send
// one regardless.
json HadrinJobExpand(const HadrinJobType& t, const json& block) {
  json out = json::object();
  for (const HadrinJobField& f : t.fields) {
    const std::string api(f.api);
    const json v = block.is_object() ? block.value(std::string(f.key), json()) : json();
    switch (f.kind) {
      case HadrinJobKind::kText:
        if (v.is_string() && !v.get_ref<const std::string&>().empty()) out[api] = v;
        break;
      case HadrinJobKind::kList:
        if (json texts = HadrinJobTexts(v); !texts.empty()) out[api] = std::move(texts);
        break;
      case HadrinJobKind::kMap:
        if (json m = HadrinJobTextMap(v); !m.empty()) out[api] = std::move(m);
        break;
      case HadrinJobKind::kBool:
        // False is the same as not given and is left out.
        if (v.is_boolean() && v.get<bool>()) out[api] = true;
        break;
      case HadrinJobKind::kQueries:
        // The list is wrapped in a record of its own: `["a", "b"]` under `query_list` becomes
        // `{"queryList": {"queries": ["a", "b"]}}`.
        if (json texts = HadrinJobTexts(v); !texts.empty()) out[api] = {{"queries", std::move(texts)}};
        break;
      case HadrinJobKind::kLogging:
        // The first condition covers a missing block, whose first element is then an empty object
        // and expands to an empty record.
        if (t.always_logging || (v.is_array() && !v.empty())) out[api] = expandLoggingConfig(HadrinJobFirstBlock(v));
        break;
    }
  }
  return out;
}

// The reverse of HadrinJobExpand, except that it writes every field of the type: what the record
// omits becomes an empty string, list or map, or false. The block comes back in a one-element
// list, the shape the schema stores.
json HadrinJobFlatten(const HadrinJobType& t, const json& record) {
  const json rec = record.is_object() ? record : json::object();
  json block = json::object();
  for (const HadrinJobField& f : t.fields) {
    const std::string key(f.key), api(f.api);
    const json v = rec.value(api, json());
    switch (f.kind) {
      case HadrinJobKind::kText:
        block[key] = v.is_string() ? v : json("");
        break;
      case HadrinJobKind::kList:
        block[key] = HadrinJobTexts(v);
        break;
      case HadrinJobKind::kMap:
        block[key] = HadrinJobTextMap(v);
        break;
      case HadrinJobKind::kBool:
        block[key] = v.is_boolean() && v.get<bool>();
        break;
      case HadrinJobKind::kQueries:
        // Unwraps the inner `queries` list; a missing wrapper reads as no queries.
        block[key] = HadrinJobTexts(v.is_object() ? v.value("queries", json::array()) : json::array());
        break;
      case HadrinJobKind::kLogging:
        // A record without its logging configuration reads none.
        block[key] = v.is_object() ? flattenLoggingConfig(v) : json::array();
        break;
    }
  }
  return json::array({block});
}

// Derives the schema of one job block from its row, so the plan accepts exactly the fields the
// converters know.
platform::vz::Schema HadrinJobBlockSchema(const HadrinJobType& t) {
  using namespace platform::vz;
  SchemaMap fields;
  const std::string prefix = std::string(t.key) + ".0.";
  std::vector<std::string> pair;
  // Paths are written from the resource's root, with index 0 because the block has at most one
  // element.
  if (!t.one_of_a.empty()) pair = {prefix + std::string(t.one_of_a), prefix + std::string(t.one_of_b)};
  for (const HadrinJobField& f : t.fields) {
    Schema s = String();
    switch (f.kind) {
      case HadrinJobKind::kText:
        s = String();
        break;
      case HadrinJobKind::kList:
      case HadrinJobKind::kQueries:
        s = ListOf(String());
        break;
      case HadrinJobKind::kMap:
        s = MapOf(String());
        break;
      case HadrinJobKind::kBool:
        s = Bool();
        break;
      // The block is Computed as well as Optional since a type with `always_logging` can read one
      // back that was never configured. ForceNew sits on the levels inside, which is why this kind
      // skips the common settings below.
      case HadrinJobKind::kLogging:
        s = ListOf(SchemaMap{{"driver_log_levels", MapOf(String()).Required().ForceNew()}})
                .Optional()
                .Computed()
                .MaxItems(1);
        break;
    }
    if (f.kind != HadrinJobKind::kLogging) {
      s = f.required ? std::move(s).Required().ForceNew() : std::move(s).Optional().ForceNew();
      // Both members of the pair carry the same rule, so naming both is refused and naming neither
      // is too.
      if (!pair.empty() && (f.key == t.one_of_a || f.key == t.one_of_b)) s = std::move(s).ExactlyOneOf(pair);
    }
    fields.emplace(std::string(f.key), std::move(s));
  }
  // The block given is the job's kind, whatever its members hold.
  return ListOf(std::move(fields)).Optional().ForceNew().MaxItems(1).PresenceIsSetting().ExactlyOneOf(HadrinJobTypeKeys());
}

// Built once, before the provider's resource table.
const platform::vz::SchemaMap& HadrinJobSchemas() {
  static const platform::vz::SchemaMap schemas = [] {
    platform::vz::SchemaMap out;
    for (const HadrinJobType& t : kHadrinJobTypes) out.emplace(std::string(t.key), HadrinJobBlockSchema(t));
    return out;
  }();
  return schemas;
}

// The pointer is borrowed from the provider's meta. Success guarantees a client, so callers use
// `clientHadrin` without checking it again.
Result<const core::Config*> HadrinJobConfig(const Meta& meta) {
  const core::Config* config = platform::vz::MetaAs<core::Config>(meta);
  if (!config) return Fail("the provider is not configured");
  if (!config->clientHadrin) return Fail("the Hadrin client is not configured");
  return config;
}

// Takes what follows the last slash: `projects/p/regions/global/jobs/job-1` gives `job-1`. An id
// without a slash is returned whole.
std::string HadrinJobIdOf(const ResourceData& d) {
  const std::string id = d.Id();
  const std::size_t slash = id.rfind('/');
  return slash == std::string::npos ? id : id.substr(slash + 1);
}

// Shared by get, cancel and delete. Submit has no job id yet and builds its own path.
platform::rest::Params HadrinJobPath(const std::string& project, const std::string& region, const std::string& job) {
  return {{"projectId", project}, {"region", region}, {"jobId", job}};
}

// A missing, null or non-string member reads as an empty string. The record itself must be an
// object, which HadrinJobMember ensures for nested ones.
std::string HadrinJobText(const json& record, const char* member) {
  const json v = record.value(member, json());
  return v.is_string() ? v.get<std::string>() : std::string();
}

json flattenJobPlacement(const json& record) {
  return json::array(
      {{{"cluster_name", HadrinJobText(record, "clusterName")}, {"cluster_uuid", HadrinJobText(record, "clusterUuid")}}});
}

json flattenJobStatus(const json& record) {
  return json::array({{{"state", HadrinJobText(record, "state")},
                       {"details", HadrinJobText(record, "details")},
                       {"state_start_time", HadrinJobText(record, "stateStartTime")},
                       {"substate", HadrinJobText(record, "substate")}}});
}

// The project id in the record's reference is left out, as the schema's block holds just the job
// id.
json flattenJobReference(const json& record) { return json::array({{{"job_id", HadrinJobText(record, "jobId")}}}); }

json HadrinJobMember(const json& job, const char* member) {
  const json v = job.value(member, json());
  return v.is_object() ? v : json::object();
}

}  // namespace

// These wrappers bind a converter to one table row; create and read call the generic functions
// directly. Spark and Hadoop use the same field list and logging rule, so their converters give
// equal results for equal input.
json expandPySparkJob(const json& block) { return HadrinJobExpand(HadrinJobTypeOf("pyspark_config"), block); }
json expandSparkJob(const json& block) { return HadrinJobExpand(HadrinJobTypeOf("spark_config"), block); }
json expandHadoopJob(const json& block) { return HadrinJobExpand(HadrinJobTypeOf("hadoop_config"), block); }
json expandHiveJob(const json& block) { return HadrinJobExpand(HadrinJobTypeOf("hive_config"), block); }
json expandPigJob(const json& block) { return HadrinJobExpand(HadrinJobTypeOf("pig_config"), block); }
json expandSparkSqlJob(const json& block) { return HadrinJobExpand(HadrinJobTypeOf("sparksql_config"), block); }
json flattenPySparkJob(const json& record) { return HadrinJobFlatten(HadrinJobTypeOf("pyspark_config"), record); }
json flattenSparkJob(const json& record) { return HadrinJobFlatten(HadrinJobTypeOf("spark_config"), record); }
json flattenHadoopJob(const json& record) { return HadrinJobFlatten(HadrinJobTypeOf("hadoop_config"), record); }
json flattenHiveJob(const json& record) { return HadrinJobFlatten(HadrinJobTypeOf("hive_config"), record); }
json flattenPigJob(const json& record) { return HadrinJobFlatten(HadrinJobTypeOf("pig_config"), record); }
json flattenSparkSqlJob(const json& record) { return HadrinJobFlatten(HadrinJobTypeOf("sparksql_config"), record); }

// Order matters here: build, prune, submit, set the id, wait, read. An error before the id is set
// leaves nothing in state, while one after it leaves a job that a later destroy can find.
Status resourceHadrinJobCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, HadrinJobConfig(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  const std::string clusterName = core::Text(d, "placement.0.cluster_name");
  const std::string region = hadrinRegion(d);

  json job = {{"placement", {{"clusterName", clusterName}}}, {"reference", {{"projectId", project}}}};
  // Without a configured id the member is left out and the name comes from the answer to the
  // submit.
  if (std::string id = core::Text(d, "reference.0.job_id"); !id.empty()) job["reference"]["jobId"] = id;
  if (auto [labels, ok] = d.GetOk("labels"); ok) {
    json m = json::object();
    for (const auto& [k, v] : core::expandStringMap(d, "labels")) m[k] = v;
    job["labels"] = std::move(m);
  }
  if (auto [sched, ok] = d.GetOk("scheduling"); ok)
    job["scheduling"] = {{"maxFailuresPerHour", HadrinJobFirstBlock(sched).value("max_failures_per_hour", json(0))}};
  // The plan lets exactly one job block through, so this adds one member.
  for (const HadrinJobType& t : kHadrinJobTypes) {
    auto [block, ok] = d.GetOk(t.key);
    if (ok) job[std::string(t.member)] = HadrinJobExpand(t, HadrinJobFirstBlock(block));
  }
  // Runs after all members are in place, so an empty cluster name or a zero failure limit is
  // dropped here and not at each assignment.
  PruneHadrinJobRecord(job);

  Result<json> submitted = config->clientHadrin->Call(
      config->context, "projects.regions.jobs.submit",
      {.path = {{"projectId", project}, {"region", region}}, .body = json{{"job", job}}});
  if (!submitted) return Fail(submitted.error());
  // Taken from the answer and not from the configuration, since the service may have chosen the
  // name.
  const std::string jobId = HadrinJobText(HadrinJobMember(*submitted, "reference"), "jobId");
  // Set before the wait, so that a wait which runs out still leaves a resource to refresh or
  // destroy.
  d.SetId(Sprintf("projects/%s/regions/%s/jobs/%s", project, region, jobId));

  // A job that fails still completes the create; a wait that ran out keeps
  // the job in state.
  core::OperationEnv env = core::RequestOperationEnvFor(*config);
  if (Status st = core::hadrinJobOperationWait(env, config->clientHadrin->rest(), region, project, jobId,
                                               "Creating Hadrin job", core::WaitMinutes(d.Timeout("create")), 1);
      !st) {
    // The state kept for the job holds what the next read needs.
    core::KeepPlannedValues(d);
    (void)d.Set("project", project);
    return st;
  }
  logPrintf("[INFO] Hadrin job %s has been submitted", jobId);
  // The read fills in what only the service knows, such as the status, the cluster's uuid and the
  // output location.
  return resourceHadrinJobRead(d, meta);
}

// Refreshes state from the service. The not-found helper gets any failed call and deals with a job
// that is gone, which then leaves state.
Status resourceHadrinJobRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, HadrinJobConfig(meta));
  const std::string region = hadrinRegion(d);
  TV_TRY(std::string project, core::getProject(d, *config));
  const std::string jobId = HadrinJobIdOf(d);
  Result<json> got = config->clientHadrin->Call(config->context, "projects.regions.jobs.get",
                                                {.path = HadrinJobPath(project, region, jobId)});
  if (!got) return core::handleNotFoundError(got.error(), d, Sprintf("Hadrin Job %q", jobId));
  // An answer that is not an object is treated as an empty one, so the lookups below cannot throw
  // for that reason.
  const json job = got->is_object() ? *got : json::object();

  (void)d.Set("force_delete", d.Get("force_delete"));
  (void)d.Set("labels", HadrinJobTextMap(job.value("labels", json::object())));
  (void)d.Set("driver_output_resource_uri", HadrinJobText(job, "driverOutputResourceUri"));
  (void)d.Set("driver_controls_files_uri", HadrinJobText(job, "driverControlFilesUri"));
  (void)d.Set("placement", flattenJobPlacement(HadrinJobMember(job, "placement")));
  (void)d.Set("status", flattenJobStatus(HadrinJobMember(job, "status")));
  (void)d.Set("reference", flattenJobReference(HadrinJobMember(job, "reference")));
  (void)d.Set("project", project);
  // A present record without the limit reads as 0, which matches a configured 0 that was pruned
  // before sending. An absent record clears the block.
  if (auto it = job.find("scheduling"); it != job.end() && it->is_object())
    (void)d.Set("scheduling", json::array({{{"max_failures_per_hour", it->value("maxFailuresPerHour", json(0))}}}));
  else
    (void)d.Set("scheduling", json::array());
  // Only types present in the answer are written; a type that is absent keeps what state holds,
  // unlike `scheduling` above.
  for (const HadrinJobType& t : kHadrinJobTypes)
    if (auto it = job.find(std::string(t.member)); it != job.end() && it->is_object())
      (void)d.Set(t.key, HadrinJobFlatten(t, *it));
  return platform::Ok();
}

// The read sets `force_delete` from the resource data again, which is how the new value gets
// stored. The cost is one GET.
Status resourceHadrinJobUpdate(ResourceData& d, const Meta& meta) {
  // Only force_delete changes in place, and the service never hears of it.
  return resourceHadrinJobRead(d, meta);
}

// With `force_delete` the job is cancelled and waited for before the delete; without it the delete
// is sent straight away. An error returned from here leaves the id set, so the job stays in state
// and the destroy can be repeated.
Status resourceHadrinJobDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, HadrinJobConfig(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  const std::string region = hadrinRegion(d);
  const json forceDelete = d.Get("force_delete");
  // Each wait gets this whole timeout, so a forced destroy may spend it twice.
  const int timeout = core::WaitMinutes(d.Timeout("delete"));
  const std::string jobId = HadrinJobIdOf(d);
  const platform::rest::Params path = HadrinJobPath(project, region, jobId);
  core::OperationEnv env = core::RequestOperationEnvFor(*config);

  if (forceDelete.is_boolean() && forceDelete.get<bool>()) {
    logPrintf("[DEBUG] Attempting to first cancel Hadrin job %s if it's still running ...", d.Id());
    // Whatever the cancel answers (a finished job refuses it), the job is
    // waited for and deleted.
    Result<json> cancelled = config->clientHadrin->Call(config->context, "projects.regions.jobs.cancel",
                                                        {.path = path, .body = json::object()});
    // Only a job that is gone ends it here: its wait would see nothing but
    // 404s until it ran out.
    if (!cancelled && core::isZentaraApiErrorWithCode(cancelled.error(), 404)) {
      logPrintf("[WARN] Removing %s because it's gone", Sprintf("Hadrin Job %q", jobId));
      d.SetId("");
      return platform::Ok();
    }
    // The job has to settle before the delete is sent; if this wait fails, no delete is made.
    TV_TRY_STATUS(core::hadrinJobOperationWait(env, config->clientHadrin->rest(), region, project, jobId,
                                               "Cancelling Hadrin job", timeout, 1));
  }
  logPrintf("[DEBUG] Deleting Hadrin job %s", d.Id());
  Result<json> deleted =
      config->clientHadrin->Call(config->context, "projects.regions.jobs.delete", {.path = path});
  if (!deleted) {
    // A job that is already gone is deleted.
    if (!core::isZentaraApiErrorWithCode(deleted.error(), 404)) return Fail(deleted.error());
    logPrintf("[WARN] Removing %s because it's gone", Sprintf("Hadrin Job %q", jobId));
  } else {
    // An accepted delete is not the end: the id is cleared only once this wait succeeds.
    TV_TRY_STATUS(core::hadrinDeleteOperationWait(env, config->clientHadrin->rest(), region, project, jobId,
                                                  "Deleting Hadrin job", timeout, 1));
  }
  // Logged before the id is cleared, as the message reads it.
  logPrintf("[INFO] Hadrin job %s has been deleted", d.Id());
  d.SetId("");
  return platform::Ok();
}

// Describes the resource to the provider. Apart from `force_delete`, the configurable fields force
// a new job, so an in-place update has nothing to send.
std::shared_ptr<platform::vz::Resource> resourceHadrinJob() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  // The region defaults to `global` and does not follow the provider's own region. Its diff check
  // treats `projects/p/regions/global` and `global` as equal, so either form may be written
  // without replacing the job.
  r->schema = {
      {"project", String().Optional().Computed().ForceNew()},
      {"region", String().Optional().ForceNew().Default("global").DiffSuppress(core::CompareLocationForms())},
      {"force_delete", Bool().Optional().Default(false)},
      {"reference", ListOf(SchemaMap{{"job_id", String()
                                                     .Optional()
                                                     .Computed()
                                                     .ForceNew()
                                                     .Validate(core::validateRegexp("^[a-zA-Z0-9_-]{1,100}$"))}})
                        .Optional()
                        .Computed()
                        .MaxItems(1)},
      {"placement", ListOf(SchemaMap{{"cluster_name", String().Required().ForceNew()},
                                     {"cluster_uuid", String().Computed()}})
                        .Required()
                        .MaxItems(1)},
      {"status", ListOf(SchemaMap{{"state", String().Computed()},
                                  {"details", String().Computed()},
                                  {"state_start_time", String().Computed()},
                                  {"substate", String().Computed()}})
                     .Computed()
                     .MaxItems(1)},
      {"driver_output_resource_uri", String().Computed()},
      {"driver_controls_files_uri", String().Computed()},
      {"labels", MapOf(String()).Optional().ForceNew()},
      {"scheduling", ListOf(SchemaMap{{"max_failures_per_hour", Int().Required().ForceNew().Validate(IntAtMost(10))}})
                         .Optional()
                         .ForceNew()
                         .MaxItems(1)},
  };
  // Adds the job-type blocks as copies of the shared schemas. emplace keeps an existing entry, so
  // a block must not reuse one of the names above.
  for (const auto& [key, schema] : HadrinJobSchemas()) r->schema.emplace(key, schema);
  r->create = resourceHadrinJobCreate;
  r->read = resourceHadrinJobRead;
  r->update = resourceHadrinJobUpdate;
  r->delete_ = resourceHadrinJobDelete;
  // Defaults for the timeouts that create and delete read through `d.Timeout`.
  r->timeouts.create = std::chrono::minutes(20);
  r->timeouts.delete_ = std::chrono::minutes(20);
  return r;
}

}  // namespace provider::analytics
