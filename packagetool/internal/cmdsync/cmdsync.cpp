/*
 * Builds the sync command and its set subcommand. Running sync copies the flag values into a fresh
 * command, adds the directory and streams, and runs it. The set subcommand works separately: its
 * pre-run hook assembles a dependency from the arguments and flags, and its run hook hands that to
 * SetDependency.
 */
#include "packagetool/internal/cmdsync/cmdsync.h"

#include "packagetool/commands/commands.h"
#include "packagetool/internal/cmdsync/sync.h"
#include "packagetool/internal/util/cmdutil/cmdutil.h"
#include "packagetool/internal/util/parse/parse.h"

namespace packagetool::cmdsync {

using platform::Status;
using platform::cmdline::Args;
using Cmd = platform::cmdline::Command;

namespace {

// Appended to the examples of both commands. It shows the two forms of entry: one with a git
// source to fetch, and one that carries only a name and ensureNotExists.
const char* kExample =
    "  # a package file with two dependencies\n"
    "  apiVersion: packages.torvane.dev/v1alpha1\n"
    "  kind: Zorpfile\n"
    "  dependencies:\n"
    "  - name: web\n"
    "    git:\n"
    "      repo: https://example.com/packages.git\n"
    "      directory: /pkgs/web\n"
    "      ref: v1\n"
    "    updateStrategy: resource-merge\n"
    "  - name: old\n"
    "    ensureNotExists: true\n";

struct SetRunner {
  // Filled by the pre-run hook from the parsed target and the two flag fields below, which hold
  // their final values only after flag parsing.
  zorpfile::Dependency dep;
  std::string strategy;
  bool prune = false;
};

std::unique_ptr<Cmd> newSetCommand(const std::string& parent) {
  auto r = std::make_shared<SetRunner>();
  auto cmd = cmdutil::NewCommand(
      parent,
      {"set REPO_URI[.git]/PKG_PATH[@VERSION] LOCAL_DEST_DIRECTORY", "Add a sync dependency to a Zorpfile",
       "Add a sync dependency to a Zorpfile.\n"
       "\n"
       "Adds the dependency to the Zorpfile in the current directory, or changes the ref\n"
       "(and, when given, the strategy) of the dependency of the same name.",
       std::string("  zorp sync set https://example.com/packages.git/pkgs/web@v1 web\n\n") + kExample},
      platform::cmdline::ExactArgs(2));
  cmd->Flags().StringVar(&r->strategy, "strategy", "", "", "update strategy to use.");
  cmd->Flags().BoolVar(&r->prune, "prune", "", false, "prune the dependency when it is synced.");
  cmd->pre_run_e = [r](Cmd&, const Args& args) -> Status {
    TV_TRY(parse::Target t, parse::GitParseArgs(args));
    // The destination argument doubles as the dependency's name, which decides whether an existing
    // entry is changed or a new one added. "set REPO/pkgs/web@v1 web" therefore refers to the
    // entry web.
    r->dep.Name = args[1];
    r->dep.upstream.git = t.Git;
    // Left empty when --strategy is not given, which is how SetDependency can tell that no
    // strategy was asked for.
    r->dep.Strategy = r->strategy;
    r->dep.EnsureNotExists = r->prune;
    return {};
  };
  cmd->run_e = [r](Cmd&, const Args&) -> Status { return SetDependency(r->dep); };
  return cmd;
}

}  // namespace

std::unique_ptr<Cmd> NewCommand(const std::string& parent) {
  // Holds just the flag values; the directory and streams are filled in on a copy for each run.
  auto sync = std::make_shared<Command>();
  auto cmd = cmdutil::NewCommand(parent,
                                 {"sync LOCAL_PKG_DIR", "Sync package dependencies using a manifest",
                                  "Sync package dependencies using a manifest.\n"
                                  "\n"
                                  "Fetches each dependency listed in the package's Zorpfile that is missing,\n"
                                  "updates each one whose ref or repository changed (with its updateStrategy),\n"
                                  "and deletes each one marked ensureNotExists.",
                                  std::string("  zorp sync .\n\n") + kExample},
                                 platform::cmdline::ExactArgs(1));
  cmd->Flags().BoolVar(&sync->Verbose, "verbose", "", false, "print verbose logging information.");
  cmd->Flags().BoolVar(&sync->DryRun, "dry-run", "", false, "print sync actions without performing them.");
  cmd->run_e = [sync](Cmd& self, const Args& args) -> Status {
    cmdutil::WriterStream out(self.OutOrStdout()), err(self.ErrOrStderr());
    // Working on a copy keeps the addresses of the local streams out of the shared object, where
    // they would dangle once this hook returns.
    Command c = *sync;
    c.Dir = args[0];
    c.StdOut = &out;
    c.StdErr = &err;
    return c.Run();
  };
  auto set = newSetCommand(parent);
  // Has to come before the move below, which leaves set null.
  commands::NormalizeCommand(*set);
  cmd->AddCommand(std::move(set));
  return cmd;
}

}  // namespace packagetool::cmdsync
