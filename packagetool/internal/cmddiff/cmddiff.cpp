/*
 * Builds the diff command around a shared Runner that the flags write into directly. Control
 * passes from flag parsing to the pre-run hook, which splits the argument into directory and
 * version, copies the results into diff::Command and validates them, and then to the run hook,
 * which only starts the comparison. The run hook relies on the pre-run hook having filled in the
 * path, ref and type.
 */
#include "packagetool/internal/cmddiff/cmddiff.h"

#include "packagetool/internal/util/cmdutil/cmdutil.h"
#include "packagetool/internal/util/diff/diff.h"

namespace packagetool::cmddiff {

using platform::Status;
using platform::cmdline::Args;
using platform::cmdline::Command;

namespace {

struct Runner {
  diff::Command Diff;
  // Receives the raw --diff-type text. It is copied into Diff.Type in the pre-run hook, because
  // the flag's final value is not known while the command is being built.
  std::string diffType;
};

}  // namespace

std::unique_ptr<Command> NewCommand(const std::string& parent) {
  // The flags below keep raw pointers into this object. The hooks capture the shared_ptr by value,
  // which keeps those pointers valid after this function returns.
  auto r = std::make_shared<Runner>();
  // The output is bound here, once, to the shared stdout stream, so the hooks don't need the
  // command object to find their stream.
  r->Diff.Output = &cmdutil::StdoutStream();
  auto cmd =
      cmdutil::NewCommand(parent,
                          {"diff LOCAL_PKG_DIR[@VERSION]", "Show changes between local and upstream source package",
                           "Show changes between local and upstream source package.\n"
                           "\n"
                           "diff answers two questions: what did I change in the package since I fetched\n"
                           "it, and what changed upstream between the version I fetched and another one.\n"
                           "\n"
                           "  LOCAL_PKG_DIR:\n"
                           "    The local package directory (or a directory inside it).\n"
                           "\n"
                           "  VERSION:\n"
                           "    The upstream version to compare with (tag, branch, ref or commit). Default:\n"
                           "    master.\n"
                           "\n"
                           "  ZORP_EXTERNAL_DIFF and ZORP_EXTERNAL_DIFF_OPTS set the defaults of\n"
                           "  --diff-tool and --diff-tool-opts.\n"
                           "\n"
                           "  --diff-type:\n"
                           "    local: the local package against the upstream at the fetched commit.\n"
                           "    remote: the upstream at the fetched commit against the upstream at VERSION.\n"
                           "    combined: the local package against the upstream at VERSION.\n"
                           "    3way: the local package, the upstream at the fetched commit and the upstream\n"
                           "      at VERSION, side by side (the diff tool must take three directories).\n"
                           "\n"
                           "  --debug prints the staged directories and the diff command and keeps the\n"
                           "  staged directories.",
                           "  # what changed locally\n"
                           "  zorp diff web\n"
                           "\n"
                           "  # what changed upstream between the fetched version and v2\n"
                           "  zorp diff web@v2 --diff-type remote\n"
                           "\n"
                           "  # the local package against upstream v2\n"
                           "  zorp diff web@v2 --diff-type combined\n"
                           "\n"
                           "  # a three-way comparison with another diff tool\n"
                           "  zorp diff web@v2 --diff-type 3way --diff-tool meld --diff-tool-opts \"-a\""},
                          platform::cmdline::ArbitraryArgs());
  cmd->silence_usage = true;
  // The default is the local comparison, so a plain "diff web" shows the changes made since the
  // fetch and needs no type.
  cmd->Flags().StringVar(&r->diffType, "diff-type", "", diff::kLocal,
                         "diff type you want to perform e.g. " + diff::SupportedDiffTypesLabel());
  // The environment is read while the command is being built, not when it runs, and the result
  // becomes the flag's default. With ZORP_EXTERNAL_DIFF=meld the default tool is meld, and an
  // explicit --diff-tool still replaces it.
  cmd->Flags().StringVar(&r->Diff.DiffTool, "diff-tool", "", cmdutil::EnvOr("ZORP_EXTERNAL_DIFF", "diff"),
                         "diff tool to use to show the changes");
  cmd->Flags().StringVar(&r->Diff.DiffToolOpts, "diff-tool-opts", "", cmdutil::EnvOr("ZORP_EXTERNAL_DIFF_OPTS", ""),
                         "diff tool commandline options to use to show the changes");
  cmd->Flags().BoolVar(&r->Diff.Debug, "debug", "", false,
                       "when true, prints additional debug information and do not delete staged pkg dirs");
  // A missing argument is passed on as an empty string, which leaves the choice of default
  // directory and version to the parser. For "web@v2" the path becomes web and the ref v2. A parse
  // error returns at once, before any field of Diff has been assigned.
  cmd->pre_run_e = [r](Command&, const Args& args) -> Status {
    TV_TRY(diff::DirVersion dv, diff::ParseDirVersionWithDefaults(args.empty() ? "" : args[0]));
    r->Diff.Path = dv.dir;
    r->Diff.Ref = dv.version;
    r->Diff.Type = r->diffType;
    // Validation comes last because it looks at the whole command, so path, ref and type must be
    // in place first. Its status is the hook's result, which lets bad input be reported before the
    // comparison starts.
    return r->Diff.Validate();
  };
  cmd->run_e = [r](Command&, const Args&) -> Status { return r->Diff.Run(); };
  return cmd;
}

}  // namespace packagetool::cmddiff
