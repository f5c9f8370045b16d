// The Kubernetes client the bridge reads other documents and resource
// definitions through. Error answers of the API server carry a
// platform::kube::StatusError payload, so platform::kube::ReasonForError and
// IsNotFound see their reason.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/pkg/k8s/k8s.h"
#include "platform/error.h"

namespace bridge::k8s {

// One page of a list: its items and the token that asks for the next page
// (empty: the last page).
struct ObjectList {
  std::vector<nlohmann::json> Items = {};
  std::string Continue = {};
};

class Client {
 public:
  virtual ~Client() = default;
  // One object of a kind; ns is empty for cluster-wide kinds.
  virtual platform::Result<nlohmann::json> Get(const GroupVersionKind& gvk, std::string_view ns,
                                               std::string_view name) = 0;
  // One page of every object of a kind, from the page that continue_token
  // names (empty: the first).
  virtual platform::Result<ObjectList> List(const GroupVersionKind& gvk, std::string_view continue_token) = 0;
};

}  // namespace bridge::k8s
