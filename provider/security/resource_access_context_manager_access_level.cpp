/*
 * Describes the access level as constant field tables and one descriptor, with hooks for what the
 * tables cannot express. A create passes its body through the encoder and posts it under the
 * policy named by `parent`; reads go to the full `name`, which is also the id. Since `parent` is
 * not read back, an import has to work it out from the name. That step is a helper outside the
 * anonymous namespace, so other resource types can use it with their own error text.
 */
#include "provider/security/resource_access_context_manager_access_level.h"

#include <nlohmann/json.hpp>

#include "platform/vz/resource_data.h"
#include "provider/core/common_operation.h"
#include "provider/core/import.h"

namespace provider::security {

using namespace core;

namespace {

// The empty string is accepted beside AND and OR, and the flatten below turns an empty value read
// from the service into AND. Matching is by case, so "and" is refused at plan time.
constexpr std::string_view kAccessLevelCombiningFunctions[] = {"AND", "OR", ""};
constexpr std::string_view kAccessLevelOsTypes[] = {"OS_UNSPECIFIED", "DESKTOP_MAC", "DESKTOP_WINDOWS",
                                                    "DESKTOP_LINUX", "DESKTOP_CORVEL_OS"};

// The tables run from the innermost outward because each `.nested` names an array that must
// already be defined.
constexpr Field kAccessLevelOsConstraintFields[] = {
    {.key = "minimum_version", .flags = F::Optional,
     .description = "The lowest allowed version, major.minor.patch; unset allows every version."},
    {.key = "os_type", .flags = F::Required, .validate = OneOf(kAccessLevelOsTypes),
     .description = "The operating system: OS_UNSPECIFIED, DESKTOP_MAC, DESKTOP_WINDOWS, DESKTOP_LINUX or "
                    "DESKTOP_CORVEL_OS."},
};
// `require_screen_lock` needs its own `.api` name: the service writes a small l in
// requireScreenlock, which the camel case of the key would not give. The other keys follow the
// plain rule, as ip_subnetworks does to ipSubnetworks.
constexpr Field kAccessLevelDevicePolicyFields[] = {
    {.key = "require_screen_lock", .kind = Kind::kBool, .flags = F::Optional, .api = "requireScreenlock",
     .description = "The device must have a screen lock."},
    {.key = "allowed_encryption_statuses", .kind = Kind::kList, .flags = F::Optional,
     .description = "The allowed encryption statuses; empty allows all."},
    {.key = "allowed_device_management_levels", .kind = Kind::kList, .flags = F::Optional,
     .description = "The allowed device management levels; empty allows all."},
    {.key = "os_constraints", .kind = Kind::kList, .flags = F::Optional, .nested = kAccessLevelOsConstraintFields,
     .description = "The allowed operating systems and versions; empty allows all."},
    {.key = "require_admin_approval", .kind = Kind::kBool, .flags = F::Optional,
     .description = "The device must be approved by the customer's administrator."},
    {.key = "require_corp_owned", .kind = Kind::kBool, .flags = F::Optional,
     .description = "The device must be owned by the company."},
};
constexpr Field kAccessLevelConditionFields[] = {
    {.key = "ip_subnetworks", .kind = Kind::kList, .flags = F::Optional,
     .description = "CIDR blocks, IPv4 or IPv6, with all host bits zero; empty allows every address."},
    {.key = "required_access_levels", .kind = Kind::kList, .flags = F::Optional,
     .description = "Full names of other access levels of the policy, all of which must be granted."},
    {.key = "members", .kind = Kind::kList, .flags = F::Optional,
     .description = "Members as user:{emailid} or serviceAccount:{emailid}; groups are not supported."},
    {.key = "negate", .kind = Kind::kBool, .flags = F::Optional,
     .description = "Turns the condition into a NAND over its non-empty fields."},
    {.key = "device_policy", .kind = Kind::kList, .flags = F::Optional, .nested = kAccessLevelDevicePolicyFields,
     .max_items = 1, .description = "Device restrictions, all of which must hold."},
    {.key = "regions", .kind = Kind::kList, .flags = F::Optional,
     .description = "Countries or regions the request must come from, as ISO 3166-1 alpha-2 codes."},
};
// The "AND" default and the flatten work as a pair. A configuration that leaves the function out
// plans "AND", and an answer that leaves it out reads as "AND", so the two agree and no change is
// planned.
constexpr Field kAccessLevelBasicFields[] = {
    {.key = "combining_function", .flags = F::Optional, .def = DefaultString("AND"),
     .validate = OneOf(kAccessLevelCombiningFunctions),
     .flatten = CustomFlatten(flattenAccessContextManagerAccessLevelBasicCombiningFunction),
     .description = "How the conditions combine: AND (every one must hold) or OR (at least one)."},
    {.key = "conditions", .kind = Kind::kList, .flags = F::Required, .nested = kAccessLevelConditionFields,
     .min_items = 1, .description = "The conditions, in order."},
};
// `name` and `parent` force a new level because they make up its address; title, description and
// basic are patched in place.
constexpr Field kAccessLevelFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew,
     .description = "The level's full name, accessPolicies/{policy_id}/accessLevels/{short_name}; the short name "
                    "begins with a letter and holds only letters, digits and _."},
    // Only the create URL takes it; the encoder keeps it out of the body.
    {.key = "parent", .flags = F::Required | F::ForceNew | F::InputOnly,
     .description = "The access policy of the level, accessPolicies/{policy_id}."},
    {.key = "title", .flags = F::Required, .description = "A human-readable title, unique within the policy."},
    {.key = "description", .flags = F::Optional, .description = "A description of the level."},
    {.key = "basic", .kind = Kind::kList, .flags = F::Optional, .nested = kAccessLevelBasicFields, .max_items = 1,
     .description = "Predefined conditions and how they combine."},
};

