// The generated-resource engine: turns a ResourceDescriptor into a framework
// resource whose create, read, update, delete and import run the shared
// steps once, and offers those steps to hand-written types (instances,
// group managers, clusters) that are not descriptors.
//
//   // provider/<group>/register.cpp
//   TV_TRY_STATUS(registry.AddGenerated(kComputeNetwork));
//
//   // A hand-written type reusing the steps over its own field rows:
//   TV_TRY(json body, BuildRequestBody(kInstanceFields, d, config, BodyRule::kCreate));
//   LogRequestBody("[DEBUG] Creating new Instance: %#v", body, kInstanceFields);
//   ...
//   TV_TRY_STATUS(FlattenIntoState(kInstanceFields, response, d, config, "Instance"));
//
// The steps, texts and decisions are those of docs/design/engine.md.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"
#include "provider/core/resource_descriptor.h"

namespace provider::core {

using json = nlohmann::json;

// The words a type's messages are made of.
struct Vocabulary {
  std::string service;  // "Compute"
  std::string thing;    // "Network"

  // "ComputeNetwork": the read's not-found label and the removal lines.
  std::string Long() const { return service + thing; }
  std::string Creating() const { return "Creating " + thing; }
  std::string Updating() const { return "Updating " + thing; }
  std::string Deleting() const { return "Deleting " + thing; }
};

// The compiled form of a descriptor: built once, shared by the record's
// operations.
class GeneratedType;
std::shared_ptr<const GeneratedType> CompileDescriptor(const ResourceDescriptor& desc);
const ResourceDescriptor& DescriptorOf(const GeneratedType& type);

// The framework record of a descriptor (schema, operations, importer,
// time-outs, custom diff). Built once per table and shared.
std::shared_ptr<platform::vz::Resource> BuildGeneratedResource(const ResourceDescriptor& desc);

// The body a create of the type sends for the resource data: the rows the
// create sends, through the type's encoder.
platform::Result<json> CreateBody(const GeneratedType& type, platform::vz::ResourceData& d, const Config& config);

// A data source over a descriptor's schema and read (a resource-backed data
// source): every field computed, the `required` and `optional` keys opened
// to the configuration; its read sets the id (from the `id` template, or
// through `before_read`) and runs the descriptor's read.
struct DataSourceOptions {
  std::span<const std::string_view> required = {};
  std::span<const std::string_view> optional = {};
  std::string_view id = {};
  StepFn before_read = nullptr;
};
std::shared_ptr<platform::vz::Resource> BuildGeneratedDataSource(const ResourceDescriptor& desc,
                                                                 const DataSourceOptions& options);

// ---- The steps, for hand-written types too ----

// The field schema of a table of rows.
platform::vz::SchemaMap BuildSchema(std::span<const Field> fields);

// The URL templates of a descriptor: create, read, update and delete URLs,
// the update groups' URLs and the parent list's read and write URLs.
std::vector<std::string> UrlTemplatesOf(const ResourceDescriptor& desc);

// Refuses at plan time an empty text in every settable text field of
// `schema` whose value fills a path segment of one of `templates` (the
// fields urlPathPlaceholders names; not project, region or zone, which fall
// back to the provider's): the plan fails with "invalid value for KEY: an
// empty value is not allowed in a URL path" instead of a request reaching
// the collection's address. The field's own validation still runs.
void RefuseEmptyPathValues(platform::vz::SchemaMap& schema, std::span<const std::string> templates);

// The body rules. kCreate: the create's. The two update rules differ only
// in a field that the planned change emptied (changed, and its raw value
// is empty): kUpdate, for a request that clears a member its body lacks,
// leaves it out; kMergingUpdate, for a request that keeps such a member,
// sends it empty ("", false, 0, [], {}; a removed block as {}), so that the
// service clears it instead of keeping the old value. UpdateRuleFor picks
// the rule of a request.
enum class BodyRule { kCreate, kUpdate, kMergingUpdate };

// The update rule of a request by what it does with a member its body
// lacks: a PATCH that carries no update mask (neither `masked` nor an
// "updateMask=" in the URL template) merges, so it keeps the member and
// takes kMergingUpdate; a PUT replaces the object, a mask clears what it
// names and a verb takes its body as the whole value, so they take
// kUpdate.
BodyRule UpdateRuleFor(std::string_view method, std::string_view url, bool masked);

// The inclusion rule: whether a field's expanded value goes into a request
// body. Create: the expanded value is not empty (isEmptyValue) and the field
// is set or its expander changed the value. Update: as on create, with the
// emptiness test made on the raw value; under kMergingUpdate a field with a
// planned change goes also when empty, unless it is OmitEmpty.
// Always-sent fields skip the emptiness test.
struct InclusionInput {
  const json* expanded = nullptr;
  const json* raw = nullptr;
  bool set = false;        // GetOkExists: present and not still to be computed
  bool changed = false;    // HasChange (update only)
  bool raw_is_set = false; // the raw value is a set: never empty, and never equal to its expanded list
  bool always_sent = false;
  bool omit_empty = false;  // F::OmitEmpty: never sent empty, not even by a merging update
};
bool IncludeField(BodyRule rule, const InclusionInput& in);

// The request body of the rows that `rule` sends, in row order.
platform::Result<json> BuildRequestBody(std::span<const Field> fields, platform::vz::ResourceData& d,
                                        const Config& config, BodyRule rule);
// The value of one field as the API takes it (the field's expander).
platform::Result<json> ExpandField(const Field& field, const json& value, platform::vz::ResourceData& d,
                                   const Config& config);
// Stores the read rows from an answer, in row order: the first store that
// fails gives "Error reading %s: %s" with `thing`.
platform::Status FlattenIntoState(std::span<const Field> fields, const json& response, platform::vz::ResourceData& d,
                                  const Config& config, std::string_view thing);
// The value of one field from its API value (the field's flattener).
json FlattenField(const Field& field, const json& value, platform::vz::ResourceData& d, const Config& config);
// Whether a block item of these rows sends nothing: each member empty, each
// block of at most one item sending nothing in turn.
bool BlockSendsNothing(std::span<const Field> rows, const json& item);
// A list of blocks as a read takes it from the answer (`answered`, null when
// the answer lacks it) with the items of `prior`, the list the state holds,
// that send nothing put back in their places: the service holds no such item
// (an empty one goes as {} or not at all), and without them a configured one
// would be planned again. The answer stays as it is when `prior` holds no
// such item, or when its other items are not as many as the answered ones.
json KeepUnsentBlocks(std::span<const Field> rows, json answered, const json& prior);

// The "updateMask" text: the mask paths of every changed field, in the
// table's order (or the updatable rows' order when no table is given),
// joined by ",".
std::string UpdateMask(std::span<const Field> fields, std::span<const MaskRow> table,
                       const platform::vz::ResourceDataAccess& d);

// The project a request bills when its type has no project field but its
// URL names one: the text between the URL's first "projects/" and the next
// "/"; "" when there is no such part.
std::string BillingProjectFromUrl(std::string_view url);

// The object a create URL is made in or from (a type's `create_reads_parent`):
// the URL without its query and its last segment ("{ring}/cryptoKeys",
// ".../disks/d/createSnapshot"), or without its ":verb" ("{secret}:addVersion").
std::string CreateParentUrl(std::string_view url);

// A copy of a body for log lines: every member that carries a sensitive or
// secret row's value, or is named in `secret_members`, at any depth, shows
// "<redacted>" whatever its type.
json MaskedBody(const json& body, std::span<const Field> fields, std::span<const std::string_view> secret_members = {});
// Logs a line with the masked body as its one "%#v" (format such as
// "[DEBUG] Creating new Instance: %#v").
void LogRequestBody(std::string_view format, const json& body, std::span<const Field> fields,
                    std::span<const std::string_view> secret_members = {});

// One operation wait.
struct WaitCall {
  platform::vz::ResourceData* d = nullptr;
  const Config* config = nullptr;
  Wait wait;                  // the kind (kSame is resolved by the caller)
  json response;              // the answer of the request
  std::string project;
  std::string activity;       // "Creating Network"
  platform::Duration timeout{};  // the operation's time-out; every wait gets WaitLimit of it
  std::string read_url;       // existence and Knative polls read here
  json* operation_response = nullptr;  // kRestWithResponse: the finished operation's response
  std::span<const RetryPredicateFn> retry = {};
  // A Knative poll passes each read through the type's decoder; no
  // document is the 404 "could not find object " + `long_label`.
  DecoderFn decoder = nullptr;
  std::string long_label;
};
platform::Status WaitForOperation(const WaitCall& call);

// After a create's wait failed: the id is cleared only when the operation
// finished with an error; a wait that timed out or could not fetch the
// operation keeps it, so that the next read adopts or removes the object.
void ClearIdIfOperationFailed(platform::vz::ResourceData& d, const platform::Error& waitError);
// After a create failed with its id still set: the configured values are
// written into the resource data, so that the state kept for the failed
// create holds what the next read needs to find the object.
void KeepPlannedValues(platform::vz::ResourceData& d);

// The id of an object whose create operation had not finished when its wait
// ran out, where only the operation's result names the object (a name the
// service assigns): this text and the operation's name. Reads, updates and
// deletes look at the operation first and take the name from it.
inline constexpr std::string_view kPendingCreateId = "pending-create:";
bool IsPendingCreate(std::string_view id);

// The Config of an operation's meta, or the programming error.
platform::Result<const Config*> ConfigOf(const platform::vz::Meta& meta);

// The operations of a descriptor, for types that wrap them.
platform::Status GeneratedCreate(const GeneratedType& t, platform::vz::ResourceData& d, const Config& config);
platform::Status GeneratedRead(const GeneratedType& t, platform::vz::ResourceData& d, const Config& config);
platform::Status GeneratedUpdate(const GeneratedType& t, platform::vz::ResourceData& d, const Config& config);
platform::Status GeneratedDelete(const GeneratedType& t, platform::vz::ResourceData& d, const Config& config);
platform::Status GeneratedImport(const GeneratedType& t, platform::vz::ResourceData& d, const Config& config);

// The id of the resource data: the descriptor's id template filled as the
// URLs are (a reference that a URL names by its name gives its name), or
// "Error constructing id: %s".
platform::Result<std::string> GeneratedId(const GeneratedType& t, const platform::vz::ResourceData& d,
                                          const Config& config);

// The read's steps after the request: the answer (an object) through the
// decoder, the project, the region and every read row's flattener into the
// resource data. A member that a flattener cannot take is an error naming
// the type and the member.
platform::Status ReadAnswerIntoState(const GeneratedType& t, platform::vz::ResourceData& d, const Config& config,
                                     const std::string& project, json answer);

// The custom diff of a type whose `name`, optional in its schema, is the
// last part of the object's URL and id: without one the object could be
// made but never found again, so the plan refuses it as the framework
// refuses a required field left out.
platform::Status NameNamesTheObject(platform::vz::ResourceDiff& d, const Config* config);

// The entry of an object kept in a parent's list: its index and value, or
// -1 and nothing.
platform::Result<std::pair<int, json>> FindNestedObject(const GeneratedType& t, platform::vz::ResourceData& d,
                                                        const Config& config, const json& parent);

}  // namespace provider::core
