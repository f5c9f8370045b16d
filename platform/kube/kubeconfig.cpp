/*
 * Turns kubeconfig YAML into typed records and back, and resolves one context into the settings
 * for a REST client. Parsing takes each member it understands out of a JSON tree and keeps what
 * remains in Extra. Encoding starts from Extra and lays the typed fields over it, so unknown
 * members of the document and of each cluster, user and context body survive a load and a save.
 * RESTConfigFor works on the parsed records alone, and touches the disk only for credentials given
 * as file paths.
 */
#include "platform/base64.h"
#include "platform/fs/fd.h"
#include "platform/fs/files.h"
#include "platform/kube/kube.h"
#include "platform/yaml/json.h"

namespace platform::kube {
namespace {

using nlohmann::json;

// Takes a text member out of m into out.
Status TakeText(json& m, const char* key, std::string& out) {
  auto it = m.find(key);
  if (it == m.end()) return Ok();
  if (it->is_null()) {
    m.erase(it);
    return Ok();
  }
  if (!it->is_string()) return Fail(NewError("%s: expected a text value", key));
  out = it->get<std::string>();
  m.erase(it);
  return Ok();
}

// Takes a base64 member.
Status TakeData(json& m, const char* key, std::string& out) {
  std::string text;
  TV_TRY_STATUS(TakeText(m, key, text));
  if (text.empty()) return Ok();
  auto decoded = Base64Decode(text);
  if (!decoded) return Fail(Errorf("%s: %w", key, decoded.error()));
  out = std::move(*decoded);
  return Ok();
}

// The named entries of a list member ("clusters": [{name, cluster}]).
template <class T, class Fill>
Status TakeNamed(json& doc, const char* list, const char* member, std::map<std::string, T>& out, Fill fill) {
  auto it = doc.find(list);
  if (it == doc.end()) return Ok();
  if (it->is_null()) {
    doc.erase(it);
    return Ok();
  }
  if (!it->is_array()) return Fail(NewError("%s: expected a list", list));
  for (json& entry : *it) {
    if (!entry.is_object()) return Fail(NewError("%s: expected a list of objects", list));
    std::string name;
    TV_TRY_STATUS(TakeText(entry, "name", name));
    // The body is a copy that fill may erase from freely. A missing body, or one that is not an
    // object, counts as an empty object, so the entry still exists with its defaults.
    json body = entry.contains(member) && entry[member].is_object() ? entry[member] : json::object();
    T value;
    // Must run before the move below: fill strips the typed members, and only what it leaves
    // belongs in Extra.
    TV_TRY_STATUS(fill(body, value));
    value.Extra = std::move(body);
    out[name] = std::move(value);
  }
  doc.erase(it);
  return Ok();
}

// Empty values are left out, so a field that was never set does not appear as an empty string in
// the output.
void PutText(json& m, const char* key, const std::string& v) {
  if (!v.empty()) m[key] = v;
}
void PutData(json& m, const char* key, const std::string& v) {
  if (!v.empty()) m[key] = Base64Encode(v);
}

// The reverse of TakeNamed. Entries come out in name order, since the map is sorted, not in the
// order of the file they were read from.
template <class T, class Put>
json Named(const std::map<std::string, T>& entries, const char* member, Put put) {
  json list = json::array();
  for (const auto& [name, v] : entries) {
    // Starting from Extra brings back the unknown members; put then adds the typed ones on top and
    // wins where a key is in both.
    json body = v.Extra.is_object() ? v.Extra : json::object();
    put(v, body);
    // Both inner lists are pairs that start with a string, so nlohmann::json builds an object
    // here, not an array.
    list.push_back(json{{"name", name}, {member, body}});
  }
  return list;
}

Result<std::string> ReadRelative(const std::string& path, const std::string& base_dir) {
  // The condition covers both tests: an absolute path, or any path when base_dir is empty, is used
  // as given. With base_dir "/etc/kube", "ca.crt" is read from "/etc/kube/ca.crt".
  std::string full = path.starts_with("/") || base_dir.empty() ? path : fs::Join(base_dir, path);
  return fs::ReadFile(full);
}

}  // namespace

Result<Kubeconfig> ParseKubeconfig(std::string_view text) {
  // The core schema: a namespace or user named "n" or "on" stays text.
  TV_TRY(auto docs, yaml::DecodeStream(text, yaml::Schema::kCore));
  Kubeconfig kc;
  // Empty input or a null document is a valid, empty configuration. Only the first document of the
  // stream is used.
  if (docs.empty() || docs[0].is_null()) return kc;
  json doc = docs[0];
  if (!doc.is_object()) return Fail("expected a kubeconfig object");
  TV_TRY_STATUS(TakeNamed(doc, "clusters", "cluster", kc.Clusters, [](json& m, KubeconfigCluster& c) -> Status {
    TV_TRY_STATUS(TakeText(m, "server", c.Server));
    TV_TRY_STATUS(TakeData(m, "certificate-authority-data", c.CertificateAuthorityData));
    TV_TRY_STATUS(TakeText(m, "certificate-authority", c.CertificateAuthority));
    // Only a boolean is taken. A value of another type stays in m, and so in Extra, and is written
    // back unchanged.
    if (auto it = m.find("insecure-skip-tls-verify"); it != m.end() && it->is_boolean()) {
      c.InsecureSkipTLSVerify = it->get<bool>();
      m.erase(it);
    }
    return Ok();
  }));
  TV_TRY_STATUS(TakeNamed(doc, "users", "user", kc.AuthInfos, [](json& m, KubeconfigUser& u) -> Status {
    TV_TRY_STATUS(TakeData(m, "client-certificate-data", u.ClientCertificateData));
    TV_TRY_STATUS(TakeData(m, "client-key-data", u.ClientKeyData));
    TV_TRY_STATUS(TakeText(m, "client-certificate", u.ClientCertificate));
    TV_TRY_STATUS(TakeText(m, "client-key", u.ClientKey));
    TV_TRY_STATUS(TakeText(m, "token", u.Token));
    return Ok();
  }));
  TV_TRY_STATUS(TakeNamed(doc, "contexts", "context", kc.Contexts, [](json& m, KubeconfigContext& c) -> Status {
    TV_TRY_STATUS(TakeText(m, "cluster", c.Cluster));
    TV_TRY_STATUS(TakeText(m, "user", c.AuthInfo));
    TV_TRY_STATUS(TakeText(m, "namespace", c.Namespace));
    return Ok();
  }));
  TV_TRY_STATUS(TakeText(doc, "current-context", kc.CurrentContext));
  // These two are dropped rather than kept in Extra, because EncodeKubeconfig sets both itself.
  doc.erase("apiVersion");
  doc.erase("kind");
  kc.Extra = std::move(doc);
  return kc;
}

Result<Kubeconfig> LoadKubeconfigFile(const std::string& path, bool missing_ok) {
  auto text = fs::ReadFile(path);
  if (!text) {
    // missing_ok excuses only a file that does not exist; other read errors are still reported.
    if (missing_ok && fs::IsNotExist(text.error())) return Kubeconfig{};
    return Fail(text.error());
  }
  auto kc = ParseKubeconfig(*text);
  if (!kc) return Fail(Errorf("error loading config file \"%s\": %w", path, kc.error()));
  return kc;
}

std::string EncodeKubeconfig(const Kubeconfig& kc) {
  json doc = kc.Extra.is_object() ? kc.Extra : json::object();
  doc["apiVersion"] = "v1";
  doc["kind"] = "Config";
  doc["clusters"] = Named(kc.Clusters, "cluster", [](const KubeconfigCluster& c, json& m) {
    PutText(m, "server", c.Server);
    PutData(m, "certificate-authority-data", c.CertificateAuthorityData);
    PutText(m, "certificate-authority", c.CertificateAuthority);
    // Written only when true. A false value that was read explicitly is therefore absent after a
    // save, which parses to the same setting if the default is false.
    if (c.InsecureSkipTLSVerify) m["insecure-skip-tls-verify"] = true;
  });
  doc["users"] = Named(kc.AuthInfos, "user", [](const KubeconfigUser& u, json& m) {
    PutData(m, "client-certificate-data", u.ClientCertificateData);
    PutData(m, "client-key-data", u.ClientKeyData);
    PutText(m, "client-certificate", u.ClientCertificate);
    PutText(m, "client-key", u.ClientKey);
    PutText(m, "token", u.Token);
  });
  doc["contexts"] = Named(kc.Contexts, "context", [](const KubeconfigContext& c, json& m) {
    PutText(m, "cluster", c.Cluster);
    PutText(m, "user", c.AuthInfo);
    PutText(m, "namespace", c.Namespace);
  });
  doc["current-context"] = kc.CurrentContext;
  // Preferences are not parsed into a field, so a value read earlier is already here from Extra
  // and must not be replaced.
  if (!doc.contains("preferences")) doc["preferences"] = json::object();
  return yaml::JSONToYAML(doc);
}

Status WriteKubeconfigFile(const std::string& path, const Kubeconfig& config) {
  // Mode 0600, because the text can hold bearer tokens and private keys.
  return fs::WriteFile(path, EncodeKubeconfig(config), 0600);
}

// An empty context means the current one. The lookup goes from the context to its cluster and user
// by name; base_dir is the directory against which relative credential paths are resolved.
Result<RESTConfig> RESTConfigFor(const Kubeconfig& kc, std::string_view context, const std::string& base_dir) {
  std::string name(context.empty() ? std::string_view(kc.CurrentContext) : context);
  if (name.empty()) return Fail("invalid configuration: no configuration has been provided");
  auto ctx = kc.Contexts.find(name);
  if (ctx == kc.Contexts.end()) return Fail(NewError("context %q does not exist", name));
  auto cluster = kc.Clusters.find(ctx->second.Cluster);
  if (cluster == kc.Clusters.end())
    return Fail(NewError("invalid configuration: context was not found for specified context: %s", name));
  RESTConfig rc;
  rc.Host = cluster->second.Server;
  if (rc.Host.empty()) return Fail(NewError("invalid configuration: no server found for cluster %q", ctx->second.Cluster));
  rc.CAData = cluster->second.CertificateAuthorityData;
  // Inline data wins over a path: the file is read only when there is no data, so a stale path
  // beside inline data does no harm. The client certificate and key below follow the same rule,
  // each on its own.
  if (rc.CAData.empty() && !cluster->second.CertificateAuthority.empty()) {
    TV_TRY(rc.CAData, ReadRelative(cluster->second.CertificateAuthority, base_dir));
  }
  // A user that is not found is no error; the result then simply carries no credentials.
  if (auto user = kc.AuthInfos.find(ctx->second.AuthInfo); user != kc.AuthInfos.end()) {
    const KubeconfigUser& u = user->second;
    rc.BearerToken = u.Token;
    rc.CertData = u.ClientCertificateData;
    rc.KeyData = u.ClientKeyData;
    if (rc.CertData.empty() && !u.ClientCertificate.empty()) {
      TV_TRY(rc.CertData, ReadRelative(u.ClientCertificate, base_dir));
    }
    if (rc.KeyData.empty() && !u.ClientKey.empty()) {
      TV_TRY(rc.KeyData, ReadRelative(u.ClientKey, base_dir));
    }
  }
  return rc;
}

// Uses one name for the cluster, the user and the context, and makes it current, so RESTConfigFor
// with an empty context finds its way back to the same host and credentials. That needs a name
// that is not empty.
Kubeconfig SingleContextKubeconfig(const RESTConfig& config, const std::string& name) {
  Kubeconfig kc;
  kc.Clusters[name] = KubeconfigCluster{.Server = config.Host, .CertificateAuthorityData = config.CAData};
  kc.AuthInfos[name] = KubeconfigUser{
      .ClientCertificateData = config.CertData, .ClientKeyData = config.KeyData, .Token = config.BearerToken};
  kc.Contexts[name] = KubeconfigContext{.Cluster = name, .AuthInfo = name};
  kc.CurrentContext = name;
  return kc;
}

}  // namespace platform::kube
