// The node configuration block shared by clusters and node pools, the
// node-pool field set, and the conversions of the block to and from the
// container API's node configuration record.
//
// The field descriptions are built once at start-up and shared by reference:
// the cluster's `node_config`, the block inside every `node_pool` element and
// the node-pool resource type all point at the same description, and nothing
// changes them afterwards.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/vz/diff.h"
#include "platform/vz/schema.h"
#include "provider/clusters/container_v1beta1.h"

namespace provider::clusters {

using platform::vz::Value;

// The scope the server adds to auto-provisioned node pools:
// OAuthScopePrefix + "monitoring.write".
const std::string& MonitoringWriteScope();

// The six scopes of a node configuration record made without a block.
const std::vector<std::string>& defaultOauthScopes();

// `node_config`: a list of at most one block, optional, computed, force-new.
const platform::vz::Schema& schemaNodeConfig();

// The 12 fields of a node pool, as the cluster's `node_pool` elements and
// the node-pool resource type use them.
const std::shared_ptr<const platform::vz::SchemaMap>& schemaNodePool();

// The record for a `node_config` value (a list of at most one block); an
// empty list gives the default scopes and nothing else.
NodeConfig expandNodeConfig(const Value& configured);

// The value to store under `node_config`: no record gives an empty list,
// else a list of one block.
Value flattenNodeConfig(const std::optional<NodeConfig>& c);

// Plan-time check: accelerators of count 0 are never sent, so they never
// come back; a configured list that is the stored one with such entries
// added is no change.
platform::Status resourceNodeConfigEmptyGuestAccelerator(platform::vz::ResourceDiff& d, const platform::vz::Meta& meta);
// The cluster's form of the check: its own node configuration block and that
// of every pool listed in it.
platform::Status containerClusterEmptyGuestAccelerator(platform::vz::ResourceDiff& d, const platform::vz::Meta& meta);

// Suppressor of a change of an `oauth_scopes` field: the stored scopes may
// hold MonitoringWriteScope() besides the configured ones.
bool containerClusterAddedScopesSuppress(const std::string& k, const std::string& old, const std::string& neu,
                                         const platform::vz::ResourceDataAccess* d);

}  // namespace provider::clusters
