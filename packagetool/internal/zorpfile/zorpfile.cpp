/*
 * Supplies the default package-file header, built once on first call and shared.
 */
#include "packagetool/internal/zorpfile/zorpfile.h"

namespace packagetool::zorpfile {

const ResourceMeta& TypeMeta() {
  static const ResourceMeta meta{std::string(kPackageFileGroup) + "/v1alpha1", "Zorpfile", {}};
  return meta;
}

}  // namespace packagetool::zorpfile
