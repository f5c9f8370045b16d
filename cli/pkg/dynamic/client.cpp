#include "cli/pkg/dynamic/client.h"

#include <memory>

namespace cli::dynamic {

using platform::kube::GroupVersionResource;

platform::Result<generic::Unstructured> Client::GetUnstructured(const GroupVersionResource& gvr,
                                                                const std::string& ns,
                                                                const std::string& name) const {
  auto got = client.Get(platform::Context::Background(), gvr, ns, name);
  if (!got) {
    if (platform::kube::IsNotFound(got.error())) return platform::Fail(got.error());
    return platform::Fail(platform::Errorf("unable to get %q %s/%s: %w", gvr.Resource, ns, name, got.error()));
  }
  return generic::Unstructured{std::make_shared<nlohmann::json>(std::move(*got))};
}

platform::Result<generic::Unstructured> Client::GetCRD(const std::string& name) const {
  return GetUnstructured({"apiextensions.k8s.io", "v1beta1", "customresourcedefinitions"}, "", name);
}

platform::Result<generic::Unstructured> Client::GetSecret(const std::string& ns, const std::string& name) const {
  return GetUnstructured({"", "v1", "secrets"}, ns, name);
}

platform::Result<generic::Unstructured> Client::GetConfigMap(const std::string& ns, const std::string& name) const {
  return GetUnstructured({"", "v1", "configmaps"}, ns, name);
}

platform::Result<Client> NewForConfig(const platform::kube::RESTConfig& config) {
  auto client = platform::kube::DynamicClient::New(config);
  if (!client) return platform::Fail(platform::Errorf("error creating client: %w", client.error()));
  return Client(std::move(*client));
}

}  // namespace cli::dynamic
