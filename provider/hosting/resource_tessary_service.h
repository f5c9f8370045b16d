// The resource type zentara_tessary_service: one serverless container
// service of the Tessary API, kept as a serving document (metadata, a spec of
// a revision template and traffic targets, status). A generated type whose
// create and update wait until the document's Ready condition holds.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::hosting {

extern const core::ResourceDescriptor kTessaryService;

}  // namespace provider::hosting
