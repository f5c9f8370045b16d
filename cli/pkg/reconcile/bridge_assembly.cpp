/*
 * Builds the bridge client in steps: load the service mappings, make the provider from the access
 * token and the clock, then join the two in Assemble. The two factory functions differ just in the
 * clock.
 */
#include "cli/pkg/reconcile/bridge_assembly.h"

#include "bridge/pkg/vz/provider/provider.h"
#include "platform/vz/provider.h"

namespace cli::reconcile {

platform::Status BuiltInBridgeAssembly::NewLoader() {
  TV_TRY(auto loader, bridge::servicemappingloader::ServiceMappingLoader::New());
  // Filled after the load has succeeded, so a failed load leaves loader_ as it was.
  loader_.emplace(std::move(loader));
  return platform::Ok();
}

platform::Status BuiltInBridgeAssembly::NewProvider(const std::string& access_token) {
  TV_TRY(provider_, bridge::provider::New(bridge::provider::Config{access_token}, *clock_));
  return platform::Ok();
}

std::unique_ptr<bridge::veltclient::Client> BuiltInBridgeAssembly::Assemble() {
  // The two steps may come in either order, but dereferencing an empty loader_ would be undefined,
  // hence the check.
  if (!loader_ || !provider_) return nullptr;
  return bridge::veltclient::NewClient(*loader_, provider_);
}

std::unique_ptr<BridgeAssembly> NewBuiltInBridgeAssembly() {
  return std::make_unique<BuiltInBridgeAssembly>(platform::SystemClock());
}

std::unique_ptr<BridgeAssembly> NewBuiltInBridgeAssemblyWithClock(platform::Clock& clock) {
  return std::make_unique<BuiltInBridgeAssembly>(clock);
}

}  // namespace cli::reconcile
