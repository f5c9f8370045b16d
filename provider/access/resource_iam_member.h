// The member resource type of a kind of cloud object: one role granted to
// one member, optionally under a condition, leaving every other grant of the
// object's policy alone. Its id is the target's id, the role and the member
// (lower-cased), then the condition's title, description and expression.
#pragma once

#include <memory>

#include "platform/vz/resource.h"
#include "provider/access/iam.h"

namespace provider::access {

// role, member, condition, etag.
const platform::vz::SchemaMap& IamMemberBaseSchema();

// The member binding of the resource: its role, its one member as written
// and its condition.
Binding getResourceIamMember(const platform::vz::ResourceDataAccess& d);

// Rejects members that name deleted principals.
platform::vz::SchemaValidateFunc rejectDeletedPrincipals(std::string message);

std::shared_ptr<platform::vz::Resource> ResourceIamMemberWithBatching(const platform::vz::SchemaMap& parentSchema,
                                                                      newResourceIamUpdaterFunc newUpdaterFunc,
                                                                      resourceIdParserFunc resourceIdParser,
                                                                      bool enableBatching);
std::shared_ptr<platform::vz::Resource> ResourceIamMember(const platform::vz::SchemaMap& parentSchema,
                                                          newResourceIamUpdaterFunc newUpdaterFunc,
                                                          resourceIdParserFunc resourceIdParser);

}  // namespace provider::access