// Fits the shared import to the hook's signature by adding this type's message. The doubled braces
// are literal text that the user sees, not placeholders to fill.
Status resourceAccessContextManagerAccessLevelImport(platform::vz::ResourceData& d, const Config& config) {
  return importAccessContextManagerChildName(
      d, config, "Error parsing parent name. Should be in form accessPolicies/{{policy_id}}/accessLevels/{{short_name}}");
}

constexpr Hooks kAccessLevelHooks{.encoder = resourceAccessContextManagerAccessLevelEncoder,
                                  .import = resourceAccessContextManagerAccessLevelImport};

}  // namespace

platform::Result<DescValue> resourceAccessContextManagerAccessLevelEncoder(platform::vz::ResourceData&, const Config&,
                                                                         DescValue body) {
  // Erasing by key throws on a JSON value that is not an object, hence the check; an object
  // without `parent` passes through unchanged.
  if (body.is_object()) body.erase("parent");
  return body;
}

DescValue flattenAccessContextManagerAccessLevelBasicCombiningFunction(const DescValue& v, platform::vz::ResourceData&,
                                                                     const Config&) {
  // The string check has to come before get_ref, which throws when the value holds another type.
  // Any non-empty value is passed on as the service sent it.
  if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) return "AND";
  return v;
}

Status importAccessContextManagerChildName(platform::vz::ResourceData& d, const Config& config,
                                           std::string_view parseError) {
  // The pattern takes the whole text, slashes included, as `name`, and needs at least one
  // character.
  TV_TRY_STATUS(parseImportId({"(?P<name>.+)"}, d, config));
  const DescValue name = d.Get("name");
  // A name that is not a string becomes empty text, which has no slash and so ends in `parseError`
  // too.
  const std::string text = name.is_string() ? name.get<std::string>() : std::string();
  // For "accessPolicies/7/accessLevels/corp" the first slash is at 14 and the next at 16, so
  // `parent` becomes the first 16 characters, "accessPolicies/7". With a single slash the second
  // find gives npos, and substr then takes the whole text.
  const size_t first = text.find('/');
  if (first == std::string::npos) return platform::Fail(platform::Error(std::string(parseError)));
  // The first two segments: the policy.
  (void)d.Set("parent", text.substr(0, text.find('/', first + 1)));
  return platform::Ok();
}

constexpr ResourceDescriptor kAccessContextManagerAccessLevel{
    .type = "zentara_access_context_manager_access_level",
    .service = "AccessContextManager",
    .thing = "AccessLevel",
    .fields = kAccessLevelFields,
    .project = false,
    .create_url = "{{AccessContextManagerBasePath}}{{+parent}}/accessLevels",
    .read_url = "{{AccessContextManagerBasePath}}{{name}}",
    .id = "{{name}}",
    .update = UpdateForm::kMaskFromChanges,
    .timeouts = {.create = 6, .update = 6, .delete_ = 6},
    .wait = {WaitKind::kRest, &kAccessContextManagerOperations},
    .create_wait = {WaitKind::kRestWithResponse, &kAccessContextManagerOperations},
    .import_form = ImportForm::kCustom,
    .create_reads_parent = true,
    .hooks = &kAccessLevelHooks,
};

}  // namespace provider::security
