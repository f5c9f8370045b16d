/*
 * Describes the realm to the engine as constant data: a field table, the import forms and the
 * descriptor that joins them to the URLs and waits. The order of the table matters beyond reading,
 * since an update lists its changed fields in the mask in that order.
 */
#include "provider/messaging_healthcare/resource_game_services_realm.h"

#include "provider/core/common_operation.h"

namespace provider::messaging_healthcare {

using namespace core;

namespace {

// `location` shapes the URL and the id, and no update sends it: a change
// makes a new realm rather than addressing another one.
constexpr Field kGameServicesRealmFields[] = {
    {.key = "realm_id", .flags = F::Required | F::ForceNew | F::UrlOnly},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional},
    {.key = "time_zone", .flags = F::Required},
    {.key = "description", .flags = F::Optional},
    {.key = "location", .flags = F::Optional | F::ForceNew | F::UrlOnly, .def = DefaultString("global")},
    {.key = "etag", .flags = F::OutputOnly},
    {.key = "name", .flags = F::OutputOnly | F::FromOperation},
};
// Tried from the longest form down. Unanchored, the two-segment form would match the start of
// "p/global/r" and take location "p" and realm "global".
constexpr std::string_view kGameServicesRealmImport[] = {
    "projects/(?P<project>[^/]+)/locations/(?P<location>[^/]+)/realms/(?P<realm_id>[^/]+)",
    "(?P<project>[^/]+)/(?P<location>[^/]+)/(?P<realm_id>[^/]+)",
    "(?P<location>[^/]+)/(?P<realm_id>[^/]+)",
};

}  // namespace

// The create posts to the collection with the realm's id in the query, while the read addresses
// the realm itself. Only the create's wait takes the operation's response, which gives `name`.
constexpr ResourceDescriptor kGameServicesRealm{
    .type = "zentara_game_services_realm",
    .service = "GameServices",
    .thing = "Realm",
    .fields = kGameServicesRealmFields,
    .create_url = "{{GameServicesBasePath}}projects/{{project}}/locations/{{location}}/realms?realmId={{realm_id}}",
    .read_url = "{{GameServicesBasePath}}projects/{{project}}/locations/{{location}}/realms/{{realm_id}}",
    .id = "projects/{{project}}/locations/{{location}}/realms/{{realm_id}}",
    .update = UpdateForm::kMaskFromChanges,
    .wait = {WaitKind::kRest, &kGameServicesOperations},
    .create_wait = {WaitKind::kRestWithResponse, &kGameServicesOperations},
    .import_patterns = kGameServicesRealmImport,
};

}  // namespace provider::messaging_healthcare
