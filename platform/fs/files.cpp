/*
 * Wraps POSIX file calls so that failures come back as a Status or Result with the path and the
 * errno text, and adds path helpers, most of which work on text alone. Writing functions end with
 * a checked close, so that a late error is reported. The Regular variants and CopyFile open
 * without blocking and check the type of the open descriptor before transferring data. RemoveAll
 * and Walk recurse through ReadDir and Join and do not follow symbolic links inside the tree.
 */
#include "platform/fs/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/fd.h"

namespace platform::fs {
namespace {

// The mask keeps the permission, setuid, setgid and sticky bits and drops the file type.
// is_symlink can be true only by way of Lstat, because stat reports on the target of a link.
FileInfo InfoFrom(const std::string& path, const struct stat& st) {
  FileInfo fi;
  fi.name = Base(path);
  fi.is_dir = S_ISDIR(st.st_mode);
  fi.is_symlink = S_ISLNK(st.st_mode);
  fi.mode = st.st_mode & 07777;
  fi.size = st.st_size;
  return fi;
}

// The caller's flags choose between truncating and appending. mode matters just when the file is
// created, and the umask still applies. A failure midway can leave part of the data in the file.
Status WriteWithFlags(const std::string& path, std::string_view data, mode_t mode, int flags) {
  Fd fd(::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, mode));
  if (!fd) return Fail(ErrnoError("open", path, errno));
  // The seven characters "write: " are cut from WriteAll's message so that the path can go in:
  // "write: no space left on device" becomes "write /x: no space left on device". The prefix must
  // stay the same in both places.
  if (auto st = WriteAll(fd.Get(), data); !st)
    return Fail(Errorf("write %s: %s", path, st.error().Message().substr(std::string_view("write: ").size())));
  // Release gives up ownership first, so the Fd destructor does not close the same number again.
  if (::close(fd.Release()) != 0) return Fail(ErrnoError("close", path, errno));
  return Ok();
}

// The six X characters must stay at the end, where mkdtemp and mkostemp replace them in place.
std::string ExpandTemplate(const std::string& dir, std::string_view prefix) {
  return Join(dir.empty() ? TempDir() : dir, std::string(prefix) + "XXXXXX");
}

}  // namespace

Result<FileInfo> Stat(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Fail(ErrnoError("stat", path, errno));
  return InfoFrom(path, st);
}

Result<FileInfo> Lstat(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return Fail(ErrnoError("lstat", path, errno));
  return InfoFrom(path, st);
}

// lstat looks at the link itself, so a dangling link exists here although Stat fails on it.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsDir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<std::string> ReadFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return Fail(ErrnoError("open", path, errno));
  return ReadAll(fd.Get(), path);
}

