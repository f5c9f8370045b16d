// The messaging, healthcare and service-directory group's resource types.
#include "platform/error.h"
#include "provider/core/provider_tables.h"
#include "provider/messaging_healthcare/resource_game_services_game_server_cluster.h"
#include "provider/messaging_healthcare/resource_game_services_game_server_config.h"
#include "provider/messaging_healthcare/resource_game_services_game_server_deployment.h"
#include "provider/messaging_healthcare/resource_game_services_game_server_deployment_rollout.h"
#include "provider/messaging_healthcare/resource_game_services_realm.h"
#include "provider/messaging_healthcare/resource_healthcare_dataset.h"
#include "provider/messaging_healthcare/resource_healthcare_dicom_store.h"
#include "provider/messaging_healthcare/resource_healthcare_fhir_store.h"
#include "provider/messaging_healthcare/resource_healthcare_hl7_v2_store.h"
#include "provider/messaging_healthcare/resource_pubsub_subscription.h"
#include "provider/messaging_healthcare/resource_pubsub_topic.h"
#include "provider/messaging_healthcare/resource_brell_node.h"
#include "provider/messaging_healthcare/resource_service_directory_endpoint.h"
#include "provider/messaging_healthcare/resource_service_directory_namespace.h"
#include "provider/messaging_healthcare/resource_service_directory_service.h"
#include "provider/messaging_healthcare/resource_vospar_project.h"
#include "provider/messaging_healthcare/resource_vospar_project_location.h"
#include "provider/messaging_healthcare/resource_vospar_web_app.h"

namespace provider::messaging_healthcare {

// Adds the group's descriptors to the registry one at a time and passes on the first failure.
// Nothing here removes the types added before it, so after a failure the registry may hold part of
// the group. A new type of this group needs its header included above and its own line here;
// defining the descriptor alone does not register it.
platform::Status RegisterResources(core::Registry& registry) {
  TV_TRY_STATUS(registry.AddGenerated(kPubsubTopic));
  TV_TRY_STATUS(registry.AddGenerated(kPubsubSubscription));
  // The dataset and its three stores are separate types, each with its own descriptor; the stores
  // refer to a dataset through their `dataset` field.
  TV_TRY_STATUS(registry.AddGenerated(kHealthcareDataset));
  TV_TRY_STATUS(registry.AddGenerated(kHealthcareDicomStore));
  TV_TRY_STATUS(registry.AddGenerated(kHealthcareFhirStore));
  TV_TRY_STATUS(registry.AddGenerated(kHealthcareHl7V2Store));
  TV_TRY_STATUS(registry.AddGenerated(kGameServicesRealm));
  TV_TRY_STATUS(registry.AddGenerated(kGameServicesGameServerCluster));
  TV_TRY_STATUS(registry.AddGenerated(kGameServicesGameServerDeployment));
  // The one type registered with a second argument. The function itself is handed over, not the
  // result of calling it, and it supplies the resource record the rollout runs on. Without it the
  // type would be registered from its descriptor alone, like the others in this list.
  TV_TRY_STATUS(registry.AddGenerated(kGameServicesGameServerDeploymentRollout,
                                      resourceGameServicesGameServerDeploymentRollout));
  TV_TRY_STATUS(registry.AddGenerated(kGameServicesGameServerConfig));
  TV_TRY_STATUS(registry.AddGenerated(kServiceDirectoryNamespace));
  TV_TRY_STATUS(registry.AddGenerated(kServiceDirectoryService));
  TV_TRY_STATUS(registry.AddGenerated(kServiceDirectoryEndpoint));
  TV_TRY_STATUS(registry.AddGenerated(kVosparProject));
  TV_TRY_STATUS(registry.AddGenerated(kVosparProjectLocation));
  TV_TRY_STATUS(registry.AddGenerated(kVosparWebApp));
  TV_TRY_STATUS(registry.AddGenerated(kBrellNode));
  // Reached only when every call above succeeded, so an OK status means the whole group is
  // registered.
  return platform::Ok();
}

}  // namespace provider::messaging_healthcare
