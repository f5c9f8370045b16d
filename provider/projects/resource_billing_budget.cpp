/*
 * Describes the billing budget resource as data: field tables, URLs and three hooks, which the
 * core's generic resource code reads through kBillingBudget. On the way out the encoder wraps the
 * body under "budget"; on the way back the decoder lifts those members to the top level beside the
 * name, where the field tables expect them. The server-given name is also the id and the read
 * path, and the billing account can be recovered from it when the state has none, both after a
 * read and during an import.
 */
#include "provider/projects/resource_billing_budget.h"

#include <charconv>

#include "platform/json.h"
#include "platform/vz/resource_data.h"
#include "provider/core/config.h"
#include "provider/projects/typed_calls.h"

namespace provider::projects {

namespace {

using core::F;
using core::Field;
using core::Kind;
using nlohmann::json;
using platform::Result;
using platform::Status;
using platform::vz::ResourceData;

// The billing account of a budget's full name ("billingAccounts/B/...").
std::string AccountOfName(const std::string& name) {
  // For "billingAccounts/B/budgets/X" the rest is "B/budgets/X" and the result "B". With no
  // further slash the whole rest is the account, and a name without the prefix yields no account.
  constexpr std::string_view prefix = "billingAccounts/";
  if (!name.starts_with(prefix)) return "";
  std::string rest = name.substr(prefix.size());
  return rest.substr(0, rest.find('/'));
}

// A budget whose account the state lost (after an import) takes it from its
// name, so that the configuration does not plan a replacement.
Status FillBillingAccount(ResourceData& d, const std::string& name) {
  // An account already in the state wins and is never overwritten from the name.
  if (!Text(d, "billing_account").empty()) return platform::Ok();
  std::string account = AccountOfName(name);
  // A name of another shape is no error here; the account simply stays unset.
  if (account.empty()) return platform::Ok();
  return d.Set("billing_account", account);
}

// Every body sends the budget object as {"budget": ...}.
Result<json> resourceBillingBudgetEncoder(ResourceData&, const core::Config&, json body) {
  // An empty body stays empty and is not wrapped, so no request carries a "budget" object with
  // nothing in it.
  if (!body.is_object() || body.empty()) return json::object();
  return json{{"budget", std::move(body)}};
}

// The answer holds the budget under "budget" next to its name; an answer
// without it leaves the stored budget as it was.
Result<std::optional<json>> resourceBillingBudgetDecoder(ResourceData& d, const core::Config&, json response) {
  // Anything but an object has no members to lift and passes through unchanged.
  if (!response.is_object()) return std::optional<json>(std::move(response));
  json out = json::object();
  if (auto name = response.find("name"); name != response.end()) {
    out["name"] = *name;
    // A name that is not text is still copied into the result, but no account is taken from it.
    if (name->is_string()) TV_TRY_STATUS(FillBillingAccount(d, name->get<std::string>()));
  }
  // Copied after the outer name, so a "name" inside the budget object would replace it. When
  // "budget" is absent the result has at most the name, and the KeepIfAbsent flags of the fields
  // do the rest.
  if (auto budget = response.find("budget"); budget != response.end() && budget->is_object())
    for (auto it = budget->begin(); it != budget->end(); ++it) out[it.key()] = *it;
  return std::optional<json>(std::move(out));
}

// The budget's full name, alone ("billingAccounts/B/budgets/X") or after a
// project and a blank; the id is the name, and the account comes from it.
Status resourceBillingBudgetImport(ResourceData& d, const core::Config&) {
  std::string id = d.Id();
  // Cuts at the first blank: "p billingAccounts/B/budgets/X" gives "billingAccounts/B/budgets/X",
  // and an id without a blank is taken whole. The project part is dropped, since a budget belongs
  // to a billing account.
  std::string name = id.substr(id.find(' ') == std::string::npos ? 0 : id.find(' ') + 1);
  // A second blank, as in "a b c", leaves "b c" and is refused, as is an id with nothing after the
  // blank.
  if (name.empty() || name.find(' ') != std::string::npos)
    return platform::Fail(platform::Sprintf("Import id %q doesn't match any of the accepted formats: %v", id,
                                            std::vector<std::string>{"(?P<project>[^ ]+) (?P<name>[^ ]+)",
                                                                     "(?P<name>[^ ]+)"}));
  TV_TRY_STATUS(d.Set("name", name));
  // The id has to be the bare name, the same value the descriptor's id template gives, so an
  // imported budget and a created one are identified alike.
  d.SetId(name);
  return FillBillingAccount(d, name);
}

// Nanos as a number: a decimal text parsed, a number cut to its integer
// part. The service leaves a zero out, which reads as 0.
json flattenBillingBudgetBudgetAmountSpecifiedAmountNanos(const json& v, ResourceData&, const core::Config&) {
  if (v.is_null()) return 0;
  if (v.is_string()) {
    const std::string& text = v.get_ref<const std::string&>();
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n, 10);
    // The text counts as a number only if all of it was read: "500000000" becomes 500000000, while
    // "5x", an empty text or a value beyond 64 bits is returned as it came.
    if (ec == std::errc() && end == text.data() + text.size()) return n;
    return v;
  }
  // 1.9 becomes 1. If no 64-bit integer comes back from the conversion, the value falls through
  // unchanged, as whole numbers do.
  if (v.is_number_float())
    if (const std::optional<std::int64_t> n = platform::Int64OfDouble(v.get<double>())) return *n;
  return v;
}

// The accepted values of credit_types_treatment and spend_basis; each field's default has to
// remain among them.
constexpr std::string_view kCreditTypes[] = {"INCLUDE_ALL_CREDITS", "EXCLUDE_ALL_CREDITS", ""};
constexpr std::string_view kSpendBases[] = {"CURRENT_SPEND", "FORECASTED_SPEND", ""};

// The tables run from the inner blocks to the outer one, because a block's nested member refers to
// a table that must already be defined.
constexpr Field kFilterFields[] = {
    {.key = "projects",
     .kind = Kind::kList,
     .flags = F::Optional,
     .description = "A set of projects of the form projects/{project_id}, specifying that usage from only this set "
                    "of projects should be included in the budget. If omitted, the report will include all usage "
                    "for the billing account, regardless of which project the usage occurred on."},
    {.key = "credit_types_treatment",
     .flags = F::Optional,
     .def = core::DefaultString("INCLUDE_ALL_CREDITS"),
     .validate = core::OneOf(kCreditTypes),
     .description = "Specifies how credits should be treated when determining spend for threshold calculations."},
    {.key = "services",
     .kind = Kind::kList,
     .flags = F::Optional,
     .description = "A set of services of the form services/{service_id}, specifying that usage from only this set "
                    "of services should be included in the budget. If omitted, the report will include usage for "
                    "all the services."},
};
// The amount is the sum of both parts: 1.75 US dollars is units "1" with nanos 750000000. Units is
// kept as text and nanos as an integer, which is why only nanos needs a custom flatten.
constexpr Field kSpecifiedAmountFields[] = {
    {.key = "currency_code", .flags = F::Optional, .description = "The 3-letter currency code defined in ISO 4217."},
    {.key = "units",
     .flags = F::Optional,
     .description = "The whole units of the amount. For example if currencyCode is \"USD\", then 1 unit is one US "
                    "dollar."},
    {.key = "nanos",
     .kind = Kind::kInt,
     .flags = F::Optional,
     .flatten = core::CustomFlatten(flattenBillingBudgetBudgetAmountSpecifiedAmountNanos),
     .description = "Number of nano (10^-9) units of the amount. The value must be between -999,999,999 and "
                    "+999,999,999 inclusive."},
};
// A single object of the API appears as a list of at most one block, here and in the other fields
// with max_items = 1.
constexpr Field kAmountFields[] = {
    {.key = "specified_amount",
     .kind = Kind::kList,
     .flags = F::Required,
     .nested = kSpecifiedAmountFields,
     .max_items = 1,
     .description = "A specified amount to use as the budget. currencyCode is optional. If specified, it must match "
                    "the currency of the billing account."},
};
// A threshold of 0 is legal, so threshold_percent is marked AlwaysSent to keep it in the body
// whatever its value.
constexpr Field kThresholdFields[] = {
    {.key = "threshold_percent",
     .kind = Kind::kFloat,
     .flags = F::Required | F::AlwaysSent,
     .description = "Send an alert when this threshold is exceeded. This is a 1.0-based percentage, so 0.5 = 50%. "
                    "Must be >= 0."},
    {.key = "spend_basis",
     .flags = F::Optional,
     .def = core::DefaultString("CURRENT_SPEND"),
     .validate = core::OneOf(kSpendBases),
     .description = "The type of basis used to determine if spend has passed the threshold."},
};
constexpr Field kAllUpdatesFields[] = {
    {.key = "pubsub_topic",
     .flags = F::Required,
     .description = "The name of the Cloud Pub/Sub topic where budget related messages will be published, in the "
                    "form projects/{project_id}/topics/{topic_id}."},
    {.key = "schema_version",
     .flags = F::Optional,
     .def = core::DefaultString("1.0"),
     .description = "The schema version of the notification. Only \"1.0\" is accepted."},
};
// billing_account is part of the create URL and not of the body, and changing it replaces the
// budget. The fields that come back inside the "budget" object carry KeepIfAbsent, which matches a
// decoder that may return none of them; a new top-level field of that object needs the flag too.
constexpr Field kBudgetFields[] = {
    {.key = "billing_account",
     .flags = F::Required | F::ForceNew | F::UrlOnly,
     .description = "ID of the billing account to set a budget on."},
    {.key = "display_name",
     .flags = F::Optional | F::KeepIfAbsent,
     .description = "User data for display name in UI. Must be <= 60 chars."},
    {.key = "budget_filter",
     .kind = Kind::kList,
     .flags = F::Optional | F::KeepIfAbsent,
     .nested = kFilterFields,
     .max_items = 1,
     .description = "Filters that define which resources are used to compute the actual spend against the budget."},
    {.key = "amount",
     .kind = Kind::kList,
     .flags = F::Required | F::KeepIfAbsent,
     .nested = kAmountFields,
     .max_items = 1,
     .description = "The budgeted amount for each usage period."},
    {.key = "threshold_rules",
     .kind = Kind::kList,
     .flags = F::Required | F::KeepIfAbsent,
     .nested = kThresholdFields,
     .description = "Rules that trigger alerts (notifications of thresholds being crossed) when spend exceeds the "
                    "specified percentages of the budget."},
    {.key = "all_updates_rule",
     .kind = Kind::kList,
     .flags = F::Optional | F::KeepIfAbsent,
     .nested = kAllUpdatesFields,
     .max_items = 1,
     .description = "Defines notifications that are sent on every update to the billing account's spend, regardless "
                    "of the thresholds defined using threshold rules."},
    {.key = "name",
     .flags = F::OutputOnly,
     .description = "Resource name of the budget. The resource name implies the scope of a budget. Values are of the "
                    "form billingAccounts/{billingAccountId}/budgets/{budgetId}."},
};
// The encoder and decoder mirror each other: changing the wrapping in one without the other would
// break either what is sent or what is read.
constexpr core::Hooks kBudgetHooks{.encoder = resourceBillingBudgetEncoder,
                                   .decoder = resourceBillingBudgetDecoder,
                                   .import = resourceBillingBudgetImport};

}  // namespace

// Creation needs only the billing account; reading needs the full name, which the create answer
// supplies through server_name. update_uses_encoder makes updates use the same "budget" wrapper as
// creation, and the custom import form selects the import hook.
constexpr core::ResourceDescriptor kBillingBudget{
    .type = "zentara_billing_budget",
    .service = "Billing",
    .thing = "Budget",
    .fields = kBudgetFields,
    .project = false,
    .create_url = "{{BillingBasePath}}billingAccounts/{{billing_account}}/budgets",
    .read_url = "{{BillingBasePath}}{{name}}",
    .id = "{{name}}",
    // The whole budget goes every time, with a mask of the members that
    // changed: without one the service keeps what a member sent empty (an
    // emptied project list) and the budget never matches its configuration.
    .update = core::UpdateForm::kMaskFromChanges,
    .update_uses_encoder = true,
    .import_form = core::ImportForm::kCustom,
    .server_name = {.member = "name", .field = "name"},
    .hooks = &kBudgetHooks,
};

}  // namespace provider::projects
