// The package file "Zorpfile": where a package came from (a directory of a
// git repository at a commit, or resources read from standard input), its
// descriptive metadata and the packages it depends on.
#pragma once

#include <map>
#include <string_view>
#include <memory>
#include <string>

#include "platform/constants.h"
#include <vector>

namespace platform::yaml {
class Node;
}

namespace packagetool::zorpfile {

// The API group of the package file's apiVersion.
inline constexpr std::string_view kPackageFileGroup = platform::constants::PackageFileGroup;
inline constexpr const char* kFileName = "Zorpfile";

// Origin types.
inline constexpr const char* kGitOrigin = "git";
inline constexpr const char* kStdinOrigin = "stdin";

struct ObjectMeta {
  std::string Name;
  std::string Namespace;
  std::map<std::string, std::string> Labels;
  std::map<std::string, std::string> Annotations;
};

// The resource header: apiVersion, kind and metadata.
struct ResourceMeta {
  std::string ApiVersion;
  std::string Kind;
  ObjectMeta Metadata;
};

struct Git {
  std::string Commit;     // the full commit id the package was fetched at
  std::string Repo;       // the repository URI as the user gave it
  std::string Directory;  // the package's path inside the repository
  std::string Ref;        // branch, tag, ref or commit as the user gave it
};

struct Stdin {
  std::string FilenamePattern;
  std::string Original;  // the resources as written, one YAML stream
};

struct Upstream {
  std::string Type;  // kGitOrigin or kStdinOrigin
  Git git;
  Stdin stdin;
};

struct PackageMeta {
  std::string URL;
  std::string Email;
  std::string License;
  std::string Version;
  std::vector<std::string> Tags;
  std::string Man;
  std::string ShortDescription;
};

struct Function {
  std::shared_ptr<const platform::yaml::Node> Config;  // kept as written
  std::string Image;
};

struct Dependency {
  std::string Name;
  Upstream upstream;  // written inline: type, git, stdin beside name
  bool EnsureNotExists = false;
  std::string Strategy;  // "updateStrategy"
  std::vector<Function> Functions;
  bool AutoSet = false;
};

struct ZorpFile {
  ResourceMeta Header;
  Upstream upstream;
  PackageMeta packageMetadata;
  std::vector<Dependency> Dependencies;
};

// The default header: apiVersion <group>/v1alpha1, kind Zorpfile.
const ResourceMeta& TypeMeta();

}  // namespace packagetool::zorpfile
