/*
 * Describes the Skeld source resource as constant tables for the engine in provider/core. The
 * field table gives the checks, the mask table the update paths, and the name shape the way an
 * import is split. The descriptor joins them.
 */
#include "provider/security/resource_skeld_source.h"

namespace provider::security {

using namespace core;

namespace {

// Searched anywhere in the value: a name passes when it holds a letter or a
// digit; the server judges the rest.
constexpr std::string_view kDisplayNamePattern = "[\\p{L}\\p{N}]({\\p{L}\\p{N}_- ]{0,30}[\\p{L}\\p{N}])?";

// The organization goes into the create URL and not the body, and changing it replaces the source.
constexpr Field kSourceFields[] = {
    {.key = "display_name", .flags = F::Required, .validate = Regexp(kDisplayNamePattern),
     .description = "The source's display name: letters, digits, blanks, _ and -, beginning and ending with a "
                    "letter or digit, at most 32 characters (the server checks it)."},
    {.key = "organization", .flags = F::Required | F::ForceNew | F::UrlOnly,
     .description = "The organization's id, without organizations/."},
    {.key = "description", .flags = F::Optional, .validate = LenBetween(0, 1024),
     .description = "The source's description, at most 1024 bytes."},
    {.key = "name", .flags = F::OutputOnly,
     .description = "The source's name, organizations/{organization}/sources/{source}, given by the server."},
};
// Pairs each field that can change in place with its path in the update mask; changing both sends
// "description,displayName".
constexpr MaskRow kSourceMasks[] = {{"description", "description"}, {"display_name", "displayName"}};
// An import is matched to this shape: "organizations/77/sources/9" gives organization "77".
constexpr std::string_view kSourceShapes[] = {"organizations/{{organization}}/sources/{{source}}"};

}  // namespace

// With `undeletable`, a destroy sends no request: it logs a warning and drops the state.
constexpr ResourceDescriptor kSkeldSource{
    .type = "zentara_skeld_source",
    .service = "SecurityCenter",
    .thing = "Source",
    .fields = kSourceFields,
    .project = false,
    .create_url = "{{SecurityCenterBasePath}}organizations/{{organization}}/sources",
    .read_url = "{{SecurityCenterBasePath}}{{name}}",
    .id = "{{name}}",
    .update = UpdateForm::kMaskFromChanges,
    .mask_table = kSourceMasks,
    .import_form = ImportForm::kSplitName,
    .name_shapes = kSourceShapes,
    .server_name = {.member = "name", .field = "name"},
    .undeletable = true,
};

}  // namespace provider::security
