#include "cli/pkg/reconcile/bridge_assembly.h"

#include <optional>

#include "bridge/pkg/servicemapping/servicemappingloader/servicemappingloader.h"
#include "bridge/pkg/vz/provider/provider.h"
#include "platform/vz/provider.h"

namespace cli::reconcile {
namespace {

class BuiltInBridgeAssembly final : public BridgeAssembly {
 public:
  explicit BuiltInBridgeAssembly(platform::Clock& clock) : clock_(&clock) {}
  platform::Status NewLoader() override {
    TV_TRY(auto loader, bridge::servicemappingloader::ServiceMappingLoader::New());
    loader_.emplace(std::move(loader));
    return platform::Ok();
  }
  platform::Status NewProvider(const std::string& access_token) override {
    TV_TRY(provider_, bridge::provider::New(bridge::provider::Config{access_token}, *clock_));
    return platform::Ok();
  }
  std::unique_ptr<bridge::veltclient::Client> Assemble() override {
    if (!loader_ || !provider_) return nullptr;
    return bridge::veltclient::NewClient(*loader_, provider_);
  }

 private:
  platform::Clock* clock_;
  std::optional<bridge::servicemappingloader::ServiceMappingLoader> loader_;
  std::shared_ptr<platform::vz::Provider> provider_;
};

}  // namespace

std::unique_ptr<BridgeAssembly> NewBuiltInBridgeAssembly() {
  return std::make_unique<BuiltInBridgeAssembly>(platform::SystemClock());
}

std::unique_ptr<BridgeAssembly> NewBuiltInBridgeAssemblyWithClock(platform::Clock& clock) {
  return std::make_unique<BuiltInBridgeAssembly>(clock);
}

}  // namespace cli::reconcile
