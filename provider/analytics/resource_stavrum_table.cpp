/*
 * Translates a table between its configuration and the service's JSON, and runs its create, read,
 * update, delete and import. One builder, resourceTable, makes the full record for both insert and
 * update, and both end in the read, which copies the service's answer into the state. The column
 * schema is JSON text in the state: it is normalized when configured, expanded into field records
 * for a request and compacted on the way back, so that equal schemas compare as equal text. The
 * value helpers turn missing or wrongly typed members into empty text, false or 0, and most
 * optional members with such a value are left out of requests.
 */
#include "provider/analytics/resource_stavrum_table.h"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "platform/vz/schema.h"
#include "platform/vz/validation.h"
#include "provider/core/create_check.h"
#include "provider/core/api_clients.h"
#include "provider/core/config.h"
#include "provider/core/generated_resource.h"
#include "provider/core/import.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/utils.h"

namespace provider::analytics {

namespace {

using nlohmann::json;
using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;

// ---- Values ----

std::string TextOf(const json& v) { return v.is_string() ? v.get<std::string>() : ""; }
// Anything but a JSON true counts as false, the text "true" included.
bool BoolOf(const json& v) { return v.is_boolean() && v.get<bool>(); }

// A 64-bit member: the service writes them as decimal text.
std::int64_t IntOf(const json& v) {
  // A plain JSON number is taken as well, since the same helper reads configuration values and the
  // service's answers.
  if (v.is_number_integer()) return v.get<std::int64_t>();
  // A number held as a double goes through a checked conversion; one that has no 64-bit result
  // counts as 0.
  if (v.is_number()) return platform::Int64OfDouble(v.get<double>()).value_or(0);
  if (!v.is_string()) return 0;
  const std::string& s = v.get_ref<const std::string&>();
  std::int64_t out = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole text must be a number in range: "12" gives 12, while "12a", " 12", empty text and an
  // overflowing value give 0. Callers therefore can't tell a bad value from a real 0.
  return ec == std::errc() && end == s.data() + s.size() ? out : 0;
}

// Returns a reference, either into obj or to one shared null that lives as long as the program.
// Lookups can thus be chained through missing levels without a check, but obj must outlive the
// result, so keep it in a named variable.
const json& Member(const json& obj, const char* key) {
  static const json null;
  if (!obj.is_object()) return null;
  auto it = obj.find(key);
  return it == obj.end() ? null : *it;
}

// The first block of a list of at most one, or null.
json FirstBlock(const json& v) { return v.is_array() && !v.empty() && v[0].is_object() ? v[0] : json(); }

// ---- Schema text ----

// One field record with the members the service defines for it.
Result<json> FieldRecord(const json& in) {
  // Runs for each column and, through the recursion below, for each nested one; a failure at any
  // depth ends the whole expansion.
  if (!in.is_object()) return Fail("json: cannot unmarshal " + std::string(in.type_name()) + " into a table field");
  json out = json::object();
  // Copying by a fixed list is what drops unknown members, and null ones go too:
  // {"name":"a","mode":null,"x":1} becomes {"name":"a"}. The values themselves are copied without
  // a type check.
  for (const char* key : {"categories", "description", "mode", "name", "policyTags", "type"})
    if (auto it = in.find(key); it != in.end() && !it->is_null()) out[key] = *it;
  // Nested columns keep their order. An empty list is kept as an empty "fields", whereas a null
  // one is treated as absent.
  if (auto it = in.find("fields"); it != in.end() && !it->is_null()) {
    if (!it->is_array()) return Fail("json: cannot unmarshal " + std::string(it->type_name()) + " into table fields");
    json nested = json::array();
    for (const json& f : *it) {
      TV_TRY(json r, FieldRecord(f));
      nested.push_back(std::move(r));
    }
    out["fields"] = std::move(nested);
  }
  return out;
}

// The answer's fields with their empty members left out.
json Compact(const json& v) {
  // List elements are compacted but not removed, so the columns keep their number and order.
  if (v.is_array()) {
    json out = json::array();
    for (const json& e : v) out.push_back(Compact(e));
    return out;
  }
  if (!v.is_object()) return v;
  json out = json::object();
  for (auto it = v.begin(); it != v.end(); ++it) {
    const json& m = *it;
    // Emptiness is judged before the member is compacted: {"a":{"b":""}} becomes {"a":{}}, not {}.
    // False and 0 aren't empty here and stay.
    if (m.is_null() || (m.is_string() && m.get_ref<const std::string&>().empty()) ||
        ((m.is_array() || m.is_object()) && m.empty()))
      continue;
    out[it.key()] = Compact(m);
  }
  return out;
}

// ---- The request record ----

Result<json> expandExternalDataConfiguration(const json& list) {
  // Without a block, c is null and each lookup below gives its default, so the record would still
  // hold autodetect. The caller tests for a block first for that reason.
  json c = FirstBlock(list);
  json out = json::object();
  // Sent even when false; the schema makes this switch a required choice.
  out["autodetect"] = BoolOf(Member(c, "autodetect"));
  if (const json& uris = Member(c, "source_uris"); uris.is_array() && !uris.empty()) out["sourceUris"] = uris;
  if (std::string v = TextOf(Member(c, "compression")); !v.empty()) out["compression"] = v;
  // FirstBlock returns a copy, so csv stays valid for the lookups inside this branch whatever
  // happens to the list.
  if (json csv = FirstBlock(Member(c, "csv_options")); !csv.is_null()) {
    json o = json::object();
    // Switches equal to the default false are left out; the read puts them back as false, so the
    // next plan finds no difference.
    if (BoolOf(Member(csv, "allow_jagged_rows"))) o["allowJaggedRows"] = true;
    if (BoolOf(Member(csv, "allow_quoted_newlines"))) o["allowQuotedNewlines"] = true;
    if (std::string v = TextOf(Member(csv, "encoding")); !v.empty()) o["encoding"] = v;
    if (std::string v = TextOf(Member(csv, "field_delimiter")); !v.empty()) o["fieldDelimiter"] = v;
    // Row counts go out as decimal text, so 1 is sent as "1". max_bad_records further down goes
    // out as a plain number.
    if (std::int64_t n = IntOf(Member(csv, "skip_leading_rows")); n != 0) o["skipLeadingRows"] = std::to_string(n);
    // Sent also when empty: an empty quote means no quoting.
    o["quote"] = TextOf(Member(csv, "quote"));
    out["csvOptions"] = std::move(o);
  }
  if (json sheets = FirstBlock(Member(c, "zentara_sheets_options")); !sheets.is_null()) {
    json o = json::object();
    if (std::string v = TextOf(Member(sheets, "range")); !v.empty()) o["range"] = v;
    if (std::int64_t n = IntOf(Member(sheets, "skip_leading_rows")); n != 0) o["skipLeadingRows"] = std::to_string(n);
    out["zentaraSheetsOptions"] = std::move(o);
  }
  if (BoolOf(Member(c, "ignore_unknown_values"))) out["ignoreUnknownValues"] = true;
  // A limit of 0 isn't sent, and the read likewise leaves a 0 out of the state.
  if (std::int64_t n = IntOf(Member(c, "max_bad_records")); n != 0) out["maxBadRecords"] = n;
  if (std::string v = TextOf(Member(c, "source_format")); !v.empty()) out["sourceFormat"] = v;
  return out;
}

// Reverses expandExternalDataConfiguration and wraps the result in a one-element list, the shape
// the schema gives this block. Whatever the expansion drops as a default must come back here in
// the form the configuration has, or an unchanged block would show up as a change.
json flattenExternalDataConfiguration(const json& e) {
  json m = json::object();
  m["autodetect"] = BoolOf(Member(e, "autodetect"));
  // A missing list reads back as an empty one, so the required field is present in the state in
  // either case.
  m["source_uris"] = Member(e, "sourceUris").is_array() ? Member(e, "sourceUris") : json::array();
  if (std::string v = TextOf(Member(e, "compression")); !v.empty()) m["compression"] = v;
  if (const json& csv = Member(e, "csvOptions"); csv.is_object()) {
    // The three switches with a default of false or 0 read back as such: the
    // service leaves them out, and a block that names its defaults would
    // otherwise plan a change every time.
    json o = json::object();
    o["allow_jagged_rows"] = BoolOf(Member(csv, "allowJaggedRows"));
    o["allow_quoted_newlines"] = BoolOf(Member(csv, "allowQuotedNewlines"));
    if (std::string v = TextOf(Member(csv, "encoding")); !v.empty()) o["encoding"] = v;
    if (std::string v = TextOf(Member(csv, "fieldDelimiter")); !v.empty()) o["field_delimiter"] = v;
    o["skip_leading_rows"] = IntOf(Member(csv, "skipLeadingRows"));
    // Tests for presence, not for text: an empty quote is a setting of its own and must reach the
    // state as "", while an absent one stays absent.
    if (csv.contains("quote")) o["quote"] = TextOf(Member(csv, "quote"));
    m["csv_options"] = json::array({std::move(o)});
  }
  if (const json& sheets = Member(e, "zentaraSheetsOptions"); sheets.is_object()) {
    json o = json::object();
    if (std::string v = TextOf(Member(sheets, "range")); !v.empty()) o["range"] = v;
    // Unlike the csv block, a count of 0 is left out here, as this field has no default in the
    // schema.
    if (std::int64_t n = IntOf(Member(sheets, "skipLeadingRows")); n != 0) o["skip_leading_rows"] = n;
    m["zentara_sheets_options"] = json::array({std::move(o)});
  }
  if (BoolOf(Member(e, "ignoreUnknownValues"))) m["ignore_unknown_values"] = true;
  if (std::int64_t n = IntOf(Member(e, "maxBadRecords")); n != 0) m["max_bad_records"] = n;
  if (std::string v = TextOf(Member(e, "sourceFormat")); !v.empty()) m["source_format"] = v;
  return json::array({std::move(m)});
}

// Null in gives null out, which the caller takes as no partitioning. A value that isn't null but
// holds no block is an error.
Result<json> expandRangePartitioning(const json& v) {
  if (v.is_null()) return json();
  json block = FirstBlock(v);
  if (block.is_null()) return Fail("Error casting range partitioning interface to expected structure");
  json out = json::object();
  if (std::string f = TextOf(Member(block, "field")); !f.empty()) out["field"] = f;
  // A block without the range member still gives a record with its field. If the member is there,
  // it must be a list of exactly one object.
  if (!block.contains("range")) return out;
  const json& range = block["range"];
  if (!range.is_array() || range.size() != 1 || !range[0].is_object())
    return Fail("Non-empty range must be given for range partitioning");
  json r = json::object();
  // A bound of 0 is left out: start 0, end 100 and interval 10 send {"end":"100","interval":"10"}.
  // The read turns the missing start back into 0, so the state agrees with the configuration.
  for (const char* key : {"start", "end", "interval"})
    if (std::int64_t n = IntOf(Member(range[0], key)); n != 0) r[key] = std::to_string(n);
  out["range"] = std::move(r);
  return out;
}

// Builds the complete table record from the configuration. The update sends it as a whole, so a
// member added here affects both insert and update, and a value cleared in the configuration is
// simply absent from the next PUT.
Result<json> resourceTable(ResourceData& d, const core::Config& config) {
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, config));
  json t = json::object();
  t["tableReference"] = {{"projectId", project},
                         {"datasetId", core::Text(d, "dataset_id")},
                         {"tableId", core::Text(d, "table_id")}};
  if (json view = FirstBlock(d.Get("view")); !view.is_null()) {
    // Sent also when false: left out, the service would take legacy SQL.
    t["view"] = {{"query", TextOf(Member(view, "query"))}, {"useLegacySql", BoolOf(Member(view, "use_legacy_sql"))}};
  }
  if (std::string v = core::Text(d, "description"); !v.empty()) t["description"] = v;
  // Like the other 64-bit values it is sent as decimal text; 0 stands for no expiration given and
  // isn't sent.
  if (std::int64_t n = IntOf(d.Get("expiration_time")); n != 0) t["expirationTime"] = std::to_string(n);
  // The check comes before the expansion, which would otherwise produce an autodetect member for a
  // table that has no external data.
  if (json e = d.Get("external_data_configuration"); !FirstBlock(e).is_null()) {
    TV_TRY(json record, expandExternalDataConfiguration(e));
    t["externalDataConfiguration"] = std::move(record);
  }
  if (std::string v = core::Text(d, "friendly_name"); !v.empty()) t["friendlyName"] = v;
  // The dotted path reads the key straight from the block at index 0; empty text covers both a
  // missing block and a missing key.
  if (std::string key = core::Text(d, "encryption_configuration.0.kms_key_name"); !key.empty())
    t["encryptionConfiguration"] = {{"kmsKeyName", key}};
  if (json labels = d.Get("labels"); labels.is_object() && !labels.empty()) {
    json m = json::object();
    // Label values must be text; any other kind is sent as an empty string under its key.
    for (auto it = labels.begin(); it != labels.end(); ++it) m[it.key()] = TextOf(*it);
    t["labels"] = std::move(m);
  }
  // Empty text skips the member altogether. Text that isn't a list of field objects stops the
  // create or update here, before the table request is sent.
  if (std::string text = core::Text(d, "schema"); !text.empty()) {
    TV_TRY(json schema, expandSchema(text));
    t["schema"] = std::move(schema);
  }
  if (json tp = FirstBlock(d.Get("time_partitioning")); !tp.is_null()) {
    json o = json::object();
    if (std::string v = TextOf(Member(tp, "type")); !v.empty()) o["type"] = v;
    if (std::string v = TextOf(Member(tp, "field")); !v.empty()) o["field"] = v;
    // Sent as text, so 3600000 becomes "3600000"; the read parses it back to a number.
    if (std::int64_t n = IntOf(Member(tp, "expiration_ms")); n != 0) o["expirationMs"] = std::to_string(n);
    if (BoolOf(Member(tp, "require_partition_filter"))) o["requirePartitionFilter"] = true;
    t["timePartitioning"] = std::move(o);
  }
  // The set flag, not the value, decides whether the block is expanded; the null test after it
  // covers an expansion that yields no record.
  if (auto [rp, set] = d.GetOk("range_partitioning"); set) {
    TV_TRY(json record, expandRangePartitioning(rp));
    if (!record.is_null()) t["rangePartitioning"] = std::move(record);
  }
  // The column order is passed on unchanged, since another order counts as another clustering.
  if (json clustering = d.Get("clustering"); clustering.is_array() && !clustering.empty())
    t["clustering"] = {{"fields", clustering}};
  return t;
}

