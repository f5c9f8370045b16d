// The resource bridge as the program builds it: the built-in service
// mappings, the cloud resource provider configured with the run's access
// token, and the bridge client over them.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "bridge/pkg/servicemapping/servicemappingloader/servicemappingloader.h"
#include "cli/pkg/reconcile/factory.h"

namespace platform::vz {
class Provider;
}

namespace cli::reconcile {

// The steps over the built-in mappings and the cloud provider. Nothing is
// read or built before the steps run.
class BuiltInBridgeAssembly final : public BridgeAssembly {
 public:
  platform::Status NewLoader() override;
  platform::Status NewProvider(const std::string& access_token) override;
  // Null until both steps above have succeeded.
  std::unique_ptr<bridge::veltclient::Client> Assemble() override;

  // What the steps made; null before them.
  const bridge::servicemappingloader::ServiceMappingLoader* Loader() const { return loader_ ? &*loader_ : nullptr; }
  const std::shared_ptr<platform::vz::Provider>& Provider() const { return provider_; }

 private:
  std::optional<bridge::servicemappingloader::ServiceMappingLoader> loader_;
  std::shared_ptr<platform::vz::Provider> provider_;
};

// A fresh assembly of the built-in bridge; Main registers it with
// SetDefaultBridgeAssembly.
std::unique_ptr<BridgeAssembly> NewBuiltInBridgeAssembly();

}  // namespace cli::reconcile
