/*
 * Describes a service perimeter as field tables and a descriptor, with three small functions for
 * what the tables cannot express. On the way out the encoder strips the member that belongs to the
 * URL alone; on the way in the flatten function supplies a missing perimeter type; import goes
 * through a helper for the children of a policy. The enforced and the dry-run configuration have
 * separate tables because some of their lists compare differently. The descriptor ties these
 * together and names the lock.
 */
#include "provider/security/resource_access_context_manager_service_perimeter.h"

#include <nlohmann/json.hpp>

#include "provider/core/common_operation.h"
#include "provider/security/resource_access_context_manager_access_level.h"

namespace provider::security {

using namespace core;
using platform::Status;

namespace {

// The values OneOf accepts for perimeter_type. The first is also the field's default and what the
// flatten function returns for a missing type, so a change to one of these places has to be made
// in the others.
constexpr std::string_view kServicePerimeterTypes[] = {"PERIMETER_TYPE_REGULAR", "PERIMETER_TYPE_BRIDGE"};
// Every list of both configurations names the enforced one's three lists:
// a `status` needs one of them, a `spec` without `status` all of its own.
constexpr std::string_view kServicePerimeterListKeys[] = {"status.0.resources", "status.0.access_levels",
                                                          "status.0.restricted_services"};

// allowed_services is a set under status, so the same services in another order are no change.
constexpr Field kServicePerimeterStatusVpcFields[] = {
    {.key = "enable_restriction", .kind = Kind::kBool, .flags = F::Optional,
     .description = "Calls from inside the perimeter are limited to allowed_services."},
    {.key = "allowed_services", .kind = Kind::kSet, .flags = F::Optional,
     .description = "The services that may be called from inside; empty unless enable_restriction is true."},
};
// The same keys as under status, but allowed_services is a list: [a, b] and [b, a] are different
// values. Sharing one table would change how one of the two configurations compares.
constexpr Field kServicePerimeterSpecVpcFields[] = {
    {.key = "enable_restriction", .kind = Kind::kBool, .flags = F::Optional,
     .description = "Calls from inside the perimeter are limited to allowed_services."},
    {.key = "allowed_services", .kind = Kind::kList, .flags = F::Optional,
     .description = "The services that may be called from inside; empty unless enable_restriction is true."},
};
// vpc_accessible_services stands outside the at-least-one group, so a status that holds nothing
// but that block does not satisfy it. A nested block is a list even with max_items = 1, hence the
// index 0 in paths such as status.0.resources.
constexpr Field kServicePerimeterStatusFields[] = {
    {.key = "resources", .kind = Kind::kList, .flags = F::Optional, .at_least_one_of = kServicePerimeterListKeys,
     .description = "The projects inside the perimeter, each projects/{project_number}."},
    {.key = "access_levels", .kind = Kind::kList, .flags = F::Optional, .at_least_one_of = kServicePerimeterListKeys,
     .description = "Access levels of the policy through which requests from outside may enter, each "
                    "accessPolicies/{policy_id}/accessLevels/{access_level_name}; empty for a bridge."},
    // A set: its order means nothing and goes out in set order.
    {.key = "restricted_services", .kind = Kind::kSet, .flags = F::Optional,
     .at_least_one_of = kServicePerimeterListKeys, .description = "The services whose use the perimeter restricts."},
    {.key = "vpc_accessible_services", .kind = Kind::kList, .flags = F::Optional,
     .nested = kServicePerimeterStatusVpcFields, .max_items = 1,
     .description = "Which services may be called from within the perimeter."},
};
// Follows the status table key by key, but nothing ties the two together: a key added to one
// configuration has to be added to the other by hand, with the kind that suits it.
constexpr Field kServicePerimeterSpecFields[] = {
    {.key = "resources", .kind = Kind::kList, .flags = F::Optional, .at_least_one_of = kServicePerimeterListKeys,
     .description = "The projects inside the perimeter, each projects/{project_number}."},
    {.key = "access_levels", .kind = Kind::kList, .flags = F::Optional, .at_least_one_of = kServicePerimeterListKeys,
     .description = "Access levels of the policy through which requests from outside may enter."},
    // A list here: its order counts.
    {.key = "restricted_services", .kind = Kind::kList, .flags = F::Optional,
     .at_least_one_of = kServicePerimeterListKeys, .description = "The services whose use the perimeter restricts."},
    {.key = "vpc_accessible_services", .kind = Kind::kList, .flags = F::Optional,
     .nested = kServicePerimeterSpecVpcFields, .max_items = 1,
     .description = "Which services may be called from within the perimeter."},
};
// A change of name, parent or perimeter_type replaces the perimeter; the other inputs can be
// updated in place. name is already the full path, so the id, the read URL and the lock use it
// without joining it to parent.
constexpr Field kServicePerimeterFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew,
     .description = "The perimeter's full name, accessPolicies/{policy_id}/servicePerimeters/{short_name}; the "
                    "short name begins with a letter and holds only letters, digits and _."},
    // Only the create URL takes it; the encoder keeps it out of the body.
    {.key = "parent", .flags = F::Required | F::ForceNew | F::InputOnly,
     .description = "The access policy of the perimeter, accessPolicies/{policy_id}."},
    {.key = "title", .flags = F::Required, .description = "A human-readable title, unique within the policy."},
    {.key = "description", .flags = F::Optional, .description = "A description of the perimeter."},
    {.key = "create_time", .flags = F::OutputOnly, .description = "When the perimeter was created."},
    {.key = "update_time", .flags = F::OutputOnly, .description = "When the perimeter was last updated."},
    {.key = "perimeter_type", .flags = F::Optional | F::ForceNew, .def = DefaultString("PERIMETER_TYPE_REGULAR"),
     .validate = OneOf(kServicePerimeterTypes),
     .flatten = CustomFlatten(flattenAccessContextManagerServicePerimeterPerimeterType),
     .description = "PERIMETER_TYPE_REGULAR (projects, access levels and restricted services) or "
                    "PERIMETER_TYPE_BRIDGE (projects only, shared across regular perimeters)."},
    {.key = "status", .kind = Kind::kList, .flags = F::Optional, .nested = kServicePerimeterStatusFields,
     .max_items = 1, .description = "The enforced configuration."},
    {.key = "spec", .kind = Kind::kList, .flags = F::Optional, .nested = kServicePerimeterSpecFields, .max_items = 1,
     .description = "The dry-run configuration, which the service takes only with use_explicit_dry_run_spec."},
    {.key = "use_explicit_dry_run_spec", .kind = Kind::kBool, .flags = F::Optional,
     .description = "The perimeter has the explicit dry-run configuration spec instead of the implicit one, which "
                    "equals status."},
};

