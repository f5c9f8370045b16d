#include "packagetool/internal/cmdinit/cmdinit.h"

#include "packagetool/commands/commands.h"
#include "packagetool/internal/cmdinit/init.h"
#include "packagetool/internal/util/cmdutil/cmdutil.h"
#include "platform/fs/files.h"

namespace packagetool::cmdinit {

using platform::cmdline::Args;
using platform::cmdline::Command;
using platform::Status;

std::unique_ptr<Command> NewCommand(const std::string& parent) {
  auto opts = std::make_shared<InitOptions>();
  auto cmd = std::make_unique<Command>();
  cmd->use = "init DIR";
  cmd->short_help = "Initialize suggested package meta for a local config directory";
  cmd->long_help =
      "Initialize suggested package meta for a local config directory.\n"
      "\n"
      "Writes a Zorpfile and a README.md into DIR, each only when it is missing.";
  cmd->example =
      "  # make ./web a package\n"
      "  zorp init web --tag app --description \"the web tier\"";
  cmd->args = platform::cmdline::ExactArgs(1);
  cmd->Flags().StringVar(&opts->Description, "description", "", "sample description",
                         "short description of the package.");
  cmd->Flags().StringVar(&opts->Name, "name", "", "", "package name.  defaults to the directory base name.");
  cmd->Flags().StringSliceVar(&opts->Tags, "tag", "", {}, "list of tags for the package.");
  cmd->Flags().StringVar(&opts->URL, "url", "", "", "link to page with information about the package.");
  cmd->pre_run_e = [opts](Command&, const Args& args) -> Status {
    if (opts->Name.empty()) opts->Name = platform::fs::Base(args[0]);
    return {};
  };
  cmd->run_e = [opts](Command& self, const Args& args) -> Status {
    cmdutil::WriterStream out(self.OutOrStdout());
    return Init(args[0], *opts, out);
  };
  commands::FixDocs("zorp", parent, *cmd);
  return cmd;
}

}  // namespace packagetool::cmdinit
