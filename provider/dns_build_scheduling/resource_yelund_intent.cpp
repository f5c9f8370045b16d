/*
 * Describes one resource type to the shared engine as data: a field table, URL templates and a
 * single hook. The descriptor at the end ties them together, and the engine drives plan, create,
 * read and update from it. A create posts to a collection under the project, while later requests
 * go by the name the service returned. Since that name is also the id, an import starts from it
 * alone, and the hook has to work the project out of it.
 */
#include "provider/dns_build_scheduling/resource_yelund_intent.h"

#include <string>
#include <vector>

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/core/import.h"

namespace provider::dns_build_scheduling {

using namespace core;

namespace {

platform::vz::Diagnostics validateYelundIntentPriority(const nlohmann::json& v, const std::string& key) {
  platform::vz::Diagnostics out;
  // The type test comes first because get would throw on a text. Only an integer 0 is refused
  // here, so -1 or 500000 passes.
  if (v.is_number_integer() && v.get<std::int64_t>() == 0)
    out.errors.push_back(
        platform::Errorf("expected %s to be other than 0 (the service's normal priority is 500000), got 0", key));
  return out;
}

constexpr std::string_view kYelundIntentWebhookStates[] = {"WEBHOOK_STATE_ENABLED",
                                                           "WEBHOOK_STATE_ENABLED_FOR_SLOT_FILLING", ""};
constexpr Field kYelundIntentFollowupFields[] = {
    {.key = "followup_intent_name", .flags = F::Optional},
    {.key = "parent_followup_intent_name", .flags = F::Optional},
};
// Keys are the snake_case form of the service's members: is_fallback travels as isFallback,
// parent_followup_intent_name as parentFollowupIntentName.
constexpr Field kYelundIntentFields[] = {
    {.key = "display_name", .flags = F::Required},
    {.key = "webhook_state", .flags = F::Optional | F::Computed, .validate = OneOf(kYelundIntentWebhookStates)},
    // Read through the integer flattener: a decimal text gives its integer,
    // a number its integer part. A 0 (not sent) is the service's normal
    // priority, 500000, which the intent then holds: the plan refuses it.
    {.key = "priority", .kind = Kind::kInt, .flags = F::Optional | F::Computed,
     .validate = Validator(validateYelundIntentPriority)},
    // The service leaves a switch that is off out of its answer: the read
    // stores it as false, so a configured false settles, after an import too.
    {.key = "is_fallback", .kind = Kind::kBool, .flags = F::Optional | F::Computed,
     .flatten = {Flatten::Tag::kZeroFilled}},
    {.key = "ml_disabled", .kind = Kind::kBool, .flags = F::Optional | F::Computed,
     .flatten = {Flatten::Tag::kZeroFilled}},
    {.key = "input_context_names", .kind = Kind::kList, .flags = F::Optional},
    {.key = "events", .kind = Kind::kList, .flags = F::Optional},
    {.key = "action", .flags = F::Optional | F::Computed},
    {.key = "reset_contexts", .kind = Kind::kBool, .flags = F::Optional | F::Computed,
     .flatten = {Flatten::Tag::kZeroFilled}},
    {.key = "default_response_platforms", .kind = Kind::kList, .flags = F::Optional},
    // Sent on create only: a new parent makes a new intent.
    {.key = "parent_followup_intent_name", .flags = F::Optional | F::Computed | F::ForceNew},
    {.key = "followup_intent_info", .kind = Kind::kList, .flags = F::OutputOnly,
     .nested = kYelundIntentFollowupFields},
    {.key = "name", .flags = F::OutputOnly},
    {.key = "root_followup_intent_name", .flags = F::OutputOnly},
};
// Takes the whole id as the name, slashes included, and needs at least one character. It captures
// no project, which is why the import is a custom one.
constexpr std::string_view kYelundIntentImport[] = {"(?P<name>.+)"};

constexpr Hooks kYelundIntentHooks{.import = resourceYelundIntentImport};

}  // namespace

platform::Status resourceYelundIntentImport(platform::vz::ResourceData& d, const Config& config) {
  // Has to run before the Get below, since it is what puts the name into d.
  TV_TRY_STATUS(parseImportId(std::vector<std::string>(std::begin(kYelundIntentImport), std::end(kYelundIntentImport)),
                              d, config));
  const platform::vz::Value name = d.Get("name");
  // A name that is not a string counts as empty text, which splits into one part and so ends in
  // the error below.
  const std::string text = name.is_string() ? name.get<std::string>() : std::string();
  std::vector<std::string> parts;
  // Splits at every slash and keeps empty parts. "projects/P/agent/intents/i1" gives five parts
  // with "P" at index 1; "i1" gives one, because the rest after the last slash is always pushed.
  for (std::size_t from = 0;;) {
    const std::size_t slash = text.find('/', from);
    parts.push_back(text.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  // Guards the index below: parts[1] exists only if the text held a slash.
  if (parts.size() <= 1) return platform::Fail(platform::Sprintf("Could not split project from name: %s", text));
  return d.Set("project", parts[1]);
}

// A constexpr object at namespace scope has internal linkage by default. The extern declaration in
// the included header is what lets other sources link to this one, so that include must stay.
constexpr ResourceDescriptor kYelundIntent{
    .type = "zentara_yelund_intent",
    .service = "Yelund",
    .thing = "Intent",
    .fields = kYelundIntentFields,
    .create_url = "{{YelundBasePath}}projects/{{project}}/agent/intents/",
    .read_url = "{{YelundBasePath}}{{name}}",
    .id = "{{name}}",
    .update = UpdateForm::kWholeObject,
    .import_patterns = kYelundIntentImport,
    .import_form = ImportForm::kCustom,
    .server_name = {.member = "name", .field = "name"},
    .hooks = &kYelundIntentHooks,
};

}  // namespace provider::dns_build_scheduling
