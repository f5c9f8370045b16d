// Runs a program with directories out of its reach, for the install test
// where no mount may cover them (a sandbox that grants no mounts):
//
//   hide_trees DIR... -- PROGRAM [ARGS...]
//
// Below each DIR no file can be read or run and no directory listed; the
// rest of the file system stays as it was. It uses Landlock, which needs
// neither privileges nor a mount: every directory beside the path from / to
// a DIR (and every file in the directories on that path) stays open, and
// nothing else does, so the directories on the path themselves cannot be
// listed either. Ends with status 125 and the reason when the system
// refuses Landlock.
#include <dirent.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr __u64 kFileAccess = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE;
constexpr __u64 kHandled = kFileAccess | LANDLOCK_ACCESS_FS_READ_DIR;

[[noreturn]] void Refused(const std::string& what) {
  std::fprintf(stderr, "hide_trees: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(125);
}

// "/a/b" is "/a/b" itself or lies below it.
bool Within(const std::string& path, const std::string& dir) {
  return path == dir || (path.starts_with(dir) && (dir == "/" || path[dir.size()] == '/'));
}

std::string Join(const std::string& dir, const char* name) { return (dir == "/" ? "" : dir) + "/" + name; }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> hidden;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    char* real = ::realpath(argv[i], nullptr);
    if (!real) Refused(std::string("no directory ") + argv[i]);
    hidden.emplace_back(real);
    std::free(real);
  }
  if (hidden.empty() || i + 1 >= argc) {
    std::fprintf(stderr, "usage: hide_trees DIR... -- PROGRAM [ARGS...]\n");
    return 2;
  }
  char** program = argv + i + 1;

  landlock_ruleset_attr attr{};
  attr.handled_access_fs = kHandled;
  int ruleset = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
  if (ruleset < 0) Refused("Landlock is not available");

  // The directories on the paths to the hidden ones, "/" first.
  std::vector<std::string> on_path;
  for (const std::string& h : hidden)
    for (std::size_t at = 0; (at = h.find('/', at)) != std::string::npos; ++at)
      on_path.push_back(at == 0 ? "/" : h.substr(0, at));
  for (const std::string& dir : on_path) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) Refused("cannot list " + dir);
    while (dirent* e = ::readdir(d)) {
      if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
      const std::string path = Join(dir, e->d_name);
      // Neither what is hidden, nor a way to it, nor a link into it.
      char* real = ::realpath(path.c_str(), nullptr);
      if (!real) continue;  // a dangling link
      const std::string target = real;
      std::free(real);
      bool keep = true;
      for (const std::string& h : hidden)
        if (Within(target, h) || Within(h, target)) keep = false;
      if (!keep) continue;
      int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat st {};
      landlock_path_beneath_attr rule{};
      rule.parent_fd = fd;
      rule.allowed_access = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? kHandled : kFileAccess;
      // A directory left closed would close all below it; a file (a socket,
      // a device) that takes no rule only stays closed itself.
      if (::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0 &&
          rule.allowed_access == kHandled)
        Refused("cannot leave " + path + " open");
      ::close(fd);
    }
    ::closedir(d);
  }
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) Refused("no_new_privs");
  if (::syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) Refused("Landlock refused the rules");
  ::close(ruleset);
  ::execvp(program[0], program);
  std::fprintf(stderr, "hide_trees: cannot run %s: %s\n", program[0], std::strerror(errno));
  return 127;
}
