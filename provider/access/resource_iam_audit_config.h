// The audit-configuration resource type of projects and organizations: the
// audit logging settings of one service on the object, leaving the policy's
// bindings and the other services alone. Its id is the target's id,
// "/audit_config/" and the service.
#pragma once

#include <memory>

#include "platform/vz/resource.h"
#include "provider/access/iam.h"

namespace provider::access {

// service, audit_log_config, etag.
const platform::vz::SchemaMap& iamAuditConfigSchema();

AuditConfig getResourceIamAuditConfig(const platform::vz::ResourceDataAccess& d);
// The set value of audit_log_config.
platform::vz::Value flattenAuditLogConfigs(const std::vector<AuditLogConfig>& configs);

std::shared_ptr<platform::vz::Resource> ResourceIamAuditConfigWithBatching(
    const platform::vz::SchemaMap& parentSchema, newResourceIamUpdaterFunc newUpdaterFunc,
    resourceIdParserFunc resourceIdParser, bool enableBatching);
std::shared_ptr<platform::vz::Resource> ResourceIamAuditConfig(const platform::vz::SchemaMap& parentSchema,
                                                               newResourceIamUpdaterFunc newUpdaterFunc,
                                                               resourceIdParserFunc resourceIdParser);

}  // namespace provider::access
