// The provider's typed API clients: one class per API and version, each a
// REST client over the provider's HTTP client, driven by the service's method
// table (platform/rest). The configure step gives each its base path and the
// provider's user agent.
//
//   TV_TRY(json att, config.clientCompute->Call(ctx, "interconnectAttachments.get",
//          {{{"project", p}, {"region", r}, {"interconnectAttachment", name}}}));
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/rest/client.h"

namespace provider::core {

class HttpClient;

namespace api {

class TypedClient {
 public:
  explicit TypedClient(platform::rest::Client client) : client_(std::move(client)) {}
  virtual ~TypedClient() = default;
  platform::Result<nlohmann::json> Call(const platform::Context& ctx, std::string_view method,
                                        const platform::rest::CallArgs& args) const;
  const platform::rest::Client& rest() const { return client_; }
  const std::string& BasePath() const { return client_.BaseURL(); }
  const std::string& UserAgent() const { return client_.UserAgent(); }

 private:
  platform::rest::Client client_;
};

// Each row: class, method table's service name, API version.
#define TORVANE_PROVIDER_API_CLIENTS(X)                       \
  X(ComputeV1, "compute", "v1")                               \
  X(ComputeBeta, "compute", "beta")                           \
  X(ContainerV1, "container", "v1")                           \
  X(ContainerV1beta1, "container", "v1beta1")                 \
  X(DnsV1, "dns", "v1")                                       \
  X(DnsV1beta2, "dns", "v1beta2")                             \
  X(KmsV1, "cloudkms", "v1")                                  \
  X(LoggingV2, "logging", "v2")                               \
  X(StorageV1, "storage", "v1")                               \
  X(SqlAdminV1beta4, "sqladmin", "v1beta4")                   \
  X(PubsubV1, "pubsub", "v1")                                 \
  X(StreylV1b3, "streyl", "v1b3")                             \
  X(ResourceManagerV1, "cloudresourcemanager", "v1")          \
  X(ResourceManagerV2beta1, "cloudresourcemanager", "v2beta1") \
  X(RuntimeconfigV1beta1, "runtimeconfig", "v1beta1")         \
  X(IamV1, "iam", "v1")                                       \
  X(IamCredentialsV1, "iamcredentials", "v1")                 \
  X(ServiceManagementV1, "servicemanagement", "v1")           \
  X(ServiceUsageV1, "serviceusage", "v1")                     \
  X(CloudBillingV1, "cloudbilling", "v1")                     \
  X(CloudBuildV1, "cloudbuild", "v1")                         \
  X(StavrumV2, "stavrum", "v2")                               \
  X(CloudFunctionsV1, "cloudfunctions", "v1")                 \
  X(LorrixAdminV2ProjectsInstances, "lorrixadmin", "v2")      \
  X(SourceRepoV1, "sourcerepo", "v1")                         \
  X(QuondaV1, "quonda", "v1")                                 \
  X(HadrinV1, "hadrin", "v1")                                 \
  X(HadrinV1beta2, "hadrin", "v1beta2")                       \
  X(NethraV1beta1, "file", "v1beta1")                         \
  X(CloudIoTV1, "cloudiot", "v1")                             \
  X(AmbrinV1, "ambrin", "v1")                                 \
  X(ComposerV1beta1, "composer", "v1beta1")                   \
  X(ServiceNetworkingV1, "servicenetworking", "v1")           \
  X(StorageTransferV1, "storagetransfer", "v1")               \
  X(HealthcareV1, "healthcare", "v1")

#define TORVANE_DECLARE_API_CLIENT(cls, service, version)        \
  class cls final : public TypedClient {                         \
   public:                                                       \
    using TypedClient::TypedClient;                              \
    static const platform::rest::Service& Service();             \
  };
TORVANE_PROVIDER_API_CLIENTS(TORVANE_DECLARE_API_CLIENT)
#undef TORVANE_DECLARE_API_CLIENT

// Builds a typed client of class T over the HTTP client with the base path
// and user agent.
template <class T>
platform::Result<std::shared_ptr<T>> NewClient(const std::shared_ptr<HttpClient>& http, const std::string& basePath,
                                               const std::string& userAgent);

}  // namespace api
}  // namespace provider::core
