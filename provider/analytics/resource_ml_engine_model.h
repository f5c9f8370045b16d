// The resource type zentara_ml_engine_model: the named container of a
// model's prediction versions, with its default version, region, prediction
// logging switches and labels. It has no update: every key makes a new
// model. The create answers with the model; the delete runs an operation.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::analytics {

extern const core::ResourceDescriptor kMLEngineModel;

}  // namespace provider::analytics
