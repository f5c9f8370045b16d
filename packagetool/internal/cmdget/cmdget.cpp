/*
 * Builds the get command, which either fetches a package from git or turns resources on standard
 * input into one. The pre-run hook parses both arguments into a git source and a destination held
 * in a shared Runner. The run hook then branches on the first argument: "-" goes to the stdin
 * reader and returns, while anything else prints a progress line, fetches and optionally applies
 * setters. The setters work on the fetched package, so they must follow a successful fetch.
 */
#include "packagetool/internal/cmdget/cmdget.h"

#include <sstream>

#include "packagetool/internal/errors/errors.h"
#include "packagetool/internal/util/cmdutil/cmdutil.h"
#include "packagetool/internal/util/get/get.h"
#include "packagetool/internal/util/get/getioreader/getioreader.h"
#include "packagetool/internal/util/parse/parse.h"
#include "packagetool/internal/util/setters/setters.h"
#include "platform/fs/fd.h"

namespace packagetool::cmdget {

using platform::Fail;
using platform::Status;
using platform::cmdline::Args;
using platform::cmdline::Command;

namespace {

struct Runner {
  get::Command Get;
  // Used only when reading from standard input; the git path never looks at it.
  std::string FilenamePattern;
  // Matches the default given to the --auto-set flag below, so the two should be changed together.
  bool AutoSet = true;
};

}  // namespace

std::unique_ptr<Command> NewCommand(const std::string& parent) {
  // Shared by both hooks and targeted by the flag pointers, so it has to outlive this function;
  // the captured shared_ptr copies see to that.
  auto r = std::make_shared<Runner>();
  auto cmd = cmdutil::NewCommand(
      parent,
      {"get REPO_URI[.git]/PKG_PATH[@VERSION] LOCAL_DEST_DIRECTORY", "Fetch a package from a git repository",
       "Fetch a package from a git repository.\n"
       "\n"
       "  REPO_URI:\n"
       "    The URI of a git repository holding one or more packages as sub-directories.\n"
       "    Mark the end of the repository with \".git\" (not needed for github.com).\n"
       "    \"-\" reads resources from standard input instead and writes them as a package.\n"
       "\n"
       "  PKG_PATH:\n"
       "    The package's sub-directory in the repository, \"/\"-separated on every\n"
       "    operating system. Default: the repository's root.\n"
       "\n"
       "  VERSION:\n"
       "    A tag, branch, ref or commit. Default: master.\n"
       "\n"
       "  LOCAL_DEST_DIRECTORY:\n"
       "    Where the package goes. Created when it does not exist; otherwise the package\n"
       "    is written to a new directory in it named after the package, which must not\n"
       "    exist yet.\n"
       "\n"
       "  --pattern names the files of resources read from standard input:\n"
       "    %n is metadata.name, %s metadata.namespace and %k the kind, lower-cased.\n"
       "\n"
       "After a fetch from git the package's setters take their values from the\n"
       "environment (ZORP_SET_<NAME>=<value>) and from the cloud tool's region, zone and\n"
       "project, unless --auto-set=false is given.",
       "  # fetch the package in pkgs/web of a repository at the branch \"stable\"\n"
       "  zorp get https://github.com/example/packages/pkgs/web@stable ./\n"
       "\n"
       "  # fetch a package at a commit\n"
       "  zorp get https://example.com/repo.git/pkgs/web@4b1c6b1 ./web\n"
       "\n"
       "  # write resources from standard input as a package\n"
       "  kubectl get deployments -o yaml | zorp get - ./deployments"},
      platform::cmdline::ExactArgs(2), {"clone", "cp", "fetch"});
  cmd->Flags().StringVar(&r->FilenamePattern, "pattern", "", getioreader::kDefaultPattern,
                         "Pattern to use for writing files.  \nMay contain the following formatting verbs\n"
                         "%n: metadata.name, %s: metadata.namespace, %k: kind\n");
  cmd->Flags().BoolVar(&r->AutoSet, "auto-set", "", true, "Automatically perform setters based off the environment");
  // This runs for "-" as well, since the stdin case is only told apart in the run hook. The parser
  // therefore sees "-" too, and an error from it would end the command before any input is read.
  cmd->pre_run_e = [r](Command&, const Args& args) -> Status {
    TV_TRY(parse::Target t, parse::GitParseArgs(args));
    r->Get.Git = t.Git;
    r->Get.Destination = t.Destination;
    return {};
  };
  cmd->run_e = [r](Command& self, const Args& args) -> Status {
    // The stdin branch reads the whole input into memory before parsing it. It uses args[1] as
    // given, not the parsed destination, and returns before the setters, so --auto-set has no
    // effect here.
    if (args[0] == "-") {
      auto input = self.ReadIn();
      if (!input) return Fail(errors::Wrap(input.error()));
      std::istringstream in(*input);
      return getioreader::Get(args[1], r->FilenamePattern, in);
    }
    // A progress line that cannot be written is a failure of the command,
    // reported before anything is fetched.
    if (auto st = self.OutOrStdout().Write(platform::Sprintf("fetching package %s from %s to %s\n",
                                                             r->Get.Git.Directory, r->Get.Git.Repo,
                                                             r->Get.Destination));
        !st)
      return Fail(errors::Wrap(st.error()));
    // A failed fetch returns here, so the setters never run on a package that did not arrive.
    TV_TRY_STATUS(r->Get.Run());
    // An error from the setters becomes the command's result even though the fetch itself has
    // succeeded.
    if (r->AutoSet) TV_TRY_STATUS(setters::PerformSetters(r->Get.Destination));
    return {};
  };
  return cmd;
}

}  // namespace packagetool::cmdget
