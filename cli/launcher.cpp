/*
 * Finds the cloud part from the launcher's own path and replaces the process with it. One result
 * carries the path from step to step, so whichever step fails first supplies the error that is
 * printed.
 */
#include "cli/launcher.h"

#include <unistd.h>

#include <cerrno>

#include "platform/fs/fd.h"
#include "platform/fs/files.h"

#ifndef TORVANE_CLOUD_PART_DIR
#define TORVANE_CLOUD_PART_DIR "../libexec/torvanecli"
#endif

namespace cli {

namespace {

// The build tree keeps the cloud part below the launcher's own directory.
constexpr std::string_view kBuildTreeDir = "libexec/torvanecli";

}  // namespace

// For "/usr/bin/torvanecli" this tries "/usr/libexec/torvanecli/torvanecli-cloud", then
// "/usr/bin/libexec/torvanecli/torvanecli-cloud". A file without execute permission is passed
// over.
platform::Result<std::string> CloudPartPath(const std::string& self) {
  namespace fs = platform::fs;
  const std::string dir = fs::Dir(self);
  std::string installed = fs::Clean(fs::Join(fs::Join(dir, TORVANE_CLOUD_PART_DIR), kCloudPartName));
  std::string built = fs::Clean(fs::Join(fs::Join(dir, kBuildTreeDir), kCloudPartName));
  for (const std::string& path : {installed, built})
    if (::access(path.c_str(), X_OK) == 0) return path;
  return platform::Fail(platform::Errorf("the program's cloud part is missing: %s is not there, nor %s", installed,
                                         built));
}

int RunCloudPart(char** argv) {
  auto path = platform::fs::Executable();
  if (path) path = CloudPartPath(*path);
  if (path) {
    ::execv(path->c_str(), argv);
    // Reached only when execv fails, as a successful call does not return.
    path = platform::Fail(platform::fs::ErrnoError("exec", *path, errno));
  }
  (void)platform::fs::Stderr().Write("Error: " + path.error().Message() + "\n");
  return 1;
}

platform::Error LauncherHasNoStep(std::string_view command) {
  return platform::Errorf("%s runs in the program's cloud part, which this program does not hold", command);
}

}  // namespace cli
