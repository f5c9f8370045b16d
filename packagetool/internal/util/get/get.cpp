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

Status upsertZorpfile(const Command& c, const std::string& packageDir) {
  auto found = zorpfileutil::ReadFile(c.Destination);
  zorpfile::ZorpFile z;
  if (found) {
    z = std::move(*found);
  } else {
    z.Header = zorpfile::TypeMeta();
    z.Header.Metadata.Name = c.Name;
  }
  TV_TRY(std::string commit, gitutil::RevParseHead(packageDir));
  z.upstream = {};
  z.upstream.Type = zorpfile::kGitOrigin;
  z.upstream.git = {commit, c.Git.Repo, c.Git.Directory, c.Git.Ref};
  return zorpfileutil::WriteFile(c.Destination, z);
}

// A destination that is the working directory, or lies above it, cannot be
// removed and replaced: the removal would empty it and then fail, losing the
// package. Such a destination is refused before anything is fetched.
Status checkReplaceable(const std::string& dest) {
  TV_TRY(std::string abs, platform::fs::Abs(dest));
  TV_TRY(std::string cwd, platform::fs::Abs("."));
  if (cwd == abs || cwd.starts_with(abs == "/" ? abs : abs + "/"))
    return Fail(errors::Errorf("cannot replace %s: it holds the current working directory", dest));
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
  if (c.Clean) TV_TRY_STATUS(checkReplaceable(c.Destination));
  if (!c.Git.Directory.ends_with("file://")) c.Git.Directory = platform::fs::Clean(c.Git.Directory);

  gitutil::RepoSpec spec;
  spec.OrgRepo = c.Git.Repo;
  spec.Path = c.Git.Directory;
  spec.Ref = c.Git.Ref;
  if (auto st = gitutil::ClonerUsingGitExec(spec); !st)
    return Fail(errors::Errorf("failed to clone git repo: %v", st.error()));
  platform::kyaml::RemoveAllOnExit cleanup(spec.Dir);

  if (c.Clean) {
    fs::remove_all(c.Destination, ec);
    if (ec) return Fail(errors::Errorf("remove %s: %s", c.Destination, ec.message()));
  }
  const std::string packageDir = spec.PackageDir();
  if (auto st = platform::kyaml::CopyDir(packageDir, c.Destination); !st) {
    return Fail(errors::WrapPrefixf(st.error(), "missing subdirectory %s in repo %s at ref %s\n", c.Git.Directory,
                                    c.Git.Repo, c.Git.Ref));
  }
  return upsertZorpfile(c, packageDir);
}

}  // namespace packagetool::get
