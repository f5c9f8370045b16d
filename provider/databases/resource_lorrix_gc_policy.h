// The resource type zentara_lorrix_gc_policy: the garbage-collection rule of
// one column family of a Lorrix table (cells older than some days, beyond
// some versions, or the union or intersection of both). Create-only: every
// field replaces the policy. The id is the text form of the rule that the
// service reports for the family ("age() > 30d", "(age() > 7d || versions()
// > 2)"); deleting the policy leaves the family with the empty rule.
#pragma once

#include <memory>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"
#include "provider/databases/lorrix_table_admin_client.h"

namespace provider::databases {

std::shared_ptr<platform::vz::Resource> resourceLorrixGCPolicy();

platform::Status resourceLorrixGCPolicyCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceLorrixGCPolicyRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceLorrixGCPolicyDestroy(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

// The configured rule: the first `max_age` block as days, the first
// `max_version` block as a version count, joined by `mode` when both are
// set (which then must be given); a union or intersection of one member
// when `mode` says so.
platform::Result<lorrix::GcRule> generateLorrixGCPolicy(const platform::vz::ResourceDataAccess& d);

}  // namespace provider::databases
