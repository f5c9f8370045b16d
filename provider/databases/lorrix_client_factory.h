// The gRPC implementation of the core's LorrixClientFactory, which this group
// installs when it registers: every NewInstanceAdminClient opens a client with
// a connection of its own to the factory's endpoint, sending the factory's
// user agent and asking its token source for a token before every call.
#pragma once

#include <memory>
#include <string>

#include "platform/clock.h"
#include "provider/core/config_loading.h"

namespace provider::databases {

class GrpcLorrixClientFactory final : public core::LorrixClientFactory {
 public:
  GrpcLorrixClientFactory(std::string userAgent, std::shared_ptr<core::TokenSource> tokenSource, std::string endpoint,
                          platform::Clock& clock);

  // A lorrix::InstanceAdminClient bound to the project.
  platform::Result<std::unique_ptr<InstanceAdminClient>> NewInstanceAdminClient(
      const std::string& project) const override;

 private:
  // Tokens are asked per call; this keeps one until it expires.
  platform::http::TokenSourcePtr tokens_;
};

// The maker installed with core::SetLorrixClientFactoryMaker.
std::shared_ptr<core::LorrixClientFactory> NewGrpcLorrixClientFactory(std::string userAgent,
                                                                      std::shared_ptr<core::TokenSource> tokenSource,
                                                                      std::string endpoint, platform::Clock& clock);

}  // namespace provider::databases
