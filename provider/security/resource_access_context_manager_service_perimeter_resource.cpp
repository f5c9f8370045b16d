/*
 * Describes one entry of a list inside a perimeter and parses its import id. The descriptor's
 * nested settings say which object to read, which list to search and where to write it back, so no
 * request code is needed here. Import fills perimeter_name and resource, the two values the
 * templates are built from.
 */
#include "provider/security/resource_access_context_manager_service_perimeter_resource.h"

#include "platform/vz/resource_data.h"
#include "provider/core/common_operation.h"
#include "provider/core/import.h"
#include "provider/core/self_link_helpers.h"

namespace provider::security {

using namespace core;

namespace {

// Both inputs are ForceNew, which matches UpdateForm::kNone below: another perimeter or project
// means a new entry.
constexpr Field kServicePerimeterResourceFields[] = {
    {.key = "perimeter_name", .flags = F::Required | F::ForceNew | F::UrlOnly,
     .suppress = compareSelfLinkOrResourceName,
     .description = "The perimeter's full name, accessPolicies/{policy_id}/servicePerimeters/{short_name}."},
    {.key = "resource", .flags = F::Required | F::ForceNew,
     .description = "The project to add, projects/{project_number}."},
};
// An entry is recognized by its project alone, within the one perimeter.
constexpr std::string_view kServicePerimeterResourceIdentity[] = {"resource"};
constexpr Hooks kServicePerimeterResourceHooks{.import = resourceAccessContextManagerServicePerimeterResourceImport};

}  // namespace

platform::Status resourceAccessContextManagerServicePerimeterResourceImport(platform::vz::ResourceData& d,
                                                                           const Config& config) {
  // The last group is .+ because a project contains a slash:
  // accessPolicies/1/servicePerimeters/p/projects/1 gives 1, p and projects/1.
  TV_TRY(auto groups,
         getImportIdQualifiers(
             {"accessPolicies/(?P<accessPolicy>[^/]+)/servicePerimeters/(?P<perimeter>[^/]+)/(?P<resource>.+)"}, d,
             config, d.Id()));
  (void)d.Set("perimeter_name",
              "accessPolicies/" + groups["accessPolicy"] + "/servicePerimeters/" + groups["perimeter"]);
  (void)d.Set("resource", groups["resource"]);
  return platform::Ok();
}

// scalar_member marks the entries as bare strings such as "projects/1", not objects. The mask in
// write_url confines the PATCH to that list.
constexpr ResourceDescriptor kAccessContextManagerServicePerimeterResource{
    .type = "zentara_access_context_manager_service_perimeter_resource",
    .service = "AccessContextManager",
    .thing = "ServicePerimeterResource",
    .fields = kServicePerimeterResourceFields,
    .project = false,
    .id = "{{perimeter_name}}/{{resource}}",
    .update = UpdateForm::kNone,
    .timeouts = {.create = 4, .update = 0, .delete_ = 4},
    .wait = {WaitKind::kRest, &kAccessContextManagerOperations},
    .create_wait = {WaitKind::kRestWithResponse, &kAccessContextManagerOperations},
    .lock = "{{perimeter_name}}",
    .import_form = ImportForm::kCustom,
    .nested = {.parent_url = "{{AccessContextManagerBasePath}}{{perimeter_name}}",
               .list_key = "status.resources",
               .identity = kServicePerimeterResourceIdentity,
               .patch_parent = true,
               .scalar_member = "resource",
               .write_url = "{{AccessContextManagerBasePath}}{{perimeter_name}}?updateMask=status.resources"},
    .hooks = &kServicePerimeterResourceHooks,
};

}  // namespace provider::security
