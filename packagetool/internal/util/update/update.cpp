/*
 * Checks an update request and hands it to the chosen strategy. Control runs from the path checks
 * through reading the package file, filling in the recorded repository and ref where none was
 * given, validating the git arguments and requiring a committed package, to the table lookup. The
 * strategies rely on these checks having passed, since they may overwrite local files.
 */
#include "packagetool/internal/util/update/update.h"

#include <cctype>

#include "packagetool/internal/errors/errors.h"
#include "packagetool/internal/util/cmdutil/cmdutil.h"
#include "packagetool/internal/util/pathutil/pathutil.h"
#include "packagetool/internal/zorpfile/zorpfileutil/zorpfileutil.h"
#include "platform/fs/files.h"

namespace packagetool::update {

using platform::Fail;
using platform::Status;

const std::vector<std::string>& Strategies() {
  static const std::vector<std::string> names = {kFastForward, kForceDeleteReplace, kAlphaGitPatch, kResourceMerge};
  return names;
}

// The empty name selects resource-merge too, though Strategies does not list it.
const std::map<StrategyType, std::function<std::unique_ptr<Updater>()>>& StrategyTable() {
  static const std::map<StrategyType, std::function<std::unique_ptr<Updater>()>> table = {
      {"", [] { return std::make_unique<ResourceMergeUpdater>(); }},
      {kResourceMerge, [] { return std::make_unique<ResourceMergeUpdater>(); }},
      {kFastForward, [] { return std::make_unique<FastForwardUpdater>(); }},
      {kForceDeleteReplace, [] { return std::make_unique<ReplaceUpdater>(); }},
      {kAlphaGitPatch, [] { return std::make_unique<GitPatchUpdater>(); }},
  };
  return table;
}

Status Command::Run() const {
  std::ostream* out = Output ? Output : &cmdutil::StdoutStream();
  if (!Path.empty() && Path.front() == '/') return Fail(errors::Errorf("package path must be relative"));
  // Cleaning comes before the test below: a/../../web becomes ../web and is refused. An empty path
  // becomes the current directory.
  const std::string path = platform::fs::Clean(Path);
  if (pathutil::EscapesUp(path)) return Fail(errors::Errorf("package path must be under current working directory"));
  auto z = zorpfileutil::ReadFileStrict(path);
  if (!z) return Fail(errors::Errorf("unable to read package Zorpfile: %v", z.error()));
  const std::string repo = Repo.empty() ? z->upstream.git.Repo : Repo;
  const std::string ref = Ref.empty() ? z->upstream.git.Ref : Ref;
  TV_TRY_STATUS(gitutil::CheckRepo(repo));
  TV_TRY_STATUS(gitutil::CheckRef(ref));
  // The commit comes from the package file and is passed to git like the ref, so it is checked
  // too.
  TV_TRY_STATUS(gitutil::CheckRef(z->upstream.git.Commit));

  gitutil::GitRunner status = gitutil::NewLocalGitRunner("./");
  if (auto st = status.Run({"status", "-s", "--", path}); !st)
    return Fail(errors::Errorf("zorp packages must be checked into a git repo before they are updated: %v", st.error()));
  bool dirty = false;
  // Short status prints nothing for a committed package, so one visible character means pending
  // changes.
  for (char c : status.Stdout) dirty = dirty || !std::isspace(static_cast<unsigned char>(c));
  if (dirty) return Fail(errors::Errorf("must commit package %s to git before attempting to update", path));

  const auto& table = StrategyTable();
  auto it = table.find(Strategy);
  if (it == table.end()) return Fail(errors::Errorf("unrecognized update strategy %s", Strategy));
  UpdateOptions opts;
  // z is moved from here; repo and ref were copied out of it earlier.
  opts.ZorpFile = std::move(*z);
  opts.ToRef = ref;
  opts.ToRepo = repo;
  opts.PackagePath = path;
  opts.DryRun = DryRun;
  opts.Verbose = Verbose;
  opts.SimpleMessage = SimpleMessage;
  opts.Output = out;
  return it->second()->Update(opts);
}

}  // namespace packagetool::update
