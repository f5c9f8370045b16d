/*
 * Turns an asset into a resource document by way of provider state. The mapping and entry found
 * for the asset give the host to strip from its name and the type to import; the imported state
 * then supplies spec, status and metadata. One resource is filled in place and marshalled last,
 * and the first step that fails ends the call with its error.
 */
#include "bridge/pkg/resourceskeleton/resourceskeleton.h"

#include "bridge/pkg/k8s/k8s.h"
#include "bridge/pkg/krmtovz/fetchlivestate.h"
#include "bridge/pkg/krmtovz/resource.h"
#include "bridge/pkg/krmtovz/vztokrm.h"
#include "bridge/pkg/servicemapping/servicemappingloader/servicemappingloader.h"
#include "platform/format.h"
#include "platform/vz/provider.h"

namespace bridge::resourceskeleton {

using platform::Errorf;
using platform::Fail;

std::string trimServiceHostName(std::string_view asset_name, std::string_view service_host_name) {
  // The closing slash makes the host match whole: with host "h.com", "//h.com/a/b" gives "a/b" but
  // "//h.com.x/a" is returned unchanged.
  const std::string prefix = "//" + std::string(service_host_name) + "/";
  if (asset_name.starts_with(prefix)) return std::string(asset_name.substr(prefix.size()));
  return std::string(asset_name);
}

void applyHacks(const asset::Asset& a, krmtovz::Resource& r) {
  if (r.Kind != "StorageBucket") return;
  // There is no break, so a later match overwrites an earlier one; with no match the annotations
  // stay as they were.
  for (const std::string& ancestor : a.Ancestors)
    if (ancestor.starts_with("projects/")) r.ObjectMeta.Annotations[k8s::ProjectIDAnnotation] = ancestor;
}

platform::Result<nlohmann::json> NewFromAsset(const asset::Asset& a,
                                              const servicemappingloader::ServiceMappingLoader& loader,
                                              const platform::vz::Provider& provider) {
  TV_TRY(asset::MappingAndEntry found, asset::GetServiceMappingAndResourceConfig(loader, a));
  const v1alpha1::ServiceMapping& sm = found.ServiceMapping;
  const v1alpha1::ResourceConfig& rc = found.ResourceConfig;

  const std::string id = trimServiceHostName(a.Name, sm.spec.serviceHostName);
  auto imported = krmtovz::ImportState(id, platform::vz::InstanceInfo{.id = "", .type = rc.name}, provider);
  if (!imported) return Fail(Errorf("error importing resource name to VZ state: %w", imported.error()));

  auto made = krmtovz::NewResourceFromResourceConfig(rc, provider);
  if (!made) return Fail(Errorf("error creating new resource: %w", made.error()));
  // A reference into the result, so "made" has to outlive it.
  krmtovz::Resource& r = *made;
  r.APIVersion = sm.metadata.name + "/" + sm.spec.version;
  r.Kind = rc.kind;

  TV_TRY(krmtovz::SpecAndStatus spec_and_status, krmtovz::GetSpecAndStatusFromState(r, &*imported));
  r.Spec = std::move(spec_and_status.Spec);
  r.Status = std::move(spec_and_status.Status);
  TV_TRY(r.ObjectMeta.Labels, krmtovz::GetLabelsFromState(r, &*imported));
  TV_TRY(r.ObjectMeta.Annotations, krmtovz::GetAnnotationsFromState(r, &*imported));
  TV_TRY(r.ObjectMeta.Name, krmtovz::GetNameFromState(r, &*imported));

  // Has to follow the annotations read from state, since that assignment would replace the project
  // annotation set here.
  applyHacks(a, r);
  return krmtovz::MarshalResource(r);
}

}  // namespace bridge::resourceskeleton
