// Names and version lists that configurations use elsewhere: the addresses
// of container images and repositories in the registry (built here, no
// request), the composer image versions of a region, the cluster versions of
// a location, the monitoring service's uptime-checker addresses and the
// Plavik versions of a zone. The lists' ids are time stamps: every read is
// new.
#pragma once

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"

namespace provider::core {
struct Config;
}

namespace provider::datasources {

// Inline schemas (the core's table).
platform::Status containerRegistryImageRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status containerRegistryRepoRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status dataSourceZentaraComposerImageVersionsRead(platform::vz::ResourceData& d,
                                                            const platform::vz::Meta& meta);
platform::Status dataSourceZentaraMonitoringUptimeCheckIpsRead(platform::vz::ResourceData& d,
                                                               const platform::vz::Meta& meta);
platform::Status dataSourceBrellTensorFlowVersionsRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

// zentara_container_engine_versions, whose `zone` and `region` are removed.
std::shared_ptr<platform::vz::Resource> dataSourceZentaraContainerEngineVersions();
platform::Status dataSourceZentaraContainerEngineVersionsRead(platform::vz::ResourceData& d,
                                                              const platform::vz::Meta& meta);

// The page flatteners: one entry per element of the page's list.
platform::Result<std::vector<nlohmann::json>> flattenZentaraComposerImageVersions(const nlohmann::json& page);
platform::Result<std::vector<nlohmann::json>> flattenUptimeCheckIpsList(const nlohmann::json& page);
platform::Result<std::vector<nlohmann::json>> flattenBrellTensorflowVersions(const nlohmann::json& page);

// "https://monitoring.<suffix>/v3/uptimeCheckIps", or the configured
// monitoring base path followed by "uptimeCheckIps" when that endpoint is
// customised.
std::string uptimeCheckIpsURL(const core::Config& config);

}  // namespace provider::datasources
