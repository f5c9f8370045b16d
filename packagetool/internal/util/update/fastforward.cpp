// The strategies that work on fresh clones: fast-forward, force-delete-replace
// and resource-merge.
#include "packagetool/internal/errors/errors.h"
#include "packagetool/internal/util/get/get.h"
#include "packagetool/internal/util/pathutil/pathutil.h"
#include "packagetool/internal/util/update/update.h"
#include "packagetool/internal/zorpfile/zorpfileutil/zorpfileutil.h"
#include "platform/fs/files.h"
#include "platform/kyaml/copyutil.h"
#include "platform/kyaml/fileutil.h"
#include "platform/kyaml/merge3.h"

namespace packagetool::update {

using platform::Fail;
using platform::Status;

namespace {

// The recorded upstream with the repository and ref to update to.
zorpfile::Git targetGit(const UpdateOptions& o) {
  // Starts from the recorded upstream so that the package's directory in the repository carries
  // over.
  zorpfile::Git g = o.ZorpFile.upstream.git;
  g.Repo = o.ToRepo;
  g.Ref = o.ToRef;
  return g;
}

gitutil::RepoSpec cloneSpec(const std::string& repo, const std::string& dir, const std::string& ref) {
  gitutil::RepoSpec spec;
  spec.OrgRepo = repo;
  spec.Path = dir;
  spec.Ref = ref;
  return spec;
}

Status fetchOver(const UpdateOptions& o) {
  get::Command fetch;
  fetch.Git = targetGit(o);
  fetch.Destination = o.PackagePath;
  fetch.Clean = true;
  return fetch.Run();
}

// Fails when the local package differs from its source. The source is the recorded commit cloned
// from o.ToRepo, so that repository must hold the commit even when the update moves to another
// one.
Status errorIfChanged(const UpdateOptions& o) {
  const auto& g = o.ZorpFile.upstream.git;
  auto spec = cloneSpec(o.ToRepo, g.Directory, g.Commit);
  if (auto st = gitutil::ClonerUsingGitExec(spec); !st)
    return Fail(errors::Errorf("failed cloning git repo: %v", st.error()));
  platform::kyaml::RemoveAllOnExit cleanup(spec.Dir);
  auto diff = platform::kyaml::DiffDirs(spec.PackageDir(), pathutil::FollowRoot(o.PackagePath));
  if (!diff) return Fail(errors::Errorf("failed to compare local package to original source: %v", diff.error()));
  // The package file holds the upstream record, so differences in it do not count as local edits.
  diff->erase(zorpfile::kFileName);
  if (diff->empty()) return {};
  std::vector<std::string> paths(diff->begin(), diff->end());
  std::string text =
      platform::Sprintf("local package files have been modified: %v.\n  use a different update --strategy.", paths);
  // The text goes through %s because file names in it may contain a percent sign. The payload lets
  // a caller recognize this failure by type.
  return Fail(errors::Errorf("%s", text).WithPayload(DiffError{text}));
}

}  // namespace

Status FastForwardUpdater::Update(const UpdateOptions& o) {
  // Must precede the fetch, which replaces the local files.
  TV_TRY_STATUS(errorIfChanged(o));
  return fetchOver(o);
}

// Leaves out the comparison fast-forward makes, so committed local edits are overwritten.
Status ReplaceUpdater::Update(const UpdateOptions& o) { return fetchOver(o); }

// Three-way merge: the recorded commit is the common base, the target ref is the new version, and
// the local package receives the result.
Status ResourceMergeUpdater::Update(const UpdateOptions& o) {
  const auto& g = o.ZorpFile.upstream.git;
  auto original = cloneSpec(o.ToRepo, g.Directory, g.Commit);
  if (auto st = gitutil::ClonerUsingGitExec(original); !st)
    return Fail(errors::Errorf("failed to clone git repo: original source: %v", st.error()));
  platform::kyaml::RemoveAllOnExit cleanupOriginal(original.Dir);
  auto updated = cloneSpec(o.ToRepo, g.Directory, o.ToRef);
  if (auto st = gitutil::ClonerUsingGitExec(updated); !st)
    return Fail(errors::Errorf("failed to clone git repo: updated source: %v", st.error()));
  platform::kyaml::RemoveAllOnExit cleanupUpdated(updated.Dir);

  // Everything that can fail is settled before the local package changes:
  // the new version has the package, and the package file can be written.
  if (!platform::fs::IsDir(updated.PackageDir()))
    return Fail(errors::Errorf("missing subdirectory %s in repo %s at ref %s", g.Directory, o.ToRepo, o.ToRef));
  // Resolves the ref to a commit, so the next update has an exact base even if a branch moves on.
  TV_TRY(std::string commit, gitutil::RevParseHead(updated.PackageDir()));
  auto z = zorpfileutil::ReadFile(updated.PackageDir());
  // Upstream need not carry a readable package file; the local one then serves as the starting
  // point.
  if (!z) z = zorpfileutil::ReadFile(o.PackagePath);
  if (!z) return Fail(z.error());
  // Keeps the recorded directory; only commit, ref and repository change.
  z->upstream = o.ZorpFile.upstream;
  z->upstream.git.Commit = commit;
  z->upstream.git.Ref = o.ToRef;
  z->upstream.git.Repo = o.ToRepo;
  const std::string local = pathutil::FollowRoot(o.PackagePath);
  // Checked before the merge, while the local package is still untouched.
  TV_TRY_STATUS(zorpfileutil::CheckWriteFile(local, *z));
  if (auto st = platform::kyaml::Merge3(original.PackageDir(), updated.PackageDir(), local); !st)
    return Fail(errors::Wrap(st.error()));
  // Written last, so the new upstream record stands whatever the merge did to this file.
  return zorpfileutil::WriteFile(local, *z);
}

}  // namespace packagetool::update
