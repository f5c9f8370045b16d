// The resource type zentara_tessary_domain_mapping: a verified custom domain
// served by a Tessary service in one location. Create-only: every
// configurable field replaces the mapping; the create waits for Ready (a
// pending certificate counts as ready).
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::hosting {

extern const core::ResourceDescriptor kTessaryDomainMapping;

}  // namespace provider::hosting
