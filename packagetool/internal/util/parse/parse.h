// Parsing of the `get` argument REPO_URI[.git]/PKG_PATH[@VERSION] and of the
// local destination.
#pragma once

#include <string>
#include <vector>

#include "packagetool/internal/zorpfile/zorpfile.h"
#include "platform/error.h"

namespace packagetool::parse {

// The host whose repositories are recognised without a ".git" marker.
inline constexpr const char* kGitHubHost = "github.com";

struct Target {
  zorpfile::Git Git;  // Commit stays empty
  std::string Destination;
};

// Parses the two arguments of `get`. "-" as the first argument gives an
// empty target.
platform::Result<Target> GitParseArgs(const std::vector<std::string>& args);

// The local directory that receives the package: the argument itself when it
// does not exist yet, else a new directory in it named after the package.
platform::Result<std::string> GetDest(const std::string& arg, const std::string& repo, const std::string& dir);

}  // namespace packagetool::parse
