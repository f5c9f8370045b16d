#include "bridge/pkg/velttokrm/veltclient/client.h"

#include <utility>

#include "bridge/pkg/k8s/client.h"
#include "bridge/pkg/k8s/k8s.h"
#include "bridge/pkg/krmtovz/appliedrecord.h"
#include "bridge/pkg/krmtovz/fetchlivestate.h"
#include "bridge/pkg/krmtovz/krmtovz.h"
#include "bridge/pkg/krmtovz/resource.h"
#include "bridge/pkg/krmtovz/vztokrm.h"
#include "bridge/pkg/servicemapping/servicemappingloader/servicemappingloader.h"
#include "bridge/pkg/text/text.h"
#include "platform/format.h"
#include "platform/vz/diff.h"
#include "platform/vz/flat_state.h"
#include "platform/vz/provider.h"

namespace bridge::veltclient {
namespace {

using platform::Errorf;
using platform::Fail;
namespace vz = platform::vz;

// The Kubernetes client of a client that has no API server: every call
// fails, naming what was asked for.
class errorClient final : public k8s::Client {
 public:
  platform::Result<nlohmann::json> Get(const k8s::GroupVersionKind&, std::string_view ns,
                                       std::string_view name) override {
    return Fail(platform::NewError("unexpected call to client.Get(...) for %v",
                                   k8s::NamespacedName{std::string(ns), std::string(name)}));
  }
  platform::Result<k8s::ObjectList> List(const k8s::GroupVersionKind&, std::string_view) override {
    return Fail("unexpected call to client.List(...)");
  }
};

std::string MemberText(const Unstructured& document, const char* key) {
  if (!document.is_object()) return "";
  auto it = document.find(key);
  return it != document.end() && it->is_string() ? it->get<std::string>() : "";
}

// The refusal of a change that would need re-creating an existing object.
platform::Error InvalidMutation(const std::vector<std::string>& fields) {
  std::string list;
  for (const std::string& f : fields) list += (list.empty() ? "" : " ") + f;
  return platform::NewError("the desired mutation for the following field(s) is invalid: %v", "[" + list + "]");
}

std::string MetadataName(const Unstructured& document) {
  if (!document.is_object()) return "";
  auto meta = document.find("metadata");
  return meta != document.end() ? MemberText(*meta, "name") : "";
}

class veltClient final : public Client {
 public:
  veltClient(const servicemappingloader::ServiceMappingLoader& loader, std::shared_ptr<vz::Provider> provider,
             std::shared_ptr<k8s::Client> cluster)
      : clusterClient(std::move(cluster)),
        smLoader(loader),
        vzProvider(std::move(provider)),
        supportedKinds(buildSupportedKindSet(loader)) {}

  platform::Result<Unstructured> Apply(const Unstructured& document) override {
    TV_TRY(Started s, Start(document));
    // A document that names another object than the one it made by a field
    // that cannot change in place is refused as such, before any plan (whose
    // checks of the other object's create would otherwise speak first).
    TV_TRY(std::optional<krmtovz::AppliedRecord> record, krmtovz::AppliedRecordOf(s.r));
    if (record) {
      TV_TRY(std::vector<std::string> moved, krmtovz::ChangedIDFields(s.r, *record, Kube()));
      if (!moved.empty()) {
        for (std::string& f : moved) f = text::snakeCaseToUpperCamelCase(f);
        return Fail(InvalidMutation(moved));
      }
    }
    auto config = krmtovz::KRMResourceToVZResourceConfig(s.r, Kube());
    if (!config) return Fail(Errorf("error expanding resource configuration: %w", config.error()));
    const vz::InstanceState* live = s.live ? &*s.live : nullptr;
    // A replacement of the live object is refused below, naming the fields
    // that force it; the checks of its create would otherwise speak first,
    // about values (the versions and counts the service chose) the document
    // carries back and no create is sent with.
    auto diff = vzProvider->Diff(s.r.VZInfo, live, *config, vz::PlanOptions{.check_replacement_create = false});
    if (!diff) return Fail(Errorf("error calculating diff: %w", diff.error()));
    if (!vz::StateEmpty(live) && diff->RequiresNew()) return Fail(InvalidMutation(immutableFieldsFromDiff(*diff)));
    const krmtovz::Resource input = s.r;
    if (diff->Empty()) {
      TV_TRY(Unstructured out, updateResourceAndNewUnstructuredFromState(s.r, live));
      return WithAppliedRecord(std::move(out), input, s.r, config->value, live);
    }
    vz::ApplyResult applied = vzProvider->Apply(s.r.VZInfo, live, *diff);
    if (applied.error) return Fail(Errorf("error applying desired state: %w", *applied.error));
    const vz::InstanceState* state = applied.state ? &*applied.state : nullptr;
    TV_TRY(Unstructured out, updateResourceAndNewUnstructuredFromState(s.r, state));
    return WithAppliedRecord(std::move(out), input, s.r, config->value, state);
  }

  platform::Status Delete(const Unstructured& document) override {
    TV_TRY(Started s, Start(document));
    const vz::InstanceState* live = s.live ? &*s.live : nullptr;
    if (vz::StateEmpty(live)) return platform::Ok();
    vz::ApplyResult applied = vzProvider->Apply(s.r.VZInfo, live, vz::InstanceDiff::Destroy());
    if (applied.error) return Fail(Errorf("error deleting resource: %w", *applied.error));
    return platform::Ok();
  }

