// A scope guard for temporary directory trees.
#pragma once

#include <string>

namespace platform::kyaml {

// Removes a directory tree (if any) when it goes out of scope.
class RemoveAllOnExit {
 public:
  explicit RemoveAllOnExit(std::string dir) : dir_(std::move(dir)) {}
  ~RemoveAllOnExit();
  RemoveAllOnExit(const RemoveAllOnExit&) = delete;
  RemoveAllOnExit& operator=(const RemoveAllOnExit&) = delete;

 private:
  std::string dir_;
};

}  // namespace platform::kyaml
