#include "cli/launcher.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>

#include "platform/fs/fd.h"

#ifndef TORVANE_CLOUD_PART_DIR
#define TORVANE_CLOUD_PART_DIR "../libexec/torvanecli"
#endif

namespace cli {

namespace {

// The build tree keeps the cloud part below the launcher's own directory.
constexpr std::string_view kBuildTreeDir = "libexec/torvanecli";

platform::Result<std::string> SelfPath() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n < 0) return platform::Fail(platform::fs::ErrnoError("readlink", "/proc/self/exe", errno));
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

platform::Result<std::string> CloudPartPath(const std::string& self) {
  const std::filesystem::path dir = std::filesystem::path(self).parent_path();
  std::string installed = (dir / TORVANE_CLOUD_PART_DIR / kCloudPartName).lexically_normal().string();
  std::string built = (dir / kBuildTreeDir / kCloudPartName).lexically_normal().string();
  for (const std::string& path : {installed, built})
    if (::access(path.c_str(), X_OK) == 0) return path;
  return platform::Fail(platform::Errorf("the program's cloud part is missing: %s is not there, nor %s", installed,
                                         built));
}

int RunCloudPart(char** argv) {
  auto path = SelfPath();
  if (path) path = CloudPartPath(*path);
  if (path) {
    ::execv(path->c_str(), argv);
    path = platform::Fail(platform::fs::ErrnoError("exec", *path, errno));
  }
  (void)platform::fs::Stderr().Write("Error: " + path.error().Message() + "\n");
  return 1;
}

platform::Error LauncherHasNoStep(std::string_view command) {
  return platform::Errorf("%s runs in the program's cloud part, which this program does not hold", command);
}

}  // namespace cli