// ---- Operations ----

Result<const core::api::StavrumV2*> Client(const core::Config& config) {
  // The returned pointer is borrowed: config keeps the client, and callers must not free it or
  // hold it longer than config does. A missing client becomes an ordinary error instead of a null
  // dereference.
  if (!config.clientStavrum) return Fail("the Stavrum client is not configured");
  return config.clientStavrum.get();
}

// The three names that address a table. Path serves get, update and delete; the insert builds a
// shorter path itself, because the new table's id goes in the body.
struct TableNames {
  std::string project, dataset, table;
  platform::rest::Params Path() const { return {{"projectId", project}, {"datasetId", dataset}, {"tableId", table}}; }
};

Result<TableNames> NamesOf(ResourceData& d, const core::Config& config) {
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, config));
  return TableNames{project, core::Text(d, "dataset_id"), core::Text(d, "table_id")};
}

// Refreshes the state from the service. Create and update call it last, so the computed fields
// such as etag and the byte counts are stored after each write.
Status resourceStavrumTableRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  core::logPrintf("[INFO] Reading Stavrum table: %s", d.Id());
  TV_TRY(TableNames names, NamesOf(d, *config));
  TV_TRY(const core::api::StavrumV2* client, Client(*config));
  Result<json> got = client->Call(config->context, "tables.get", {.path = names.Path()});
  // The lookup error goes through the shared handler: a table that no longer exists is dropped
  // from the state and the read still succeeds, which lets a refresh notice the loss.
  if (!got) return core::handleNotFoundError(got.error(), d, platform::Sprintf("Stavrum table %q", names.table));
  const json& t = *got;
  if (!t.is_object()) return Fail(Errorf("Error reading Stavrum table %q: the answer is not an object", names.table));
  // Points into the answer held by got, which stays alive to the end of the function. If the
  // member is missing, it is null and both ids below are set to empty text.
  const json& ref = Member(t, "tableReference");
  (void)d.Set("project", names.project);
  (void)d.Set("description", TextOf(Member(t, "description")));
  (void)d.Set("expiration_time", IntOf(Member(t, "expirationTime")));
  (void)d.Set("friendly_name", TextOf(Member(t, "friendlyName")));
  (void)d.Set("labels", Member(t, "labels").is_object() ? Member(t, "labels") : json::object());
  (void)d.Set("creation_time", IntOf(Member(t, "creationTime")));
  (void)d.Set("etag", TextOf(Member(t, "etag")));
  (void)d.Set("last_modified_time", IntOf(Member(t, "lastModifiedTime")));
  (void)d.Set("location", TextOf(Member(t, "location")));
  (void)d.Set("num_bytes", IntOf(Member(t, "numBytes")));
  (void)d.Set("table_id", TextOf(Member(ref, "tableId")));
  (void)d.Set("dataset_id", TextOf(Member(ref, "datasetId")));
  (void)d.Set("num_long_term_bytes", IntOf(Member(t, "numLongTermBytes")));
  (void)d.Set("num_rows", IntOf(Member(t, "numRows")));
  (void)d.Set("self_link", TextOf(Member(t, "selfLink")));
  (void)d.Set("type", TextOf(Member(t, "type")));
  // From here on each block is written only if the answer holds an object for it; otherwise this
  // function leaves the state's value as it was.
  if (const json& e = Member(t, "externalDataConfiguration"); e.is_object())
    TV_TRY_STATUS(d.Set("external_data_configuration", flattenExternalDataConfiguration(e)));
  if (const json& tp = Member(t, "timePartitioning"); tp.is_object()) {
    json o = {{"type", TextOf(Member(tp, "type"))}};
    // Optional members enter the state only when they differ from empty, 0 or false, matching a
    // configuration that doesn't mention them.
    if (std::string v = TextOf(Member(tp, "field")); !v.empty()) o["field"] = v;
    if (std::int64_t n = IntOf(Member(tp, "expirationMs")); n != 0) o["expiration_ms"] = n;
    if (BoolOf(Member(tp, "requirePartitionFilter"))) o["require_partition_filter"] = true;
    TV_TRY_STATUS(d.Set("time_partitioning", json::array({std::move(o)})));
  }
  if (const json& rp = Member(t, "rangePartitioning"); rp.is_object()) {
    // If the range is missing, r is null and the three bounds read as 0. The range is wrapped in a
    // list of its own because the schema nests it as a block.
    const json& r = Member(rp, "range");
    json range = {{"start", IntOf(Member(r, "start"))}, {"end", IntOf(Member(r, "end"))},
                  {"interval", IntOf(Member(r, "interval"))}};
    json o = {{"field", TextOf(Member(rp, "field"))}, {"range", json::array({std::move(range)})}};
    TV_TRY_STATUS(d.Set("range_partitioning", json::array({std::move(o)})));
  }
  if (const json& c = Member(t, "clustering"); c.is_object())
    (void)d.Set("clustering", Member(c, "fields").is_array() ? Member(c, "fields") : json::array());
  if (const json& e = Member(t, "encryptionConfiguration"); e.is_object())
    TV_TRY_STATUS(d.Set("encryption_configuration",
                        json::array({{{"kms_key_name", TextOf(Member(e, "kmsKeyName"))}}})));
  if (const json& s = Member(t, "schema"); s.is_object()) {
    // The bare list of columns is stored, not the object around it, as that is what the
    // configuration holds. Dropping empty members and dumping without spaces gives the form
    // normalizeStavrumTableSchema produces: {"type":"STRING","name":"a","description":""} is kept
    // as {"name":"a","type":"STRING"}.
    const json& fields = Member(s, "fields");
    TV_TRY_STATUS(d.Set("schema", Compact(fields.is_array() ? fields : json::array()).dump()));
  }
  if (const json& v = Member(t, "view"); v.is_object())
    (void)d.Set("view", json::array({{{"query", TextOf(Member(v, "query"))},
                                      {"use_legacy_sql", BoolOf(Member(v, "useLegacySql"))}}}));
  return platform::Ok();
}

