// The operations of zentara_service_networking_connection, whose record the
// provider core writes out: the private connection between a consumer
// network and a service producer, made and changed through the service
// networking API and removed by taking the peering off the consumer network
// through the compute API.
//
// The id is the network and the service as written, each escaped as a URL
// query component, joined by ":" ("n:services%2Fs"). The bridge's id form
// "{{network}}:{{service}}" (unescaped) parses the same way as long as the
// network is a name or a relative link: a full link brings its own ":"
// ("https:") and is refused.
#pragma once

#include <string>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"
#include "provider/core/written_out_resources.h"

namespace provider::core {
struct Config;
}

namespace provider::projects {

struct connectionId {
  std::string Network;
  std::string Service;
  // The escaped network, ":", the escaped service.
  std::string Id() const;
};

platform::Result<connectionId> parseConnectionId(const std::string& id);

// "projects/<project number>/global/networks/<name>" of a network name or
// link; a bare name takes its project from `project` or the provider.
platform::Result<std::string> retrieveServiceNetworkingNetworkName(const platform::vz::ResourceData& d,
                                                                   const core::Config& config,
                                                                   const std::string& network);

// "services/<service>" unless the value has that form already.
std::string formatParentService(const std::string& service);

platform::Status resourceServiceNetworkingConnectionCreate(platform::vz::ResourceData& d,
                                                           const platform::vz::Meta& meta);
platform::Status resourceServiceNetworkingConnectionRead(platform::vz::ResourceData& d,
                                                         const platform::vz::Meta& meta);
platform::Status resourceServiceNetworkingConnectionUpdate(platform::vz::ResourceData& d,
                                                           const platform::vz::Meta& meta);
platform::Status resourceServiceNetworkingConnectionDelete(platform::vz::ResourceData& d,
                                                           const platform::vz::Meta& meta);
platform::Status resourceServiceNetworkingConnectionImportState(platform::vz::ResourceData& d,
                                                                const platform::vz::Meta& meta);

// The operations as the registry's written-out hook takes them.
core::WrittenOutOperations serviceNetworkingConnectionOperations();

}  // namespace provider::projects
