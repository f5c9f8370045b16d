// The Kubernetes client layer: how to reach an API server (RESTConfig), a
// dynamic client that reads single objects, the API's error reasons, and
// kubeconfig files.
//
//   TV_TRY(auto client, DynamicClient::New(config));
//   auto ns = client.Get(ctx, {"", "v1", "namespaces"}, "", "kube-system");
//   if (!ns && IsNotFound(ns.error())) ...
#pragma once

#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/context.h"
#include "platform/error.h"
#include "platform/http/http.h"

namespace platform::kube {

// Where an API server is and how to authenticate to it. The byte fields hold
// PEM text.
struct RESTConfig {
  std::string Host = {};  // "https://1.2.3.4" (a bare host gets https://)
  std::string CAData = {};
  std::string BearerToken = {};
  std::string CertData = {};
  std::string KeyData = {};
  // Time limit of each request (zero: none beyond the context's deadline).
  Duration Timeout{0};
  // The transport to use in place of one built from the fields above
  // (tests).
  http::TransportPtr Transport = nullptr;

  // The secrets print masked.
  std::string String() const;
};

struct GroupVersionResource {
  std::string Group = {};  // empty: the core group
  std::string Version = {};
  std::string Resource = {};
  std::string String() const;
};

// The payload of an error answer of the API server: its Status document (or
// what the HTTP status implies when the answer carries none).
struct StatusError {
  int Code = 0;
  std::string Reason = {};  // "NotFound", "Forbidden", ...
  std::string Message = {};
};

// The reason of the API error in err's chain ("" when none).
std::string ReasonForError(const Error& err);
bool IsNotFound(const Error& err);

class DynamicClient {
 public:
  static Result<DynamicClient> New(const RESTConfig& config);

  // Reads one object; ns is empty for cluster-wide resources. Error answers
  // carry a StatusError; their text is the server's message.
  Result<nlohmann::json> Get(const Context& ctx, const GroupVersionResource& gvr, std::string_view ns,
                             std::string_view name) const;

  // The URL of an object.
  std::string ObjectURL(const GroupVersionResource& gvr, std::string_view ns, std::string_view name) const;

 private:
  DynamicClient() = default;
  std::string host_ = {};
  std::string token_ = {};
  Duration timeout_{0};
  http::TransportPtr transport_;
};

// A kubeconfig document. The data fields hold the decoded bytes; Extra keeps
// every member of the document that the fields do not cover, so a file read
// and written back loses nothing.
struct KubeconfigCluster {
  std::string Server = {};
  std::string CertificateAuthorityData = {};
  std::string CertificateAuthority = {};  // a file path
  bool InsecureSkipTLSVerify = false;
  nlohmann::json Extra = nlohmann::json::object();
};
struct KubeconfigUser {
  std::string ClientCertificateData = {};
  std::string ClientKeyData = {};
  std::string ClientCertificate = {};  // file paths
  std::string ClientKey = {};
  std::string Token = {};
  nlohmann::json Extra = nlohmann::json::object();
};
struct KubeconfigContext {
  std::string Cluster = {};
  std::string AuthInfo = {};
  std::string Namespace = {};
  nlohmann::json Extra = nlohmann::json::object();
};
struct Kubeconfig {
  std::map<std::string, KubeconfigCluster> Clusters = {};
  std::map<std::string, KubeconfigUser> AuthInfos = {};
  std::map<std::string, KubeconfigContext> Contexts = {};
  std::string CurrentContext = {};
  nlohmann::json Extra = nlohmann::json::object();
};

Result<Kubeconfig> ParseKubeconfig(std::string_view text);
// A missing file reads as an empty kubeconfig when missing_ok.
Result<Kubeconfig> LoadKubeconfigFile(const std::string& path, bool missing_ok = false);
// YAML, apiVersion "v1", kind "Config".
std::string EncodeKubeconfig(const Kubeconfig& config);
// Writes owner-only (0600).
Status WriteKubeconfigFile(const std::string& path, const Kubeconfig& config);

// The REST configuration of a context (empty: the current context). File
// references are read; relative ones against base_dir.
Result<RESTConfig> RESTConfigFor(const Kubeconfig& config, std::string_view context = "",
                                 const std::string& base_dir = "");

// A kubeconfig of one cluster, one user and one context, all named `name`,
// the context current: the REST configuration's host, CA, client
// certificate, key and token.
Kubeconfig SingleContextKubeconfig(const RESTConfig& config, const std::string& name);

}  // namespace platform::kube
