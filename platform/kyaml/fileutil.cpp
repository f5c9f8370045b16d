/*
 * Deletes the guarded tree at scope exit; an empty path deletes nothing, and a failure is ignored.
 */
#include "platform/kyaml/fileutil.h"

#include "platform/fs/files.h"

namespace platform::kyaml {

RemoveAllOnExit::~RemoveAllOnExit() {
  if (!dir_.empty()) (void)fs::RemoveAll(dir_);
}

}  // namespace platform::kyaml
