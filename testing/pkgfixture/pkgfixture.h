// Fixtures for package tests: a temporary directory tree and git
// repositories made in it with the real git, with a fixed identity.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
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
// the life of the object (GIT_AUTHOR_*, GIT_COMMITTER_*, GIT_CONFIG_GLOBAL: a file
// in HOME that only turns automatic maintenance off,
// GIT_CONFIG_NOSYSTEM, HOME).
class GitEnv {
 public:
  explicit GitEnv(const std::string& home);
  ~GitEnv();

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
  std::vector<std::string> unset_;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A temporary tree for package tests: git isolated and given an identity
// (home in "home"), $TMPDIR set to its "tmp" directory and $ZORP_CACHE_DIR to
// "cache", so that tests can see what temporary directories stay behind.
class PackageSandbox : public TempTree {
 public:
  PackageSandbox();
  ~PackageSandbox();
  // The number of entries left in "tmp".
  int TempLeftovers() const;

 private:
  std::unique_ptr<GitEnv> git_;
  std::unique_ptr<ScopedEnv> tmp_, cache_;
};

// Runs git with args in dir; returns its standard output. Fails the test on
// error.
std::string Git(const std::string& dir, const std::vector<std::string>& args);
// Creates a repository (branch master) at dir.
void GitInit(const std::string& dir);
// Stages everything and commits; returns the new commit id.
std::string GitCommitAll(const std::string& dir, const std::string& message);

}  // namespace torvane_testing
