/*
 * Copies, moves and compares package trees while leaving out entries named ".git". CopyDir and
 * DiffDirs get that rule from WalkTree, which filters as it visits; MoveDir renames the whole tree
 * first and deletes those entries afterwards. Symbolic links are handled as links throughout.
 */
#include "platform/kyaml/copyutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <vector>

#include "platform/fs/fd.h"
#include "platform/fs/files.h"

namespace platform::kyaml {

Status WalkTree(const std::string& root, const TreeFunc& fn) {
  // Joining a dummy "x" and cutting it off again yields the root with exactly the separator that
  // Join puts in: "/pkg" gives "/pkg/x", then "/pkg/". Cutting that length off a full path leaves
  // the relative one.
  const std::string joined = fs::Join(root, "x");
  const std::string prefix = joined.substr(0, joined.size() - 1);
  return fs::Walk(root, [&](const std::string& path, const fs::FileInfo& info) -> Status {
    if (path == root) return Ok();
    // A directory is skipped with all it holds. A plain file of that name, as in a submodule, has
    // nothing below it and is just passed over.
    if (info.name == ".git") return info.is_dir ? Fail(fs::SkipDir()) : Ok();
    return fn(path.substr(prefix.size()), path, info);
  });
}

bool HasPathElement(const std::string& path, const std::string& element) {
  size_t i = 0;
  // The bound includes the end of the string, so an empty path, or the part after a trailing
  // slash, counts as one empty element.
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (path.compare(i, j - i, element) == 0) return true;
    i = j + 1;
  }
  return false;
}

Status CopyDir(const std::string& src, const std::string& dst) {
  TV_TRY(fs::FileInfo root, fs::Stat(src));
  if (!root.is_dir) return Fail(Error(Sprintf("%s is not a directory", src)));
  TV_TRY_STATUS(fs::MkdirAll(dst, 0700));
  if (::chmod(dst.c_str(), root.mode) != 0) return Fail(fs::ErrnoError("chmod", dst, errno));
  return WalkTree(src, [&](const std::string& rel, const std::string& from, const fs::FileInfo& info) -> Status {
    const std::string to = fs::Join(dst, rel);
    if (info.is_symlink) {
      TV_TRY(std::string target, fs::ReadLink(from));
      (void)fs::Remove(to);
      // symlink fails if the name is taken, hence the removal first. Its own result can be
      // ignored: if something is still there, this call reports it.
      if (::symlink(target.c_str(), to.c_str()) != 0) return Fail(fs::ErrnoError("symlink", to, errno));
      // Links must not reach the chmod below, which would follow them and change the target's
      // mode.
      return Ok();
    }
    if (info.is_dir) {
      TV_TRY_STATUS(fs::MkdirAll(to, 0700));
    } else {
      TV_TRY_STATUS(fs::CopyFile(from, to));
    }
    if (::chmod(to.c_str(), info.mode) != 0) return Fail(fs::ErrnoError("chmod", to, errno));
    return Ok();
  });
}

namespace {

// Removes the entries named ".git" anywhere below dir, without following
// symbolic links.
Status removeGitElements(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return Fail(fs::ErrnoError("open", dir, errno));
  // Subdirectories are gathered and the handle closed before anything is deleted or entered, so
  // the listing is not disturbed and deep trees do not hold one open handle per level.
  std::vector<std::string> subdirs;
  bool git = false;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (name == ".git") {
      git = true;
      continue;
    }
    bool is_dir = e->d_type == DT_DIR;
    // Some file systems do not report the type. The fallback must not follow links, or the cleanup
    // would reach outside the tree.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      is_dir = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    if (is_dir) subdirs.emplace_back(name);
  }
  ::closedir(d);
  if (git) TV_TRY_STATUS(fs::RemoveAll(fs::Join(dir, ".git")));
  for (const std::string& sub : subdirs) TV_TRY_STATUS(removeGitElements(fs::Join(dir, sub)));
  return Ok();
}

}  // namespace

Result<bool> MoveDir(const std::string& src, const std::string& dst) {
  // A failed rename leaves both sides as they were, so the caller can fall back to CopyDir.
  if (::rename(src.c_str(), dst.c_str()) != 0) return false;
  TV_TRY_STATUS(removeGitElements(dst));
  return true;
}

Result<std::set<std::string>> DiffDirs(const std::string& a, const std::string& b) {
  struct Entry {
    bool dir, link;
  };
  std::map<std::string, Entry> left, right;
  auto collect = [](std::map<std::string, Entry>& into) {
    return [&into](const std::string& rel, const std::string&, const fs::FileInfo& info) -> Status {
      into.emplace(rel, Entry{info.is_dir, info.is_symlink});
      return Ok();
    };
  };
  TV_TRY_STATUS(WalkTree(a, collect(left)));
  TV_TRY_STATUS(WalkTree(b, collect(right)));
  std::set<std::string> diff;
  for (const auto& [rel, e] : left) {
    auto other = right.find(rel);
    if (other == right.end()) {
      diff.insert(rel);
      continue;
    }
    const Entry& o = other->second;
    // A change of type is a difference by itself, even if a link leads to a file with the same
    // contents.
    if (e.dir != o.dir || e.link != o.link) {
      diff.insert(rel);
      continue;
    }
    // Directories match by being present in both trees; their entries are compared under their own
    // paths.
    if (e.dir) continue;
    // A link is compared by its text: what it leads to is no part of the
    // package.
    auto read = e.link ? fs::ReadLink : fs::ReadFile;
    TV_TRY(std::string x, read(fs::Join(a, rel)));
    TV_TRY(std::string y, read(fs::Join(b, rel)));
    if (x != y) diff.insert(rel);
  }
  for (const auto& [rel, e] : right)
    if (!left.count(rel)) diff.insert(rel);
  return diff;
}

}  // namespace platform::kyaml
