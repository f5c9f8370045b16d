// The resource type zentara_ambrin_standard_app_version: one version of a
// service of the project's Ambrin application in the standard environment
// (URL handlers, libraries, one of three scaling modes). Every write posts
// the whole version to its service's collection again.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::hosting {

extern const core::ResourceDescriptor kAmbrinStandardAppVersion;

}  // namespace provider::hosting
