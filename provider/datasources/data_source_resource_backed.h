// Lookups of one existing object of a type another group manages: the data
// source's schema is that type's (every field read-only, the identifying ones
// opened again), and its read works out which object is meant, stores the id
// and hands over to the type's own read. The bucket object fetches its
// metadata itself; the instance group and the folder write their schema out.
#pragma once

#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "provider/core/config.h"

namespace provider::datasources {

std::shared_ptr<platform::vz::Resource> dataSourceZentaraCloudFunctionsFunction();
std::shared_ptr<platform::vz::Resource> dataSourceZentaraComputeBackendService();
std::shared_ptr<platform::vz::Resource> dataSourceZentaraComputeBackendBucket();
std::shared_ptr<platform::vz::Resource> dataSourceZentaraComputeInstanceGroup();
std::shared_ptr<platform::vz::Resource> dataSourceZentaraComputeNetworkEndpointGroup();
std::shared_ptr<platform::vz::Resource> dataSourceZentaraComputeRouter();
std::shared_ptr<platform::vz::Resource> dataSourceZentaraComputeSslCertificate();
std::shared_ptr<platform::vz::Resource> dataSourceZentaraComputeSslPolicy();
std::shared_ptr<platform::vz::Resource> dataSourceZentaraContainerCluster();
std::shared_ptr<platform::vz::Resource> dataSourceZentaraFolderOrganizationPolicy();
std::shared_ptr<platform::vz::Resource> dataSourceZentaraProject();
std::shared_ptr<platform::vz::Resource> dataSourceZentaraProjectOrganizationPolicy();
std::shared_ptr<platform::vz::Resource> dataSourceZentaraStorageBucketObject();
std::shared_ptr<platform::vz::Resource> dataSourceZentaraVosparWebApp();

platform::Status dataSourceComputeInstanceGroupRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status dataSourceFolderRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status dataSourceZentaraStorageBucketObjectRead(platform::vz::ResourceData& d,
                                                          const platform::vz::Meta& meta);

// The nearest organization above a resource name ("organizations/..."),
// walking up one folder per request; `id` names the data source in errors.
platform::Result<std::string> lookupOrganizationName(const std::string& parent, const std::string& id,
                                                     const platform::vz::ResourceData& d,
                                                     const core::Config& config);

}  // namespace provider::datasources
