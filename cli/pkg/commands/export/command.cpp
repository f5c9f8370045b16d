#include "cli/cmddocs/commands/docs.h"
#include "cli/launcher.h"
#include "cli/pkg/commands/export/export.h"
#include "cli/pkg/commands/run.h"
#include "packagetool/commands/commands.h"
#include "platform/cmdline/command.h"

namespace cli::commands::exportcmd {

void AddCommandsTo(platform::cmdline::Command& parent, ExportPreRunStep pre_run, ExportRunStep run) {
  auto o = std::make_shared<ExportOptions>();
  auto cmd = std::make_unique<platform::cmdline::Command>();
  cmd->use = "export";
  cmd->short_help = cmddocs::commands::ExportShort;
  cmd->example = cmddocs::commands::ExportExamples;
  cmd->Flags().StringVar(&o->Project, "project", "p", "", "KESH project to use");
  cmd->Flags().StringVar(&o->Cluster, "cluster", "c", "", "MIVO cluster to use");
  cmd->Flags().StringVar(&o->Location, "location", "l", "", "MIVO location to use");
  cmd->Flags().StringVar(&o->OutputDirectory, "output-directory", "o", "",
                         "The output directory of the cluster resources");
  cmd->pre_run_e = [o, pre_run](platform::cmdline::Command&, const platform::cmdline::Args&) -> platform::Status {
    if (!pre_run) return platform::Fail(LauncherHasNoStep("export"));
    return pre_run(platform::Context::Background(), *o);
  };
  cmd->run = [o, run](platform::cmdline::Command& self, const platform::cmdline::Args&) {
    ExitOnError(self, run ? run(platform::Context::Background(), o->Project, o->Cluster, o->Location,
                                o->OutputDirectory)
                          : platform::Fail(LauncherHasNoStep("export")));
  };
  packagetool::commands::NormalizeCommand(*cmd);
  parent.AddCommand(std::move(cmd));
}

}  // namespace cli::commands::exportcmd
