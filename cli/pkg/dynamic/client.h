// A small reader of single Kubernetes objects.
#pragma once

#include <string>

#include "cli/generic/objects.h"
#include "platform/context.h"
#include "platform/error.h"
#include "platform/kube/kube.h"

namespace cli::dynamic {

class Client {
 public:
  explicit Client(platform::kube::DynamicClient client) : client(std::move(client)) {}

  // The object named, read without a deadline of its own: the REST
  // configuration's request timeout bounds each read. A "NotFound" answer comes back as the API's own error
  // (platform::kube::IsNotFound recognises it); any other failure is
  // "unable to get %q %s/%s: %v".
  platform::Result<generic::Unstructured> GetUnstructured(const platform::kube::GroupVersionResource& gvr,
                                                          const std::string& ns, const std::string& name) const;
  platform::Result<generic::Unstructured> GetCRD(const std::string& name) const;
  platform::Result<generic::Unstructured> GetSecret(const std::string& ns, const std::string& name) const;
  platform::Result<generic::Unstructured> GetConfigMap(const std::string& ns, const std::string& name) const;

 private:
  platform::kube::DynamicClient client;
};

// "error creating client: %v" on failure.
platform::Result<Client> NewForConfig(const platform::kube::RESTConfig& config);

}  // namespace cli::dynamic
