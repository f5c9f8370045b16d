// The blocks that every kind of virtual-machine configuration shares
// (instance, instance template, instance data source), converted between
// the configuration and the compute API's beta records in both directions:
// scheduling with node affinities, network interfaces with access configs
// and alias IP ranges, service accounts, network tags, shielded-VM settings
// and the display device.
//
// API records are JSON objects as the typed clients send them: a member
// holding its zero value (false, 0, "", an empty list) is left out unless
// the record always sends it, in which case it is present explicitly
// (`automaticRestart: false`). Configuration values are the framework's
// values (platform::vz::Value): lists of blocks are arrays of objects, sets
// arrays in set order.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/accessor.h"
#include "platform/vz/schema.h"

namespace provider::core {
struct Config;
}

namespace provider::instances {

using nlohmann::json;
using platform::Result;
using platform::vz::ResourceDataAccess;
using platform::vz::Value;

// A fresh element schema of one node affinity: `key`, `operator` ("IN" or
// "NOT_IN") and the text set `values`, all required and force-new.
std::shared_ptr<const platform::vz::SchemaMap> instanceSchedulingNodeAffinitiesElemSchema();

// The scheduling record of the value of `scheduling` (a list of at most one
// block, or null). No block: {automaticRestart: true} alone. The block's
// members are sent even when false or empty; a key that the block lacks
// counts as its zero value, as the resource data hands out a block.
// "expected exactly one scheduling block" for more than one block or an
// empty one.
Result<json> expandScheduling(const Value& value);
// One block for `scheduling`; `automatic_restart` only when the record has
// `automaticRestart`. A null record reads as an empty one.
Value flattenScheduling(const json& scheduling);

// The network-interface records of `network_interface`, in order.
Result<json> expandNetworkInterfaces(const ResourceDataAccess& d, const core::Config& config);
json expandAccessConfigs(const Value& configs);
json expandAliasIpRanges(const Value& ranges);

struct FlattenedNetworkInterfaces {
  Value interfaces = Value::array();
  // The region of the last interface's subnetwork.
  std::string region;
  // The first non-empty networkIP of any interface.
  std::string internalIP;
  // The first non-empty natIP of the last interface.
  std::string externalIP;
};
Result<FlattenedNetworkInterfaces> flattenNetworkInterfaces(const ResourceDataAccess& d, const core::Config& config,
                                                            const json& interfaces);
// The access configs for `access_config` and their first non-empty natIP.
std::pair<Value, std::string> flattenAccessConfigs(const json& accessConfigs);
Value flattenAliasIpRange(const json& ranges);

// Service accounts: an empty email goes out as "default", scope aliases as
// their full scopes.
json expandServiceAccounts(const Value& configs);
Value flattenServiceAccounts(const json& accounts);

// The tags record from `tags` and `tags_fingerprint`; none only when the
// resource data has no `tags` value at all.
std::optional<json> resourceInstanceTags(const ResourceDataAccess& d);
// The shielded-VM record (all three members always sent), or none when
// `shielded_instance_config` holds no block.
std::optional<json> expandShieldedVmConfigs(const ResourceDataAccess& d);
// {enableDisplay: true} when `enable_display` is true, else none.
std::optional<json> expandDisplayDevice(const ResourceDataAccess& d);

// Whether the scheduling block really changed: its three flags, or its node
// affinities as a set (their order does not count). A side without a block
// counts as an empty block.
bool schedulingHasChange(const platform::vz::Accessor& d);

}  // namespace provider::instances
