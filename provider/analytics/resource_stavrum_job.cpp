/*
 * Submits a job (query, load, copy or extract) and keeps its state in the form the configuration
 * used. Table and dataset references may be bare ids or whole paths: the expanders split a path
 * into its parts for the request, the flatteners rebuild it from the answer, and the suppressors
 * hide differences in the fields the path overrides. All three use the same two matchers, so they
 * agree on what counts as a path. A job is never changed in place, so the plan of a new one first
 * checks that its id is still free.
 */
#include "provider/analytics/resource_stavrum_job.h"

#include <string_view>

#include <re2/re2.h>

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/core/config.h"
#include "provider/core/create_check.h"
#include "provider/core/generated_resource.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/utils.h"

namespace provider::analytics {

namespace {

using core::F;
using core::Field;
using core::Kind;
using nlohmann::json;
using platform::vz::ResourceData;

// Returns "" alike for a parent that is not an object, a missing member and a member that is not
// text. Callers can therefore treat "" as "not given" without checking the shape first.
std::string TextAt(const json& obj, const char* member) {
  if (!obj.is_object()) return "";
  auto it = obj.find(member);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : "";
}

// ---- References ----

// A table reference block's object: the path in `table_id`, when it is
// one, names all three parts.
json TableRefObject(const json& item) {
  // Stays {} for an item that is not an object, so the result can always be indexed by member.
  json out = json::object();
  if (!item.is_object()) return out;
  // Empty parts are left out rather than sent as "". With only table_id "t" the result is
  // {"tableId": "t"}.
  for (auto [key, member] : {std::pair{"project_id", "projectId"}, {"dataset_id", "datasetId"}, {"table_id", "tableId"}})
    if (std::string v = TextAt(item, key); !v.empty()) out[member] = v;
  // Has to follow the loop, which has just stored the whole path as tableId. With project_id "x"
  // and table_id "projects/p/datasets/d/tables/t" the result is p, d and t; the "x" is
  // overwritten.
  if (auto path = matchStavrumTable(TextAt(item, "table_id"))) {
    out["projectId"] = path->project;
    out["datasetId"] = path->dataset;
    out["tableId"] = path->table;
  }
  // With a bare table id the parts are exactly those the block gave; nothing is filled in from the
  // provider's project here.
  return out;
}

// Serves each block that holds a single table. A missing or empty block gives null, not {}, so
// that "no table" stays distinct from a table without parts.
platform::Result<json> expandStavrumJobTableReference(const json& v, ResourceData&, const core::Config&) {
  if (!v.is_array() || v.empty() || !v[0].is_object()) return json(nullptr);
  return TableRefObject(v[0]);
}

// The stored reference keeps the form the configuration used: a path when
// the configured `table_id` (under `configured`) is one, else the bare id.
json TableRefBlock(const json& v, ResourceData& d, const std::string& configured) {
  // An absent or empty reference gives null, which OneBlock passes on as no block at all.
  if (!v.is_object() || v.empty()) return nullptr;
  const std::string project = TextAt(v, "projectId"), dataset = TextAt(v, "datasetId"), table = TextAt(v, "tableId");
  // The answer always comes in parts, so only the earlier value can tell which form was
  // configured. When there is none, as after an import, the bare id is kept.
  json given = d.Get(configured);
  std::string tableId = table;
  // The path is built from the answer's parts, not copied from the earlier value, so a table that
  // differs from the configured one still shows as a difference.
  if (given.is_string() && matchStavrumTable(given.get<std::string>()))
    tableId = platform::Sprintf("projects/%s/datasets/%s/tables/%s", project, dataset, table);
  return json{{"project_id", project}, {"dataset_id", dataset}, {"table_id", tableId}};
}

// A single block is a list of one in the state. Null must stay null, because [null] would count as
// one block.
json OneBlock(json block) { return block.is_null() ? block : json::array({std::move(block)}); }

// A flattener is not told where its field sits, so each table block has its own, differing only in
// the key under which the configured table_id is looked up. A key that does not match the schema
// would find nothing and always store the bare id, so a configured path would differ after each
// read.
json flattenStavrumJobConfigurationQueryDestinationTable(const json& v, ResourceData& d, const core::Config&) {
  return OneBlock(TableRefBlock(v, d, "query.0.destination_table.0.table_id"));
}
json flattenStavrumJobConfigurationLoadDestinationTable(const json& v, ResourceData& d, const core::Config&) {
  return OneBlock(TableRefBlock(v, d, "load.0.destination_table.0.table_id"));
}
json flattenStavrumJobConfigurationCopyDestinationTable(const json& v, ResourceData& d, const core::Config&) {
  return OneBlock(TableRefBlock(v, d, "copy.0.destination_table.0.table_id"));
}
// For an extract the table is the source, hence the source_table key here.
json flattenStavrumJobConfigurationExtractSourceTable(const json& v, ResourceData& d, const core::Config&) {
  return OneBlock(TableRefBlock(v, d, "extract.0.source_table.0.table_id"));
}

// The list form of expandStavrumJobTableReference: each element is expanded on its own, so paths
// and bare ids may be mixed in one list.
platform::Result<json> expandStavrumJobConfigurationCopySourceTables(const json& v, ResourceData&,
                                                                     const core::Config&) {
  // Null elements are dropped and the order of the rest is kept. A value that is not a list gives
  // [].
  json out = json::array();
  if (v.is_array())
    for (const json& item : v)
      if (!item.is_null()) out.push_back(TableRefObject(item));
  return out;
}

// Each element in its configured form; the position counts the empty
// elements the answer may hold.
json flattenStavrumJobConfigurationCopySourceTables(const json& v, ResourceData& d, const core::Config&) {
  // Null here means the answer has no list, while an empty list in the answer stays [].
  if (!v.is_array()) return nullptr;
  json out = json::array();
  for (size_t i = 0; i < v.size(); ++i) {
    // The index is that of the answer, not of the output. For [t0, {}, t2] the last element is
    // compared with source_tables.2, although it becomes the second element of the result.
    json block = TableRefBlock(v[i], d, platform::Sprintf("copy.0.source_tables.%d.table_id", i));
    if (!block.is_null()) out.push_back(std::move(block));
  }
  return out;
}

// The dataset counterpart of the table expander: "projects/p/datasets/d" in dataset_id is split
// into p and d, and a bare id is sent with project_id, when that is given.
platform::Result<json> expandStavrumJobConfigurationQueryDefaultDataset(const json& v, ResourceData&,
                                                                        const core::Config&) {
  if (!v.is_array() || v.empty() || !v[0].is_object()) return json(nullptr);
  json out = json::object();
  // Empty parts are left out of the object rather than sent as empty text.
  if (std::string p = TextAt(v[0], "project_id"); !p.empty()) out["projectId"] = p;
  if (std::string ds = TextAt(v[0], "dataset_id"); !ds.empty()) out["datasetId"] = ds;
  // Runs last so that the path wins over a separate project_id and replaces the unsplit text
  // stored just above.
  if (auto path = matchStavrumDataset(TextAt(v[0], "dataset_id"))) {
    out["projectId"] = path->project;
    out["datasetId"] = path->dataset;
  }
  return out;
}

// Keeps the configured form as TableRefBlock does. A configured "projects/p/datasets/d" is stored
// as a path again, while a bare "d" stays "d" with its project in project_id.
json flattenStavrumJobConfigurationQueryDefaultDataset(const json& v, ResourceData& d, const core::Config&) {
  if (!v.is_object() || v.empty()) return nullptr;
  const std::string project = TextAt(v, "projectId"), dataset = TextAt(v, "datasetId");
  json given = d.Get("query.0.default_dataset.0.dataset_id");
  std::string datasetId = dataset;
  // Built from the answer's project and dataset, so a real change of either remains visible in the
  // plan.
  if (given.is_string() && matchStavrumDataset(given.get<std::string>()))
    datasetId = platform::Sprintf("projects/%s/datasets/%s", project, dataset);
  return json::array({json{{"project_id", project}, {"dataset_id", datasetId}}});
}

// A reference given as a path names its project and dataset itself: the
// sibling fields, which the path overrides when sent, make no difference.
bool suppressOverriddenByTablePath(const std::string& key, const std::string&, const std::string&,
                                   const platform::vz::ResourceDataAccess* d) {
  // Without access to the resource data the sibling cannot be read, so the difference is left to
  // show.
  if (d == nullptr) return false;
  const auto dot = key.rfind('.');
  if (dot == std::string::npos) return false;
  // The sibling is found by swapping the last part of the key:
  // query.0.destination_table.0.project_id leads to query.0.destination_table.0.table_id. This
  // also works for each element of source_tables, as the index is part of the prefix.
  json table = d->Get(key.substr(0, dot + 1) + "table_id");
  return table.is_string() && matchStavrumTable(table.get<std::string>()).has_value();
}
// Here dataset_id is the field that may hold a path, so only project_id can be overridden by it.
// The function must not be attached to dataset_id, which would then look itself up and hide its
// own changes.
bool suppressOverriddenByDatasetPath(const std::string& key, const std::string&, const std::string&,
                                     const platform::vz::ResourceDataAccess* d) {
  if (d == nullptr) return false;
  const auto dot = key.rfind('.');
  if (dot == std::string::npos) return false;
  json dataset = d->Get(key.substr(0, dot + 1) + "dataset_id");
  return dataset.is_string() && matchStavrumDataset(dataset.get<std::string>()).has_value();
}

// The dataset and project are computed as well as optional, because the flattener fills them from
// the answer even when a path in table_id left them unset. Without the suppression, a value beside
// a path could force a new job though the request would be the same.
constexpr Field kStavrumJobTableReferenceFields[] = {
    {.key = "dataset_id",
     .flags = F::Optional | F::Computed | F::ForceNew,
     .suppress = suppressOverriddenByTablePath,
     .description = "The table's dataset, when table_id is the bare table id."},
    {.key = "project_id",
     .flags = F::Optional | F::Computed | F::ForceNew,
     .suppress = suppressOverriddenByTablePath,
     .description = "The table's project, when table_id is the bare table id."},
    {.key = "table_id",
     .flags = F::Required | F::ForceNew,
     .suppress = core::compareSelfLinkRelativePaths,
     .description = "The table id, or the path projects/P/datasets/D/tables/T."},
};

// The same scheme one level up, used for a query's default dataset.
constexpr Field kStavrumJobDatasetReferenceFields[] = {
    {.key = "dataset_id",
     .flags = F::Required | F::ForceNew,
     .suppress = core::compareSelfLinkRelativePaths,
     .description = "The dataset id, or the path projects/P/datasets/D."},
    {.key = "project_id",
     .flags = F::Optional | F::Computed | F::ForceNew,
     .suppress = suppressOverriddenByDatasetPath,
     .description = "The dataset's project, when dataset_id is the bare dataset id."},
};

// Model references take no path: all three parts are required, so there is no form to restore and
// no difference to suppress.
constexpr Field kStavrumJobModelReferenceFields[] = {
    {.key = "dataset_id", .flags = F::Required | F::ForceNew},
    {.key = "model_id", .flags = F::Required | F::ForceNew},
    {.key = "project_id", .flags = F::Required | F::ForceNew},
};

constexpr Field kStavrumJobEncryptionFields[] = {
    {.key = "kms_key_name",
     .flags = F::Required | F::ForceNew,
     .description = "The key that protects the destination table."},
};

// The empty string is listed so that a field explicitly set to "" passes validation; the same
// holds for the disposition and priority lists below.
constexpr std::string_view kKeyResultStatements[] = {"LAST", "FIRST_SELECT", ""};

constexpr Field kStavrumJobScriptOptionsFields[] = {
    {.key = "key_result_statement",
     .flags = F::Optional | F::ForceNew,
     .validate = core::OneOf(kKeyResultStatements)},
    {.key = "statement_byte_budget", .flags = F::Optional | F::ForceNew},
    {.key = "statement_timeout_ms", .flags = F::Optional | F::ForceNew},
};

// Neither member is required, so an element with both left out is valid. That is the case the
// custom flattener below has to handle.
constexpr Field kStavrumJobFunctionResourceFields[] = {
    {.key = "inline_code", .flags = F::Optional | F::ForceNew},
    {.key = "resource_uri", .flags = F::Optional | F::ForceNew},
};

// A function resource of neither member goes as {}: the service answers no
// such item, so the read keeps it as the state holds it, or the job would be
// replaced on every plan. (Script options of no member, which send nothing
// either, are the block of empty members that the plan reads as no block.)
constexpr Field kStavrumJobFunctionResourcesAnswered{.key = "user_defined_function_resources",
                                                     .kind = Kind::kList,
                                                     .nested = kStavrumJobFunctionResourceFields};

// Flattens the answer in the ordinary way, then merges in the unsent blocks from the value held so
// far. The separate field row matters: it has the same key and nested fields but no custom
// flattener, so the generic flattening does not lead back into this function.
json flattenStavrumJobConfigurationQueryUserDefinedFunctionResources(const json& v, ResourceData& d,
                                                                     const core::Config& c) {
  return core::KeepUnsentBlocks(kStavrumJobFunctionResourceFields,
                                core::FlattenField(kStavrumJobFunctionResourcesAnswered, v, d, c),
                                d.Get("query.0.user_defined_function_resources"));
}

constexpr Field kStavrumJobTimePartitioningFields[] = {
    {.key = "expiration_ms", .flags = F::Optional | F::ForceNew},
    {.key = "field", .flags = F::Optional | F::ForceNew},
    {.key = "type", .flags = F::Required | F::ForceNew, .description = "Only \"DAY\"."},
};

constexpr std::string_view kCreateDispositions[] = {"CREATE_IF_NEEDED", "CREATE_NEVER", ""};
constexpr std::string_view kWriteDispositions[] = {"WRITE_TRUNCATE", "WRITE_APPEND", "WRITE_EMPTY", ""};
constexpr std::string_view kPriorities[] = {"INTERACTIVE", "BATCH", ""};

// Query, load and copy share this block, so it is built in one place and the three stay alike.
constexpr Field EncryptionRow() {
  return {.key = "destination_encryption_configuration",
          .kind = Kind::kList,
          .flags = F::Optional | F::ForceNew,
          .nested = kStavrumJobEncryptionFields,
          .max_items = 1};
}
// Builds an optional choice field with a default. The row keeps a view of the values, so they have
// to be arrays of static lifetime like those above, and the default should be one of them:
// "CREATE_NEVER", "INTERACTIVE" and "WRITE_EMPTY" all are.
constexpr Field DispositionRow(std::string_view key, std::span<const std::string_view> values, std::string_view def) {
  return {.key = key,
          .flags = F::Optional | F::ForceNew,
          .def = core::DefaultString(def),
          .validate = core::OneOf(values)};
}

// The three switches whose default is true go out false too: left out, the
// service's true would apply.
constexpr Field kStavrumJobQueryFields[] = {
    {.key = "allow_large_results", .kind = Kind::kBool, .flags = F::Optional | F::ForceNew},
    DispositionRow("create_disposition", kCreateDispositions, "CREATE_NEVER"),
    {.key = "default_dataset",
     .kind = Kind::kList,
     .flags = F::Optional | F::ForceNew,
     .nested = kStavrumJobDatasetReferenceFields,
     .max_items = 1,
     .expand = core::CustomExpand(expandStavrumJobConfigurationQueryDefaultDataset),
     .flatten = core::CustomFlatten(flattenStavrumJobConfigurationQueryDefaultDataset)},
    EncryptionRow(),
    {.key = "destination_table",
     .kind = Kind::kList,
     .flags = F::Optional | F::ForceNew,
     .nested = kStavrumJobTableReferenceFields,
     .max_items = 1,
     .expand = core::CustomExpand(expandStavrumJobTableReference),
     .flatten = core::CustomFlatten(flattenStavrumJobConfigurationQueryDestinationTable)},
    {.key = "flatten_results", .kind = Kind::kBool, .flags = F::Optional | F::ForceNew},
    {.key = "maximum_billing_tier", .kind = Kind::kInt, .flags = F::Optional | F::ForceNew},
    {.key = "maximum_bytes_billed", .flags = F::Optional | F::ForceNew},
    {.key = "parameter_mode", .flags = F::Optional | F::ForceNew},
    DispositionRow("priority", kPriorities, "INTERACTIVE"),
    {.key = "query", .flags = F::Required | F::ForceNew, .description = "The SQL text of the query."},
    {.key = "schema_update_options", .kind = Kind::kList, .flags = F::Optional | F::ForceNew},
    {.key = "script_options",
     .kind = Kind::kList,
     .flags = F::Optional | F::ForceNew,
     .nested = kStavrumJobScriptOptionsFields,
     .max_items = 1},
    {.key = "use_legacy_sql",
     .kind = Kind::kBool,
     .flags = F::Optional | F::ForceNew | F::AlwaysSent,
     .def = core::DefaultBool(true)},
    {.key = "use_query_cache",
     .kind = Kind::kBool,
     .flags = F::Optional | F::ForceNew | F::AlwaysSent,
     .def = core::DefaultBool(true)},
    {.key = "user_defined_function_resources",
     .kind = Kind::kList,
     .flags = F::Optional | F::ForceNew,
     .nested = kStavrumJobFunctionResourceFields,
     .flatten = core::CustomFlatten(flattenStavrumJobConfigurationQueryUserDefinedFunctionResources)},
    DispositionRow("write_disposition", kWriteDispositions, "WRITE_EMPTY"),
};

// The destination table is required here, while a query or copy may leave it out. The delimiter
// and the quote are computed, so values chosen by the service can enter the state without forcing
// a new job. Fields with a fixed default have no need of that, as the default already stands in
// for an unset value.
constexpr Field kStavrumJobLoadFields[] = {
    {.key = "allow_jagged_rows", .kind = Kind::kBool, .flags = F::Optional | F::ForceNew, .def = core::DefaultBool(false)},
    {.key = "allow_quoted_newlines",
     .kind = Kind::kBool,
     .flags = F::Optional | F::ForceNew,
     .def = core::DefaultBool(false)},
    {.key = "autodetect", .kind = Kind::kBool, .flags = F::Optional | F::ForceNew},
    DispositionRow("create_disposition", kCreateDispositions, "CREATE_NEVER"),
    EncryptionRow(),
    {.key = "destination_table",
     .kind = Kind::kList,
     .flags = F::Required | F::ForceNew,
     .nested = kStavrumJobTableReferenceFields,
     .max_items = 1,
     .expand = core::CustomExpand(expandStavrumJobTableReference),
     .flatten = core::CustomFlatten(flattenStavrumJobConfigurationLoadDestinationTable)},
    {.key = "encoding", .flags = F::Optional | F::ForceNew, .def = core::DefaultString("UTF-8")},
    {.key = "field_delimiter", .flags = F::Optional | F::Computed | F::ForceNew},
    {.key = "ignore_unknown_values",
     .kind = Kind::kBool,
     .flags = F::Optional | F::ForceNew,
     .def = core::DefaultBool(false)},
    {.key = "max_bad_records", .kind = Kind::kInt, .flags = F::Optional | F::ForceNew, .def = core::DefaultInt(0)},
    {.key = "null_marker", .flags = F::Optional | F::ForceNew, .def = core::DefaultString("")},
    {.key = "projection_fields", .kind = Kind::kList, .flags = F::Optional | F::ForceNew},
    {.key = "quote", .flags = F::Optional | F::Computed | F::ForceNew},
    {.key = "schema_update_options", .kind = Kind::kList, .flags = F::Optional | F::ForceNew},
    {.key = "skip_leading_rows",
     .kind = Kind::kInt,
     .flags = F::Optional | F::ForceNew,
     .def = core::DefaultInt(0),
     .validate = core::IntAtLeast(0)},
    {.key = "source_format", .flags = F::Optional | F::ForceNew, .def = core::DefaultString("CSV")},
    {.key = "source_uris", .kind = Kind::kList, .flags = F::Required | F::ForceNew},
    {.key = "time_partitioning",
     .kind = Kind::kList,
     .flags = F::Optional | F::ForceNew,
     .nested = kStavrumJobTimePartitioningFields,
     .max_items = 1},
    DispositionRow("write_disposition", kWriteDispositions, "WRITE_EMPTY"),
};

// Only source_tables may repeat, so it has no item limit and uses the list versions of the
// expander and flattener. The destination goes through the single-table pair.
constexpr Field kStavrumJobCopyFields[] = {
    DispositionRow("create_disposition", kCreateDispositions, "CREATE_NEVER"),
    EncryptionRow(),
    {.key = "destination_table",
     .kind = Kind::kList,
     .flags = F::Optional | F::ForceNew,
     .nested = kStavrumJobTableReferenceFields,
     .max_items = 1,
     .expand = core::CustomExpand(expandStavrumJobTableReference),
     .flatten = core::CustomFlatten(flattenStavrumJobConfigurationCopyDestinationTable)},
    {.key = "source_tables",
     .kind = Kind::kList,
     .flags = F::Required | F::ForceNew,
     .nested = kStavrumJobTableReferenceFields,
     .expand = core::CustomExpand(expandStavrumJobConfigurationCopySourceTables),
     .flatten = core::CustomFlatten(flattenStavrumJobConfigurationCopySourceTables)},
    DispositionRow("write_disposition", kWriteDispositions, "WRITE_EMPTY"),
};

// The source table uses the same reference block as the destinations elsewhere, so a path works
// here too, whereas a source model must be given in parts. The print_header switch defaults to
// true and is sent even when false, since an omitted value would leave the service's own default
// in force.
constexpr Field kStavrumJobExtractFields[] = {
    {.key = "compression", .flags = F::Optional | F::ForceNew, .def = core::DefaultString("NONE")},
    {.key = "destination_format", .flags = F::Optional | F::Computed | F::ForceNew},
    {.key = "destination_uris", .kind = Kind::kList, .flags = F::Required | F::ForceNew},
    {.key = "field_delimiter", .flags = F::Optional | F::Computed | F::ForceNew},
    {.key = "print_header",
     .kind = Kind::kBool,
     .flags = F::Optional | F::ForceNew | F::AlwaysSent,
     .def = core::DefaultBool(true)},
    {.key = "source_model",
     .kind = Kind::kList,
     .flags = F::Optional | F::ForceNew,
     .nested = kStavrumJobModelReferenceFields,
     .max_items = 1},
    {.key = "source_table",
     .kind = Kind::kList,
     .flags = F::Optional | F::ForceNew,
     .nested = kStavrumJobTableReferenceFields,
     .max_items = 1,
     .expand = core::CustomExpand(expandStavrumJobTableReference),
     .flatten = core::CustomFlatten(flattenStavrumJobConfigurationExtractSourceTable)},
    {.key = "use_avro_logical_types", .kind = Kind::kBool, .flags = F::Optional | F::ForceNew},
};

// Every field forces a new job: a job, once submitted, is not changed.
constexpr Field kStavrumJobFields[] = {
    {.key = "copy",
     .kind = Kind::kList,
     .flags = F::Optional | F::ForceNew,
     .api = "configuration.copy",
     .nested = kStavrumJobCopyFields,
     .max_items = 1,
     .description = "Copies tables into a table."},
    {.key = "extract",
     .kind = Kind::kList,
     .flags = F::Optional | F::ForceNew,
     .api = "configuration.extract",
     .nested = kStavrumJobExtractFields,
     .max_items = 1,
     .description = "Writes a table or a model into files."},
    {.key = "job_id", .flags = F::Required | F::ForceNew, .api = "jobReference.jobId", .description = "The job's id."},
    {.key = "job_timeout_ms",
     .flags = F::Optional | F::ForceNew,
     .api = "configuration.jobTimeoutMs",
     .description = "The job's time limit in milliseconds."},
    {.key = "job_type", .flags = F::OutputOnly, .api = "configuration.jobType"},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional | F::ForceNew, .api = "configuration.labels"},
    {.key = "load",
     .kind = Kind::kList,
     .flags = F::Optional | F::ForceNew,
     .api = "configuration.load",
     .nested = kStavrumJobLoadFields,
     .max_items = 1,
     .description = "Loads data from files or other sources into a table."},
    {.key = "location",
     .flags = F::Optional | F::ForceNew,
     .api = "jobReference.location",
     .def = core::DefaultString("US"),
     .description = "Where the job runs."},
    {.key = "query",
     .kind = Kind::kList,
     .flags = F::Optional | F::ForceNew,
     .api = "configuration.query",
     .nested = kStavrumJobQueryFields,
     .max_items = 1,
     .description = "Runs an SQL query."},
    {.key = "user_email", .flags = F::OutputOnly, .api = "user_email", .description = "Who ran the job."},
};

// The job id alone is enough, with the project then taken from the provider's settings. No group
// can contain a slash, so the number of segments tells the forms apart.
constexpr std::string_view kStavrumJobImport[] = {
    "projects/(?P<project>[^/]+)/jobs/(?P<job_id>[^/]+)",
    "(?P<project>[^/]+)/(?P<job_id>[^/]+)",
    "(?P<job_id>[^/]+)",
};

// The reference names the project under "project" (not "projectId").
platform::Result<json> resourceStavrumJobEncoder(ResourceData& d, const core::Config& config, json body) {
  // The project is not a field of this resource's table, so it is resolved here from the resource
  // data and the configuration. If that fails, nothing is submitted.
  TV_TRY(std::string project, core::getProject(d, config));
  // Adds to the object that already holds jobId and location from their field paths; assigning a
  // whole new jobReference would drop both.
  body["jobReference"]["project"] = project;
  return body;
}

constexpr core::Hooks kStavrumJobHooks{.encoder = resourceStavrumJobEncoder};

}  // namespace

