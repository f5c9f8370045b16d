#include "cli/pkg/commands/export/bridge_assembly.h"

#include <nlohmann/json.hpp>

#include "bridge/pkg/resourceskeleton/resourceskeleton.h"
#include "platform/vz/provider.h"

namespace cli::commands::exportcmd {

platform::Result<nlohmann::json> BuiltInExportAssembly::NewFromAsset(const Asset& asset) {
  if (!steps_.Loader() || !steps_.Provider())
    return platform::Fail("error creating resource skeleton: the service mapping loader and the provider are not built");
  return bridge::resourceskeleton::NewFromAsset(asset, *steps_.Loader(), *steps_.Provider());
}

std::shared_ptr<ExportAssembly> NewBuiltInExportAssembly() { return std::make_shared<BuiltInExportAssembly>(); }

}  // namespace cli::commands::exportcmd