  platform::Result<Unstructured> Get(const Unstructured& document) override {
    TV_TRY(Started s, Start(document));
    return updateResourceAndNewUnstructuredFromState(s.r, s.live ? &*s.live : nullptr);
  }

  bool IsSupported(std::string_view kind) const override { return supportedKinds.contains(kind); }

 private:
  struct Started {
    krmtovz::Resource r;
    std::optional<vz::InstanceState> live;
  };

  // The record of the document and the live state of its object.
  platform::Result<Started> Start(const Unstructured& document) {
    k8s::GroupVersionKind gvk = k8s::GroupVersionKindOf(MemberText(document, "apiVersion"), "");
    TV_TRY(auto sm, smLoader.GetServiceMapping(gvk.Group));
    auto r = krmtovz::NewResource(document, sm, *vzProvider);
    if (!r) return Fail(Errorf("could not parse resource %s: %w", MetadataName(document), r.error()));
    Started s{std::move(*r), std::nullopt};
    auto live = krmtovz::FetchLiveState(s.r, *vzProvider, Kube());
    if (!live) return Fail(Errorf("error fetching live state: %w", live.error()));
    s.live = std::move(*live);
    return s;
  }

  // The document returned with the record of what was applied: the id of
  // the object (formed from the document, or, for an id the cloud assigned
  // at this create, from the status that now holds it) and the values the
  // read never gives back. A document whose id cannot be formed goes back
  // without one, as before.
  platform::Result<Unstructured> WithAppliedRecord(Unstructured out, const krmtovz::Resource& input,
                                                   const krmtovz::Resource& updated, const vz::Value& config,
                                                   const vz::InstanceState* state) {
    if (vz::StateEmpty(state)) return out;
    TV_TRY(std::optional<krmtovz::AppliedRecord> previous, krmtovz::AppliedRecordOf(input));
    // The values the object now holds, which the record keeps of what the
    // provider filled in.
    vz::Value held;
    if (input.VZResource)
      if (auto map = krmtovz::InstanceStateToMap(*input.VZResource, state)) held = std::move(*map);
    auto record = krmtovz::NewAppliedRecord(input, config, held, previous, Kube());
    if (!record && record.error().Find<k8s::ServerGeneratedIDNotFoundError>())
      record = krmtovz::NewAppliedRecord(updated, config, held, previous, Kube());
    if (!record) return out;
    if (!out["status"].is_object()) out["status"] = Unstructured::object();
    out["status"][std::string(krmtovz::AppliedRecordKey)] = std::move(*record);
    return out;
  }

  // The cluster's documents, when the client was given a reader of them.
  k8s::Client& Kube() { return clusterClient ? *clusterClient : erroringK8sClient; }

  errorClient erroringK8sClient;
  std::shared_ptr<k8s::Client> clusterClient;
  servicemappingloader::ServiceMappingLoader smLoader;
  std::shared_ptr<vz::Provider> vzProvider;
  std::set<std::string, std::less<>> supportedKinds;
};

}  // namespace

std::unique_ptr<Client> NewClient(const servicemappingloader::ServiceMappingLoader& loader,
                                  std::shared_ptr<vz::Provider> provider) {
  return NewClient(loader, std::move(provider), nullptr);
}

std::unique_ptr<Client> NewClient(const servicemappingloader::ServiceMappingLoader& loader,
                                  std::shared_ptr<vz::Provider> provider, std::shared_ptr<k8s::Client> cluster) {
  return std::make_unique<veltClient>(loader, std::move(provider), std::move(cluster));
}

bool IsUnsupportedKind(std::string_view kind) {
  return kind == "IAMPolicy" || kind == "IAMPolicyMember" || kind == "AccessContextManagerAccessLevel";
}

std::set<std::string, std::less<>> buildSupportedKindSet(const servicemappingloader::ServiceMappingLoader& loader) {
  std::set<std::string, std::less<>> kinds;
  for (const v1alpha1::ServiceMapping& sm : loader.GetServiceMappings()) {
    if (!sm.spec.resources) continue;
    for (const v1alpha1::ResourceConfig& rc : *sm.spec.resources)
      if (!IsUnsupportedKind(rc.kind) && rc.serverGeneratedIDField.empty()) kinds.insert(rc.kind);
  }
  return kinds;
}

std::vector<std::string> immutableFieldsFromDiff(const vz::InstanceDiff& diff) {
  std::vector<std::string> fields;
  for (const auto& [key, attr] : diff.attributes)
    if (attr.requires_new) fields.push_back(text::snakeCaseToUpperCamelCase(key));
  return fields;
}

platform::Result<Unstructured> updateResourceAndNewUnstructuredFromState(krmtovz::Resource& r,
                                                                         const vz::InstanceState* state) {
  TV_TRY(auto spec_and_status, krmtovz::GetSpecAndStatusFromState(r, state));
  r.Spec = std::move(spec_and_status.Spec);
  r.Status = std::move(spec_and_status.Status);
  TV_TRY(r.ObjectMeta.Labels, krmtovz::GetLabelsFromState(r, state));
  TV_TRY(r.ObjectMeta.Annotations, krmtovz::GetAnnotationsFromState(r, state));
  return krmtovz::MarshalResource(r);
}

}  // namespace bridge::veltclient
