// What the zonal and the regional instance group manager share: the
// converters between their blocks and the beta API's records (versions,
// update policies, named ports, auto-healing policies, stateful disks), the
// manager reader's shape, the stability refresh and its wait, and the small
// steps both lifecycles take (whole-minute waits, the beta operation wait).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/diff.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"
#include "platform/vz/schema.h"
#include "platform/vz/state_waiter.h"

namespace provider::core {
struct Config;
}

namespace provider::instances {

using nlohmann::json;

// A manager reader: the beta record of the group the resource data names,
// none when it is gone (the reader has then cleared the id), or an error.
using getInstanceManagerFunc =
    std::function<platform::Result<std::optional<json>>(platform::vz::ResourceData& d, const core::Config& config)>;

// Blocks of both schemas.
platform::vz::SchemaMap instanceGroupManagerVersionBlock();
platform::vz::SchemaMap instanceGroupManagerNamedPortBlock();
platform::vz::SchemaMap instanceGroupManagerAutoHealingBlock();
platform::vz::SchemaMap instanceGroupManagerStatefulDiskBlock();
// The update-policy block; the regional one adds `instance_redistribution_type`.
platform::vz::SchemaMap instanceGroupManagerUpdatePolicyBlock(bool regional);

// Named ports: {name, port} records in the set's order, and back.
json getNamedPortsBeta(const platform::vz::Value& ports);
platform::vz::Value flattenNamedPortsBeta(const json& ports);
// Auto-healing policies: {healthCheck, initialDelaySec} per block, and back
// (the health check as the API gives it).
json expandAutoHealingPolicies(const platform::vz::Value& policies);
platform::vz::Value flattenAutoHealingPolicies(const json& policies);
// Stateful disks: {preservedState: {disks: {device: {autoDelete: rule}}}}
// with the rule upper-cased (a later block of the same device wins); none
// for no disk. Back: one block per disk, none when any level is absent.
std::optional<json> expandStatefulPolicy(const platform::vz::Value& disks);
platform::vz::Value flattenStatefulPolicy(const json& policy);
// The plan's check of the stateful disks: one block per device, since the
// service keeps one rule per device and a second would be planned forever.
platform::Status statefulDiskDevicesDiff(platform::vz::ResourceDiff& d, const platform::vz::Meta& meta);
// Versions: every record carries a `targetSize` ({} without a block;
// `percent` when 1 or more, else `fixed`, sent also when 0). Back: the
// template in v1 form and [{percent}], [{fixed}] or [] (also for a record
// without `targetSize`).
json expandVersions(const platform::vz::Value& versions);
platform::vz::Value flattenVersions(const json& versions);
// The update policy: always a record ({} without a block). A surge or an
// unavailability is {percent: p, fixed: null} when p > 0, else {fixed: f,
// percent: null}; `minReadySec` only when not 0. The regional record also
// carries `instanceRedistributionType`.
json expandUpdatePolicy(const platform::vz::Value& policies, bool regional);
platform::vz::Value flattenUpdatePolicy(const json& policy, bool regional);

// The refresh of the wait for a stable group: "created" when the record's
// status.isStable is true, "creating" when it is false, "error" with the
// reader's error. A group that is gone, or a record without a status, ends
// the wait with an error naming the manager.
platform::vz::StateRefreshFunc waitForInstancesRefreshFunc(getInstanceManagerFunc getter,
                                                           platform::vz::ResourceData& d,
                                                           const core::Config& config);
// The wait itself: pending "creating" and "error", target "created", the
// create time-out, on the provider's clock.
platform::Status waitForStableInstanceGroupManager(getInstanceManagerFunc getter, platform::vz::ResourceData& d,
                                                   const core::Config& config);

namespace igm {

// The configured time-out of an operation in whole minutes, at least one.
int WaitMinutes(const platform::vz::ResourceData& d, std::string_view op);
// Waits for a compute operation of the beta client.
platform::Status WaitOperation(const core::Config& config, const json& op, const std::string& project,
                               std::string_view activity, int minutes);
platform::Result<const core::Config*> ConfigOf(const platform::vz::Meta& meta);
std::int64_t IntOf(const json& v);
// Sets a field of the state, or "Error setting KEY in state: ...".
platform::Status SetOrFail(platform::vz::ResourceData& d, std::string_view key, const platform::vz::Value& v);
// The links of a list, each in v1 form.
json LinksV1(const json& links);
// Every member of a (regional) manager's answer that the read takes, checked
// for its type: the flatteners read leniently.
platform::Status CheckManagerAnswer(const json& manager, bool regional);

}  // namespace igm
}  // namespace provider::instances
