// The whole-policy resource type of a kind of cloud object: the object's
// complete policy as one JSON document, written over whatever it had. Its id
// is the target's id.
#pragma once

#include <memory>

#include "platform/vz/resource.h"
#include "provider/access/iam.h"

namespace provider::access {

// policy_data, etag.
const platform::vz::SchemaMap& IamPolicyBaseSchema();

// Decodes a policy document; "Could not unmarshal policy data %s:\n%s".
Result<Policy> unmarshalIamPolicy(const std::string& policyData);
// The validator of policy_data.
platform::vz::Diagnostics validateIamPolicy(const platform::vz::Value& v, const std::string& k);
// Writes the configured document (at version 3) under the object's lock.
Status setIamPolicyData(platform::vz::ResourceData& d, const ResourceIamUpdater& updater);

std::shared_ptr<platform::vz::Resource> ResourceIamPolicy(const platform::vz::SchemaMap& parentSchema,
                                                          newResourceIamUpdaterFunc newUpdaterFunc,
                                                          resourceIdParserFunc resourceIdParser);

}  // namespace provider::access
