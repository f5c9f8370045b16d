#include "cli/drellocal/clusterapi.h"

#include <optional>

#include "cli/pkg/dynamic/client.h"
#include "cli/pkg/reconcile/clusters.h"
#include "platform/log.h"

namespace cli::drellocal {

namespace log = platform::log;
using nlohmann::json;
using platform::Errorf;
using platform::Fail;

namespace {

// The base layer named by the current context of $HOME/.torvane/config,
// reached through the cluster connection code.
class KubeBaseLayer final : public BaseLayerCluster {
 public:
  explicit KubeBaseLayer(reconcile::BaseLayer cluster) : cluster_(std::move(cluster)) {}

  platform::Status ConnectWithRetry(const platform::Context& ctx) override {
    TV_TRY(auto client, cluster_.ConnectWithRetry(ctx));
    client_.emplace(std::move(client));
    return platform::Ok();
  }
  platform::Result<json> GetSecret(const std::string& ns, const std::string& name) override {
    if (!client_) {
      TV_TRY(auto client, cluster_.DynamicClient());
      client_.emplace(std::move(client));
    }
    TV_TRY(auto secret, client_->GetSecret(ns, name));
    return secret.object ? *secret.object : json::object();
  }
  platform::Status Apply(const platform::Context& ctx, const generic::ObjectList& objects) override {
    return cluster_.Apply(ctx, objects);
  }

 private:
  reconcile::BaseLayer cluster_;
  std::optional<dynamic::Client> client_;
};

}  // namespace

BaseLayerAccess& BaseLayer() {
  static BaseLayerAccess access{
      .Find = [](reconcile::SyncContext&, const std::string& name)
          -> platform::Result<std::shared_ptr<BaseLayerCluster>> {
        TV_TRY(auto cluster, reconcile::FindTorvaneBaseLayer(name));
        return std::shared_ptr<BaseLayerCluster>(std::make_shared<KubeBaseLayer>(std::move(cluster)));
      },
      .FindCluster = [](reconcile::SyncContext& sc, const std::string& cluster_id) -> platform::Status {
        TV_TRY_STATUS(reconcile::FindTorvaneCluster(sc, cluster_id));
        return platform::Ok();
      }};
  return access;
}

generic::ObjectPtr createNamespace(const std::string& name) {
  auto ns = generic::NewObject();
  ns->MustSet("v1", {"apiVersion"});
  ns->MustSet("Namespace", {"kind"});
  ns->SetName(name);
  return ns;
}

generic::ObjectPtr copyGeneric(const json& object, const std::vector<std::string>& fields) {
  generic::Object source(object);
  auto out = generic::NewObject();
  out->SetAPIVersion(source.APIVersion());
  out->SetKind(source.Kind());
  out->SetName(source.Name());
  out->SetNamespace(source.Namespace());
  for (const std::string& field : fields) {
    if (!object.is_object() || !object.contains(field)) continue;
    out->Map()[field] = object[field];
  }
  return out;
}

platform::Status ReconcileClusterAPICluster(reconcile::Context& ctx, generic::Object& obj) {
  reconcile::SyncContext& sc = ctx.Sync();
  const std::string cluster_id = obj.ClusterID();
  if (cluster_id.empty()) return Fail("metadata.clusterName cannot be empty");
  const std::string target = cluster_id.substr(cluster_id.rfind('/') + 1);

  const std::string base_name;
  auto base = BaseLayer().Find(sc, base_name);
  if (!base) return Fail(Errorf("error finding baselayer %q: %v", base_name, base.error()));
  if (!*base) return Fail(Errorf("cannot find baselayer %q", base_name));
  // An empty name would put the copies, the credential among them, into the
  // base layer's default namespace.
  if (target.empty())
    return Fail(Errorf("cluster id %q names no target namespace on the baselayer", cluster_id));

  generic::ObjectList objects;
  objects.Append(createNamespace(target));
  objects.Append(obj.DeepCopy());
  if (auto ref = obj.FindObject({"spec", "infrastructureRef"})) {
    std::string api_version = ref->FindString({"apiVersion"});
    generic::ObjectList matches = sc.Universe.WithClusterID(cluster_id)
                                      .WithGroupKind({api_version.substr(0, api_version.find('/')),
                                                      ref->FindString({"kind"})})
                                      .WithName(ref->FindString({"name"}));
    if (matches.size() > 1) return Fail("found multiple objects matching spec.infrastructureRef");
    if (matches.size() == 1) objects.Append(matches.Items()[0]->DeepCopy());
  }
  for (const generic::ObjectPtr& o : objects) o->SetNamespace(target);

  if (auto s = (*base)->ConnectWithRetry(ctx.RunContext()); !s)
    return Fail(Errorf("error connecting to %q: %v", base_name, s.error()));
  const std::string secret_ns = "kube-system", secret_name = "registry-credential";
  auto secret = (*base)->GetSecret(secret_ns, secret_name);
  if (!secret) return Fail(Errorf("unable to get secret %s/%s: %v", secret_ns, secret_name, secret.error()));
  generic::ObjectPtr copy = copyGeneric(*secret, {"data", "type"});
  copy->SetNamespace(target);
  objects.Append(copy);

  if (auto s = (*base)->Apply(ctx.RunContext(), objects); !s)
    return Fail(Errorf("error applying to cluster location %q: %v", base_name, s.error()));

  if (auto s = BaseLayer().FindCluster(sc, cluster_id); !s)
    return Fail(Errorf("error finding cluster %q: %v", cluster_id, s.error()));
  log::Infof("found cluster %q", cluster_id);
  return platform::Ok();
}

}  // namespace cli::drellocal