Result<std::string> ReadRegularFile(const std::string& path, std::int64_t max_bytes) {
  // O_NONBLOCK: opening a FIFO for reading would wait for a writer.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return Fail(ErrnoError("open", path, errno));
  struct stat st;
  // Asking the descriptor rather than the path means the file examined is the one read, even if
  // the path is replaced meanwhile.
  if (::fstat(fd.Get(), &st) != 0) return Fail(ErrnoError("stat", path, errno));
  if (S_ISDIR(st.st_mode)) return Fail(ErrnoError("read", path, EISDIR));
  if (!S_ISREG(st.st_mode)) return Fail(Errorf("read %s: not a regular file", path));
  if (st.st_size > max_bytes) return Fail(Errorf("read %s: file is larger than %d bytes", path, max_bytes));
  std::string out;
  // The spare byte leaves room for the read that reports the end. A 4-byte file gets 5 bytes: the
  // first read returns 4, the next 0.
  out.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      // The file grew while it was read.
      if (static_cast<std::int64_t>(got) > max_bytes)
        return Fail(Errorf("read %s: file is larger than %d bytes", path, max_bytes));
      // Here got is at most max_bytes, so the new size exceeds it and the next read has room; a
      // read of zero bytes would look like the end. With max_bytes 10 and a growing 4-byte file
      // the buffer goes 5, 10, 11, and filling 11 proves the limit is passed.
      out.resize(std::min<std::size_t>(out.size() * 2, static_cast<std::size_t>(max_bytes) + 1));
    }
    ssize_t n = ::read(fd.Get(), out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(ErrnoError("read", path, errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (static_cast<std::int64_t>(got) > max_bytes)
    return Fail(Errorf("read %s: file is larger than %d bytes", path, max_bytes));
  out.resize(got);
  return out;
}

Status WriteFile(const std::string& path, std::string_view data, mode_t mode) {
  return WriteWithFlags(path, data, mode, O_TRUNC);
}

Status WriteRegularFile(const std::string& path, std::string_view data, mode_t mode) {
  // O_NONBLOCK keeps a FIFO without a reader from blocking the open; the
  // file is examined before anything is truncated.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
  if (!fd) {
    // Saved because the lstat below can change errno.
    int err = errno;
    struct stat st;
    if (err == ELOOP || (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)))
      return Fail(Errorf("refusing to write %s: it is a symbolic link", path));
    // A non-blocking open for writing gives ENXIO on a FIFO that has no reader.
    if (err == ENXIO) return Fail(Errorf("refusing to write %s: it is not a regular file", path));
    return Fail(ErrnoError("open", path, err));
  }
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0) return Fail(ErrnoError("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return Fail(Errorf("refusing to write %s: it is not a regular file", path));
  if (::ftruncate(fd.Get(), 0) != 0) return Fail(ErrnoError("truncate", path, errno));
  int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags >= 0) (void)::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
  if (auto w = WriteAll(fd.Get(), data); !w)
    return Fail(Errorf("write %s: %s", path, w.error().Message().substr(std::string_view("write: ").size())));
  if (::close(fd.Release()) != 0) return Fail(ErrnoError("close", path, errno));
  return Ok();
}

// O_NOFOLLOW refuses a link as the last element of either path; links among the directories before
// it are still followed.
Status CopyFile(const std::string& from, const std::string& to, mode_t mode) {
  Fd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!in) {
    if (errno == ELOOP) return Fail(Errorf("refusing to read %s: it is a symbolic link", from));
    return Fail(ErrnoError("open", from, errno));
  }
  struct stat st;
  if (::fstat(in.Get(), &st) != 0) return Fail(ErrnoError("stat", from, errno));
  if (!S_ISREG(st.st_mode)) return Fail(Errorf("read %s: not a regular file", from));
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
  if (!out) {
    if (errno == ELOOP) return Fail(Errorf("refusing to write %s: it is a symbolic link", to));
    return Fail(ErrnoError("open", to, errno));
  }
  if (::fstat(out.Get(), &st) != 0) return Fail(ErrnoError("stat", to, errno));
  if (!S_ISREG(st.st_mode)) return Fail(Errorf("refusing to write %s: it is not a regular file", to));
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(in.Get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(ErrnoError("read", from, errno));
    if (n == 0) break;
    // A write may take fewer bytes than asked. If 40 KiB of a 64 KiB block are taken, done makes
    // the next write start at the remaining 24 KiB.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out.Get(), buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return Fail(ErrnoError("write", to, errno));
      done += w;
    }
  }
  // A file system may report a full disk only when the file is closed.
  if (::close(out.Release()) != 0) return Fail(ErrnoError("close", to, errno));
  return Ok();
}

Result<std::string> ReadLink(const std::string& path) {
  std::string text(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
    if (n < 0) return Fail(ErrnoError("readlink", path, errno));
    // readlink cuts a long target without an error, so a full buffer may hold a truncated one. A
    // 256-byte target fills the first buffer and is read again with 512.
    if (static_cast<std::size_t>(n) < text.size()) {
      text.resize(static_cast<std::size_t>(n));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

Status AppendFile(const std::string& path, std::string_view data, mode_t mode) {
  return WriteWithFlags(path, data, mode, O_APPEND);
}

Status Mkdir(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0) return Fail(ErrnoError("mkdir", path, errno));
  return Ok();
}

// Recurses upwards to the nearest existing directory and creates on the way back: with only "a"
// present, "a/b/c" makes "a/b" first. Parents already made stay if a later step fails.
Status MkdirAll(const std::string& path, mode_t mode) {
  if (IsDir(path)) return Ok();
  if (Exists(path)) return Fail(ErrnoError("mkdir", path, ENOTDIR));
  std::string parent = Dir(path);
  // Dir returns "/" and "." unchanged, and the comparison ends the recursion there.
  if (parent != path && !parent.empty()) TV_TRY_STATUS(MkdirAll(parent, mode));
  // EEXIST is fine for a directory, which another process may have just made. It also covers "a/",
  // whose parent "a" was created by the recursive call.
  if (::mkdir(path.c_str(), mode) != 0 && !(errno == EEXIST && IsDir(path)))
    return Fail(ErrnoError("mkdir", path, errno));
  return Ok();
}

Result<std::vector<std::string>> ReadDir(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (!d) return Fail(ErrnoError("open", path, errno));
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    names.emplace_back(n);
  }
  ::closedir(d);
  // readdir promises no order; sorting makes listings and walks repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

Status Remove(const std::string& path) {
  if (::remove(path.c_str()) != 0) return Fail(ErrnoError("remove", path, errno));
  return Ok();
}

// A missing path counts as success. lstat makes a link be removed itself, leaving its target
// alone, and contents go first because a directory must be empty to be removed.
Status RemoveAll(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return Ok();
    return Fail(ErrnoError("lstat", path, errno));
  }
  if (S_ISDIR(st.st_mode)) {
    TV_TRY(auto names, ReadDir(path));
    for (const auto& n : names) TV_TRY_STATUS(RemoveAll(Join(path, n)));
  }
  if (::remove(path.c_str()) != 0 && errno != ENOENT) return Fail(ErrnoError("remove", path, errno));
  return Ok();
}

Status Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    return Fail(Error(Sprintf("rename %s %s: %s", from, to, ErrnoText(errno)))
                    .WithPayload(PathError{"rename", from, errno}));
  return Ok();
}

