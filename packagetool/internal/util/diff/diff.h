// Comparing a local package with its upstream through an outside diff
// program. Up to three copies are staged in temporary directories: the local
// package, the upstream at the commit its package file records, and the
// upstream at a target version.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/error.h"

namespace packagetool::diff {

using DiffType = std::string;
inline constexpr const char* kLocal = "local";
inline constexpr const char* kRemote = "remote";
inline constexpr const char* kCombined = "combined";
inline constexpr const char* k3Way = "3way";
const std::vector<std::string>& SupportedDiffTypes();
// The supported types joined with ", ".
const std::string& SupportedDiffTypesLabel();

// "at most 1 version permitted"
const platform::Error& ErrMultiVersion();

struct DirVersion {
  std::string dir;
  std::string version;
};
// DIR[@VERSION].
platform::Result<DirVersion> ParseDirVersion(const std::string& arg);
// The same, with "./" and "master" for an empty directory and version.
platform::Result<DirVersion> ParseDirVersionWithDefaults(const std::string& arg);

// Runs the comparison of two or three directories.
class PkgDiffer {
 public:
  virtual ~PkgDiffer() = default;
  virtual platform::Status Diff(const std::vector<std::string>& dirs) = 0;
};

// Fetches one upstream copy; returns the directory holding it.
class PkgGetter {
 public:
  virtual ~PkgGetter() = default;
  virtual platform::Result<std::string> GetPkg(const std::string& repo, const std::string& path,
                                               const std::string& ref) = 0;
};

// The default getter: a fresh clone into a new "zorp-*" directory.
class DefaultPkgGetter : public PkgGetter {
 public:
  platform::Result<std::string> GetPkg(const std::string& repo, const std::string& path,
                                       const std::string& ref) override;
};

// The default differ: the diff program on the staged directories, after
// their ".git" and "Zorpfile" are removed.
class DefaultPkgDiffer : public PkgDiffer {
 public:
  DiffType Type;
  std::string DiffTool;
  std::string DiffToolOpts;
  bool Debug = false;
  std::ostream* Output = nullptr;
  platform::Status Diff(const std::vector<std::string>& dirs) override;
};

struct Command {
  std::string Path;
  std::string Ref;
  DiffType Type = kLocal;
  std::string DiffTool;
  std::string DiffToolOpts;
  bool Debug = false;
  std::ostream* Output = nullptr;         // default: standard output
  std::shared_ptr<PkgDiffer> Differ;      // default: DefaultPkgDiffer
  std::shared_ptr<PkgGetter> Getter;      // default: DefaultPkgGetter

  // Checks the diff type and finds the diff tool on PATH.
  platform::Status Validate();
  platform::Status Run();
};

}  // namespace packagetool::diff
