// The export command: writes the configuration of a managed cluster and its
// node pools as resource documents, read through the resource bridge.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "bridge/pkg/velttokrm/asset/asset.h"
#include "cli/pkg/reconcile/factory.h"
#include "platform/clock.h"
#include "platform/context.h"
#include "platform/error.h"
#include "platform/http/token.h"

namespace platform::cmdline {
class Command;
}
namespace platform::fs {
class Writer;
}

namespace cli::commands::exportcmd {

struct ExportOptions {
  std::string Project{};
  std::string Cluster{};
  std::string Location{};
  std::string OutputDirectory{};
};

// A cloud asset: "//HOST/RELATIVE-NAME" and "HOST/Kind" (export gives no
// ancestors).
using Asset = bridge::asset::Asset;

// The parts of the resource bridge that export uses: the steps that build a
// bridge client, plus the skeleton document of an asset, which needs the
// loader and the provider made by those steps (and stays usable after
// Assemble).
class ExportAssembly : public reconcile::BridgeAssembly {
 public:
  virtual platform::Result<nlohmann::json> NewFromAsset(const Asset& asset) = 0;
};
using ExportAssemblyMaker = std::function<std::shared_ptr<ExportAssembly>()>;

// The process-wide maker, registered by the resource bridge.
void SetDefaultExportAssembly(ExportAssemblyMaker maker);

// What a run of export uses; tests replace the parts.
struct ExportEnv {
  // None: a fresh token source of the cloud tool.
  platform::http::TokenSourcePtr TokenSource = nullptr;
  // None: the registered default.
  ExportAssemblyMaker Assembly = nullptr;
  // None: the process's standard output.
  platform::fs::Writer* Stdout = nullptr;
};

// Checks the options and fills the empty ones in place: project and
// location from the cloud tool, the output directory from the cluster name.
// An existing output directory is renamed to "DIR.bak.<nanoseconds>" and a
// new one is made.
platform::Status preRun(const platform::Context& ctx, ExportOptions& options);
platform::Status preRun(const platform::Context& ctx, ExportOptions& options, platform::Clock& clock);

// Writes DIR/all.yaml with the cluster's document and those of its node
// pools, each followed by "---".
platform::Status RunExport(const platform::Context& ctx, const std::string& project, const std::string& cluster,
                           const std::string& location, const std::string& output_directory);
platform::Status RunExport(const platform::Context& ctx, const std::string& project, const std::string& cluster,
                           const std::string& location, const std::string& output_directory, const ExportEnv& env);

// A document as YAML with sorted keys, ending with a line feed.
platform::Result<std::string> unstructToYAML(const nlohmann::json& document);

// export's steps (preRun and RunExport in the program's cloud part).
using ExportPreRunStep = platform::Status (*)(const platform::Context& ctx, ExportOptions& options);
using ExportRunStep = platform::Status (*)(const platform::Context& ctx, const std::string& project,
                                           const std::string& cluster, const std::string& location,
                                           const std::string& output_directory);

// Builds export, normalises it and adds it to parent. With no steps (the
// launcher) the command is there for help and completion only.
void AddCommandsTo(platform::cmdline::Command& parent, ExportPreRunStep pre_run, ExportRunStep run);

}  // namespace cli::commands::exportcmd
