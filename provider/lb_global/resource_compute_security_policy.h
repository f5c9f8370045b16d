// The security policy (zentara_compute_security_policy): a global list of
// rules, each matching source ranges or an expression and then allowing or
// denying. Created with its rules in one request on the beta compute client;
// afterwards each rule is added, patched or removed on its own, by priority,
// and the description is patched with the stored fingerprint.
#pragma once

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/diff.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"
#include "provider/core/answer.h"

namespace provider::lb_global {

std::shared_ptr<platform::vz::Resource> resourceComputeSecurityPolicy();

platform::Status resourceComputeSecurityPolicyCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceComputeSecurityPolicyRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceComputeSecurityPolicyUpdate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceComputeSecurityPolicyDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceSecurityPolicyStateImporter(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

// Refuses a planned rule set in which two rules share a priority.
platform::Status rulesCustomizeDiff(platform::vz::ResourceDiff& d, const platform::vz::Meta& meta);

// A rule block to the API's rule object: "description" and "preview" always,
// "priority" unless 0, "action" unless empty, "match" when the block has one.
nlohmann::json expandSecurityPolicyRule(const platform::vz::Value& rule);
// The first match block as a match object; nothing for an empty list.
std::optional<nlohmann::json> expandSecurityPolicyMatch(const platform::vz::Value& match);
// The first config block as {"srcIpRanges": [...]}; nothing for an empty list.
std::optional<nlohmann::json> expandSecurityPolicyMatchConfig(const platform::vz::Value& config);

// The policy answer's rules, in its order, as rule blocks; a member of the
// wrong kind fails naming its path ("Error reading SecurityPolicy: member
// "rules.0.match.config.srcIpRanges" of the answer is a text, not a list").
platform::Result<platform::vz::Value> flattenSecurityPolicyRules(const core::AnswerView& policy);

}  // namespace provider::lb_global
