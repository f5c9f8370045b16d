#include <algorithm>
#include <filesystem>
#include <system_error>

#include "cli/drellocal/drellocal.h"
#include "platform/fs/files.h"
#include "platform/log.h"

namespace cli::drellocal {

namespace fs = std::filesystem;
namespace log = platform::log;
using platform::Errorf;
using platform::Fail;

namespace {

platform::Status LoadDirectory(reconcile::SyncContext& sc, const std::string& dir) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) return Fail(Errorf("error reading directory %s: %v", dir, ec.message()));
  std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
    return a.path().filename().string() < b.path().filename().string();
  });
  for (const fs::directory_entry& e : entries) {
    std::string name = e.path().filename().string();
    std::string path = (fs::path(dir) / name).string();
    std::error_code sec;
    // A symbolic link counts as a file, whatever it points to.
    if (e.is_directory(sec) && !e.is_symlink(sec)) {
      TV_TRY_STATUS(LoadDirectory(sc, path));
      continue;
    }
    auto dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    if (ext == ".yaml") {
      if (name == "kustomization.yaml") continue;
      TV_TRY_STATUS(LoadFile(sc, path));
    } else if (ext == ".patch" || ext == ".yaml~") {
      log::V(2).Infof("skipping file with extension %q", ext);
    } else if (name != "Zorpfile") {
      log::Infof("skipping file of unknown extension: %q", path);
    }
  }
  return platform::Ok();
}

}  // namespace

platform::Status LoadFile(reconcile::SyncContext& sc, const std::string& path,
                          const std::function<void(generic::Object&)>& transform) {
  // Reading reports every failure, a path that names a directory (through a
  // link ending in ".yaml") included.
  auto text = platform::fs::ReadFile(path);
  if (!text) return Fail(Errorf("error reading file %s: %v", path, text.error()));
  auto docs = generic::Parse(*text);
  if (!docs) return Fail(Errorf("error parsing %s: %v", path, docs.error()));
  if (transform)
    for (const generic::ObjectPtr& o : *docs) transform(*o);
  return sc.AddObjects(*docs);
}

platform::Status LoadObjectsFromPath(reconcile::SyncContext& sc, const std::string& path) {
  auto info = platform::fs::Stat(path);
  if (!info) return Fail(Errorf("error reading %q: %w", path, info.error()));
  if (info->is_dir) return LoadDirectory(sc, path);
  return LoadFile(sc, path);
}

}  // namespace cli::drellocal