platform::Result<DescValue> resourceAccessContextManagerServicePerimeterEncoder(platform::vz::ResourceData&,
                                                                              const Config&, DescValue body) {
  // Erasing by key throws on a json value that is not an object, hence the test. On an object
  // without the key it does nothing, so a body that never had a parent passes unchanged.
  if (body.is_object()) body.erase("parent");
  return body;
}

// The parsing is the helper's; this wrapper adds the error text with the path form of a perimeter
// and returns the helper's status as it is.
Status resourceAccessContextManagerServicePerimeterImport(platform::vz::ResourceData& d, const Config& config) {
  return importAccessContextManagerChildName(
      d, config,
      "Error parsing parent name. Should be in form accessPolicies/{{policy_id}}/servicePerimeters/{{short_name}}");
}

// The descriptor keeps a pointer to this object, so it has to live at namespace scope and not as a
// temporary.
constexpr Hooks kServicePerimeterHooks{.encoder = resourceAccessContextManagerServicePerimeterEncoder,
                                       .import = resourceAccessContextManagerServicePerimeterImport};

}  // namespace

// Keeps a perimeter whose type the service left out equal to a configuration that relies on the
// default. Without it the two would differ, and as the field is ForceNew the difference would call
// for a replacement.
DescValue flattenAccessContextManagerServicePerimeterPerimeterType(const DescValue& v, platform::vz::ResourceData&,
                                                                 const Config&) {
  // The is_string test must come before get_ref, which throws when the value holds another type. A
  // null gives PERIMETER_TYPE_REGULAR, while PERIMETER_TYPE_BRIDGE falls through to the next line
  // and is returned untouched.
  if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) return "PERIMETER_TYPE_REGULAR";
  return v;
}

// Only the create goes by parent; reads go by name. For the name
// accessPolicies/1/servicePerimeters/p that very text is the id and the lock. The member resource
// locks its perimeter_name, which must expand to the same text: if one template changed alone, a
// member's list write and a perimeter update could interleave. ImportForm::kCustom goes with the
// import hook in kServicePerimeterHooks.
constexpr ResourceDescriptor kAccessContextManagerServicePerimeter{
    .type = "zentara_access_context_manager_service_perimeter",
    .service = "AccessContextManager",
    .thing = "ServicePerimeter",
    .fields = kServicePerimeterFields,
    .project = false,
    .create_url = "{{AccessContextManagerBasePath}}{{+parent}}/servicePerimeters",
    .read_url = "{{AccessContextManagerBasePath}}{{name}}",
    .id = "{{name}}",
    .update = UpdateForm::kMaskFromChanges,
    .timeouts = {.create = 6, .update = 6, .delete_ = 6},
    .wait = {WaitKind::kRest, &kAccessContextManagerOperations},
    .create_wait = {WaitKind::kRestWithResponse, &kAccessContextManagerOperations},
    .lock = "{{name}}",
    .import_form = ImportForm::kCustom,
    .create_reads_parent = true,
    .hooks = &kServicePerimeterHooks,
};

}  // namespace provider::security