// Inserts the table, records its id and then reads it back. The request record is built before the
// client is fetched, so a bad schema or range fails without any insert.
Status resourceStavrumTableCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(TableNames names, NamesOf(d, *config));
  TV_TRY(json table, resourceTable(d, *config));
  core::logPrintf("[INFO] Creating Stavrum table: %s", names.table);
  TV_TRY(const core::api::StavrumV2* client, Client(*config));
  TV_TRY(json res, client->Call(config->context, "tables.insert",
                                {.path = {{"projectId", names.project}, {"datasetId", names.dataset}},
                                 .body = table}));
  core::logPrintf("[INFO] Stavrum table %s has been created", TextOf(Member(res, "id")));
  const json& ref = Member(res, "tableReference");
  // The id is put together from the names in the service's answer, not from the configuration. It
  // is set before the read, so if that read fails the resource data already identifies the new
  // table.
  d.SetId(platform::Sprintf("projects/%s/datasets/%s/tables/%s", TextOf(Member(ref, "projectId")),
                            TextOf(Member(ref, "datasetId")), TextOf(Member(ref, "tableId"))));
  return resourceStavrumTableRead(d, meta);
}

// Replaces the table's record with one built from the full configuration, not from the changed
// fields alone. The names in the path can't differ from the existing table's, since changing one
// of them forces a new table instead.
Status resourceStavrumTableUpdate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(json table, resourceTable(d, *config));
  core::logPrintf("[INFO] Updating Stavrum table: %s", d.Id());
  TV_TRY(TableNames names, NamesOf(d, *config));
  TV_TRY(const core::api::StavrumV2* client, Client(*config));
  TV_TRY(json res, client->Call(config->context, "tables.update", {.path = names.Path(), .body = table}));
  (void)res;
  return resourceStavrumTableRead(d, meta);
}

