// The resource type zentara_deployment_manager_deployment: a deployment of
// the deployment-manager service, one YAML configuration and its imported
// templates. A generated type; its particulars are the preview mode (left
// in place, entered only by a new deployment), the policies sent as query
// parameters, the fingerprint every change carries, and the clean-up of a
// deployment whose creation failed.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::projects {

extern const core::ResourceDescriptor kDeploymentManagerDeployment;

}  // namespace provider::projects
