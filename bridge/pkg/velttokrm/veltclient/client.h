// The bridge client: the one road from the rest of the program into the cloud
// resource provider for a single resource document. Documents are untyped
// Kubernetes-style objects (apiVersion, kind, metadata, spec, status).
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/error.h"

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

}  // namespace bridge::veltclient
