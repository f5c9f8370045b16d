// A loopback fake of a Kubernetes API server for tests: HTTPS on 127.0.0.1
// with the shared test CA. It serves what `kubectl apply` and the program's
// own client ask of a cluster:
//
// - discovery: "/api", "/apis", "/apis/GROUP" and every group version's
//   resource list, for a table of built-in kinds plus the kinds that stored
//   custom resource definitions register (their group, served versions,
//   names and scope); "/version"; the OpenAPI documents kubectl asks for
//   ("/openapi/v2" as protobuf or JSON, "/openapi/v3"), which describe no
//   kind, so kubectl checks nothing against them;
// - objects of every known kind, namespaced and cluster-scoped: GET of one
//   object or of a collection (a list), POST of a new object (the server
//   sets uid, resourceVersion, generation and creationTimestamp; a
//   namespaced object needs its namespace), PATCH with a JSON merge patch,
//   a strategic merge patch (its directives "$setElementOrder/",
//   "$deleteFromPrimitiveList/", "$retainKeys" and "$patch" understood, list
//   elements merged by the key that "$setElementOrder/" names, other lists
//   replaced) or a JSON patch. Every annotation is kept as sent, so the
//   last-applied configuration kubectl writes is there for its next run.
//
// Objects are stored by path ("/api/v1/namespaces/shop/configmaps/cm"). A
// missing object answers 404 with a Status document of reason "NotFound".
//
//   TV_TRY(auto kube, FakeKube::Start());
//   kube->PutObject("/api/v1/namespaces/kube-system", {{"kind", "Namespace"}});
//   kube->Fail(2, FakeKube::Failure::kDrop);   // the next two requests end early
//   cloud->Put(kube->ClusterRecordPath("p", "l", "c"), kube->ClusterRecord("p", "l", "c"));
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.h"

namespace torvane_testing::fakekube {

struct KubeRequest {
  std::string method = {};
  std::string path = {};
  std::string authorization = {};
  std::string query = {};         // "fieldManager=kubectl-client-side-apply"
  std::string content_type = {};  // "application/strategic-merge-patch+json"
  std::string body = {};
  int status = 0;                 // the answer's status
};

// One kind the server serves.
struct KubeResource {
  std::string group;     // "" for the core group
  std::string version;   // "v1"
  std::string resource;  // "configmaps"
  std::string kind;      // "ConfigMap"
  bool namespaced = true;
  std::vector<std::string> short_names = {};

  std::string GroupVersion() const { return group.empty() ? version : group + "/" + version; }
};

class FakeKube {
 public:
  enum class Failure {
    kDrop,       // headers sent, then the connection closes: "unexpected EOF"
    kForbidden,  // 403 with a Status document
    kStall,      // no answer until the server stops
  };

  struct Options {
    // Start with the namespaces every cluster has: default, kube-system,
    // kube-public.
    bool system_namespaces = false;
    // Called with every request once it is answered (on the serving thread).
    std::function<void(const KubeRequest&)> on_request = nullptr;
    // When set, a request must carry it as its bearer token; others are
    // answered 401 "Unauthorized".
    std::string bearer_token = {};
  };

  static platform::Result<std::unique_ptr<FakeKube>> Start();
  static platform::Result<std::unique_ptr<FakeKube>> Start(Options options);
  ~FakeKube();
  FakeKube(const FakeKube&) = delete;
  FakeKube& operator=(const FakeKube&) = delete;

  // "127.0.0.1:PORT", as a cluster record's endpoint.
  std::string Endpoint() const;
  // The PEM text of the CA that signs the server's certificate.
  std::string CAPEM() const;
  void Stop();

  // Stores an object at the path as it is given.
  void PutObject(const std::string& path, nlohmann::json object);
  std::optional<nlohmann::json> Object(const std::string& path) const;
  // Every stored object by path.
  std::map<std::string, nlohmann::json> Objects() const;
  // The next `times` requests fail so.
  void Fail(int times, Failure failure);
  std::vector<KubeRequest> Requests() const;
  void ClearRequests();
  // The kinds served now: the built-in ones, then those of stored custom
  // resource definitions.
  std::vector<KubeResource> Resources() const;

  // The managed-Kubernetes API's record of a cluster served by this fake
  // (endpoint and base64 CA in masterAuth), and the fake cloud path to put
  // it at.
  nlohmann::json ClusterRecord(const std::string& project, const std::string& location,
                               const std::string& name) const;
  static std::string ClusterRecordPath(const std::string& project, const std::string& location,
                                       const std::string& name);

  struct Impl;

 private:
  explicit FakeKube(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The patch types of PATCH, applied to `target` as the server does; an
// error for a patch that cannot apply (a JSON patch whose test fails).
platform::Result<nlohmann::json> MergePatch(nlohmann::json target, const nlohmann::json& patch);
platform::Result<nlohmann::json> StrategicMergePatch(nlohmann::json target, const nlohmann::json& patch);
platform::Result<nlohmann::json> JSONPatch(const nlohmann::json& target, const nlohmann::json& patch);

}  // namespace torvane_testing::fakekube
