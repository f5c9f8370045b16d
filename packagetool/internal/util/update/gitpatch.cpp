// The alpha-git-patch strategy: the upstream change between the recorded
// commit and the target is computed in the repository cache as one commit,
// exported as a patch and applied to the package with `git am -3`.
#include <cstdio>

#include "packagetool/internal/errors/errors.h"
#include "packagetool/internal/util/pathutil/pathutil.h"
#include "packagetool/internal/util/update/update.h"
#include "packagetool/internal/zorpfile/zorpfileutil/zorpfileutil.h"
#include "platform/fs/files.h"

namespace packagetool::update {

using platform::Error;
using platform::Fail;
using platform::Status;

namespace {

// "<what>: <git's error>: <stderr> <stdout>".
platform::Error gitFailure(const char* what, const platform::Error& err, const gitutil::GitRunner& r) {
  return errors::Errorf("%s: %v: %s %s", what, err, r.StderrText(), r.StdoutText());
}

void toStderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// Runs git in the package's directory of the cache. The cache's working
// tree is at the remote's master, which need not hold the package (or stops
// holding it when a reset moves away from it), so the directory is made
// when missing: git keeps no empty directories, and a command cannot start
// in one that does not exist.
platform::Status runInCache(gitutil::GitRunner& r, const std::vector<std::string>& args) {
  (void)platform::fs::MkdirAll(r.Dir, 0700);
  return r.Run(args);
}

std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

}  // namespace

Status GitPatchUpdater::Update(const UpdateOptions& options) {
  opts_ = options;
  std::string dir = opts_.ZorpFile.upstream.git.Directory;
  while (!dir.empty() && dir.front() == '/') dir.erase(0, 1);
  packageRef_ = dir.empty() ? opts_.ToRef : pathutil::Join(dir, opts_.ToRef);
  TV_TRY_STATUS(calculatePatch());
  if (opts_.DryRun) {
    toStderr(platform::Sprintf("patch can be applied with 'git am -3 --directory %s'\n", opts_.PackagePath));
    *opts_.Output << patch_;
    opts_.Output->flush();
    if (!*opts_.Output) return Fail(errors::Errorf("unable to write the patch"));
    return {};
  }
  return patchLocalPackage();
}

Status GitPatchUpdater::calculatePatch() {
  std::vector<std::string> optional = {opts_.ToRef};
  if (packageRef_ != opts_.ToRef) optional.push_back(packageRef_);
  const auto& g = opts_.ZorpFile.upstream.git;
  TV_TRY(gitRunner_, gitutil::NewUpstreamGitRunner(g.Repo, g.Directory, {g.Commit}, optional));
  gitRunner_.Verbose = opts_.Verbose;
  TV_TRY_STATUS(destinationRefToCommitSha());
  TV_TRY_STATUS(hardResetSourceFiles());
  TV_TRY_STATUS(commitTargetFiles());
  return formatPatch();
}

Status GitPatchUpdater::destinationRefToCommitSha() {
  auto st = runInCache(gitRunner_, {"reset", "--hard", packageRef_, "--"});
  if (!st) st = runInCache(gitRunner_, {"reset", "--hard", opts_.ToRef, "--"});
  if (!st) st = runInCache(gitRunner_, {"reset", "--hard", "origin/" + opts_.ToRef, "--"});
  if (!st) return Fail(gitFailure("update failed: unable to reset to update target", st.error(), gitRunner_));
  if (auto r = runInCache(gitRunner_, {"rev-parse", "--verify", "HEAD"}); !r)
    return Fail(gitFailure("update failed: unable to parse update target commit", r.error(), gitRunner_));
  toCommit_ = trimmed(gitRunner_.Stdout);
  // A target without the package would turn into a patch that deletes it.
  if (!runInCache(gitRunner_, {"rev-parse", "--verify", "--quiet", toCommit_ + ":./"})) {
    return Fail(errors::Errorf("update failed: missing subdirectory %s in repo %s at ref %s",
                               opts_.ZorpFile.upstream.git.Directory, opts_.ZorpFile.upstream.git.Repo, opts_.ToRef));
  }
  return {};
}

Status GitPatchUpdater::hardResetSourceFiles() {
  const auto& local = opts_.ZorpFile;
  if (auto st = runInCache(gitRunner_, {"reset", "--hard", local.upstream.git.Commit, "--"}); !st)
    return Fail(gitFailure("update failed: failure running git reset --hard", st.error(), gitRunner_));
  zorpfile::ZorpFile z = local;
  if (auto found = zorpfileutil::ReadFile(gitRunner_.Dir)) {
    z = std::move(*found);
    z.upstream = local.upstream;
  }
  if (auto st = zorpfileutil::WriteFile(gitRunner_.Dir, z); !st)
    return Fail(errors::Errorf("update failed: unable to write Zorpfile: %v", st.error()));
  if (auto st = runInCache(gitRunner_, {"add", "--", zorpfile::kFileName}); !st)
    return Fail(gitFailure("update failed: unable to add Zorpfile", st.error(), gitRunner_));
  if (auto st = runInCache(gitRunner_, {"commit", "-m", "write from ZorpFile"}); !st)
    return Fail(gitFailure("update failed: unable to commit source", st.error(), gitRunner_));
  return {};
}

Status GitPatchUpdater::commitTargetFiles() {
  // --no-overlay makes the tree match the target, removing files deleted upstream.
  if (auto st = runInCache(gitRunner_, {"checkout", "--no-overlay", toCommit_, "--", "./"}); !st) {
    return Fail(errors::Errorf("update failed: unable to checkout update target [%s]: %v: %s %s", toCommit_, st.error(),
                               gitRunner_.StderrText(), gitRunner_.StdoutText()));
  }
  auto z = zorpfileutil::ReadFile(gitRunner_.Dir);
  if (!z) z = zorpfileutil::ReadFile(opts_.PackagePath);
  if (!z) return Fail(errors::Errorf("update failed: unable to read Zorpfile: %v", z.error()));
  z->upstream.git.Commit = toCommit_;
  z->upstream.git.Ref = opts_.ToRef;
  z->upstream.git.Repo = opts_.ToRepo;
  if (auto st = zorpfileutil::WriteFile(gitRunner_.Dir, *z); !st)
    return Fail(errors::Errorf("update failed: unable to write Zorpfile: %v", st.error()));
  if (auto st = runInCache(gitRunner_, {"add", "."}); !st)
    return Fail(gitFailure("update failed: unable to add update target", st.error(), gitRunner_));
  const auto& local = opts_.ZorpFile;
  std::string message =
      opts_.SimpleMessage
          ? platform::Sprintf("update from %s to %s", local.upstream.git.Ref, opts_.ToRef)
          : platform::Sprintf("update %s (%s) from %s (%s) to %s (%s)", local.Header.Metadata.Name, opts_.ToRepo,
                              local.upstream.git.Ref, local.upstream.git.Commit, opts_.ToRef, toCommit_);
  if (runInCache(gitRunner_, {"diff", "--quiet", "HEAD"})) return Fail(errors::Errorf("no updates"));
  if (auto st = runInCache(gitRunner_, {"commit", "-m", message}); !st)
    return Fail(gitFailure("update failed: unable to commit update target", st.error(), gitRunner_));
  return {};
}

Status GitPatchUpdater::formatPatch() {
  if (auto st = runInCache(gitRunner_, {"format-patch", "--stdout", "-n", "HEAD^", "--relative", "./"}); !st)
    return Fail(gitFailure("update failed: unable to create patch", st.error(), gitRunner_));
  patch_ = gitRunner_.Stdout;
  return {};
}

Status GitPatchUpdater::patchLocalPackage() {
  gitutil::GitRunner local = gitutil::NewLocalGitRunner(opts_.PackagePath);
  toStderr(platform::Sprintf("fetching upstream updates locally staged at: %s\n", gitRunner_.RepoDir));
  if (auto st = local.Run({"remote", "add", "--", kGitPatchRemote, gitRunner_.RepoDir}); !st)
    return Fail(errors::Errorf("update failed: failure running git remote %v: %s %s", st.error(), local.StderrText(),
                               local.StdoutText()));
  struct RemoveRemote {
    gitutil::GitRunner& r;
    ~RemoveRemote() {
      if (auto st = r.Run({"remote", "remove", kGitPatchRemote}); !st)
        toStderr(platform::Sprintf("cleanup remote failed: %v\n", st.error()));
    }
  } cleanup{local};
  if (auto st = local.Run({"fetch", "--", kGitPatchRemote, "master"}); !st)
    return Fail(errors::Errorf("update failed: failure running git fetch %v: %s %s", st.error(), local.StderrText(),
                               local.StdoutText()));
  // git am places the patch's paths below the top of the repository, so the
  // directory it is given is the package's place there (the package path
  // itself when the update runs at the top; nothing when the package is the
  // top), wherever in the repository the update runs from.
  if (auto st = local.Run({"rev-parse", "--show-prefix"}); !st)
    return Fail(errors::Errorf("update failed: failure running git rev-parse: %v: %s %s", st.error(),
                               local.StderrText(), local.StdoutText()));
  std::string prefix = trimmed(local.Stdout);
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  std::vector<std::string> am = {"am", "-3"};
  if (!prefix.empty()) am.insert(am.end(), {"--directory", prefix});
  toStderr(platform::Sprintf("applying upstream updates using `git am -3 --directory %s`\n", opts_.PackagePath));
  local.Stdin = patch_;
  auto st = local.Run(am);
  local.Stdin.reset();
  if (!st) {
    Error failed = errors::Errorf("update failed: failure running git am: %v: %s %s", st.error(), local.StderrText(),
                                  local.StdoutText());
    // A refused patch leaves git in the middle of applying it, with
    // conflicts in the package: give the package back as it was.
    (void)local.Run({"am", "--abort"});
    return Fail(failed);
  }
  return {};
}

}  // namespace packagetool::update
