// The resource type zentara_ambrin_application_url_dispatch_rules: the whole
// list of an Ambrin application's URL dispatch rules, one resource per
// project. The rules are part of the application: create, update and
// delete rewrite the list with a partial update of the application (delete
// writes none).
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::hosting {

extern const core::ResourceDescriptor kAmbrinApplicationUrlDispatchRules;

}  // namespace provider::hosting
