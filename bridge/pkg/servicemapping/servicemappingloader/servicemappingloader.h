// The service-mapping loader: reads the service-mapping documents once and
// answers which mapping serves an API group or a service host name, and which
// entry of a mapping describes a resource document.
//
//   TV_TRY(auto loader, ServiceMappingLoader::New(files));
//   TV_TRY(auto sm, loader.GetServiceMapping("compute." + suffix));
//   TV_TRY(auto rc, GetResourceConfig(sm, document));
//
// A loader is filled completely by New and never changes afterwards; every
// lookup returns copies, so callers may change what they get and lookups
// from several threads need no lock.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "bridge/pkg/apis/core/v1alpha1/servicemapping_types.h"
#include "platform/error.h"

namespace bridge::servicemappingloader {

// An open file or directory of the mapping file system.
class MappingFile {
 public:
  virtual ~MappingFile() = default;
  // The names of a directory's entries in listing order (count 0: all).
  virtual platform::Result<std::vector<std::string>> Readdir(int count) = 0;
  // A file's whole (decompressed) content from the current position.
  virtual platform::Result<std::string> ReadAll() = 0;
  virtual platform::Status Close() = 0;
};

// Where the mapping documents live: the directory "/" holds one YAML
// document per file.
class MappingFileSystem {
 public:
  virtual ~MappingFileSystem() = default;
  virtual platform::Result<std::unique_ptr<MappingFile>> Open(std::string_view path) const = 0;
};

namespace adapterdetail {
// The handle type's own free ReadAll, found next to the type.
template <class F>
platform::Result<std::string> ReadAllOf(F& f) {
  return ReadAll(f);
}
}  // namespace adapterdetail

// Serves a file system whose Open(path) returns a unique_ptr to a handle
// with Readdir(int) (entries with Name()), Close(), and a free ReadAll(handle)
// found next to the handle's type, such as the built-in assets.
template <class FS>
class FileSystemAdapter final : public MappingFileSystem {
 public:
  explicit FileSystemAdapter(const FS& fs) : fs_(fs) {}
  platform::Result<std::unique_ptr<MappingFile>> Open(std::string_view path) const override {
    TV_TRY(auto handle, fs_.Open(path));
    return std::unique_ptr<MappingFile>(std::make_unique<Handle<decltype(handle)>>(std::move(handle)));
  }

 private:
  template <class H>
  class Handle final : public MappingFile {
   public:
    explicit Handle(H h) : h_(std::move(h)) {}
    platform::Result<std::vector<std::string>> Readdir(int count) override {
      TV_TRY(auto entries, h_->Readdir(count));
      std::vector<std::string> names;
      names.reserve(entries.size());
      for (const auto& e : entries) names.push_back(std::string(e.Name()));
      return names;
    }
    platform::Result<std::string> ReadAll() override { return adapterdetail::ReadAllOf(*h_); }
    platform::Status Close() override { return h_->Close(); }

   private:
    H h_;
  };
  const FS& fs_;
};

// Every mapping of the file system's directory "/", in listing order.
platform::Result<std::vector<v1alpha1::ServiceMapping>> GetServiceMappings(const MappingFileSystem& files);

// The entries of a mapping whose kind is `kind`, in document order.
std::vector<v1alpha1::ResourceConfig> GetResourceConfigsForKind(const v1alpha1::ServiceMapping& sm,
                                                                std::string_view kind);

// The entry of a mapping that describes an untyped resource document: the one
// entry of its kind; for several, the instance-template rule of compute
// instances or else the class of the document's spec.location.
platform::Result<v1alpha1::ResourceConfig> GetResourceConfig(const v1alpha1::ServiceMapping& sm,
                                                             const nlohmann::json& document);

class ServiceMappingLoader {
 public:
  // Reads and indexes the built-in mappings compiled into the program.
  static platform::Result<ServiceMappingLoader> New();
  // Reads and indexes every mapping of `files`.
  static platform::Result<ServiceMappingLoader> New(const MappingFileSystem& files);

  // By API group (the mapping's metadata name).
  platform::Result<v1alpha1::ServiceMapping> GetServiceMapping(std::string_view name) const;
  platform::Result<v1alpha1::ServiceMapping> GetServiceMappingForServiceHostName(std::string_view host_name) const;
  // One per API group, in no fixed order.
  std::vector<v1alpha1::ServiceMapping> GetServiceMappings() const;
  // The entry for a document, its mapping chosen by the group of its apiVersion.
  platform::Result<v1alpha1::ResourceConfig> GetResourceConfig(const nlohmann::json& document) const;
  // Every entry of the group's mapping with the given kind (the version is not
  // consulted); none is an empty list.
  platform::Result<std::vector<v1alpha1::ResourceConfig>> GetResourceConfigs(
      const platform::kube::GroupVersionKind& gvk) const;

 private:
  ServiceMappingLoader() = default;
  std::map<std::string, v1alpha1::ServiceMapping, std::less<>> groupToSM_;
  std::map<std::string, v1alpha1::ServiceMapping, std::less<>> serviceHostNameToSM_;
};

}  // namespace bridge::servicemappingloader
