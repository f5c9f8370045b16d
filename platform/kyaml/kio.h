// Resource pipelines over packages and streams. A package is a directory
// tree of YAML files ("*.yaml", "*.yml"; anything under a ".git" element is
// left out); each document of a file is one resource. A resource remembers
// the file it came from and its position there (the path and index
// annotations); the annotations travel beside the document rather than in
// it, so that a resource nobody changed is written back exactly as it was
// read, and they appear in the output only where a writer is asked to keep
// them.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/yaml/node.h"

namespace platform::kyaml {

inline constexpr const char* kPathAnnotation = "config.kubernetes.io/path";
inline constexpr const char* kIndexAnnotation = "config.kubernetes.io/index";
inline constexpr const char* kMergeSourceAnnotation = "config.kubernetes.io/merge-source";

struct Resource {
  yaml::Document doc;
  std::string path;         // "/"-separated, relative to the package root
  int index = 0;            // position in its file (in its stream when read from one)
  std::string mergeSource;  // "dest", "original" or "updated" during a merge
  // The document was the first of the file or stream it was read from; only
  // then does a "---" before it survive when it is written first in a file.
  bool firstInSource = true;

  const yaml::NodePtr& node() const { return doc.root(); }
  // Top-level and metadata fields ("" when absent or not text).
  std::string ApiVersion() const;
  std::string Kind() const;
  std::string Name() const;
  std::string Namespace() const;
  // The annotations the resource would carry when written with them.
  yaml::NodePtr WithAnnotations() const;
};
using ResourceList = std::vector<Resource>;

// Reads every document of a YAML stream; index is the position in the
// stream. A path annotation present in a document is taken into the
// resource; path and index annotations are taken out of the document.
Result<ResourceList> ReadStream(std::string_view text);

// Reads every resource file under dir.
struct PackageRead {
  ResourceList resources;
  std::set<std::string> files;  // the files that held resources, relative to dir
};
Result<PackageRead> ReadPackage(const std::string& dir);

// Writes the resources as one stream, ordered by path and index; with
// keepAnnotations each document carries its path and index annotations.
std::string WriteStream(const ResourceList& resources, bool keepAnnotations);

struct WriteOptions {
  // Files of the package read earlier: those left without resources are
  // removed.
  std::set<std::string> readFiles;
  // Lay every document out afresh rather than keeping its source text.
  bool reformat = false;
};
// Writes each resource into the file its path names (ordered by index),
// creating directories (mode 0700) and files (mode 0600); a file whose
// contents would not change is not touched. A path that is absolute or leaves
// dir is refused before anything is written.
Status WritePackage(const std::string& dir, const ResourceList& resources, const WriteOptions& options = {});

// The formatting filter: puts apiVersion, kind and metadata first and name,
// namespace, labels and annotations first in metadata, keeping the order of
// every other field. A resource already in that order is left untouched.
void Format(Resource& resource);

}  // namespace platform::kyaml
