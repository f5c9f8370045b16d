/*
 * Builds the update command line around an update::Command. Flags write straight into a shared
 * Runner while the arguments are parsed; the pre-run step then splits the one argument into path
 * and version, and the run step prints a progress line and starts the update. The pre-run step has
 * to come first, as it sets the strategy, path and ref that the run step uses.
 */
#include "packagetool/internal/cmdupdate/cmdupdate.h"

#include "packagetool/internal/errors/errors.h"
#include "packagetool/internal/gitutil/gitutil.h"
#include "packagetool/internal/util/cmdutil/cmdutil.h"
#include "packagetool/internal/util/update/update.h"
#include "platform/fs/fd.h"

namespace packagetool::cmdupdate {

using platform::Fail;
using platform::Status;
using platform::cmdline::Args;
using platform::cmdline::Command;

namespace {

// State shared by the flags and the two callbacks. The flags hold plain pointers into it, and the
// callbacks' shared_ptr copies keep it alive after NewCommand has returned.
struct Runner {
  std::string strategy;
  update::Command Update;
};

// Puts sep before each element but the first: {"a", "b"} with "," gives "a,b", and an empty vector
// gives an empty string.
std::string joined(const std::vector<std::string>& v, const char* sep) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) out += (i ? sep : "") + v[i];
  return out;
}

}  // namespace

std::unique_ptr<Command> NewCommand(const std::string& parent) {
  auto r = std::make_shared<Runner>();
  auto cmd = cmdutil::NewCommand(
      parent,
      {"update LOCAL_PKG_DIR[@VERSION]", "Update a local package with changes from a remote source repo",
       "Update a local package with changes from a remote source repo.\n"
       "\n"
       "  LOCAL_PKG_DIR:\n"
       "    The local package directory; it must contain a Zorpfile.\n"
       "\n"
       "  VERSION:\n"
       "    A git tag, branch, ref or commit, given after \"@\". Default: the version last\n"
       "    fetched. A branch means its tip.\n"
       "\n"
       "  --strategy:\n"
       "    resource-merge: compares the earlier and the updated upstream resources\n"
       "      field by field and merges the changes into the local package.\n"
       "    fast-forward (default): fails without updating when the local package was\n"
       "      changed since it was fetched.\n"
       "    alpha-git-patch: applies the upstream change with git's format-patch and\n"
       "      am; the local package must be committed in a local git repository.\n"
       "    force-delete-replace: deletes the local package and replaces it with the\n"
       "      remote version, losing every local change.\n"
       "\n"
       "  --repo updates from another repository than the one the package came from;\n"
       "  --dry-run prints the alpha-git-patch patch rather than applying it.\n"
       "\n"
       "  ZORP_CACHE_DIR is where alpha-git-patch keeps its repository cache\n",
       "  # update the package in ./web to the latest of the version it was fetched at\n"
       "  zorp update web\n"
       "\n"
       "  # update it to a branch or tag\n"
       "  zorp update web@v1.2\n"
       "\n"
       "  # commit the package, then update it with a git patch\n"
       "  git add web && git commit -m 'web package'\n"
       "  zorp update web@v1.2 --strategy alpha-git-patch"},
      platform::cmdline::ExactArgs(1), {"rebase", "replace"});
  // Added after the tool word in the texts became the program's name: the
  // directory is the one the cache code uses, whatever the program is called.
  cmd->long_help += platform::Sprintf("  (default \"~/%s/\").", gitutil::kCacheHome);
  cmd->Flags().StringVar(&r->Update.Repo, "repo", "r", "",
                         "git repo url for updating contents.  defaults to the repo the package was fetched from.");
  // The choices shown come from update::Strategies(), so the flag's help follows that list; the
  // long text above names the strategies by hand and has to be kept in step.
  cmd->Flags().StringVar(&r->strategy, "strategy", "", update::kFastForward,
                         "update strategy for preserving changes to the local package -- must be one of: " +
                             joined(update::Strategies(), ","));
  cmd->Flags().BoolVar(&r->Update.DryRun, "dry-run", "", false, "print the git patch rather than merging it.");
  cmd->Flags().BoolVar(&r->Update.Verbose, "verbose", "", false, "print verbose logging information.");
  cmd->pre_run_e = [r](Command&, const Args& args) -> Status {
    // Copied here and not in NewCommand because the flag has its final value only once the command
    // line is parsed.
    r->Update.Strategy = r->strategy;
    const std::string& arg = args[0];
    size_t at = arg.find('@');
    if (at != std::string::npos && arg.find('@', at + 1) != std::string::npos)
      return Fail(errors::Errorf("at most 1 version permitted"));
    // Without an "@", at is npos and substr returns the complete argument.
    r->Update.Path = arg.substr(0, at);
    r->Update.Ref = at == std::string::npos ? "" : arg.substr(at + 1);
    return {};
  };
  // The progress line goes to stderr, which keeps stdout free for the patch that --dry-run prints.
  // The result of that write is dropped, so a lost message does not stop the update.
  cmd->run_e = [r](Command& self, const Args&) -> Status {
    const auto& u = r->Update;
    (void)self.ErrOrStderr().Write(u.Ref.empty() ? platform::Sprintf("updating package %s\n", u.Path)
                                                 : platform::Sprintf("updating package %s to %s\n", u.Path, u.Ref));
    return u.Run();
  };
  return cmd;
}

}  // namespace packagetool::cmdupdate
