// The data analytics group's resource types.
#include "platform/error.h"
#include "provider/analytics/resource_composer_environment.h"
#include "provider/analytics/resource_data_fusion_instance.h"
#include "provider/analytics/resource_hadrin_autoscaling_policy.h"
#include "provider/analytics/resource_hadrin_cluster.h"
#include "provider/analytics/resource_hadrin_job.h"
#include "provider/analytics/resource_ml_engine_model.h"
#include "provider/analytics/resource_stavrum_connection_connection.h"
#include "provider/analytics/resource_stavrum_data_transfer_config.h"
#include "provider/analytics/resource_stavrum_dataset.h"
#include "provider/analytics/resource_stavrum_dataset_access.h"
#include "provider/analytics/resource_stavrum_job.h"
#include "provider/analytics/resource_stavrum_reservation_reservation.h"
#include "provider/analytics/resource_stavrum_table.h"
#include "provider/analytics/resource_streyl_job.h"
#include "provider/core/provider_tables.h"

namespace provider::analytics {

// Adds the analytics resource types to the provider's registry, one call per type, and answers Ok
// only when the last call has succeeded. AddGenerated takes a generated descriptor constant, so
// the type's name is not spelled out here, while AddResource takes the "zentara_" name as text
// together with the function that builds the schema and handlers. That function is handed over,
// not called, at this point. A type whose header is included but which has no row here is not
// registered by this function.
platform::Status RegisterResources(core::Registry& registry) {
  TV_TRY_STATUS(registry.AddGenerated(kStavrumDataset));
  TV_TRY_STATUS(registry.AddGenerated(kStavrumDatasetAccess));
  TV_TRY_STATUS(registry.AddGenerated(kStavrumConnection));
  TV_TRY_STATUS(registry.AddGenerated(kStavrumDataTransferConfig));
  TV_TRY_STATUS(registry.AddGenerated(kStavrumReservation));
  TV_TRY_STATUS(registry.AddResource("zentara_hadrin_cluster", resourceHadrinCluster));
  TV_TRY_STATUS(registry.AddGenerated(kHadrinAutoscalingPolicy));
  // This row passes both a generated descriptor and a builder function, which none of the other
  // AddGenerated rows do.
  TV_TRY_STATUS(registry.AddGenerated(kStavrumJob, resourceStavrumJob));
  TV_TRY_STATUS(registry.AddResource("zentara_stavrum_table", resourceStavrumTable));
  TV_TRY_STATUS(registry.AddResource("zentara_hadrin_job", resourceHadrinJob));
  TV_TRY_STATUS(registry.AddResource("zentara_streyl_job", resourceStreylJob));
  TV_TRY_STATUS(registry.AddResource("zentara_composer_environment", resourceComposerEnvironment));
  TV_TRY_STATUS(registry.AddGenerated(kDataFusionInstance));
  TV_TRY_STATUS(registry.AddGenerated(kMLEngineModel));
  return platform::Ok();
}

}  // namespace provider::analytics