// A table already gone counts as deleted.
Status resourceStavrumTableDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  core::logPrintf("[INFO] Deleting Stavrum table: %s", d.Id());
  TV_TRY(TableNames names, NamesOf(d, *config));
  TV_TRY(const core::api::StavrumV2* client, Client(*config));
  // The result is kept and inspected rather than passed through TV_TRY, because a 404 must not end
  // the function as an error.
  Result<json> deleted = client->Call(config->context, "tables.delete", {.path = names.Path()});
  if (!deleted && !core::isZentaraApiErrorWithCode(deleted.error(), 404)) return Fail(deleted.error());
  // Clearing the id is what marks the resource as gone; on any other error the id stays, and the
  // table remains in the state.
  d.SetId("");
  return platform::Ok();
}

Status resourceStavrumTableImport(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  // Three spellings are accepted, from the full path to the dataset and table alone. The named
  // groups fill the fields of the same name, and no part may contain a slash.
  TV_TRY_STATUS(core::parseImportId({"projects/(?P<project>[^/]+)/datasets/(?P<dataset_id>[^/]+)/tables/(?P<table_id>[^/]+)",
                                     "(?P<project>[^/]+)/(?P<dataset_id>[^/]+)/(?P<table_id>[^/]+)",
                                     "(?P<dataset_id>[^/]+)/(?P<table_id>[^/]+)"},
                                    d, *config));
  // Rebuilding the id from the fields gives each spelling the same result: with project p, "d/t"
  // and "p/d/t" both become "projects/p/datasets/d/tables/t", the form create stores. No request
  // is sent here.
  Result<std::string> id = core::replaceVars(d, config, "projects/{{project}}/datasets/{{dataset_id}}/tables/{{table_id}}");
  if (!id) return Fail(Errorf("Error constructing id: %w", id.error()));
  d.SetId(*id);
  return platform::Ok();
}

