// The gRPC implementation of the core's LorrixClientFactory, which this group
// installs when it registers: every NewInstanceAdminClient and NewAdminClient
// opens a client with a connection of its own to the factory's endpoint,
// sending the factory's user agent and asking its token source for a token
// before every call.
#pragma once

#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/grpc/channel.h"
#include "provider/core/config_loading.h"
#include "provider/databases/lorrix_table_admin_client.h"

namespace provider::databases {

class GrpcLorrixClientFactory final : public core::LorrixClientFactory {
 public:
  GrpcLorrixClientFactory(std::string userAgent, std::shared_ptr<core::TokenSource> tokenSource, std::string endpoint,
                          platform::Clock& clock);

  // A lorrix::InstanceAdminClient bound to the project.
  platform::Result<std::unique_ptr<InstanceAdminClient>> NewInstanceAdminClient(
      const std::string& project) const override;
  // A lorrix::TableAdminClient bound to the project and instance.
  platform::Result<std::unique_ptr<AdminClient>> NewAdminClient(const std::string& project,
                                                                const std::string& instance) const override;

 private:
  platform::grpc::ChannelOptions Channel() const;

  // Tokens are asked per call; this keeps one until it expires.
  platform::http::TokenSourcePtr tokens_;
};

// The maker installed with core::SetLorrixClientFactoryMaker.
std::shared_ptr<core::LorrixClientFactory> NewGrpcLorrixClientFactory(std::string userAgent,
                                                                      std::shared_ptr<core::TokenSource> tokenSource,
                                                                      std::string endpoint, platform::Clock& clock);

// The Config's table administration client for the project and instance:
// "Error starting admin client. ..." when it cannot be opened, or when the
// factory's client is not this group's.
platform::Result<std::unique_ptr<lorrix::TableAdminClient>> OpenLorrixTableAdminClient(const core::Config& config,
                                                                                     const std::string& project,
                                                                                     const std::string& instance);

}  // namespace provider::databases
