// The bridge client: the one road from the rest of the program into the cloud
// resource provider for a single resource document. Documents are untyped
// Kubernetes-style objects (apiVersion, kind, metadata, spec, status).
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.h"

namespace platform::vz {
class Provider;
struct InstanceDiff;
struct InstanceState;
}  // namespace platform::vz
namespace bridge::servicemappingloader {
class ServiceMappingLoader;
}
namespace bridge::krmtovz {
struct Resource;
}
namespace bridge::k8s {
class Client;
}

namespace bridge::veltclient {

using Unstructured = nlohmann::json;

class Client {
 public:
  virtual ~Client() = default;
  // Creates or updates the object the document describes and returns the
  // document rebuilt from the resulting state.
  virtual platform::Result<Unstructured> Apply(const Unstructured& document) = 0;
  // Deletes the object when it exists.
  virtual platform::Status Delete(const Unstructured& document) = 0;
  // Reads the object the document names and returns the full document.
  virtual platform::Result<Unstructured> Get(const Unstructured& document) = 0;
  // Whether the client handles the kind.
  virtual bool IsSupported(std::string_view kind) const = 0;
};

// The client over the built-in mappings of `loader` and a configured
// provider; other documents are out of its reach (its Kubernetes client
// refuses every call), so references work only in their external form and
// sensitive values only when given literally.
std::unique_ptr<Client> NewClient(const servicemappingloader::ServiceMappingLoader& loader,
                                  std::shared_ptr<platform::vz::Provider> provider);
// The same over a reader of the cluster's documents (null: the refusing
// one), through which references by name and secrets resolve. The program
// has no cluster to read and gives none; tests give one.
std::unique_ptr<Client> NewClient(const servicemappingloader::ServiceMappingLoader& loader,
                                  std::shared_ptr<platform::vz::Provider> provider,
                                  std::shared_ptr<k8s::Client> cluster);

// Kinds that no client handles.
bool IsUnsupportedKind(std::string_view kind);
// Every entry kind of the loader's mappings that is not unsupported and has
// an entry without a server-generated id field.
std::set<std::string, std::less<>> buildSupportedKindSet(const servicemappingloader::ServiceMappingLoader& loader);
// The document-case names of the attributes whose change needs a new object.
std::vector<std::string> immutableFieldsFromDiff(const platform::vz::InstanceDiff& diff);
// The record's spec, status, labels and annotations from the state (null:
// no object), then the record as a document.
platform::Result<Unstructured> updateResourceAndNewUnstructuredFromState(krmtovz::Resource& r,
                                                                         const platform::vz::InstanceState* state);

}  // namespace bridge::veltclient
