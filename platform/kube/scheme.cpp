/*
 * Formats API type names and keeps the map from each kind to the factory that makes an empty
 * object of it. SchemeBuilder functions fill the map; lookups then use the full group, version and
 * kind.
 */
#include "platform/kube/scheme.h"

#include "platform/format.h"

namespace platform::kube {

std::string GroupVersion::String() const {
  if (Group.empty()) return Version;
  return Group + "/" + Version;
}

std::string GroupVersionKind::String() const {
  // The slash stays even without a group: "/v1, Kind=Pod".
  return Sprintf("%s/%s, Kind=%s", Group, Version, Kind);
}

void Scheme::AddKnownType(const GroupVersionKind& gvk, Factory factory) { types_[gvk] = std::move(factory); }

bool Scheme::Recognizes(const GroupVersionKind& gvk) const { return types_.contains(gvk); }

Result<std::unique_ptr<Object>> Scheme::New(const GroupVersionKind& gvk) const {
  auto it = types_.find(gvk);
  if (it == types_.end()) return Fail(NewError("no kind %q is registered for version %q", gvk.Kind, gvk.GroupVersionOf().String()));
  return it->second();
}

std::vector<std::string> Scheme::KnownKinds(const GroupVersion& gv) const {
  std::vector<std::string> kinds;
  // The map orders by group, version, then kind, so the matches are already sorted.
  for (const auto& [gvk, factory] : types_)
    if (gvk.Group == gv.Group && gvk.Version == gv.Version) kinds.push_back(gvk.Kind);
  return kinds;
}

Status SchemeBuilder::AddToScheme(Scheme& scheme) const {
  // Kinds registered before a failure stay in the scheme.
  for (const Func& f : funcs_) TV_TRY_STATUS(f(scheme));
  return Ok();
}

}  // namespace platform::kube
