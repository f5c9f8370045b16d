// Small file operations shared by the package readers and writers.
#pragma once

#include <string>

#include "platform/error.h"

namespace platform::kyaml {

// The errno of a failed file operation, carried as the error's payload.
struct FileErrno {
  int value;
};
// True when err (or a cause) is a file operation that found nothing.
bool IsNotExist(const Error& err);

// Reads a whole file.
Result<std::string> ReadFileBytes(const std::string& path);
// Writes data to path: created with mode 0600 when absent, truncated (keeping
// its mode) otherwise.
Status WriteFileBytes(const std::string& path, const std::string& data);

// Creates a new directory whose name begins with prefix in the system's
// temporary directory ($TMPDIR, else /tmp), mode 0700; returns its path.
Result<std::string> MakeTempDir(const std::string& prefix);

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
