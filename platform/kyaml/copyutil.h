// Copying and comparing directory trees of packages. Both skip every entry
// with a path element equal to ".git", counted from the tree's root, so that
// a repository's own metadata never becomes part of a package while files
// such as ".gitignore" do; where the tree itself lives does not matter.
#pragma once

#include <functional>
#include <set>
#include <string>

#include "platform/error.h"
#include "platform/fs/files.h"

namespace platform::kyaml {

// Copies the tree at src into dst, creating dst and its parents. Directories
// and files keep the permission bits of the source; existing files are
// overwritten; symbolic links are copied as links, and no link is followed
// (neither one in src nor one already at a file's place in dst). A failure
// is the copy's own error ("write PATH: no space left on device").
Status CopyDir(const std::string& src, const std::string& dst);

// Moves the directory src to dst, an empty directory, and removes every
// ".git" element below it: the tree that CopyDir(src, dst) makes, without
// writing the files a second time. False, with nothing changed, when src
// cannot be renamed to dst (another file system); an error when the rename
// succeeded but the tree could not be cleaned.
Result<bool> MoveDir(const std::string& src, const std::string& dst);

// The paths, relative to each root and "/"-separated, that exist in only one
// of the trees, together with the regular files present in both whose
// contents differ and the symbolic links whose texts differ (a link is never
// followed).
Result<std::set<std::string>> DiffDirs(const std::string& a, const std::string& b);

// Walks the tree below root in name order, calling fn with each entry's
// "/"-separated path relative to root, its full path and its information;
// entries named ".git" and everything under them are skipped, and the root
// itself is not visited.
using TreeFunc = std::function<Status(const std::string& rel, const std::string& path, const fs::FileInfo& info)>;
Status WalkTree(const std::string& root, const TreeFunc& fn);

// True when a "/"-separated path has an element equal to element.
bool HasPathElement(const std::string& path, const std::string& element);

}  // namespace platform::kyaml
