/*
 * Describes the HL7 v2 store resource, whose special part is a parser schema held as JSON text in
 * the state and as a JSON object on the wire. Configured text is validated and normalized, then
 * parsed into an object for a request; the object in an answer is written back through the same
 * writer. Both directions must keep using that writer, or equal schemas would show as a change.
 * Import and answer decoding follow the pattern of the other healthcare stores.
 */
#include "provider/messaging_healthcare/resource_healthcare_hl7_v2_store.h"

#include "platform/json.h"
#include "platform/vz/resource_data.h"
#include "platform/vz/validation.h"
#include "provider/messaging_healthcare/healthcare_store.h"

namespace provider::messaging_healthcare {

using nlohmann::json;

// Parsing and writing again drops differences of spacing, so {"a":1} and { "a" : 1 } give the same
// text and no change is planned. A value that is not text gives the same result as an empty one.
// Text that does not parse is returned as it stands, because turning it into an empty result would
// make a broken schema look unset.
std::string normalizeHealthcareHl7V2StoreSchema(const json& value) {
  if (!value.is_string()) return "";
  const std::string& text = value.get_ref<const std::string&>();
  if (text.empty()) return "";
  auto parsed = platform::ParseJSON(text);
  if (!parsed) return text;  // the validator refuses it
  return writeHealthcareSchemaJson(*parsed);
}

namespace {

using core::F;
using core::Field;
using core::Kind;

// Empty brackets in a row stand for the elements of a list, so the topic and filter are checked in
// each destination. The parser's schema has no row: its kind is not checked here, and the flatten
// function writes whatever JSON value it finds.
constexpr core::MemberCheck kHealthcareHl7V2StoreChecks[] = {
    {"labels", core::Want::kTextMap},
    {"notificationConfig", core::Want::kObject},
    {"notificationConfig.pubsubTopic", core::Want::kText},
    {"notificationConfigs", core::Want::kList},
    {"notificationConfigs[].pubsubTopic", core::Want::kText},
    {"notificationConfigs[].filter", core::Want::kText},
    {"parserConfig", core::Want::kObject},
    {"parserConfig.allowNullHeader", core::Want::kBool},
    {"parserConfig.segmentTerminator", core::Want::kText},
};

platform::Result<std::optional<json>> resourceHealthcareHl7V2StoreDecoder(platform::vz::ResourceData& d,
                                                                          const core::Config&, json response) {
  return decodeHealthcareObject("Hl7V2Store", d, std::move(response), kHealthcareHl7V2StoreChecks);
}

// The parsed dataset and name fill the fields that the read URL is built from, so they must be set
// before the imported store can be read.
platform::Status resourceHealthcareHl7V2StoreImport(platform::vz::ResourceData& d, const core::Config& config) {
  TV_TRY(core::healthcareHl7V2StoreId id, core::parseHealthcareHl7V2StoreId(d.Id(), config));
  setHealthcareStoreFromId(d, id.DatasetId, id.Name);
  return platform::Ok();
}

// The schema text as the one JSON object it must hold; "" sends nothing.
platform::Result<json> expandHealthcareHl7V2StoreParserConfigSchema(const json& v, platform::vz::ResourceData&,
                                                                   const core::Config&) {
  // A null result stands for no value. It is returned before parsing because empty text is not
  // valid JSON and would otherwise fail the request.
  if (!v.is_string() || v.get_ref<const std::string&>().empty()) return json();
  TV_TRY(json parsed, platform::ParseJSON(v.get_ref<const std::string&>()));
  // Valid JSON is not enough: [1] or 7 parses but stops here, with its kind named in the error.
  if (!parsed.is_object())
    return platform::Fail(
        platform::Errorf("the schema must be a JSON object, not %s", std::string(core::KindOf(parsed))));
  return parsed;
}

// The service's schema object as the normal text.
json flattenHealthcareHl7V2StoreParserConfigSchema(const json& v, platform::vz::ResourceData&, const core::Config&) {
  // Null stays null, so an absent schema does not turn into JSON text in the state.
  if (v.is_null()) return json();
  return json(writeHealthcareSchemaJson(v));
}

// The validator is built on the first call and kept for later ones. The plain function around it
// gives the constexpr field table something it can refer to.
platform::vz::Diagnostics validateHealthcareHl7V2StoreSchema(const json& value, const std::string& key) {
  static const platform::vz::SchemaValidateFunc check = platform::vz::ValidateJsonString();
  return check(value, key);
}

constexpr core::Hooks kHealthcareHl7V2StoreHooks{
    .decoder = resourceHealthcareHl7V2StoreDecoder,
    .import = resourceHealthcareHl7V2StoreImport,
};

// The index 0 is there because `parser_config` is a list of at most one block. The three fields
// share this list, so a block that sets none of them is refused; a field added to the block as a
// further choice belongs here too.
constexpr std::string_view kHealthcareHl7V2StoreParserKeys[] = {
    "parser_config.0.allow_null_header",
    "parser_config.0.segment_terminator",
    "parser_config.0.schema",
};

constexpr Field kHealthcareHl7V2StoreParserFields[] = {
    {.key = "allow_null_header",
     .kind = Kind::kBool,
     .flags = F::Optional,
     .flatten = core::CustomFlatten(flattenHealthcareFlag),
     .at_least_one_of = kHealthcareHl7V2StoreParserKeys,
     .description = "Whether messages without a header are accepted."},
    {.key = "schema",
     .flags = F::Optional,
     .validate = core::Validator(validateHealthcareHl7V2StoreSchema),
     .state = normalizeHealthcareHl7V2StoreSchema,
     .expand = core::CustomExpand(expandHealthcareHl7V2StoreParserConfigSchema),
     .flatten = core::CustomFlatten(flattenHealthcareHl7V2StoreParserConfigSchema),
     .at_least_one_of = kHealthcareHl7V2StoreParserKeys,
     .description = "The schemas of schematized parsing, as JSON text."},
    {.key = "segment_terminator",
     .flags = F::Optional,
     .at_least_one_of = kHealthcareHl7V2StoreParserKeys,
     .description = "The bytes that end a segment, base64-encoded; a carriage return when unset."},
};

constexpr Field kHealthcareHl7V2StoreNotificationsFields[] = {
    {.key = "pubsub_topic",
     .flags = F::Required,
     .description = "The full name of the topic that receives the notifications."},
    {.key = "filter",
     .flags = F::Optional,
     .description = "The messages announced on the topic, as the service's filter; every message when empty."},
};

// `notification_configs` has no upper limit and its entries may carry a filter, while the
// deprecated `notification_config` holds at most one destination and uses the nested fields shared
// with the other stores. They are separate fields with separate members in the request.
constexpr Field kHealthcareHl7V2StoreFields[] = {
    kHealthcareStoreDatasetField,
    kHealthcareStoreNameField,
    {.key = "parser_config",
     .kind = Kind::kList,
     .flags = F::Optional,
     .nested = kHealthcareHl7V2StoreParserFields,
     .max_items = 1,
     .description = "How the service parses messages."},
    kHealthcareStoreLabelsField,
    {.key = "notification_configs",
     .kind = Kind::kList,
     .flags = F::Optional,
     .nested = kHealthcareHl7V2StoreNotificationsFields,
     .description = "Where notifications of new messages go, each destination with the messages it takes."},
    {.key = "notification_config",
     .kind = Kind::kList,
     .flags = F::Optional,
     .nested = kHealthcareStoreNotificationFields,
     .max_items = 1,
     .deprecated = "This field has been replaced by notificationConfigs",
     .description = "The one destination of notifications of changes."},
    kHealthcareSelfLinkField,
};

// Rows name whole top-level blocks. A new segment terminator masks parserConfig, not the single
// member, so the body has to carry the complete block. Moving a topic from the deprecated block to
// the list changes two fields and gives notificationConfigs,notificationConfig, in the order of
// the rows.
constexpr core::MaskRow kHealthcareHl7V2StoreMasks[] = {
    {"parser_config", "parserConfig"},
    {"labels", "labels"},
    {"notification_configs", "notificationConfigs"},
    {"notification_config", "notificationConfig"},
};

}  // namespace

// No field of this store is ForceNew in this file's own entries, so parser and notification
// changes are patched in place. The custom import form hands the typed id to the import hook, as
// there are no import patterns here.
constexpr core::ResourceDescriptor kHealthcareHl7V2Store{
    .type = "zentara_healthcare_hl7_v2_store",
    .service = "Healthcare",
    .thing = "Hl7V2Store",
    .fields = kHealthcareHl7V2StoreFields,
    .project = false,
    .create_url = "{{HealthcareBasePath}}{{dataset}}/hl7V2Stores?hl7V2StoreId={{name}}",
    .read_url = "{{HealthcareBasePath}}{{dataset}}/hl7V2Stores/{{name}}",
    .id = "{{dataset}}/hl7V2Stores/{{name}}",
    .update = core::UpdateForm::kMaskFromChanges,
    .mask_table = kHealthcareHl7V2StoreMasks,
    .wait = {core::WaitKind::kNone},
    .import_form = core::ImportForm::kCustom,
    .create_reads_parent = true,
    .hooks = &kHealthcareHl7V2StoreHooks,
};

}  // namespace provider::messaging_healthcare
