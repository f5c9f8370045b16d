// The descriptor of a generated resource type: constant data that the engine
// (generated_resource.h) turns into a framework resource whose create, read,
// update, delete and import run the shared steps. A type is a table of field
// rows plus a few settings and, where it really departs, named hooks:
//
//   constexpr std::string_view kModes[] = {"REGIONAL", "GLOBAL", ""};
//   constexpr Field kNetworkFields[] = {
//       {.key = "description", .flags = F::Optional | F::ForceNew},
//       {.key = "name", .flags = F::Required | F::ForceNew},
//       {.key = "auto_create_subnetworks", .kind = Kind::kBool,
//        .flags = F::Optional | F::ForceNew | F::AlwaysSent, .def = DefaultBool(true)},
//       {.key = "routing_mode", .flags = F::Optional | F::Computed,
//        .api = "routingConfig.routingMode", .validate = OneOf(kModes)},
//       {.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::kSelfLink}},
//   };
//   constexpr std::string_view kNetworkImport[] = {
//       "projects/(?P<project>[^/]+)/global/networks/(?P<name>[^/]+)",
//       "(?P<project>[^/]+)/(?P<name>[^/]+)", "(?P<name>[^/]+)"};
//   constexpr ResourceDescriptor kComputeNetwork{
//       .type = "zentara_compute_network", .service = "Compute", .thing = "Network",
//       .fields = kNetworkFields,
//       .create_url = "{{ComputeBasePath}}projects/{{project}}/global/networks",
//       .read_url = "{{ComputeBasePath}}projects/{{project}}/global/networks/{{name}}",
//       .id = "projects/{{project}}/global/networks/{{name}}",
//       .import_patterns = kNetworkImport,
//       .wait = {WaitKind::kCompute},
//       ...};
//
// Everything here is a literal type, so descriptors are constant-initialised
// data: no start-up code runs for them and a type compiles to a few KB. The
// engine compiles a descriptor into its runtime form once, on first use.
//
// Designated initialisers must follow the members' order as declared below.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "platform/error.h"

namespace platform::vz {
struct InstanceState;
class ResourceData;
class ResourceDiff;
class ResourceDataAccess;
struct Schema;
struct Diagnostics;
}  // namespace platform::vz

namespace provider::core {

struct Config;
struct RestOperationService;
struct ResourceDescriptor;

using DescValue = nlohmann::json;

// Field flags. Each has a bit of its own: every flag is listed in kAll,
// and the descriptor lint refuses a list in which two share a bit.
struct F {
  static constexpr std::uint32_t Required = 1u << 0;
  static constexpr std::uint32_t Optional = 1u << 1;
  static constexpr std::uint32_t Computed = 1u << 2;
  static constexpr std::uint32_t ForceNew = 1u << 3;
  // Schema-sensitive: never shown in plans or logs; masked in logged bodies.
  static constexpr std::uint32_t Sensitive = 1u << 4;
  // Masked in logged bodies (and traffic dumps) without being sensitive in
  // the schema.
  static constexpr std::uint32_t Secret = 1u << 5;
  // Sent whenever set (or changed by its expander), false, zero and "" too.
  static constexpr std::uint32_t AlwaysSent = 1u << 6;
  // Part of the URL templates only: never sent, never read.
  static constexpr std::uint32_t UrlOnly = 1u << 7;
  // Set by the cloud: computed, read, never sent.
  static constexpr std::uint32_t OutputOnly = 1u << 8;
  // Kept in the state only: never sent, never read.
  static constexpr std::uint32_t StateOnly = 1u << 9;
  // Taken from the create answer right after the create request, before
  // the wait (from the member `answer` names, when it names one).
  static constexpr std::uint32_t Identity = 1u << 10;
  // Taken from the finished operation's response after the create wait. On
  // a required field, the configured value as the service reports it back
  // (a name the operation gives in full); a create answered without an
  // operation keeps the configured value.
  static constexpr std::uint32_t FromOperation = 1u << 11;
  // Sent in update bodies although it forces a new object (a name a PUT
  // needs).
  static constexpr std::uint32_t InUpdate = 1u << 12;
  // A read whose answer lacks the member keeps the stored value.
  static constexpr std::uint32_t KeepIfAbsent = 1u << 13;
  // A list of blocks that a configuration may also give as an explicit [].
  static constexpr std::uint32_t AttrMode = 1u << 14;
  // A reference (a GlobalRef expander) that the URL, id and lock templates
  // take as parsed: its placeholder is the referenced name, and {{project}}
  // in the same template the referenced project.
  static constexpr std::uint32_t TemplateRef = 1u << 15;
  // Sent, never read (the service does not give it back): the stored value
  // stays.
  static constexpr std::uint32_t InputOnly = 1u << 16;
  // Never sent empty, whatever the update form: a field the change emptied
  // stays out even of a request that keeps what it lacks. For members the
  // service refuses empty (an enumeration that takes no "") or takes absent
  // as off.
  static constexpr std::uint32_t OmitEmpty = 1u << 17;
  // A block of at most one item whose presence is a setting of its own: its
  // expander sends something for an item of zero members (an empty block
  // that turns a feature on), so the plan compares it as configured instead
  // of reading a block of zeros that the state lacks as no block. The lint
  // finds the blocks that need it.
  static constexpr std::uint32_t PresenceIsSetting = 1u << 18;
  // A list whose order the service keeps no account of (it answers its
  // own order, or sorts it): the same items in another order are no change.
  static constexpr std::uint32_t Unordered = 1u << 19;

