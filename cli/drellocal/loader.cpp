#include "cli/drellocal/drellocal.h"
#include "platform/fs/files.h"
#include "platform/log.h"
#include "platform/yaml/yaml.h"

namespace cli::drellocal {

namespace log = platform::log;
using platform::Errorf;
using platform::Fail;

namespace {

platform::Status LoadDirectory(reconcile::SyncContext& sc, const std::string& dir, const generic::DocumentReader& read) {
  auto names = platform::fs::ReadDir(dir);  // sorted by name in byte order
  if (!names) return Fail(Errorf("error reading directory %s: %v", dir, names.error()));
  for (const std::string& name : *names) {
    std::string path = platform::fs::Join(dir, name);
    // A symbolic link counts as a file, whatever it points to.
    if (auto info = platform::fs::Lstat(path); info && info->is_dir) {
      TV_TRY_STATUS(LoadDirectory(sc, path, read));
      continue;
    }
    auto dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    if (ext == ".yaml") {
      if (name == "kustomization.yaml") continue;
      TV_TRY_STATUS(LoadFile(sc, path, read));
    } else if (ext == ".patch" || ext == ".yaml~") {
      log::V(2).Infof("skipping file with extension %q", ext);
    } else if (name != "Zorpfile") {
      log::Infof("skipping file of unknown extension: %q", path);
    }
  }
  return platform::Ok();
}

}  // namespace

platform::Status LoadFile(reconcile::SyncContext& sc, const std::string& path, const generic::DocumentReader& read) {
  // Reading reports every failure: a path that names anything but a regular
  // file (a directory, a FIFO or a device, through a link ending in ".yaml"
  // too) or a file too large to parse.
  auto text = platform::fs::ReadRegularFile(path, platform::yaml::kMaxStreamBytes);
  if (!text) return Fail(Errorf("error reading file %s: %v", path, text.error()));
  auto docs = generic::Parse(*text, read);
  if (!docs) return Fail(Errorf("error parsing %s: %v", path, docs.error()));
  return sc.AddObjects(*docs);
}

platform::Status LoadObjectsFromPath(reconcile::SyncContext& sc, const std::string& path,
                                     const generic::DocumentReader& read) {
  auto info = platform::fs::Stat(path);
  if (!info) return Fail(Errorf("error reading %q: %w", path, info.error()));
  if (info->is_dir) return LoadDirectory(sc, path, read);
  return LoadFile(sc, path, read);
}

}  // namespace cli::drellocal
