#include "cli/pkg/kesh/clients.h"

#include <cctype>
#include <cstdlib>

#include "cli/pkg/kesh/services.h"
#include "platform/grpc/status.h"
#include "platform/log.h"

namespace cli::kesh {
namespace {

using platform::rest::ClientOption;

platform::Result<platform::rest::Client> Build(const Clients& c, const platform::Context& ctx,
                                               const platform::rest::Service& service, std::string_view key,
                                               std::string_view failure, bool keep_cause) {
  auto client = platform::rest::Client::New(service, c.GRPCClientOptions(ctx, key));
  if (client) return client;
  return platform::Fail(keep_cause ? platform::Errorf(failure, client.error())
                                   : platform::NewError(failure, client.error()));
}

}  // namespace

std::string Clients::UserAgent() const {
  std::string ua = "torvanecli/" + std::string(kProgramVersion);
  platform::log::V(4).Infof("useragent is %q", ua);
  return ua;
}

std::string EndpointOverrideVariable(std::string_view key) {
  std::string name = "API_ENDPOINT_OVERRIDES_";
  for (char ch : key) name += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return name;
}

platform::rest::ClientOptions Clients::GRPCClientOptions(const platform::Context&, std::string_view key) const {
  platform::rest::ClientOptions opts;
  if (TokenSource) opts.push_back(ClientOption::WithTokenSource(TokenSource));
  opts.push_back(ClientOption::WithUserAgent(UserAgent()));
  std::string var = EndpointOverrideVariable(key);
  const char* value = std::getenv(var.c_str());
  if (value && *value) {
    if (key == "meshconfig") {
      platform::log::Warningf("ignoring %s, use MESHCONFIG_ENDPOINT instead", var);
    } else {
      platform::log::Warningf("using %s=%s", var, value);
      opts.push_back(ClientOption::WithEndpoint(value));
    }
  }
  return opts;
}

platform::Result<platform::rest::Client> Clients::MIVOClient(const platform::Context& ctx) const {
  return Build(*this, ctx, kContainer, "container", "error building mivo client: %w", true);
}

platform::Result<platform::rest::Client> ComputeClient(const Clients& c, const platform::Context& ctx) {
  return Build(c, ctx, kCompute, "compute", "error building compute client: %w", true);
}
platform::Result<platform::rest::Client> ComputeClientBeta(const Clients& c, const platform::Context& ctx) {
  return Build(c, ctx, kComputeBeta, "compute", "error building compute beta client: %w", true);
}
platform::Result<platform::rest::Client> ServiceUsageClient(const Clients& c, const platform::Context& ctx) {
  return Build(c, ctx, kServiceUsage, "serviceusage", "error building serviceusage client: %v", false);
}
platform::Result<platform::rest::Client> SourceRepoClient(const Clients& c, const platform::Context& ctx) {
  return Build(c, ctx, kSourceRepo, "sourcerepo", "error building sourcerepo client: %v", false);
}
platform::Result<platform::rest::Client> CloudResourceManagerClient(const Clients& c, const platform::Context& ctx) {
  return Build(c, ctx, kCloudResourceManager, "cloudresourcemanager",
               "error building cloudresourcemanager client: %v", false);
}
platform::Result<platform::rest::Client> CloudBillingClient(const Clients& c, const platform::Context& ctx) {
  return Build(c, ctx, kCloudBilling, "cloudbilling", "error building cloudbilling client: %v", false);
}

bool IsNotFound(const platform::Error& err) {
  if (const auto* api = err.Payload<platform::rest::ApiError>(); api && api->code == 404) return true;
  if (const auto* st = err.Payload<platform::grpc::StatusError>(); st && st->code == platform::grpc::Code::kNotFound)
    return true;
  return false;
}

}  // namespace cli::kesh
