// The resource bridge as the program builds it: the built-in service
// mappings, the cloud resource provider configured with the run's access
// token, and the bridge client over them.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "bridge/pkg/servicemapping/servicemappingloader/servicemappingloader.h"
#include "cli/pkg/reconcile/factory.h"
#include "platform/clock.h"

namespace platform::vz {
class Provider;
}

namespace cli::reconcile {

// The steps over the built-in mappings and the cloud provider, whose waits
// and pauses run on `clock`. Nothing is read or built before the steps run.
class BuiltInBridgeAssembly final : public BridgeAssembly {
 public:
  explicit BuiltInBridgeAssembly(platform::Clock& clock = platform::SystemClock()) : clock_(&clock) {}
  platform::Status NewLoader() override;
  platform::Status NewProvider(const std::string& access_token) override;
  // Null until both steps above have succeeded.
  std::unique_ptr<bridge::veltclient::Client> Assemble() override;

  // What the steps made; null before them.
  const bridge::servicemappingloader::ServiceMappingLoader* Loader() const { return loader_ ? &*loader_ : nullptr; }
  const std::shared_ptr<platform::vz::Provider>& Provider() const { return provider_; }

 private:
  platform::Clock* clock_;
  std::optional<bridge::servicemappingloader::ServiceMappingLoader> loader_;
  std::shared_ptr<platform::vz::Provider> provider_;
};

// A fresh assembly of the built-in bridge; Main registers it with
// SetDefaultBridgeAssembly. Its provider waits and pauses on the system
// clock.
std::unique_ptr<BridgeAssembly> NewBuiltInBridgeAssembly();
// The same with the provider on the given clock (tests pass a fake one).
std::unique_ptr<BridgeAssembly> NewBuiltInBridgeAssemblyWithClock(platform::Clock& clock);

}  // namespace cli::reconcile