// One shared object that is never deleted; the walk recognises it with Is.
const Error& SkipDir() {
  static const Error* e = new Error("skip this directory");
  return *e;
}

namespace {
// fn sees a directory before its contents. SkipDir returned for a directory gives Ok before its
// names are read, so its siblings are still visited; other errors end the walk. As info comes from
// Lstat, a link to a directory is passed to fn but not entered.
Status WalkAt(const std::string& path, const FileInfo& info, const WalkFunc& fn) {
  Status st = fn(path, info);
  if (!st) {
    if (info.is_dir && st.error().Is(SkipDir())) return Ok();
    return st;
  }
  if (!info.is_dir) return Ok();
  TV_TRY(auto names, ReadDir(path));
  for (const auto& n : names) {
    std::string child = Join(path, n);
    TV_TRY(FileInfo ci, Lstat(child));
    Status cs = WalkAt(child, ci, fn);
    if (!cs) return cs;
  }
  return Ok();
}
}  // namespace

Status Walk(const std::string& root, const WalkFunc& fn) {
  TV_TRY(FileInfo info, Lstat(root));
  Status st = WalkAt(root, info, fn);
  if (!st && st.error().Is(SkipDir())) return Ok();
  return st;
}

std::string TempDir() {
  const char* t = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return t && *t ? std::string(t) : std::string("/tmp");
}

Result<std::string> MakeTempDir(const std::string& dir, std::string_view prefix) {
  std::string tmpl = ExpandTemplate(dir, prefix);
  if (!::mkdtemp(tmpl.data())) return Fail(ErrnoError("mkdirtemp", tmpl, errno));
  return tmpl;
}

// The file is left behind, empty and closed, and the caller has to remove it.
Result<std::string> MakeTempFile(const std::string& dir, std::string_view prefix) {
  std::string tmpl = ExpandTemplate(dir, prefix);
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return Fail(ErrnoError("open", tmpl, errno));
  ::close(fd);
  return tmpl;
}

Result<std::string> HomeDir() {
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h);
  if (const struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return std::string(pw->pw_dir);
  return Fail(Error("$HOME is not defined"));
}

Result<std::string> Executable() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n < 0) return Fail(ErrnoError("readlink", "/proc/self/exe", errno));
  return std::string(buf, static_cast<std::size_t>(n));
}

// Puts one slash at the seam but does not clean the rest: "/a/" and "//b" give "/a/b", while a
// ".." stays. If one side is empty, the other is returned unchanged.
std::string Join(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string out(a);
  if (out.back() != '/') out += '/';
  while (!b.empty() && b.front() == '/') b.remove_prefix(1);
  out += b;
  return out;
}

// "/a/b//" gives "b", "///" gives "/" and an empty path gives ".".
std::string Base(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return ".";
  if (path == "/") return "/";
  auto pos = path.rfind('/');
  return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

// A trailing slash is not stripped first, so "a/b/" gives "a/b", whereas "a/b" gives "a".
std::string Dir(std::string_view path) {
  auto pos = path.rfind('/');
  if (pos == std::string_view::npos) return ".";
  if (pos == 0) return "/";
  return Clean(path.substr(0, pos));
}

// Works on the text alone, so "link/.." becomes "." wherever link points.
std::string Clean(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view el = path.substr(i, j - i);
    if (el.empty() || el == ".") {
    } else if (el == "..") {
      // A ".." cancels the element before it unless that is a kept "..": "/a/./b/../c" becomes
      // "/a/c" and "../x/../.." becomes "../..". At the root there is nothing above, so "/.."
      // becomes "/".
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!rooted) parts.push_back(el);
    } else {
      parts.push_back(el);
    }
    i = j + 1;
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

// A relative path depends on the working directory at the time of the call. Links are not
// resolved, and the path need not exist.
Result<std::string> Abs(const std::string& path) {
  if (!path.empty() && path.front() == '/') return Clean(path);
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return Fail(ErrnoError("getwd", "", errno));
  return Clean(Join(buf, path));
}

}  // namespace platform::fs
