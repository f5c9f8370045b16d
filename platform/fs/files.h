// Files and directories. Errors read "OP PATH: TEXT" and carry a PathError
// (fd.h), so that IsNotExist can test them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "platform/error.h"

namespace platform::fs {

struct FileInfo {
  std::string name;  // last path element
  bool is_dir = false;
  bool is_symlink = false;
  mode_t mode = 0;  // permission bits
  std::int64_t size = 0;
};

Result<FileInfo> Stat(const std::string& path);   // follows symbolic links
Result<FileInfo> Lstat(const std::string& path);  // does not
bool Exists(const std::string& path);
bool IsDir(const std::string& path);

Result<std::string> ReadFile(const std::string& path);
// Reads a regular file of at most max_bytes. Anything else fails without
// blocking: a directory with "read PATH: is a directory", a FIFO, socket or
// device (through a symbolic link too) with "read PATH: not a regular file",
// a larger file with "read PATH: file is larger than MAX bytes".
Result<std::string> ReadRegularFile(const std::string& path, std::int64_t max_bytes);
// Creates or truncates path; a new file gets mode (before the umask).
Status WriteFile(const std::string& path, std::string_view data, mode_t mode = 0644);
// Like WriteFile, but only ever as a regular file: a symbolic link at path is
// refused rather than followed, and so is a FIFO, device or directory (an
// existing file is truncated and keeps its mode).
Status WriteRegularFile(const std::string& path, std::string_view data, mode_t mode = 0644);
// Copies the regular file from to to (created with mode before the umask, or
// truncated), following a symbolic link at neither end. Errors name the side
// that failed: "read FROM: ...", "write TO: no space left on device".
Status CopyFile(const std::string& from, const std::string& to, mode_t mode = 0600);
// The text of the symbolic link at path.
Result<std::string> ReadLink(const std::string& path);
// Appends to path, creating it with mode when missing.
Status AppendFile(const std::string& path, std::string_view data, mode_t mode = 0644);

Status Mkdir(const std::string& path, mode_t mode = 0755);
// Creates path and any missing parents; an existing directory is fine.
Status MkdirAll(const std::string& path, mode_t mode = 0755);
// The names in a directory, sorted.
Result<std::vector<std::string>> ReadDir(const std::string& path);

Status Remove(const std::string& path);  // a file or an empty directory
// Removes path and everything below it; a missing path is fine.
Status RemoveAll(const std::string& path);
Status Rename(const std::string& from, const std::string& to);

// Walks the tree below root in name order, root first, calling fn for every
// file and directory. fn returning SkipDir() for a directory skips its
// contents; any other error stops the walk and is returned. Symbolic links are
// reported, not followed.
using WalkFunc = std::function<Status(const std::string& path, const FileInfo& info)>;
Status Walk(const std::string& root, const WalkFunc& fn);
const Error& SkipDir();

// The directory for temporary files: $TMPDIR, else /tmp.
std::string TempDir();
// A new directory, owner-only (0700), named prefix + random letters, in dir
// (empty: TempDir()).
Result<std::string> MakeTempDir(const std::string& dir, std::string_view prefix);
// A new empty file, owner-only (0600), named prefix + random letters.
Result<std::string> MakeTempFile(const std::string& dir, std::string_view prefix);

// The user's home directory: $HOME, else the password database.
Result<std::string> HomeDir();

// The running program's file (/proc/self/exe: its links followed).
Result<std::string> Executable();

// Path helpers.
std::string Join(std::string_view a, std::string_view b);
std::string Base(std::string_view path);  // last element ("." for empty)
std::string Dir(std::string_view path);   // all but the last element
// The absolute form of path (against the working directory), cleaned.
Result<std::string> Abs(const std::string& path);
// Lexically cleaned path: no "//", "." or "x/.." elements.
std::string Clean(std::string_view path);

}  // namespace platform::fs
