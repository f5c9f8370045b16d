/*
 * Describes the game server deployment to the engine as constant data, with no function of its
 * own. The field table says which values go in the body and which only shape the URL, and the
 * descriptor joins it to the URL templates, the id and the waits.
 */
#include "provider/messaging_healthcare/resource_game_services_game_server_deployment.h"

#include "provider/core/common_operation.h"

namespace provider::messaging_healthcare {

using namespace core;

namespace {

// `location` shapes the URL and the id, and no update sends it: a change
// makes a new deployment rather than addressing another one.
constexpr Field kGameServicesGameServerDeploymentFields[] = {
    {.key = "deployment_id", .flags = F::Required | F::ForceNew | F::UrlOnly},
    {.key = "description", .flags = F::Optional},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional},
    {.key = "location", .flags = F::Optional | F::ForceNew | F::UrlOnly, .def = DefaultString("global")},
    {.key = "name", .flags = F::OutputOnly | F::FromOperation},
};
// Longest form first, since the patterns are not anchored: the two-segment form, tried on
// "p1/global/d", would take location "p1" and deployment "global".
constexpr std::string_view kGameServicesGameServerDeploymentImport[] = {
    "projects/(?P<project>[^/]+)/locations/(?P<location>[^/]+)/gameServerDeployments/(?P<deployment_id>[^/]+)",
    "(?P<project>[^/]+)/(?P<location>[^/]+)/(?P<deployment_id>[^/]+)",
    "(?P<location>[^/]+)/(?P<deployment_id>[^/]+)",
};

}  // namespace

// The header's extern declaration must come before this, or constexpr would give the object
// internal linkage and other sources could not link to it. The create's wait also takes the
// operation's response, from which `name` is filled.
constexpr ResourceDescriptor kGameServicesGameServerDeployment{
    .type = "zentara_game_services_game_server_deployment",
    .service = "GameServices",
    .thing = "GameServerDeployment",
    .fields = kGameServicesGameServerDeploymentFields,
    .create_url = "{{GameServicesBasePath}}projects/{{project}}/locations/{{location}}/"
                  "gameServerDeployments?deploymentId={{deployment_id}}",
    .read_url = "{{GameServicesBasePath}}projects/{{project}}/locations/{{location}}/"
                "gameServerDeployments/{{deployment_id}}",
    .id = "projects/{{project}}/locations/{{location}}/gameServerDeployments/{{deployment_id}}",
    .update = UpdateForm::kMaskFromChanges,
    .wait = {WaitKind::kRest, &kGameServicesOperations},
    .create_wait = {WaitKind::kRestWithResponse, &kGameServicesOperations},
    .import_patterns = kGameServicesGameServerDeploymentImport,
};

}  // namespace provider::messaging_healthcare
