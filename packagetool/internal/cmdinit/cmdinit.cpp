/*
 * Builds the init command: the flags fill a shared InitOptions, the pre-run hook supplies a
 * missing name, and the run hook passes everything to Init with the command's own output stream.
 * The hooks hold the options through a shared_ptr, which also keeps the flags' target pointers
 * valid.
 */
#include "packagetool/internal/cmdinit/cmdinit.h"

#include "packagetool/internal/cmdinit/init.h"
#include "packagetool/internal/util/cmdutil/cmdutil.h"
#include "platform/fs/files.h"

namespace packagetool::cmdinit {

using platform::Status;
using platform::cmdline::Args;
using platform::cmdline::Command;

std::unique_ptr<Command> NewCommand(const std::string& parent) {
  auto opts = std::make_shared<InitOptions>();
  auto cmd = cmdutil::NewCommand(parent,
                                 {"init DIR", "Initialize suggested package meta for a local config directory",
                                  "Initialize suggested package meta for a local config directory.\n"
                                  "\n"
                                  "Writes a Zorpfile and a README.md into DIR, each only when it is missing.",
                                  "  # make ./web a package\n"
                                  "  zorp init web --tag app --description \"the web tier\""},
                                 platform::cmdline::ExactArgs(1));
  cmd->Flags().StringVar(&opts->Description, "description", "", "sample description",
                         "short description of the package.");
  cmd->Flags().StringVar(&opts->Name, "name", "", "", "package name.  defaults to the directory base name.");
  cmd->Flags().StringSliceVar(&opts->Tags, "tag", "", {}, "list of tags for the package.");
  cmd->Flags().StringVar(&opts->URL, "url", "", "", "link to page with information about the package.");
  cmd->pre_run_e = [opts](Command&, const Args& args) -> Status {
    // An explicit --name is kept; otherwise "init pkgs/web" names the package web. The argument is
    // present because ExactArgs(1) is set on the command.
    if (opts->Name.empty()) opts->Name = platform::fs::Base(args[0]);
    return {};
  };
  cmd->run_e = [opts](Command& self, const Args& args) -> Status {
    // A local stream is enough because Init takes it by reference and is finished with it on
    // return.
    cmdutil::WriterStream out(self.OutOrStdout());
    return Init(args[0], *opts, out);
  };
  return cmd;
}

}  // namespace packagetool::cmdinit
