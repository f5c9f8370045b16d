// The resource bridge as export builds it: the steps of the built-in bridge
// client (the built-in mappings, the cloud provider configured with the
// run's token), and the skeleton documents of assets made from the same
// loader and provider.
#pragma once

#include <memory>
#include <string>

#include "cli/pkg/commands/export/export.h"
#include "cli/pkg/reconcile/bridge_assembly.h"
#include "platform/clock.h"

namespace cli::commands::exportcmd {

// The provider's waits and pauses run on `clock`.
class BuiltInExportAssembly : public ExportAssembly {
 public:
  explicit BuiltInExportAssembly(platform::Clock& clock = platform::SystemClock()) : steps_(clock) {}
  platform::Status NewLoader() override { return steps_.NewLoader(); }
  platform::Status NewProvider(const std::string& access_token) override { return steps_.NewProvider(access_token); }
  std::unique_ptr<bridge::veltclient::Client> Assemble() override { return steps_.Assemble(); }
  // Fails until the loader and provider steps have run.
  platform::Result<nlohmann::json> NewFromAsset(const Asset& asset) override;

  // The configured provider (null before NewProvider).
  const std::shared_ptr<platform::vz::Provider>& Provider() const { return steps_.Provider(); }

 private:
  reconcile::BuiltInBridgeAssembly steps_;
};

// A fresh built-in assembly; Main registers it with SetDefaultExportAssembly.
std::shared_ptr<ExportAssembly> NewBuiltInExportAssembly();

}  // namespace cli::commands::exportcmd
