#include "cli/cloud_steps.h"

#include "cli/pkg/commands/apply/apply.h"
#include "cli/pkg/commands/export/bridge_assembly.h"
#include "cli/pkg/commands/export/export.h"
#include "cli/pkg/reconcile/bridge_assembly.h"
#include "cli/pkg/reconcile/context.h"
#include "cli/pkg/structuredout/writer.h"
#include "platform/cmdline/command.h"
#include "platform/grpc/logger.h"

namespace cli {

namespace {

void PrepareCloudSteps(const platform::Context& ctx) {
  // Strict mode (TORVANECLI_STRICT_MODE) is read once, before any document is
  // loaded: it also turns off the legacy ways of targeting a cluster.
  reconcile::InitStrictMode();
  // The built-in resource bridge, assembled only by the commands that use it.
  reconcile::SetDefaultBridgeAssembly(reconcile::NewBuiltInBridgeAssembly);
  commands::exportcmd::SetDefaultExportAssembly(commands::exportcmd::NewBuiltInExportAssembly);
  // The RPC library's own diagnostics: warnings and errors only, on the
  // run's standard error.
  platform::grpc::ReplaceLogger([ctx](std::string_view line) { (void)structuredout::Stderr(ctx).Write(line); });
}

}  // namespace

const CloudSteps& BuiltInCloudSteps() {
  static constexpr CloudSteps steps{
      .prepare = PrepareCloudSteps,
      .apply = commands::apply::Run,
      .export_pre_run = commands::exportcmd::preRun,
      .export_run = commands::exportcmd::RunExport,
  };
  return steps;
}

int Main(int argc, char** argv) { return Main(argc, argv, &BuiltInCloudSteps()); }

std::unique_ptr<platform::cmdline::Command> NewRootCommand(const platform::Context& ctx, const std::string& name,
                                                           bool running_as_plugin) {
  return NewRootCommand(ctx, name, running_as_plugin, &BuiltInCloudSteps());
}

}  // namespace cli
