#include "cli/pkg/reconcile/clusters.h"

#include <nlohmann/json.hpp>

#include "cli/pkg/deprecation/warning.h"
#include "cli/pkg/kesh/clients.h"
#include "cli/pkg/kubectl/apply.h"
#include "cli/pkg/reconcile/context.h"
#include "cli/pkg/vanter/vanter.h"
#include "platform/base64.h"
#include "platform/env.h"
#include "platform/fs/files.h"
#include "platform/http/http.h"
#include "platform/http/url.h"
#include "platform/log.h"

namespace cli::reconcile {

using platform::Errorf;
using platform::Fail;
using platform::NewError;

namespace {

constexpr std::string_view kScheme = "mivo";

std::vector<std::string> SplitSlash(std::string_view s) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t at = s.find('/', start);
    parts.emplace_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Whether a failed probe may succeed later: the API server's name does not
// resolve yet, it closed the connection while starting, or it did not answer
// within the probe's time limit.
bool Retryable(const platform::Error& err) {
  const std::string& text = err.Message();
  if (text.ends_with("no such host")) {
    platform::log::V(2).Infof("DNS not yet configured: %v", err);
    return true;
  }
  if (text.ends_with("unexpected EOF")) {
    platform::log::V(2).Infof("apiserver not yet ready: %v", err);
    return true;
  }
  if (const auto* t = err.Find<platform::http::TransportError>();
      t && t->kind == platform::http::TransportError::Kind::kTimeout) {
    platform::log::V(2).Infof("apiserver not answering yet: %v", err);
    return true;
  }
  return false;
}

}  // namespace

platform::Status Cluster::Apply(const platform::Context& ctx, const generic::ObjectList& objects) const {
  if (objects.empty()) return platform::Ok();
  TV_TRY(std::string manifest, objects.ToYAML());
  platform::log::V(4).Infof("manifest %s", kubectl::RedactSecrets(manifest));
  return kubectl::Apply(ctx, restConfig, "", manifest);
}

platform::Result<dynamic::Client> Cluster::DynamicClient() const {
  auto client = dynamic::NewForConfig(restConfig);
  if (!client) return Fail(Errorf("error creating client: %w", client.error()));
  return client;
}

platform::Result<dynamic::Client> Cluster::ConnectWithRetry(const platform::Context& ctx) const {
  return ConnectWithRetry(ctx, poll::ClockOf(ctx), poll::OutputOf(ctx));
}

platform::Result<dynamic::Client> Cluster::ConnectWithRetry(const platform::Context& ctx, platform::Clock& clock,
                                                            const poll::Output& out) const {
  // Each probe has a time limit, so a server that accepts connections and
  // never answers costs one attempt, not the whole run.
  Cluster probing = *this;
  if (probing.restConfig.Timeout <= platform::Duration::zero()) probing.restConfig.Timeout = kProbeTimeout;
  std::optional<dynamic::Client> connected;
  auto status = poll::For(
      ctx, {.Description = "connecting to cluster"},
      [&]() -> platform::Result<bool> {
        TV_TRY(dynamic::Client client, probing.DynamicClient());
        auto ns = client.GetUnstructured({"", "v1", "namespaces"}, "", "kube-system");
        if (ns) {
          connected.emplace(std::move(client));
          return true;
        }
        if (Retryable(ns.error())) return false;
        platform::log::Infof("unknown / unhandled error %q", ns.error().Message());
        return Fail(ns.error());
      },
      clock, out);
  if (!status) return Fail(status.error());
  return std::move(*connected);
}

platform::Status Cluster::WriteKubeconfig() const {
  auto kc = platform::kube::ParseKubeconfig(kubeconfig);
  if (!kc) return Fail(Errorf("error parsing kubeconfig: %w", kc.error()));
  auto context = kc->Contexts.find(kc->CurrentContext);
  if (context == kc->Contexts.end()) return Fail(NewError("kubeconfig did not have context %q", kc->CurrentContext));
  auto user = kc->AuthInfos.find(context->second.AuthInfo);
  if (user == kc->AuthInfos.end())
    return Fail(NewError("kubeconfig did not have authInfo %q", context->second.AuthInfo));
  auto cluster = kc->Clusters.find(context->second.Cluster);
  if (cluster == kc->Clusters.end())
    return Fail(NewError("kubeconfig did not have cluster %q", context->second.Cluster));
  std::string key = "mivo";
  for (const std::string& part : uniquePath) key += "_" + part;
  return mergeKubeconfig(key, cluster->second, user->second);
}

platform::Status mergeKubeconfig(const std::string& key, const platform::kube::KubeconfigCluster& cluster,
                                 const platform::kube::KubeconfigUser& user) {
  std::string path;
  if (auto list = platform::LookupEnv("KUBECONFIG"); list && !list->empty()) {
    path = list->substr(0, list->find(':'));
  } else {
    auto home = platform::fs::HomeDir();
    if (!home) return Fail(Errorf("error loading kubeconfig: %w", home.error()));
    path = platform::fs::Join(platform::fs::Join(*home, ".kube"), "config");
  }
  auto kc = platform::kube::LoadKubeconfigFile(path, true);
  if (!kc) return Fail(Errorf("error loading kubeconfig: %w", kc.error()));
  kc->Clusters[key] = cluster;
  kc->AuthInfos[key] = user;
  kc->Contexts[key] = platform::kube::KubeconfigContext{.Cluster = key, .AuthInfo = key};
  kc->CurrentContext = key;
  if (auto st = platform::fs::MkdirAll(platform::fs::Dir(path), 0700); !st)
    return Fail(Errorf("error writing kubeconfig: %w", st.error()));
  if (auto st = platform::kube::WriteKubeconfigFile(path, *kc); !st)
    return Fail(Errorf("error writing kubeconfig: %w", st.error()));
  return platform::Ok();
}

platform::Result<Cluster> FindCluster(SyncContext& sc, const std::string& cluster_id) {
  if (cluster_id.empty()) return Fail("clusterID not specified");
  std::string id = cluster_id;
  if (id.find("://") == std::string::npos) {
    id = std::string(kScheme) + "://" + cluster_id;
    deprecation::Warningf("mapping legacy clusterID %q to new clusterID %q", cluster_id, id);
  }
  auto u = platform::http::ParseURL(id);
  if (!u) return Fail(NewError("clusterID %q format not recognized", id));
  if (u->scheme != kScheme) return Fail(NewError("clusterID %q scheme (%s) not recognized", id, u->scheme));
  std::string_view path = u->path;
  if (path.starts_with('/')) path.remove_prefix(1);
  std::vector<std::string> parts = SplitSlash(path);
  if (parts.size() != 2 || u->host.empty() || parts[0].empty() || parts[1].empty() || u->port != 0 ||
      !u->query.empty() || !u->fragment.empty())
    return Fail(NewError("clusterID %q format not recognized", id));
  return findMIVOCluster(sc, u->host, parts[0], parts[1]);
}

platform::Result<Cluster> ConnectToCluster(SyncContext& sc, const std::string& cluster_id) {
  return ConnectToCluster(sc, cluster_id, poll::ClockOf(sc.Context), poll::OutputOf(sc.Context));
}

platform::Result<Cluster> ConnectToCluster(SyncContext& sc, const std::string& cluster_id, platform::Clock& clock,
                                           const poll::Output& out) {
  TV_TRY(Cluster cluster, FindCluster(sc, cluster_id));
  auto client = cluster.ConnectWithRetry(sc.Context, clock, out);
  if (!client) return Fail(Errorf("error connecting to MIVO cluster %s: %w", cluster_id, client.error()));
  return cluster;
}

platform::Result<Cluster> findMIVOCluster(SyncContext& sc, const std::string& project, const std::string& location,
                                          const std::string& name) {
  TV_TRY(platform::kube::RESTConfig config, getMIVORESTConfig(sc, project, location, name));
  Cluster c;
  c.uniquePath = {project, location, name};
  c.ClusterID = std::string(kScheme) + "://" + project + "/" + location + "/" + name;
  c.VELTProject = project;
  c.restConfig = std::move(config);
  return c;
}

platform::Result<platform::kube::RESTConfig> getMIVORESTConfig(SyncContext& sc, const std::string& project,
                                                               const std::string& location, const std::string& name) {
  if (!sc.Clients) return Fail("error creating MIVO client: the run has no cloud clients");
  auto client = sc.Clients->MIVOClient(sc.Context);
  if (!client) return Fail(Errorf("error creating MIVO client: %w", client.error()));
  std::string resource = "projects/" + project + "/locations/" + location + "/clusters/" + name;
  auto cluster = client->Call(sc.Context, "projects.locations.clusters.get", {.path = {{"name", resource}}});
  if (!cluster) return Fail(Errorf("unable to get cluster %s: %w", resource, cluster.error()));

  // A cluster that is still being created may lack its endpoint or CA.
  auto text = [&](std::initializer_list<const char*> path) -> std::string {
    const nlohmann::json* v = &*cluster;
    for (const char* key : path) {
      if (!v->is_object() || !v->contains(key)) return "";
      v = &(*v)[key];
    }
    return v->is_string() ? v->get<std::string>() : "";
  };
  std::string endpoint = text({"endpoint"});
  if (endpoint.empty()) return Fail(NewError("cluster %s has no endpoint", resource));
  std::string ca_text = text({"masterAuth", "clusterCaCertificate"});
  if (ca_text.empty()) return Fail(NewError("cluster %s has no CA certificate in its masterAuth", resource));
  auto ca = platform::Base64Decode(ca_text);
  if (!ca) return Fail(Errorf("error decoding ca certificate: %w", ca.error()));

  TV_TRY(platform::http::Token token, vanter::GetVanterAccessToken(sc.Context));
  platform::kube::RESTConfig config;
  config.Host = "https://" + endpoint;
  config.CAData = std::move(*ca);
  config.BearerToken = token.access_token;
  return config;
}

platform::Result<BaseLayer> FindTorvaneBaseLayer(const std::string& cluster_id) {
  std::string dir = platform::fs::Join(platform::Getenv("HOME"), ".torvane");
  std::string path = platform::fs::Join(dir, "config");
  auto kc = platform::kube::LoadKubeconfigFile(path);
  if (!kc) return Fail(Errorf("unable to parse ~/.torvane/config: %w", kc.error()));
  auto config = platform::kube::RESTConfigFor(*kc, "", dir);
  if (!config) return Fail(Errorf("unable to parse ~/.torvane/config: %w", config.error()));
  BaseLayer layer;
  layer.ClusterID = cluster_id;
  layer.restConfig = std::move(*config);
  return layer;
}

platform::Result<Cluster> FindTorvaneCluster(SyncContext&, const std::string&) {
  return Fail("Torvane clusters not currently supported");
}

}  // namespace cli::reconcile
