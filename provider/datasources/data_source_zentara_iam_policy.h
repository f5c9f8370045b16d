// zentara_iam_policy: an IAM policy document composed from `binding` and
// `audit_config` blocks, written as compact JSON to `policy_data`; the id is
// the text's CRC-32. No cloud call.
#pragma once

#include <string>

#include "platform/error.h"
#include "platform/vz/resource.h"

namespace provider::datasources {

std::shared_ptr<platform::vz::Resource> dataSourceZentaraIamPolicy();
platform::Status dataSourceZentaraIamPolicyRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

// The audit configurations of the `audit_config` set, in set order.
platform::vz::Value expandAuditConfig(const platform::vz::Value& audit_configs);

// Compact JSON of a document, with "<", ">" and "&" (and the line and
// paragraph separators) written as \u escapes. Every object of a policy
// document writes its keys in ascending order, the order of the JSON
// value's own keys.
std::string iamPolicyJSON(const nlohmann::json& doc);

}  // namespace provider::datasources
