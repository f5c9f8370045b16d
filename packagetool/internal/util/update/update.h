// Updating a fetched package to another version of its upstream: the checks
// every update makes, the strategy table and the four strategies.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "packagetool/internal/gitutil/gitutil.h"
#include "packagetool/internal/zorpfile/zorpfile.h"
#include "platform/error.h"

namespace packagetool::update {

using StrategyType = std::string;
inline constexpr const char* kResourceMerge = "resource-merge";
inline constexpr const char* kFastForward = "fast-forward";
inline constexpr const char* kForceDeleteReplace = "force-delete-replace";
inline constexpr const char* kAlphaGitPatch = "alpha-git-patch";
// The strategy names offered to users, in order.
const std::vector<std::string>& Strategies();

struct UpdateOptions {
  zorpfile::ZorpFile ZorpFile;
  std::string ToRef;
  std::string ToRepo;
  std::string PackagePath;
  bool DryRun = false;
  bool Verbose = false;
  bool SimpleMessage = false;
  std::ostream* Output = nullptr;
};

class Updater {
 public:
  virtual ~Updater() = default;
  virtual platform::Status Update(const UpdateOptions& options) = 0;
};

class FastForwardUpdater : public Updater {
 public:
  platform::Status Update(const UpdateOptions& options) override;
};
class ReplaceUpdater : public Updater {
 public:
  platform::Status Update(const UpdateOptions& options) override;
};
class ResourceMergeUpdater : public Updater {
 public:
  platform::Status Update(const UpdateOptions& options) override;
};
class GitPatchUpdater : public Updater {
 public:
  platform::Status Update(const UpdateOptions& options) override;

 private:
  platform::Status calculatePatch();
  platform::Status destinationRefToCommitSha();
  platform::Status hardResetSourceFiles();
  platform::Status commitTargetFiles();
  platform::Status formatPatch();
  platform::Status patchLocalPackage();

  UpdateOptions opts_;
  std::string patch_;
  std::string toCommit_;
  gitutil::GitRunner gitRunner_;
  std::string packageRef_;
};

// The strategy table: a new updater per call.
const std::map<StrategyType, std::function<std::unique_ptr<Updater>()>>& StrategyTable();

// The error of fast-forward when the package has local changes.
struct DiffError {
  std::string text;
};

// The name of the temporary remote in the user's repository.
inline constexpr const char* kGitPatchRemote = "zorp-update-alpha-git-patch";

struct Command {
  std::string Path;
  std::string Ref;
  std::string Repo;
  StrategyType Strategy;
  bool DryRun = false;
  bool Verbose = false;
  bool SimpleMessage = false;
  std::ostream* Output = nullptr;

  platform::Status Run() const;
};

}  // namespace packagetool::update