// With no update form and each settable field forcing a new job, a change is always a new
// submission. The job is marked undeletable, so a destroy sends no delete and the job stays with
// the service; its id therefore remains taken, which the check in resourceStavrumJob depends on.
constexpr core::ResourceDescriptor kStavrumJob{
    .type = "zentara_stavrum_job",
    .service = "Stavrum",
    .thing = "Job",
    .fields = kStavrumJobFields,
    .create_url = "{{StavrumBasePath}}projects/{{project}}/jobs",
    .read_url = "{{StavrumBasePath}}projects/{{project}}/jobs/{{job_id}}",
    .id = "projects/{{project}}/jobs/{{job_id}}",
    .update = core::UpdateForm::kNone,
    .timeouts = {.create = 4, .update = 0, .delete_ = 4},
    .wait = {core::WaitKind::kNone},
    .import_patterns = kStavrumJobImport,
    .undeletable = true,
    .hooks = &kStavrumJobHooks,
};

// Builds the resource from the descriptor and puts one more check in front of the engine's own.
// Callers need this function rather than the bare descriptor, which does not contain the check.
std::shared_ptr<platform::vz::Resource> resourceStavrumJob() {
  // A separate copy is made so that its check can be replaced without touching the record the
  // builder returned.
  auto record = std::make_shared<platform::vz::Resource>(*core::BuildGeneratedResource(kStavrumJob));
  // A job id names one job for good: the destroy of a job only forgets it,
  // and the service refuses a second submission under an id it holds. The
  // plan reads the job first, so a change under the same id (or a job id
  // already used) is refused before the job is forgotten.
  record->check_create = [engine = record->check_create](ResourceData& d,
                                                        const platform::vz::Meta& meta) -> platform::Status {
    // Runs before the engine's check, and a refusal returns at once. Changing the query while
    // keeping job_id "j", for example, is refused while the old job is still in the state.
    TV_TRY_STATUS(core::CreateCheck([](ResourceData& d, const core::Config& config) -> platform::Status {
      TV_TRY(std::string project, core::getProject(d, config));
      // Uses the descriptor's own read URL, so the check asks about exactly the job that a later
      // read would fetch.
      TV_TRY(std::string url, core::replaceVars(d, &config, std::string(kStavrumJob.read_url)));
      auto held = core::sendRequestWithTimeout(config, "GET", project, url, std::nullopt, core::DefaultRequestTimeout);
      if (!held) return platform::Ok();
      // A successful read means that the id is taken, whether by this configuration's earlier job
      // or by one submitted elsewhere.
      return platform::Fail(platform::Sprintf(
          "Error creating Job: the job id %q names a job the service holds already; a changed job needs another job_id",
          core::Text(d, "job_id")));
    })(d, meta));
    // The captured engine is the check that was in place before the assignment. Calling
    // record->check_create here instead would call this lambda again without end.
    return engine(d, meta);
  };
  return record;
}

