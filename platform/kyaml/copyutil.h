// Copying and comparing directory trees of packages. Both skip every entry
// with a path element equal to ".git", counted from the tree's root, so that
// a repository's own metadata never becomes part of a package while files
// such as ".gitignore" do; where the tree itself lives does not matter.
#pragma once

#include <set>
#include <string>

#include "platform/error.h"

namespace platform::kyaml {

// Copies the tree at src into dst, creating dst and its parents. Directories
// and files keep the permission bits of the source; existing files are
// overwritten; symbolic links are copied as links.
Status CopyDir(const std::string& src, const std::string& dst);

// The paths, relative to each root and "/"-separated, that exist in only one
// of the trees, together with the regular files present in both whose
// contents differ.
Result<std::set<std::string>> DiffDirs(const std::string& a, const std::string& b);

// True when a "/"-separated relative path has an element equal to ".git".
bool IsGitPath(const std::string& rel);

}  // namespace platform::kyaml
