// `init`: suggested package metadata for a local directory: a package file
// and a README, each written only when absent.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/error.h"

namespace packagetool::cmdinit {

struct InitOptions {
  std::string Name;  // default: the directory's last element
  std::string Description = "sample description";
  std::string URL;
  std::vector<std::string> Tags;
};

// Writes dir/Zorpfile and dir/README.md where they are missing, naming each
// file written on out.
platform::Status Init(const std::string& dir, const InitOptions& options, std::ostream& out);

}  // namespace packagetool::cmdinit
