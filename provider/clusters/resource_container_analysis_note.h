// The resource type zentara_container_analysis_note: one attestation
// authority note of the container-analysis service, a generated type (no
// operation to wait for; a change of the hint's name is one PATCH with its
// update mask).
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::clusters {

extern const core::ResourceDescriptor kContainerAnalysisNote;

}  // namespace provider::clusters
