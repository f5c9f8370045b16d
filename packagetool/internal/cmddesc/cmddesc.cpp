/*
 * Builds the desc command as a command object whose two hooks share one Runner. The pre-run hook
 * supplies the default path and binds the output stream; the run hook then appends the arguments
 * and hands over to desc::Command. Both closures hold the Runner through a shared_ptr, so it lives
 * as long as either hook does.
 */
#include "packagetool/internal/cmddesc/cmddesc.h"

#include "packagetool/internal/errors/errors.h"
#include "packagetool/internal/util/cmdutil/cmdutil.h"
#include "packagetool/internal/util/desc/desc.h"
#include "platform/fs/files.h"

namespace packagetool::cmddesc {

using platform::Fail;
using platform::Status;
using platform::cmdline::Args;
using platform::cmdline::Command;

namespace {

struct Runner {
  desc::Command Desc;
  // Owns the stream that Desc.StdOut points at, so it has to outlive the pre-run hook that creates
  // it.
  std::unique_ptr<cmdutil::WriterStream> out;
};

}  // namespace

std::unique_ptr<Command> NewCommand(const std::string& parent) {
  auto r = std::make_shared<Runner>();
  auto cmd = cmdutil::NewCommand(parent,
                                 {"desc [DIR]...", "Display package descriptions",
                                  "Display package descriptions.\n"
                                  "\n"
                                  "desc reads the package information in the given directories and shows it as a\n"
                                  "table; with no directory it uses the current one. Every directory holding a\n"
                                  "Zorpfile counts as a package.",
                                  "  # describe the package in the current directory\n"
                                  "  zorp desc\n"
                                  "\n"
                                  "  # describe the packages in every directory whose name begins with prod-\n"
                                  "  zorp desc prod-*"},
                                 platform::cmdline::ArbitraryArgs());
  cmd->pre_run_e = [r](Command& self, const Args& args) -> Status {
    // With no arguments the absolute current directory becomes the one path. Otherwise nothing is
    // added here, and "desc a b" ends up with just a and b.
    if (args.empty()) {
      auto cwd = platform::fs::Abs(".");
      if (!cwd) return Fail(errors::Wrap(cwd.error()));
      r->Desc.PkgPaths.push_back(*cwd);
    }
    r->out = std::make_unique<cmdutil::WriterStream>(self.OutOrStdout());
    r->Desc.StdOut = r->out.get();
    return {};
  };
  cmd->run_e = [r](Command&, const Args& args) -> Status {
    // An empty argument list makes this insert a no-op, which leaves the path chosen by the
    // pre-run hook.
    r->Desc.PkgPaths.insert(r->Desc.PkgPaths.end(), args.begin(), args.end());
    return r->Desc.Run();
  };
  return cmd;
}

}  // namespace packagetool::cmddesc
