#include "cli/launcher.h"
#include "cli/pkg/commands/run.h"
#include "cli/pkg/commands/vet/vet.h"
#include "packagetool/commands/commands.h"
#include "platform/cmdline/command.h"

namespace cli::commands::vet {

void AddCommandsTo(platform::cmdline::Command& parent, VetStep run) {
  auto options = std::make_shared<VetOptions>();
  auto cmd = std::make_unique<platform::cmdline::Command>();
  cmd->use = "vet";
  cmd->Flags().StringVar(&options->Dir, "file", "f", "", "Directory of yaml to validate");
  cmd->run = [options, run](platform::cmdline::Command& self, const platform::cmdline::Args&) {
    ExitOnError(self, run ? run(platform::Context::Background(), options->Dir)
                          : platform::Fail(LauncherHasNoStep("vet")));
  };
  packagetool::commands::NormalizeCommand(*cmd);
  parent.AddCommand(std::move(cmd));
}

}  // namespace cli::commands::vet
