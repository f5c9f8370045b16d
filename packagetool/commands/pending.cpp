#include "packagetool/commands/pending.h"

#include "packagetool/commands/commands.h"
#include "platform/env.h"

namespace packagetool::commands {
namespace {

using platform::cmdline::Args;
using platform::cmdline::ArgRule;

// Flag values of the commands below; kept alive by their run steps.
struct Values {
  std::string text[4];
  bool flag[2] = {false, false};
  std::vector<std::string> list;
};

struct Spec {
  std::string use;
  std::string short_help;
  std::string long_help;
  ArgRule args;
  std::vector<std::string> suggest_for;
};

std::unique_ptr<Command> Pending(const std::string& parent, Spec spec,
                                 const std::function<void(Command&, Values&)>& add_flags) {
  auto cmd = std::make_unique<Command>();
  cmd->use = std::move(spec.use);
  cmd->short_help = std::move(spec.short_help);
  cmd->long_help = std::move(spec.long_help);
  cmd->args = std::move(spec.args);
  cmd->suggest_for = std::move(spec.suggest_for);
  auto values = std::make_shared<Values>();
  add_flags(*cmd, *values);
  cmd->run_e = [values](Command& self, const Args&) -> platform::Status {
    return platform::Fail(PackageError(platform::Errorf("the %q command is not yet available in this build", self.Name())));
  };
  FixDocs("zorp", parent, *cmd);
  return cmd;
}

void NoFlags(Command&, Values&) {}

std::string Join(const std::vector<std::string>& v, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? std::string(sep) : "") + v[i];
  return out;
}

}  // namespace

const std::vector<std::string>& Strategies() {
  static const auto* s =
      new std::vector<std::string>{"fast-forward", "force-delete-replace", "alpha-git-patch", "resource-merge"};
  return *s;
}

std::unique_ptr<Command> NewGetCommand(const std::string& parent) {
  return Pending(parent,
                 {"get REPO_URI[.git]/PKG_PATH[@VERSION] LOCAL_DEST_DIRECTORY", "Fetch a package from a git repository",
                  "Fetch a package from a git repository.\n\n"
                  "  REPO_URI              the git repository holding the package; \"-\" reads resources\n"
                  "                        from standard input\n"
                  "  PKG_PATH              the package's sub-directory in the repository (default: its root)\n"
                  "  VERSION               a tag, branch, ref or commit (default: master)\n"
                  "  LOCAL_DEST_DIRECTORY  where to write the package",
                  platform::cmdline::ExactArgs(2), {"clone", "cp", "fetch"}},
                 [](Command& c, Values& v) {
                   c.Flags().StringVar(&v.text[0], "pattern", "", "%n_%k.yaml",
                                       "Pattern to use for writing files.  \nMay contain the following formatting "
                                       "verbs\n%n: metadata.name, %s: metadata.namespace, %k: kind\n");
                   c.Flags().BoolVar(&v.flag[0], "auto-set", "", true,
                                     "Automatically perform setters based off the environment");
                 });
}

std::unique_ptr<Command> NewUpdateCommand(const std::string& parent) {
  return Pending(parent,
                 {"update LOCAL_PKG_DIR[@VERSION]", "Update a local package with changes from a remote source repo",
                  "Update a local package with changes from a remote source repo.\n\n"
                  "  LOCAL_PKG_DIR  the local package directory (it holds a Zorpfile)\n"
                  "  VERSION        a tag, branch, ref or commit (default: the version last fetched)",
                  platform::cmdline::ExactArgs(1), {"rebase", "replace"}},
                 [](Command& c, Values& v) {
                   c.Flags().StringVar(&v.text[0], "repo", "r", "",
                                       "git repo url for updating contents.  defaults to the repo the package was "
                                       "fetched from.");
                   c.Flags().StringVar(&v.text[1], "strategy", "", "fast-forward",
                                       "update strategy for preserving changes to the local package -- must be one of: " +
                                           Join(Strategies(), ","));
                   c.Flags().BoolVar(&v.flag[0], "dry-run", "", false, "print the git patch rather than merging it.");
                   c.Flags().BoolVar(&v.flag[1], "verbose", "", false, "print verbose logging information.");
                 });
}

