#include "packagetool/internal/util/pathutil/pathutil.h"

#include "platform/fs/files.h"

namespace packagetool::pathutil {

std::string Join(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return "";
  if (a.empty()) return platform::fs::Clean(b);
  if (b.empty()) return platform::fs::Clean(a);
  return platform::fs::Clean(std::string(a) + "/" + std::string(b));
}

bool EscapesUp(std::string_view cleaned) { return cleaned == ".." || cleaned.starts_with("../"); }

}  // namespace packagetool::pathutil
