// The resource type zentara_lorrix_instance: an instance of the Lorrix
// wide-column table service with its one to four clusters. Every operation
// goes through the instance administration client (lorrix_instance_admin_client.h)
// that the Config's Lorrix client factory opens for the project; each create,
// read, update and delete opens its own client and closes it on every way
// out. The id is "projects/<project>/instances/<name>".
//
// The plan-time step keeps every stored cluster at its stored position, so a
// change of block order alone plans nothing; a changed zone or storage type of
// a kept cluster replaces the instance, a changed node count resizes it.
#pragma once

#include <memory>
#include <vector>

#include "platform/error.h"
#include "platform/vz/diff.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"
#include "provider/databases/lorrix_instance_admin_client.h"

namespace provider::databases {

std::shared_ptr<platform::vz::Resource> resourceLorrixInstance();

platform::Status resourceLorrixInstanceCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceLorrixInstanceRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceLorrixInstanceUpdate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceLorrixInstanceDestroy(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceLorrixInstanceImport(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

// Refuses fewer than one or more than four cluster blocks and a cluster_id
// given twice; on an update, plans the blocks in their stored order.
platform::Status resourceLorrixInstanceClusterReorderTypeList(platform::vz::ResourceDiff& d,
                                                              const platform::vz::Meta& meta);

// The cluster configurations of the `cluster` blocks, in block order.
platform::Result<std::vector<lorrix::ClusterConfig>> expandLorrixClusters(const platform::vz::ResourceDataAccess& d);
// One `cluster` block as the state keeps it.
platform::vz::Value flattenLorrixCluster(const lorrix::ClusterInfo& cluster);

}  // namespace provider::databases