std::unique_ptr<Command> NewDescCommand(const std::string& parent) {
  return Pending(parent,
                 {"desc [DIR]...", "Display package descriptions",
                  "Display package descriptions.\n\n"
                  "Reads package information in the given directories (default: the current one) and\n"
                  "shows it as a table. Every directory holding a Zorpfile is a package.",
                  platform::cmdline::ArbitraryArgs(),
                  {}},
                 NoFlags);
}

std::unique_ptr<Command> NewDiffCommand(const std::string& parent) {
  auto cmd = Pending(parent,
                     {"diff LOCAL_PKG_DIR[@VERSION]", "Show changes between local and upstream source package",
                      "Show changes between local and upstream source package.\n\n"
                      "The diff tool is taken from ZORP_EXTERNAL_DIFF and its options from\n"
                      "ZORP_EXTERNAL_DIFF_OPTS unless the flags give them.",
                      nullptr,
                      {}},
                     [](Command& c, Values& v) {
                       std::string tool = platform::Getenv("ZORP_EXTERNAL_DIFF");
                       c.Flags().StringVar(&v.text[0], "diff-type", "", "local",
                                           "diff type you want to perform e.g. local, remote, combined, 3way");
                       c.Flags().StringVar(&v.text[1], "diff-tool", "", tool.empty() ? "diff" : tool,
                                           "diff tool to use to show the changes");
                       c.Flags().StringVar(&v.text[2], "diff-tool-opts", "", platform::Getenv("ZORP_EXTERNAL_DIFF_OPTS"),
                                           "diff tool commandline options to use to show the changes");
                       c.Flags().BoolVar(&v.flag[0], "debug", "", false,
                                         "when true, prints additional debug information and do not delete staged pkg "
                                         "dirs");
                     });
  cmd->silence_usage = true;
  return cmd;
}

std::unique_ptr<Command> NewInitCommand(const std::string& parent) {
  return Pending(parent,
                 {"init DIR", "Initialize suggested package meta for a local config directory",
                  "Initialize suggested package meta for a local config directory.",
                  platform::cmdline::ExactArgs(1),
                  {}},
                 [](Command& c, Values& v) {
                   c.Flags().StringVar(&v.text[0], "description", "", "sample description",
                                       "short description of the package.");
                   c.Flags().StringVar(&v.text[1], "name", "", "", "package name.  defaults to the directory base name.");
                   c.Flags().StringSliceVar(&v.list, "tag", "", {}, "list of tags for the package.");
                   c.Flags().StringVar(&v.text[2], "url", "", "", "link to page with information about the package.");
                 });
}

std::unique_ptr<Command> NewManCommand(const std::string& parent) {
  return Pending(parent,
                 {"man LOCAL_PKG_DIR", "Format and display package documentation if it exists",
                  "Format and display package documentation if it exists.", platform::cmdline::MaximumNArgs(1),
                  {}},
                 NoFlags);
}

std::unique_ptr<Command> NewSyncCommand(const std::string& parent) {
  auto cmd = Pending(parent,
                     {"sync LOCAL_PKG_DIR", "Sync package dependencies using a manifest",
                      "Sync package dependencies using a manifest.", platform::cmdline::ExactArgs(1),
                      {}},
                     [](Command& c, Values& v) {
                       c.Flags().BoolVar(&v.flag[0], "verbose", "", false, "print verbose logging information.");
                       c.Flags().BoolVar(&v.flag[1], "dry-run", "", false, "print sync actions without performing them.");
                     });
  cmd->AddCommand(Pending(parent,
                          {"set REPO_URI[.git]/PKG_PATH[@VERSION] LOCAL_DEST_DIRECTORY",
                           "Add a sync dependency to a Zorpfile", "Add a sync dependency to a Zorpfile.",
                           platform::cmdline::ExactArgs(2),
                           {}},
                          [](Command& c, Values& v) {
                            c.Flags().StringVar(&v.text[0], "strategy", "", "", "update strategy to use.");
                            c.Flags().BoolVar(&v.flag[0], "prune", "", false, "prune the dependency when it is synced.");
                          }));
  NormalizeCommand(*cmd->Commands().back());
  return cmd;
}

}  // namespace packagetool::commands
