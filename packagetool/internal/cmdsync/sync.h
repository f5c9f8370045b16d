// `sync`: brings a package's declared dependencies in line with its package
// file (fetching, updating or deleting each), and `sync set`: edits that
// list. Dependencies may run container functions over their resources.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "packagetool/internal/zorpfile/zorpfile.h"
#include "platform/error.h"

namespace packagetool::cmdsync {

struct Command {
  std::string Dir;
  bool Verbose = false;
  bool DryRun = false;
  std::ostream* StdOut = nullptr;
  std::ostream* StdErr = nullptr;

  platform::Status Run() const;
};

// Adds dep to the package file in the working directory, or changes the ref
// (and a given strategy) of the dependency of the same name.
platform::Status SetDependency(const zorpfile::Dependency& dep);

// Runs each function's container image over the resources under path, in
// order, and writes the result back.
platform::Status RunFunctions(const std::string& path, const std::vector<zorpfile::Function>& functions);

}  // namespace packagetool::cmdsync