// Declares the fields, their checks and which changes need a new table. The nested maps are built
// first and then moved into their parents, so none may be used again after that. Defaults here and
// the omissions in the expand and flatten functions depend on each other; change them together.
platform::vz::SchemaMap TableSchema() {
  using namespace platform::vz;
  // Index 0 addresses the single block each of these lists can hold. The names must follow the
  // field paths exactly, as the checks look the fields up by them.
  const std::string sheets = "external_data_configuration.0.zentara_sheets_options.0.";
  // Each of the two is a group of its own: a sheets block sets both.
  const std::vector<std::string> sheetsRange = {sheets + "range"};
  const std::vector<std::string> sheetsSkip = {sheets + "skip_leading_rows"};
  // A block that sets quote alone still sends encoding "UTF-8" and delimiter ",". The false and 0
  // defaults aren't sent, and flattenExternalDataConfiguration restores them.
  SchemaMap csv{
      {"quote", String().Required()},
      {"allow_jagged_rows", Bool().Optional().Default(false)},
      {"allow_quoted_newlines", Bool().Optional().Default(false)},
      {"encoding", String().Optional().Default("UTF-8").Validate(StringInSlice({"ISO-8859-1", "UTF-8"}, false))},
      {"field_delimiter", String().Optional().Default(",")},
      {"skip_leading_rows", Int().Optional().Default(0)},
  };
  // Format and compression names must match in case as well, so "csv" is refused.
  SchemaMap external{
      {"autodetect", Bool().Required()},
      {"source_format",
       String().Required().Validate(StringInSlice(
           {"CSV", "ZENTARA_SHEETS", "NEWLINE_DELIMITED_JSON", "AVRO", "DATASTORE_BACKUP", "PARQUET"}, false))},
      {"source_uris", ListOf(String()).Required()},
      {"compression", String().Optional().Default("NONE").Validate(StringInSlice({"NONE", "GZIP"}, false))},
      {"csv_options", ListOf(std::move(csv)).Optional().MaxItems(1)},
      {"zentara_sheets_options",
       ListOf(SchemaMap{{"range", String().Optional().AtLeastOneOf(sheetsRange)},
                        {"skip_leading_rows", Int().Optional().AtLeastOneOf(sheetsSkip)}})
           .Optional()
           .MaxItems(1)},
      {"ignore_unknown_values", Bool().Optional()},
      {"max_bad_records", Int().Optional()},
  };
  // Changing the field replaces the table; the expiration and the filter switch can change in
  // place.
  SchemaMap timePartitioning{
      {"expiration_ms", Int().Optional()},
      {"type", String().Required().Validate(StringInSlice({"DAY"}, false))},
      {"field", String().Optional().ForceNew()},
      {"require_partition_filter", Bool().Optional()},
  };
  // All three bounds are required, though a 0 among them is left out of the request and restored
  // on the read.
  SchemaMap range{
      {"start", Int().Required()},
      {"end", Int().Required()},
      {"interval", Int().Required()},
  };
  // The field forces a new table, whereas the bounds are sent with an ordinary update.
  SchemaMap rangePartitioning{
      {"field", String().Required().ForceNew()},
      {"range", ListOf(std::move(range)).Required().MinItems(1).MaxItems(1)},
  };
  // ForceNew marks what can't change in place: the names, the clustering and the encryption key.
  // StateFunc keeps the schema in normalized form, so spacing and member order don't appear as
  // changes. A view uses legacy SQL unless the configuration says otherwise.
  return SchemaMap{
      {"table_id", String().Required().ForceNew().Description("The table's id within its dataset.")},
      {"dataset_id", String().Required().ForceNew().Description("The dataset that holds the table.")},
      {"project", String().Optional().Computed().ForceNew()},
      {"description", String().Optional()},
      {"expiration_time", Int().Optional().Computed()},
      {"friendly_name", String().Optional()},
      {"labels", MapOf(String()).Optional()},
      {"schema",
       String()
           .Optional()
           .Computed()
           .Validate(ValidateJsonString())
           .StateFunc([](const Value& v) { return normalizeStavrumTableSchema(v.is_string() ? v.get<std::string>() : ""); })
           .Description("The column schema, a JSON array of field objects.")},
      {"view",
       ListOf(SchemaMap{{"query", String().Required()}, {"use_legacy_sql", Bool().Optional().Default(true)}})
           .Optional()
           .MaxItems(1)},
      {"external_data_configuration", ListOf(std::move(external)).Optional().MaxItems(1)},
      {"time_partitioning", ListOf(std::move(timePartitioning)).Optional().MaxItems(1)},
      {"range_partitioning", ListOf(std::move(rangePartitioning)).Optional().MaxItems(1)},
      {"clustering", ListOf(String()).Optional().ForceNew().MaxItems(4)},
      {"encryption_configuration",
       ListOf(SchemaMap{{"kms_key_name", String().Required()}}).Optional().ForceNew().MaxItems(1)},
      {"creation_time", Int().Computed()},
      {"etag", String().Computed()},
      {"last_modified_time", Int().Computed()},
      {"location", String().Computed()},
      {"num_bytes", Int().Computed()},
      {"num_long_term_bytes", Int().Computed()},
      {"num_rows", Int().Computed()},
      {"self_link", String().Computed()},
      {"type", String().Computed()},
  };
}

}  // namespace

