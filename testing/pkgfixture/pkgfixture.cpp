/*
 * Builds throwaway directory trees and git repositories for tests and points the process
 * environment at them. The environment guards save each variable when made and put it back when
 * destroyed, so guards over the same variable must be nested. Helper failures in git are reported
 * to GoogleTest as non-fatal, so the calling test runs on.
 */
#include "testing/pkgfixture/pkgfixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/context.h"
#include "platform/process/process.h"

namespace torvane_testing {

namespace fs = std::filesystem;

// mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
TempTree::TempTree(const std::string& prefix) {
  std::string tmpl = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) ADD_FAILURE() << "mkdtemp " << tmpl;
  root_ = fs::path(buf.data());
}

// The error_code overloads keep the destructor from throwing. Owner permissions come first because
// a test may have taken them from the root, which would block the removal.
TempTree::~TempTree() {
  std::error_code ec;
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root_, ec);
}

void TempTree::Write(const std::string& rel, const std::string& text, fs::perms mode) const {
  fs::path p = root_ / rel;
  fs::create_directories(p.parent_path());
  {
    // The inner scope closes the file before its mode is set; setting the mode last lets a
    // read-only file be written first.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
  }
  fs::permissions(p, mode);
}

std::string TempTree::Read(const std::string& rel) const {
  std::ifstream in(root_ / rel, std::ios::binary);
  // A file that cannot be opened reads as an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The link itself is looked at, so a dangling symlink exists.
bool TempTree::Exists(const std::string& rel) const { return fs::exists(fs::symlink_status(root_ / rel)); }

GitEnv::GitEnv(const std::string& home) {
  // The sandbox's only configuration turns git's automatic maintenance off:
  // every fetch and commit would otherwise start "git maintenance run
  // --auto", an eighth of the processes a test starts, for repositories that
  // live a second.
  std::string global = "/dev/null";
  if (!home.empty()) {
    std::error_code ec;
    fs::create_directories(home, ec);
    const fs::path file = fs::path(home) / ".gitconfig-sandbox";
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "[maintenance]\n\tauto = false\n[gc]\n\tauto = 0\n";
    // Git is pointed at the file only once it is written out; otherwise the global configuration
    // stays /dev/null.
    if (out.flush()) global = file.string();
  }
  const std::vector<std::pair<std::string, std::string>> vars = {
      {"GIT_AUTHOR_NAME", "Test Author"},     {"GIT_AUTHOR_EMAIL", "author@example.com"},
      {"GIT_COMMITTER_NAME", "Test Author"},  {"GIT_COMMITTER_EMAIL", "author@example.com"},
      {"GIT_CONFIG_GLOBAL", global},          {"GIT_CONFIG_NOSYSTEM", "1"},
      {"HOME", home},
  };
  for (const auto& [k, v] : vars) {
    // A variable set to "" is saved and one that was not set is listed apart, so each returns to
    // its own state.
    if (const char* old = std::getenv(k.c_str())) {
      saved_.push_back({k, old});
    } else {
      unset_.push_back(k);
    }
    ::setenv(k.c_str(), v.c_str(), 1);
  }
}

GitEnv::~GitEnv() {
  for (const auto& [k, v] : saved_) ::setenv(k.c_str(), v.c_str(), 1);
  for (const auto& k : unset_) ::unsetenv(k.c_str());
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  ::setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
  else ::unsetenv(name_.c_str());
}

// The base picks its root before TMPDIR changes. The guards, being members, restore the
// environment before the base removes the tree.
PackageSandbox::PackageSandbox() : TempTree("pkgsandbox-") {
  fs::create_directories(root() / "tmp");
  git_ = std::make_unique<GitEnv>(Path("home"));
  tmp_ = std::make_unique<ScopedEnv>("TMPDIR", Path("tmp"));
  cache_ = std::make_unique<ScopedEnv>("ZORP_CACHE_DIR", Path("cache"));
}

PackageSandbox::~PackageSandbox() = default;

int PackageSandbox::TempLeftovers() const {
  // Counts direct entries only; a directory left behind is one, whatever it holds.
  return int(std::distance(fs::directory_iterator(root() / "tmp"), fs::directory_iterator()));
}

std::string Git(const std::string& dir, const std::vector<std::string>& args) {
  platform::process::Command cmd;
  cmd.name = "git";
  cmd.args = args;
  cmd.dir = dir;
  auto out = platform::process::Run(platform::Context::Background(), cmd);
  if (!out) {
    std::string err = out.error().Message();
    if (const auto* x = out.error().Find<platform::process::ExitError>()) err += ": " + x->stderr_text;
    std::string line = "git";
    for (const auto& a : args) line += " " + a;
    ADD_FAILURE() << line << " in " << dir << ": " << err;
    return "";
  }
  return out->stdout_text;
}

void GitInit(const std::string& dir) {
  fs::create_directories(dir);
  Git(dir, {"init", "-q", "-b", "master"});
}

std::string GitCommitAll(const std::string& dir, const std::string& message) {
  Git(dir, {"add", "-A"});
  Git(dir, {"commit", "-q", "--allow-empty", "-m", message});
  // If git failed, the id is "" and the trimming loop stops at once.
  std::string id = Git(dir, {"rev-parse", "HEAD"});
  while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
  return id;
}

}  // namespace torvane_testing
