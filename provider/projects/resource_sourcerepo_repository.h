// The resource type zentara_sourcerepo_repository: a hosted git repository
// of a project and the pubsub topics it publishes its changes to. A
// generated type; the topics go in with an update after the create, since
// the service takes them only there. The name may hold slashes
// ("team/app"), which stay as they are in URLs and the id.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::projects {

extern const core::ResourceDescriptor kSourceRepoRepository;

}  // namespace provider::projects
