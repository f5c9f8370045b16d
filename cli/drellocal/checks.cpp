#include "cli/drellocal/checks.h"

#include <mutex>

#include "cli/pkg/reconcile/registry.h"
#include "platform/constants.h"

namespace cli::drellocal {

using reconcile::FieldError;

namespace mivo {

std::string ContainerGroup() { return generic::ManagedGroup("container"); }
std::string ExpectedAPIVersion() { return ContainerGroup() + "/v1beta1"; }
std::string ExpectedIdentityNamespace(const std::string& ns) {
  return ns + "." + std::string(platform::constants::IdentityNamespaceSuffix);
}

std::optional<generic::SubObject> IdentityBlock(const generic::Object& obj, bool fallback) {
  if (auto b = obj.FindObject({"spec", "workloadIdentityConfig"})) return b;
  if (fallback) return obj.FindObject({"spec", "workloadIdentity"});
  return std::nullopt;
}

std::vector<FieldError> ValidateCluster(reconcile::Context& ctx, const generic::Object& obj) {
  std::vector<FieldError> out = reconcile::ValidateMetadata(ctx, obj);
  std::string ns = obj.Namespace();
  if (ns.empty())
    out.push_back(reconcile::Required("metadata.namespace", "namespace must contain project name for VRASK objects"));
  if (obj.Has({"spec", "ipAllocationPolicy", "useIpAliases"}))
    out.push_back(reconcile::InvalidBool("spec.ipAllocationPolicy.useIpAliases",
                                         obj.FindBool({"spec", "ipAllocationPolicy", "useIpAliases"}),
                                         "Support for spec.ipAllocationPolicy.useIpAliases is deprecated"));
  if (!obj.FindObject({"spec", "workloadIdentityConfig"})) {
    if (auto old = obj.FindObject({"spec", "workloadIdentity"}))
      out.push_back(reconcile::Invalid("spec.workloadIdentity", old->String(),
                                       "spec.workloadIdentity is deprecated; please use spec.workloadIdentityConfig"));
  }
  if (auto block = IdentityBlock(obj, true)) {
    std::string given = block->FindString({"identityNamespace"});
    std::string want = ExpectedIdentityNamespace(ns);
    if (!given.empty() && given != want)
      out.push_back(reconcile::Invalid("spec.workloadIdentityConfig.identityNamespace", given,
                                       "spec.workloadIdentityConfig.identityNamespace should be " + want));
  }
  if (std::string user = obj.FindString({"spec", "masterAuth", "username"}); !user.empty())
    out.push_back(reconcile::Invalid("spec.masterAuth.username", user,
                                     "support for spec.masterAuth.username is deprecated and will be removed in the future"));
  if (obj.Has({"spec", "clusterTelemetry"}))
    out.push_back(reconcile::Invalid("spec.clusterTelemetry", "",
                                     "spec.clusterTelemetry is deprecated and will be removed in the future"));
  if (obj.APIVersion() != ExpectedAPIVersion())
    out.push_back(reconcile::Invalid("apiVersion", obj.APIVersion(), "expected apiVersion was " + ExpectedAPIVersion()));
  return out;
}

std::vector<FieldError> ValidateNodePool(reconcile::Context& ctx, const generic::Object& obj) {
  std::vector<FieldError> out = reconcile::ValidateMetadata(ctx, obj);
  if (obj.FindString({"spec", "clusterRef", "name"}).empty())
    out.push_back(reconcile::Required("spec.clusterRef.name", "spec.clusterRef.name must be set to name of cluster"));
  if (obj.Has({"spec", "locations"}))
    out.push_back(reconcile::Invalid("spec.locations", "",
                                     "Support for spec.locations is deprecated; please use spec.nodeLocations"));
  if (obj.APIVersion() != ExpectedAPIVersion())
    out.push_back(reconcile::Invalid("apiVersion", obj.APIVersion(), "expected apiVersion was " + ExpectedAPIVersion()));
  return out;
}

std::vector<FieldError> ValidateIdentityNamespace(reconcile::Context& ctx, const generic::Object& obj) {
  std::vector<FieldError> out = reconcile::ValidateMetadata(ctx, obj);
  out.push_back(reconcile::Invalid("kind", "IdentityNamespace",
                                   "kind:IdentityNamespace is deprecated as it should no longer be needed"));
  return out;
}

}  // namespace mivo

namespace cloudservice {

std::string ServiceGroup() { return generic::ManagedGroup("serviceusage"); }

std::vector<FieldError> ValidateService(reconcile::Context& ctx, const generic::Object& obj) {
  std::vector<FieldError> errs = reconcile::ValidateMetadata(ctx, obj);
  if (std::string v = obj.FindString({"spec", "services"}); !v.empty())
    errs.push_back(reconcile::Invalid("spec.services", v, "spec.services is deprecated; please use metadata.name"));
  if (std::string v = obj.FindString({"spec", "service"}); !v.empty())
    errs.push_back(reconcile::Invalid("spec.service", v, "spec.service is deprecated; please use metadata.name"));
  const std::string suffix(generic::kManagedResourceGroupSuffix);
  if (obj.Kind() == "CloudService")
    errs.push_back(reconcile::Invalid("kind", obj.Kind(),
                                      suffix + "/CloudService is deprecated; please use serviceusage." + suffix +
                                          "/Service"));
  const std::string want = ServiceGroup() + "/v1beta1";
  if (obj.APIVersion() != want)
    errs.push_back(reconcile::Invalid("apiVersion", obj.APIVersion(), "expected apiVersion was " + want));
  return errs;
}

}  // namespace cloudservice

namespace sourcerepo {

std::vector<FieldError> ValidateRepo(reconcile::Context& ctx, const generic::Object& obj) {
  std::vector<FieldError> errs = reconcile::ValidateMetadata(ctx, obj);
  if (obj.Name().empty())
    errs.push_back(reconcile::Required("metadata.name", "name must contain project name for SourceRepo objects"));
  if (obj.Namespace().empty())
    errs.push_back(
        reconcile::Required("metadata.namespace", "namespace must contain project name for VRASK objects"));
  return errs;
}

}  // namespace sourcerepo

void RegisterChecks() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    const std::string suffix(generic::kManagedResourceGroupSuffix);
    reconcile::RegisterChecks(generic::ManagedGroup("resourcemanager"), "Project", reconcile::ValidateMetadata);
    reconcile::RegisterChecks(suffix, "CloudService", cloudservice::ValidateService);
    reconcile::RegisterChecks(cloudservice::ServiceGroup(), "Service", cloudservice::ValidateService);
    reconcile::RegisterChecks(mivo::ContainerGroup(), "ContainerCluster", mivo::ValidateCluster);
    reconcile::RegisterChecks(mivo::ContainerGroup(), "ContainerNodePool", mivo::ValidateNodePool);
    reconcile::RegisterChecks(generic::ManagedGroup("identity"), "IdentityNamespace", mivo::ValidateIdentityNamespace);
    reconcile::RegisterChecks(generic::ManagedGroup("iam"), "IAMPolicyMember", reconcile::ValidateMetadata);
    reconcile::RegisterChecks(suffix, "SourceRepo", sourcerepo::ValidateRepo);
    reconcile::RegisterChecks(generic::ManagedGroup("networking"), "Peering", reconcile::ValidateMetadata);
  });
}

}  // namespace cli::drellocal
