// The fetch behind `get`: clone a repository at a ref, copy one of its
// directories into a local directory and record its origin in the package
// file there. `update` and `diff` use it too.
#pragma once

#include <string>

#include "packagetool/internal/zorpfile/zorpfile.h"
#include "platform/error.h"

namespace packagetool::get {

struct Command {
  zorpfile::Git Git;        // Repo, Directory and Ref (Commit is not used)
  std::string Destination;  // receives the package
  std::string Name;         // package name for a new package file; default: last element of Destination
  bool Clean = false;       // replace an existing destination

  // Checks the required fields and fills in Name.
  platform::Status DefaultValues();
  // Fetches the package (on a copy of the command).
  platform::Status Run() const;
};

}  // namespace packagetool::get