  static constexpr std::uint32_t kAll[] = {Required,   Optional,     Computed,   ForceNew,    Sensitive,
                                           Secret,     AlwaysSent,   UrlOnly,    OutputOnly,  StateOnly,
                                           Identity,   FromOperation, InUpdate,  KeepIfAbsent, AttrMode,
                                           TemplateRef, InputOnly,   OmitEmpty,  PresenceIsSetting, Unordered};
};

// Whether every flag of a list has a bit of its own (one bit, shared with
// no other): the descriptor lint's static check over F::kAll.
constexpr bool FlagBitsDistinct(std::span<const std::uint32_t> flags) {
  std::uint32_t seen = 0;
  for (std::uint32_t f : flags) {
    if (f == 0 || (f & (f - 1)) != 0 || (seen & f) != 0) return false;
    seen |= f;
  }
  return true;
}

enum class Kind : std::uint8_t { kString, kBool, kInt, kFloat, kList, kSet, kMap };

// A fixed default.
struct Default {
  enum class Tag : std::uint8_t { kNone, kBool, kInt, kFloat, kString } tag = Tag::kNone;
  bool b = false;
  std::int64_t i = 0;
  double f = 0;
  std::string_view s = {};
};
constexpr Default DefaultBool(bool v) { return {.tag = Default::Tag::kBool, .b = v}; }
constexpr Default DefaultInt(std::int64_t v) { return {.tag = Default::Tag::kInt, .i = v}; }
constexpr Default DefaultFloat(double v) { return {.tag = Default::Tag::kFloat, .f = v}; }
constexpr Default DefaultString(std::string_view v) { return {.tag = Default::Tag::kString, .s = v}; }

using ValidateFn = platform::vz::Diagnostics (*)(const DescValue& value, const std::string& key);
using SuppressFn = bool (*)(const std::string& key, const std::string& old_value, const std::string& new_value,
                            const platform::vz::ResourceDataAccess* d);
using StateFn = std::string (*)(const DescValue& value);
using HashFn = int (*)(const DescValue& item);

// A validator of the framework or the core, by its arguments.
struct Validation {
  enum class Tag : std::uint8_t {
    kNone,
    kOneOf,        // exactly one of `values` (case-sensitive)
    kIntBetween,   // lo <= v <= hi
    kIntAtLeast,   // lo <= v
    kLenBetween,   // lo <= length in bytes <= hi
    kRegexp,       // validateRegexp(pattern)
    kCustom,       // fn
  } tag = Tag::kNone;
  std::span<const std::string_view> values = {};
  std::int64_t lo = 0, hi = 0;
  std::string_view pattern = {};
  ValidateFn fn = nullptr;
};
constexpr Validation OneOf(std::span<const std::string_view> values) {
  return {.tag = Validation::Tag::kOneOf, .values = values};
}
constexpr Validation IntBetween(std::int64_t lo, std::int64_t hi) {
  return {.tag = Validation::Tag::kIntBetween, .lo = lo, .hi = hi};
}
constexpr Validation IntAtLeast(std::int64_t lo) { return {.tag = Validation::Tag::kIntAtLeast, .lo = lo}; }
constexpr Validation LenBetween(std::int64_t lo, std::int64_t hi) {
  return {.tag = Validation::Tag::kLenBetween, .lo = lo, .hi = hi};
}
constexpr Validation Regexp(std::string_view pattern) { return {.tag = Validation::Tag::kRegexp, .pattern = pattern}; }
constexpr Validation Validator(ValidateFn fn) { return {.tag = Validation::Tag::kCustom, .fn = fn}; }

// Converters. The resource data and the Config are handed on so that a
// converter can read other fields.
using ExpandFn = platform::Result<DescValue> (*)(const DescValue& v, platform::vz::ResourceData& d,
                                                 const Config& config);
using FlattenFn = DescValue (*)(const DescValue& v, platform::vz::ResourceData& d, const Config& config);

// How a field's value becomes its API value. kDefault by kind: texts,
// numbers and booleans as they are; sets as the list of their items; maps as
// text maps; blocks as objects of their non-empty members (under the nested
// rows' API names), lists and sets of blocks as lists of such objects.
struct Expand {
  enum class Tag : std::uint8_t {
    kDefault,
    // A reference to another object, parsed with the global, regional or
    // zonal field parser (collection in `arg`, empty allowed) and sent as its
    // relative link; "Invalid value for %s: %s" when it does not parse. On a
    // list, every element ("Invalid value for %s: nil" for a null one).
    kGlobalRef,
    kRegionalRef,
    kZonalRef,
    // A compute link: "https://..." as it is, "projects/..." under the
    // compute base path (expanded), "regions/..." and "zones/..." under the
    // project's, anything else under the project's region (a bare name
    // under the region's collection `arg`, when it names one).
    kLink,
    // The text of a template (`arg`) filled by replaceVars.
    kTemplate,
    kCustom,  // fn
  } tag = Tag::kDefault;
  std::string_view arg = {};
  ExpandFn fn = nullptr;
};
constexpr Expand GlobalRef(std::string_view collection) { return {.tag = Expand::Tag::kGlobalRef, .arg = collection}; }
constexpr Expand RegionalRef(std::string_view collection) {
  return {.tag = Expand::Tag::kRegionalRef, .arg = collection};
}
constexpr Expand ZonalRef(std::string_view collection) { return {.tag = Expand::Tag::kZonalRef, .arg = collection}; }
// With a collection, a bare name is the link of that collection's object in
// the project's region.
constexpr Expand LinkExpand(std::string_view collection = {}) {
  return {.tag = Expand::Tag::kLink, .arg = collection};
}
constexpr Expand TemplateExpand(std::string_view tmpl) { return {.tag = Expand::Tag::kTemplate, .arg = tmpl}; }
constexpr Expand CustomExpand(ExpandFn fn) { return {.tag = Expand::Tag::kCustom, .fn = fn}; }

// How an API value becomes the field's value. kDefault by kind: integers
// through the integer flattener (decimal text or a number's integer part;
// anything else as it is), blocks through their nested rows (an absent or
// empty object gives no block, empty objects in lists are dropped), the rest
// as it is.
struct Flatten {
  enum class Tag : std::uint8_t {
    kDefault,
    kSelfLink,  // ConvertSelfLinkToV1 (each element of a list)
    kName,      // the last path segment (each element of a list)
    kCustom,    // fn
    // Blocks as kDefault, and a boolean or number member that the answer
    // lacks, in this block or any below, at its zero value (the service
    // leaves false and 0 out). A list of blocks keeps the state's items
    // that send nothing (every member false, 0 or empty) in their places
    // among the answered ones (KeepUnsentBlocks). The plan already takes a
    // configured false or 0 that the state lacks as that value, and an
    // absent block of at most one item of such values, not computed, as
    // that block (the framework's rules): the tag is for what those leave
    // alone, computed and required blocks and lists of blocks.
    kZeroFilled,
  } tag = Tag::kDefault;
  FlattenFn fn = nullptr;
};
constexpr Flatten CustomFlatten(FlattenFn fn) { return {.tag = Flatten::Tag::kCustom, .fn = fn}; }

// One field (or, in `nested`, one field of a block).
// The forms of a reference that a custom expander takes, which the engine
// cannot tell from the expander: its texts compare as the object they name
// ("Zero values and reference forms"). An object of a project,
// "projects/{project}/{collection}/{name}", is also written
// "{project}/{name}", as its link or as its name in the resource's project
// (a topic). The engine's own reference expanders need none.
struct Reference {
  enum class Tag : std::uint8_t { kNone, kProject } tag = Tag::kNone;
  std::string_view collection = {};
};
constexpr Reference ProjectReference(std::string_view collection) {
  return {.tag = Reference::Tag::kProject, .collection = collection};
}

struct Field {
  std::string_view key;             // schema key, snake case
  Kind kind = Kind::kString;
  std::uint32_t flags = 0;          // F::...
  // The API member path: "" is the key in lower camel case; a dotted path
  // ("routingConfig.routingMode") gathers top-level fields into one object
  // (sent when any member is not empty; read member by member, and only
  // when the object is in the answer).
  std::string_view api = {};
  Kind elem = Kind::kString;        // element of primitive lists, sets and maps
  std::span<const Field> nested = {};  // the block of a list or set of blocks
  int min_items = 0, max_items = 0;
  Default def = {};
  Validation validate = {};         // on the field, or on each element of a primitive collection
  SuppressFn suppress = nullptr;
  StateFn state = nullptr;
  HashFn set_hash = nullptr;
  Expand expand = {};
  Flatten flatten = {};
  // An Identity field that the create answer gives under another member than
  // the one it is read from: that member's path, dotted ("metadata.index",
  // the name of the object an operation makes). An answer without it fails
  // the create.
  std::string_view answer = {};
  // Update-mask paths, "," separated ("" is the API path).
  std::string_view mask = {};
  std::span<const std::string_view> conflicts = {};
  std::span<const std::string_view> exactly_one_of = {};
  std::span<const std::string_view> at_least_one_of = {};
  std::string_view deprecated = {};
  std::string_view removed = {};
  std::string_view description = {};
  // Why a configurable field that does not force a new object is sent by
  // none of the type's update forms (a post-write step sends it; the service
  // takes it only when the object is made and keeps the first value): the
  // descriptor lint refuses such a field without a reason, and a reason on a
  // field that is force-new or sent.
  std::string_view not_updated = {};
  Reference reference = {};
  // An object the create is made from that the field names (a snapshot, a
  // source disk, a key, a topic): the base path of that object's API
  // ("{{ComputeBasePath}}"). The value the create sends (a relative name,
  // "projects/...") follows it in the URL of the object's read, which the
  // plan of a create sends when the field is set: a 404 is refused there,
  // before a replacement deletes the object it replaces. Top-level fields.
  std::string_view source = {};
};

// Operation waits.
enum class WaitKind : std::uint8_t {
  kSame,              // (per operation) what ResourceDescriptor::wait says
  kNone,              // the answer is the object: nothing to wait for
  kCompute,           // a compute operation (zonal, regional or global)
  kRest,              // a REST service's operation (`service`)
  kRestWithResponse,  // the same; the finished operation's response is kept
  kExistence,         // poll the read URL until it stops answering 404; failures are only logged
  kKnative,           // poll the read URL until its "Ready" condition is true
  kCustom,            // fn
};
struct WaitCall;
using WaitFn = platform::Status (*)(const WaitCall& call);
struct Wait {
  WaitKind kind = WaitKind::kSame;
  const RestOperationService* service = nullptr;
  WaitFn fn = nullptr;
};

// Update forms. A field that the planned change emptied (a text cleared, a
// list or map emptied, a block removed) follows one rule, decided by what
// the request does with a member its body lacks (UpdateRuleFor in
// generated_resource.h): a request that keeps it (a PATCH without an
// update mask merges) carries the field empty, so the service clears it;
// every other request clears what it lacks (a PUT replaces the object, a
// mask names the field, a verb takes its body as the whole value), so the
// field is left out. OmitEmpty fields are never sent empty.
enum class UpdateForm : std::uint8_t {
  kNone,             // every configurable field forces a new object
  kWholeObject,      // one request of the updatable fields (every field a create sends with PUT), no mask
  kGroups,           // a request per changed group of fields, in partial-state mode
  kMaskFromChanges,  // one request; "updateMask" lists the changed fields' mask paths
  kFixedMask,        // one request with the fixed `update_mask`
  kMaskInBody,       // one request; the update encoder puts a mask into the body
  kUpdatable,        // one request of the updatable fields, no mask
};
// The body of one update group, rewritten before it is sent.
using GroupEncoderFn = platform::Result<DescValue> (*)(platform::vz::ResourceData& d, const Config& config,
                                                       DescValue body);
struct UpdateGroup {
  std::span<const std::string_view> fields;
  std::string_view url = {};          // "" is the object's URL
  // POST (a verb: an emptied member is left out); PATCH of the object
  // merges, so an emptied member goes empty.
  std::string_view method = "POST";
  // Reads the object first and sends its "fingerprint" member with the group.
  bool fingerprint = false;
  // The member that read takes and sends: "etag" for a service that guards
  // writes with an entity tag.
  std::string_view fingerprint_member = "fingerprint";
  // The call takes an absent member as empty (setLabels) although its
  // method would merge: an emptied member is left out.
  bool omit_emptied = false;
  // Rewrites the group's body (a verb that takes one member of a block
  // under a name of its own).
  GroupEncoderFn encoder = nullptr;
};
// One row of an update-mask table: the mask paths of a field.
struct MaskRow {
  std::string_view key;
  std::string_view paths;  // "," separated
};

enum class ImportForm : std::uint8_t {
  kRebuildId,    // parseImportId, then the id from the id template
  kKeepId,       // parseImportId; the import text stays the id
  kPassthrough,  // the id as it is; the read does the rest
  kSplitName,    // "name" split at "/" against `name_shapes`
  kCustom,       // hooks->import
  kNone,         // no importer: the framework refuses the import
};

// Objects kept inside a parent's list (a router's NATs, a network's peering
// settings, a group's endpoints): the read fetches the parent and finds the
// entry by its identity fields.
struct NestedList {
  std::string_view parent_url = {};   // template of the parent, or of its list call
  std::string_view list_method = "GET";
  // The parent's member holding the list; a dotted path ("cdnPolicy.keys")
  // names it inside an object of the parent: no object there, no entry.
  std::string_view list_key = {};
  std::span<const std::string_view> identity = {};  // field keys compared in order
  std::string_view wrapper = {};      // an entry's object sits under this member
  // The engine writes the parent's list itself: create appends the entry,
  // update replaces it, delete removes it, each with one PATCH of the parent
  // carrying the list alone. Otherwise the type's own requests write it.
  bool patch_parent = false;
  // The list holds bare values (links, names): each is searched as the
  // object {scalar_member: value} (a list of names read as {"keyName": name}),
  // passed through the type's decoder first; an absent list holds nothing.
  std::string_view scalar_member = {};
  // Identity values compare by their last path segment: the list gives full
  // names ("liens/123") where the resource keeps the last one.
  bool match_last_segment = false;
  // With patch_parent: the template and method of the list's write (a verb
  // of the parent such as ".../setThings" with POST); empty: a PATCH of the
  // parent's own URL.
  std::string_view write_url = {};
  std::string_view write_method = "PATCH";
};

// A read error that means the object is gone: an API error of this HTTP
// status whose message holds `text` (an entry whose grantee the service no
// longer knows answers 400, not 404).
struct GoneError {
  int code = 0;
  std::string_view text = {};
};

// A create whose answer names the object (`member`, such as "name"): the
// text is stored in `field` and becomes the id (or the id is rebuilt from
// the id template). No name there fails the create ("Create response didn't
// contain critical fields...") and clears the id.
struct ServerName {
  std::string_view member = {};
  std::string_view field = {};
  bool id_from_template = false;
  // The name is in the finished operation's response, not in the create's
  // answer (which is the operation); a create answered without an operation
  // has none.
  bool from_operation = false;
  // The failure of a create answered without the member, when the type has
  // a text of its own ("" is the text above).
  std::string_view missing = {};
};

using RetryPredicateFn = std::pair<bool, std::string> (*)(const platform::Error& err);

// Hooks, each named after the step it takes part in.
using EncoderFn = platform::Result<DescValue> (*)(platform::vz::ResourceData& d, const Config& config,
                                                  DescValue body);
using DecoderFn = platform::Result<std::optional<DescValue>> (*)(platform::vz::ResourceData& d,
                                                                 const Config& config, DescValue response);
using StepFn = platform::Status (*)(platform::vz::ResourceData& d, const Config& config);
using AnswerStepFn = platform::Status (*)(platform::vz::ResourceData& d, const Config& config,
                                          const DescValue& answer);
using CleanupFn = void (*)(platform::vz::ResourceData& d, const Config& config);
using BodyFn = platform::Result<std::optional<DescValue>> (*)(platform::vz::ResourceData& d, const Config& config);
using CustomDiffFn = platform::Status (*)(platform::vz::ResourceDiff& d, const Config* config);
using SchemaAdjustFn = void (*)(std::map<std::string, platform::vz::Schema, std::less<>>& schema);
// Rewrites stored state written under an older schema version.
using MigrateStateFn = platform::Result<platform::vz::InstanceState> (*)(int version, platform::vz::InstanceState state,
                                                                         const Config* config);
using UrlFn = platform::Result<std::string> (*)(platform::vz::ResourceData& d, const Config& config);
// A read request's error, before the not-found rule: a service that answers
// a gone object with another status gives back the error that says so.
using ReadErrorFn = platform::Error (*)(const platform::Error& err);
struct Hooks {
  EncoderFn encoder = nullptr;         // the create body (and the update body when update_uses_encoder)
  EncoderFn update_encoder = nullptr;  // the update body
  DecoderFn decoder = nullptr;         // every read answer; nothing: the object is gone
  // After the create wait, with the create request's answer: takes what an
  // answer of a shape of its own names (a fingerprint inside a profile).
  AnswerStepFn create_answer = nullptr;
  StepFn post_create = nullptr;        // after the create wait, before the read
  // After a create whose operation finished with an error, before the id is
  // cleared: removes what the failed operation left. It never fails the
  // create; it logs what it could not do.
  CleanupFn create_failed = nullptr;
  StepFn post_write = nullptr;         // after a create's post_create step and after an update, before the read
  StepFn pre_delete = nullptr;         // before the delete request; clearing the id ends the delete
  BodyFn delete_body = nullptr;        // the body of the delete request
  StepFn import = nullptr;             // the import of ImportForm::kCustom
  CustomDiffFn custom_diff = nullptr;
  SchemaAdjustFn adjust_schema = nullptr;  // the one escape hatch: changes the built schema
  MigrateStateFn migrate_state = nullptr;  // state of a version below schema_version
  // The create URL (a template with its placeholders filled as usual) when
  // it takes values that a plain template cannot (a link's last segment).
  UrlFn create_url = nullptr;
  ReadErrorFn read_error = nullptr;   // every read's request error, first
};

// Default time-outs in minutes; 0: not declared (the framework's 20 minutes).
struct Minutes {
  int create = 4;
  int update = 4;
  int delete_ = 4;
};

struct ResourceDescriptor {
  std::string_view type;     // "zentara_compute_network"
  // The words of the messages: "Error creating Network: %s" (thing),
  // "ComputeNetwork %q" (service and thing run together).
  std::string_view service;
  std::string_view thing;
  std::span<const Field> fields;
  // Project-scoped: the engine adds `project` (optional, computed,
  // force-new), looks the project up for every request and stores it first
  // on read. Otherwise requests carry no project.
  bool project = true;
  bool read_sets_region = false;  // the read stores `region` from getRegionFromSchema
  // A type without a project field whose requests bill the project their
  // URL names: the text after its first "projects/" up to the next "/"
  // (none when the URL has no such part), for the user-project header.
  bool billing_project_from_url = false;
  std::string_view create_url = {};
  std::string_view read_url = {};
  std::string_view update_url = {};  // "" is read_url
  std::string_view delete_url = {};  // "" is read_url
  std::string_view id = {};          // id template
  std::string_view create_method = "POST";
  std::string_view update_method = "PATCH";
  std::string_view delete_method = "DELETE";
  UpdateForm update = UpdateForm::kNone;
  std::span<const UpdateGroup> groups = {};
  std::span<const MaskRow> mask_table = {};  // empty: the updatable fields in order, each with its mask
  std::string_view update_mask = {};         // UpdateForm::kFixedMask
  bool update_uses_encoder = false;
  // Fields that a create sends and the service takes only in an update:
  // when any of them goes into the create body, the create ends with the
  // update instead of the read.
  std::span<const std::string_view> update_after_create = {};
  // A change of state-only fields alone sends nothing: the framework stores
  // the new values. For switches that steer only the provider (what a
  // destroy does); not for state-only fields that an encoder sends.
  bool local_state_updates = false;
  // An imported object's state-only fields stay unset: the plan after the
  // import takes what the configuration gives them (an empty text too),
  // with its warning. Otherwise the read gives such a field its default,
  // and a configured value other than the default is a change.
  bool import_leaves_state_only_unset = false;
  // After a create with labels: read, then POST {labels, labelFingerprint}
  // to the object URL followed by "/setLabels".
  bool labels_after_create = false;
  Minutes timeouts = {};
  Wait wait = {WaitKind::kNone};
  Wait create_wait = {}, update_wait = {}, delete_wait = {};
  std::string_view lock = {};  // lock key template, held by create, update and delete
  // The delete's own lock key template, when it differs from `lock` (a
  // version deleted under its service's key while creates hold the
  // application's).
  std::string_view delete_lock = {};
  std::span<const RetryPredicateFn> retry = {};  // extra retry rules of every request
  std::span<const std::string_view> import_patterns = {};
  ImportForm import_form = ImportForm::kRebuildId;
  std::span<const std::string_view> name_shapes = {};  // ImportForm::kSplitName, the full name first
  ServerName server_name = {};
  // Never deleted on the server: the delete only drops the object from the
  // state, with a warning.
  bool undeletable = false;
  // A read answered without a body (HTTP 204) means the object is gone:
  // "[DEBUG] Removing %s because it no longer exists." and the id cleared.
  bool empty_read_is_gone = false;
  // Read errors besides a 404 that mean the object is gone: the id is
  // cleared, without an error or a log line.
  std::span<const GoneError> read_gone = {};
  NestedList nested = {};
  // The create URL names the object the new one is made in or from (a key
  // ring, a dataset, an instance, the disk a snapshot is taken of): that
  // URL without its query and its last segment, or its ":verb", is the
  // read of that object, which the plan of a create sends: a 404 is
  // refused there, before a replacement deletes the object it replaces.
  bool create_reads_parent = false;
  std::span<const std::string_view> secret_members = {};  // API members masked in logged bodies
  const Hooks* hooks = nullptr;
  int schema_version = 0;
  std::string_view deprecation = {};
};

}  // namespace provider::core
