/*
 * Describes the resource as data: a field table, import patterns and a descriptor that joins them
 * with URL templates and wait settings. It has no functions of its own; the engine that reads the
 * descriptor creates first and learns the policy's name afterwards from the operation.
 */
#include "provider/security/resource_access_context_manager_access_policy.h"

#include "provider/core/common_operation.h"

namespace provider::security {

using namespace core;

namespace {

// A changed parent replaces the policy, being ForceNew, while a changed title goes out in place.
constexpr Field kAccessPolicyFields[] = {
    {.key = "parent", .flags = F::Required | F::ForceNew,
     .description = "The organization that owns the policy, in the form organizations/{organization_id}."},
    {.key = "title", .flags = F::Required, .description = "A human-readable title of the policy."},
    // The server's "accessPolicies/{id}" read as the bare id.
    {.key = "name", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kName},
     .description = "The policy's id: the last segment of its name accessPolicies/{policy_id}."},
    {.key = "create_time", .flags = F::OutputOnly, .description = "When the policy was created."},
    {.key = "update_time", .flags = F::OutputOnly, .description = "When the policy was last updated."},
};
// The full name first, so that accessPolicies/987 imports the policy 987.
constexpr std::string_view kAccessPolicyImport[] = {"accessPolicies/(?P<name>[^/]+)", "(?P<name>[^/]+)"};

}  // namespace

// The create URL carries no name because none exists yet. The read URL and the id can be filled
// only once server_name has taken it from the operation, which is why the create waits with the
// response.
constexpr ResourceDescriptor kAccessContextManagerAccessPolicy{
    .type = "zentara_access_context_manager_access_policy",
    .service = "AccessContextManager",
    .thing = "AccessPolicy",
    .fields = kAccessPolicyFields,
    .project = false,
    .create_url = "{{AccessContextManagerBasePath}}accessPolicies",
    .read_url = "{{AccessContextManagerBasePath}}accessPolicies/{{name}}",
    .id = "{{name}}",
    .update = UpdateForm::kMaskFromChanges,
    .timeouts = {.create = 6, .update = 6, .delete_ = 6},
    .wait = {WaitKind::kRest, &kAccessContextManagerOperations},
    .create_wait = {WaitKind::kRestWithResponse, &kAccessContextManagerOperations},
    .import_patterns = kAccessPolicyImport,
    .server_name = {.member = "name", .field = "name", .id_from_template = true, .from_operation = true},
};

}  // namespace provider::security
