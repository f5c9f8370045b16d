/*
 * Loads the record of a package by climbing from a directory until a package file turns up, and
 * stores a record in one given directory. ReadFileStrict runs ReadFile and then tests the upstream
 * fields of what came back. WriteFile and CheckWriteFile both encode first and look at the path
 * second. No state is kept between calls, and failures travel back as Result or Status values with
 * the file name or path added on most routes.
 */
#include "packagetool/internal/zorpfile/zorpfileutil/zorpfileutil.h"

#include <filesystem>
#include <system_error>

#include "packagetool/internal/errors/errors.h"
#include "packagetool/internal/util/pathutil/pathutil.h"
#include "platform/fs/fd.h"
#include "platform/fs/files.h"
#include "platform/yaml/yaml.h"

namespace packagetool::zorpfileutil {

namespace fs = std::filesystem;
using platform::Error;
using platform::Fail;
using platform::Result;
using platform::Status;

Result<ZorpFile> ReadFile(const std::string& dir) {
  std::string current = platform::fs::Clean(dir);
  // Only a regular file of bounded size (a FIFO would block, a device
  // never end), and never through a symbolic link: a package file fetched
  // as a link would read a file from outside the package.
  auto read = [](const std::string& path) -> Result<std::string> {
    // A failed Lstat is dropped here and the read below reports its own error. For an absent file
    // that is the not-exist error the parent search depends on.
    if (auto info = platform::fs::Lstat(path); info && info->is_symlink)
      return Fail(errors::Errorf("refusing to read %s: it is a symbolic link", path));
    return platform::fs::ReadRegularFile(path, platform::yaml::kMaxStreamBytes);
  };
  Result<std::string> data = read(pathutil::Join(current, zorpfile::kFileName));
  // Absence alone moves the search up. A link, an unreadable file or a FIFO ends it, so a broken
  // inner package is not silently replaced by the outer one.
  while (!data && platform::fs::IsNotExist(data.error())) {
    std::string parent = platform::fs::Dir(current);
    // The top of a path is its own parent: "a/b" goes to "a", then ".", and stops there.
    if (parent == current) break;
    current = parent;
    data = read(pathutil::Join(current, zorpfile::kFileName));
  }
  if (!data) return Fail(errors::Errorf("unable to read %s: %v", zorpfile::kFileName, data.error()));
  auto z = Decode(*data);
  if (!z) return Fail(errors::Errorf("unable to parse %s: %v", zorpfile::kFileName, z.error()));
  return z;
}

Result<ZorpFile> ReadFileStrict(const std::string& pkgPath) {
  TV_TRY(ZorpFile z, ReadFile(pkgPath));
  auto missing = [&](const char* key) {
    return Fail(errors::Errorf("%s Zorpfile missing %s", pkgPath, key));
  };
  // The first empty field in this order is the one reported. A record whose type is neither git
  // nor stdin, or is unset, passes unchecked.
  if (z.upstream.Type == zorpfile::kGitOrigin) {
    const auto& g = z.upstream.git;
    if (g.Repo.empty()) return missing("upstream.git.repo");
    if (g.Commit.empty()) return missing("upstream.git.commit");
    if (g.Ref.empty()) return missing("upstream.git.ref");
    if (g.Directory.empty()) return missing("upstream.git.directory");
  } else if (z.upstream.Type == zorpfile::kStdinOrigin) {
    const auto& s = z.upstream.stdin;
    if (s.FilenamePattern.empty()) return missing("upstream.stdin.filenamePattern");
    if (s.Original.empty()) return missing("upstream.stdin.original");
  }
  return z;
}

Status WriteFile(const std::string& dir, const ZorpFile& file) {
  // Encoding comes before any file access, so a record that cannot be encoded leaves an existing
  // file as it was.
  auto text = Encode(file, 4);
  if (!text) return Fail(errors::Wrap(text.error()));
  const std::string path = pathutil::Join(dir, zorpfile::kFileName);
  std::error_code ec;
  // An absent file may set ec too, so the type is compared first to let a first write through.
  if (fs::symlink_status(path, ec).type() != fs::file_type::not_found && ec)
    return Fail(errors::Errorf("stat %s: %s", path, ec.message()));
  // Never through a link: a package file fetched or made as a link must not
  // redirect the write to a file outside the package.
  auto st = platform::fs::WriteRegularFile(path, *text, 0600);
  if (!st) return Fail(errors::Wrap(st.error()));
  return {};
}

Status CheckWriteFile(const std::string& dir, const ZorpFile& file) {
  auto text = Encode(file, 4);
  if (!text) return Fail(errors::Wrap(text.error()));
  const std::string path = pathutil::Join(dir, zorpfile::kFileName);
  auto info = platform::fs::Lstat(path);
  if (!info) {
    // Absence is fine, since WriteFile would create the file.
    if (platform::fs::IsNotExist(info.error())) return {};
    return Fail(errors::Wrap(info.error()));
  }
  if (info->is_symlink) return Fail(errors::Errorf("refusing to write %s: it is a symbolic link", path));
  if (info->is_dir) return Fail(errors::Errorf("refusing to write %s: it is a directory", path));
  return {};
}

}  // namespace packagetool::zorpfileutil
