/*
 * Path joining and the upward test work purely on text; only the link helper consults the file
 * system.
 */
#include "packagetool/internal/util/pathutil/pathutil.h"

#include <filesystem>
#include <system_error>

#include "platform/fs/files.h"

namespace packagetool::pathutil {

std::string Join(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return "";
  if (a.empty()) return platform::fs::Clean(b);
  if (b.empty()) return platform::fs::Clean(a);
  return platform::fs::Clean(std::string(a) + "/" + std::string(b));
}

// The slash in the prefix keeps a name like ..a from counting.
bool EscapesUp(std::string_view cleaned) { return cleaned == ".." || cleaned.starts_with("../"); }

std::string FollowRoot(const std::string& path) {
  auto info = platform::fs::Lstat(path);
  if (!info || !info->is_symlink) return path;
  std::error_code ec;
  auto target = std::filesystem::canonical(path, ec);
  // A link that cannot be resolved, such as a dangling one, comes back unchanged.
  return ec ? path : target.string();
}

}  // namespace packagetool::pathutil
