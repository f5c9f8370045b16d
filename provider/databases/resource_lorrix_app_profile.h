// The resource type zentara_lorrix_app_profile: an app profile of a Lorrix
// instance, the routing policy by which an application's requests reach the
// instance's clusters (any cluster, or one named cluster). A generated type
// over the administration REST API (LorrixBasePath): the create's answer is
// the profile itself, nothing is awaited; only the description can change;
// `ignore_warnings` goes in the query of updates and deletes; an instance
// given by its full name is kept and addressed by its id.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::databases {

extern const core::ResourceDescriptor kLorrixAppProfile;

}  // namespace provider::databases
