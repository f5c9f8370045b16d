#include "packagetool/internal/util/get/get.h"

#include <filesystem>
#include <system_error>

#include "packagetool/internal/errors/errors.h"
#include "packagetool/internal/gitutil/gitutil.h"
#include "packagetool/internal/util/pathutil/pathutil.h"
#include "packagetool/internal/zorpfile/zorpfileutil/zorpfileutil.h"
#include "platform/fs/files.h"
#include "platform/kyaml/copyutil.h"
#include "platform/kyaml/fileutil.h"

namespace packagetool::get {

namespace fs = std::filesystem;
using platform::Fail;
using platform::Status;

namespace {

// Records the origin (the fetched commit) in the staged package's file. The
// search for an existing package file starts in the staging directory, which
// lies beside the destination, so it finds what a search from the
// destination would.
Status upsertZorpfile(const Command& c, const std::string& stage, const std::string& commit) {
  // A package file fetched as a symbolic link is not the package's: it is
  // neither read nor written through, and the package gets a file of its own.
  const std::string own = pathutil::Join(stage, zorpfile::kFileName);
  if (auto info = platform::fs::Lstat(own); info && info->is_symlink) TV_TRY_STATUS(platform::fs::Remove(own));
  auto found = zorpfileutil::ReadFile(stage);
  zorpfile::ZorpFile z;
  if (found) {
    z = std::move(*found);
  } else {
    z.Header = zorpfile::TypeMeta();
    z.Header.Metadata.Name = c.Name;
  }
  z.upstream = {};
  z.upstream.Type = zorpfile::kGitOrigin;
  z.upstream.git = {commit, c.Git.Repo, c.Git.Directory, c.Git.Ref};
  return zorpfileutil::WriteFile(stage, z);
}

// Puts the staged package at dest. A package being replaced is moved aside
// first and put back when the new one cannot take its place, so dest holds
// the old package or the new one, never a part of either.
Status moveIntoPlace(const std::string& stage, const std::string& dest, bool replace) {
  if (!replace) {
    if (auto st = platform::fs::Rename(stage, dest); !st) return Fail(errors::Wrap(st.error()));
    return {};
  }
  const std::string aside = stage + ".old";
  if (auto st = platform::fs::Rename(dest, aside); !st) return Fail(errors::Wrap(st.error()));
  if (auto st = platform::fs::Rename(stage, dest); !st) {
    (void)platform::fs::Rename(aside, dest);
    return Fail(errors::Wrap(st.error()));
  }
  (void)platform::fs::RemoveAll(aside);
  return {};
}

// A destination that is the working directory, or lies above it, cannot be
// removed and replaced: the removal would empty it and then fail, losing the
// package. Such a destination is refused before anything is fetched.
Status checkReplaceable(const std::string& dest, const std::string& shown) {
  TV_TRY(std::string abs, platform::fs::Abs(dest));
  TV_TRY(std::string cwd, platform::fs::Abs("."));
  if (cwd == abs || cwd.starts_with(abs == "/" ? abs : abs + "/"))
    return Fail(errors::Errorf("cannot replace %s: it holds the current working directory", shown));
  return {};
}

}  // namespace

Status Command::DefaultValues() {
  if (Git.Repo.empty()) return Fail(errors::Errorf("must specify repo"));
  if (Git.Ref.empty()) return Fail(errors::Errorf("must specify ref"));
  if (Destination.empty()) return Fail(errors::Errorf("must specify destination"));
  if (Git.Directory.empty()) return Fail(errors::Errorf("must specify remote subdirectory"));
  if (Name.empty()) Name = platform::fs::Base(Destination);
  return {};
}

Status Command::Run() const {
  Command c = *this;
  TV_TRY_STATUS(c.DefaultValues());
  std::error_code ec;
  if (!c.Clean && fs::symlink_status(c.Destination, ec).type() != fs::file_type::not_found)
    return Fail(errors::Errorf("destination directory %s already exists", c.Destination));
  // A package directory given through a symbolic link is replaced where the
  // link leads; the link stays.
  std::string dest = c.Clean ? pathutil::FollowRoot(c.Destination) : c.Destination;
  if (c.Clean) TV_TRY_STATUS(checkReplaceable(dest, c.Destination));
  if (!c.Git.Directory.ends_with("file://")) c.Git.Directory = platform::fs::Clean(c.Git.Directory);

  gitutil::RepoSpec spec;
  spec.OrgRepo = c.Git.Repo;
  spec.Path = c.Git.Directory;
  spec.Ref = c.Git.Ref;
  if (auto st = gitutil::ClonerUsingGitExec(spec); !st)
    return Fail(errors::Errorf("failed to clone git repo: %v", st.error()));
  platform::kyaml::RemoveAllOnExit cleanup(spec.Dir);

  // The package is assembled beside the destination and moved into place
  // only when complete: a version without the package directory, or any
  // later failure, leaves the destination as it was (absent, or the old
  // package).
  const std::string parent = platform::fs::Dir(dest);
  if (auto st = platform::fs::MkdirAll(parent, 0700); !st) return Fail(errors::Wrap(st.error()));
  auto stage = platform::fs::MakeTempDir(parent, ".zorp-get-");
  if (!stage) return Fail(errors::Wrap(stage.error()));
  platform::kyaml::RemoveAllOnExit cleanupStage(*stage);
  // The clone holds the package's directory itself (the clone resolved the
  // links on the way to it). Only a version without it is "missing"; a move
  // or copy that fails (a full disk) says so in its own words.
  const std::string packageDir = spec.PackageDir();
  if (auto info = platform::fs::Stat(packageDir); !info || !info->is_dir) {
    platform::Error cause =
        info ? platform::Error(platform::Sprintf("%s is not a directory", packageDir)) : info.error();
    return Fail(errors::WrapPrefixf(cause, "missing subdirectory %s in repo %s at ref %s\n", c.Git.Directory,
                                    c.Git.Repo, c.Git.Ref));
  }
  // The clone is removed afterwards, so its copy of the package is moved
  // into the staging directory rather than copied, when both lie on one file
  // system. The commit is read first, while the package is still inside the
  // clone, from the clone's own files.
  TV_TRY(std::string commit, gitutil::HeadCommit(spec.Dir));
  auto moved = platform::kyaml::MoveDir(packageDir, *stage);
  if (!moved) return Fail(errors::Wrap(moved.error()));
  if (!*moved) {
    if (auto st = platform::kyaml::CopyDir(packageDir, *stage); !st) return Fail(errors::Wrap(st.error()));
  }
  TV_TRY_STATUS(upsertZorpfile(c, *stage, commit));
  const bool replace = c.Clean && fs::symlink_status(dest, ec).type() != fs::file_type::not_found;
  return moveIntoPlace(*stage, dest, replace);
}

}  // namespace packagetool::get
