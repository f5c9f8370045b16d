// The binding resource type of a kind of cloud object: the complete member
// list of one role (and condition). Its id is the target's id and the role,
// then the condition's title, description and expression.
#pragma once

#include <memory>

#include "platform/vz/resource.h"
#include "provider/access/iam.h"

namespace provider::access {

// role, members, condition, etag.
const platform::vz::SchemaMap& iamBindingSchema();

// The configured binding: role, the members as written, condition.
Binding getResourceIamBinding(const platform::vz::ResourceDataAccess& d);

std::shared_ptr<platform::vz::Resource> ResourceIamBindingWithBatching(const platform::vz::SchemaMap& parentSchema,
                                                                       newResourceIamUpdaterFunc newUpdaterFunc,
                                                                       resourceIdParserFunc resourceIdParser,
                                                                       bool enableBatching);
std::shared_ptr<platform::vz::Resource> ResourceIamBinding(const platform::vz::SchemaMap& parentSchema,
                                                           newResourceIamUpdaterFunc newUpdaterFunc,
                                                           resourceIdParserFunc resourceIdParser);

}  // namespace provider::access
