// Fixtures for package tests: a temporary directory tree and git
// repositories made in it with the real git, with a fixed identity.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace torvane_testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it on destruction.
class TempTree {
 public:
  explicit TempTree(const std::string& prefix = "pkgtest-");
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::string Path(const std::string& rel) const { return (root_ / rel).string(); }
  // Writes a file (parents created) with the given mode.
  void Write(const std::string& rel, const std::string& text,
             std::filesystem::perms mode = std::filesystem::perms(0644)) const;
  std::string Read(const std::string& rel) const;
  bool Exists(const std::string& rel) const;

 private:
  std::filesystem::path root_;
};

// Sets the git identity and isolates git from the user's configuration for
// the life of the object (GIT_AUTHOR_*, GIT_COMMITTER_*, GIT_CONFIG_GLOBAL,
// GIT_CONFIG_NOSYSTEM, HOME).
class GitEnv {
 public:
  explicit GitEnv(const std::string& home);
  ~GitEnv();

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
  std::vector<std::string> unset_;
};

// Runs git with args in dir; returns its standard output. Fails the test on
// error.
std::string Git(const std::string& dir, const std::vector<std::string>& args);
// Creates a repository (branch master) at dir.
void GitInit(const std::string& dir);
// Stages everything and commits; returns the new commit id.
std::string GitCommitAll(const std::string& dir, const std::string& message);

}  // namespace torvane_testing
