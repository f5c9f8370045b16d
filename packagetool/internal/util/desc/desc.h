// Describing the packages found under directories: every "Zorpfile" met in
// a walk marks a package, listed with its upstream in a table.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/error.h"

namespace packagetool::desc {

struct Command {
  std::ostream* StdOut = nullptr;  // default: standard output
  std::vector<std::string> PkgPaths;
  bool PrintBasePath = false;  // show only the last element of each package directory

  platform::Status Run() const;
};

}  // namespace packagetool::desc
