/*
 * Lists the packages found below the given paths together with where each came from. Run walks
 * each root and prints the path of every package file it can read, collecting the parsed files as
 * it goes. Only after all walks succeed does it turn them into table rows, so a failed walk
 * returns its error with paths perhaps already printed but no table.
 */
#include "packagetool/internal/util/desc/desc.h"


#include "packagetool/internal/errors/errors.h"
#include "packagetool/internal/util/cmdutil/cmdutil.h"
#include "packagetool/internal/util/desc/table.h"
#include "packagetool/internal/zorpfile/zorpfileutil/zorpfileutil.h"
#include "platform/fs/files.h"

namespace packagetool::desc {

namespace fs = platform::fs;
using platform::Fail;
using platform::Status;

namespace {

struct PkgInfo {
  std::string localDir;  // the cleaned path of the package file found
  zorpfile::ZorpFile file;
};

}  // namespace

Status Command::Run() const {
  std::vector<PkgInfo> found;
  for (const auto& root : PkgPaths) {
    auto st = fs::Walk(root, [&](const std::string& path, const fs::FileInfo& info) -> Status {
      if (info.name != zorpfile::kFileName) return platform::Ok();
      auto z = zorpfileutil::ReadFile(fs::Dir(path));
      if (!z) return platform::Ok();
      std::string clean = fs::Clean(path);
      cmdutil::StdoutStream() << clean << "\n";
      cmdutil::StdoutStream().flush();
      found.push_back({clean, std::move(*z)});
      return platform::Ok();
    });
    if (!st) return Fail(errors::Wrap(st.error()));
  }
  std::vector<std::vector<std::string>> rows;
  for (const auto& p : found) {
    const auto& g = p.file.upstream.git;
    std::string dir = fs::Dir(p.localDir);
    // For a package file in /srv/pkgs/web the column shows "web" instead of "/srv/pkgs/web".
    if (PrintBasePath) dir = fs::Base(dir);
    // A commit shorter than seven characters is shown whole, and an empty one leaves the cell
    // empty.
    rows.push_back({p.file.Header.Metadata.Name, dir, g.Repo, g.Directory, g.Ref, g.Commit.substr(0, 7)});
  }
  std::ostream& out = StdOut ? *StdOut : cmdutil::StdoutStream();
  out << RenderTable({"Package Name", "Dir", "Remote", "Remote Path", "Remote Ref", "Remote Commit"}, rows);
  // The list is the command's result: one that did not go out is an error.
  TV_TRY_STATUS(cmdutil::Written(cmdutil::StdoutStream()));
  // With StdOut set, the paths and the table went to different streams, so each needs its own
  // check.
  return cmdutil::Written(out);
}

}  // namespace packagetool::desc
