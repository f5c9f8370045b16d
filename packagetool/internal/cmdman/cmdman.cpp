/*
 * Builds the man command, whose run hook turns the optional argument into a viewer command and
 * runs it. No state is shared between hooks, so the viewer command is an ordinary local.
 */
#include "packagetool/internal/cmdman/cmdman.h"

#include "packagetool/internal/cmdman/man.h"
#include "packagetool/internal/util/cmdutil/cmdutil.h"

namespace packagetool::cmdman {

using platform::cmdline::Args;
using Cmd = platform::cmdline::Command;
using platform::Status;

std::unique_ptr<Cmd> NewCommand(const std::string& parent) {
  auto cmd = cmdutil::NewCommand(parent,
                                 {"man LOCAL_PKG_DIR", "Format and display package documentation if it exists",
                                  "Format and display package documentation if it exists.\n"
                                  "\n"
                                  "Shows the file that the package file's packageMetadata.man names, else the\n"
                                  "package's README.md, as a manual page. The file must lie inside the package.",
                                  "  zorp man web"},
                                 platform::cmdline::MaximumNArgs(1));
  cmd->run_e = [](Cmd& self, const Args& args) -> Status {
    cmdutil::WriterStream out(self.OutOrStdout());
    // This is the struct from man.h, as the command-line type goes by the alias Cmd here.
    // ManExecCommand stays empty, which makes Run look for "man".
    Command man;
    man.Path = args.empty() ? "." : args[0];
    man.StdOut = &out;
    return man.Run();
  };
  return cmd;
}

}  // namespace packagetool::cmdman