std::string normalizeStavrumTableSchema(const std::string& text) {
  if (text.empty()) return text;
  // Parses without throwing, so text that is no JSON can be handed back as it is; the schema
  // field's own validation is what reports it.
  json parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return text;
  // The library keeps an object's members in ascending order.
  return parsed.dump();
}

// Null means no schema, while the text "[]" gives a record with an empty list of fields. Unlike
// the normalization, this rejects text it can't use, because the result goes into a request.
Result<json> expandSchema(const std::string& text) {
  if (text.empty()) return json();
  json parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return Fail("invalid character in the schema text");
  // The list itself is expected at the top: text that already wraps it as {"fields":[...]} is
  // refused.
  if (!parsed.is_array())
    return Fail("json: cannot unmarshal " + std::string(parsed.type_name()) + " into a list of table fields");
  json fields = json::array();
  for (const json& f : parsed) {
    TV_TRY(json r, FieldRecord(f));
    fields.push_back(std::move(r));
  }
  return json{{"fields", std::move(fields)}};
}

// The plan's read of the dataset a new table goes into, as the dataset's
// own read sends it: one that is not there is refused before a replacement
// deletes the table it replaces.
Status resourceStavrumTableReadDataset(ResourceData& d, const Meta& meta) {
  // Asks for the dataset alone and writes nothing into d, so the planned values are left
  // untouched.
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(TableNames names, NamesOf(d, *config));
  TV_TRY(const core::api::StavrumV2* client, Client(*config));
  return core::RefuseMissing(
      client->Call(config->context, "datasets.get",
                   {.path = {{"projectId", names.project}, {"datasetId", names.dataset}}}),
      "Error creating Stavrum table " + names.table, "its dataset", names.dataset);
}

// Makes a new resource object on each call, so a caller that changes its copy doesn't affect
// another's.
std::shared_ptr<platform::vz::Resource> resourceStavrumTable() {
  auto r = std::make_shared<platform::vz::Resource>();
  r->schema = TableSchema();
  r->create = resourceStavrumTableCreate;
  // Its names go in the insert's body, and in the paths of the requests
  // after it; its dataset is read first.
  r->check_create = core::CreateCheckNaming(
      core::ReadsThenCreate(resourceStavrumTableReadDataset, resourceStavrumTableCreate), {{"dataset_id"}, {"table_id"}});
  // The dataset check belongs to creation alone; an update goes straight to the PUT and the read
  // that follows it.
  r->read = resourceStavrumTableRead;
  r->update = resourceStavrumTableUpdate;
  r->delete_ = resourceStavrumTableDelete;
  r->importer = resourceStavrumTableImport;
  return r;
}

}  // namespace provider::analytics