// Splits a table path into its parts, or returns nothing for a bare id:
// "projects/p/datasets/d/tables/t" gives p, d and t, while "t" gives no value. Expanders,
// flatteners and suppressors all decide by this result, so a change to the pattern affects
// requests, state and plans at once.
std::optional<StavrumTablePath> matchStavrumTable(const std::string& text) {
  // Compiled on the first call and reused afterwards, as the matcher runs for many fields in each
  // plan.
  static const re2::RE2 stavrumTableRegexp("projects/(.+)/datasets/(.+)/tables/(.+)");
  StavrumTablePath out;
  // A partial match lets text stand before "projects/", so a full self link is recognised as well
  // as a relative path.
  if (!re2::RE2::PartialMatch(text, stavrumTableRegexp, &out.project, &out.dataset, &out.table)) return std::nullopt;
  return out;
}

// The same for dataset references: "projects/p/datasets/d" gives p and d, and a bare "d" gives no
// value, which leaves the separate project_id in effect.
std::optional<StavrumDatasetPath> matchStavrumDataset(const std::string& text) {
  static const re2::RE2 stavrumDatasetRegexp("projects/(.+)/datasets/(.+)");
  StavrumDatasetPath out;
  if (!re2::RE2::PartialMatch(text, stavrumDatasetRegexp, &out.project, &out.dataset)) return std::nullopt;
  return out;
}

}  // namespace provider::analytics
