// A loopback fake of a Kubernetes API server for tests: HTTPS on 127.0.0.1
// with the shared test CA, serving GETs of stored objects by path.
//
//   TV_TRY(auto kube, FakeKube::Start());
//   kube->PutObject("/api/v1/namespaces/kube-system", {{"kind", "Namespace"}});
//   kube->Fail(2, FakeKube::Failure::kDrop);   // the next two GETs end early
//   cloud->Put(kube->ClusterRecordPath("p", "l", "c"), kube->ClusterRecord("p", "l", "c"));
//
// A missing object answers 404 with a Status document of reason "NotFound".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.h"

namespace torvane_testing::fakekube {

struct KubeRequest {
  std::string method = {};
  std::string path = {};
  std::string authorization = {};
};

class FakeKube {
 public:
  enum class Failure {
    kDrop,       // headers sent, then the connection closes: "unexpected EOF"
    kForbidden,  // 403 with a Status document
    kStall,      // no answer until the server stops
  };

  static platform::Result<std::unique_ptr<FakeKube>> Start();
  ~FakeKube();
  FakeKube(const FakeKube&) = delete;
  FakeKube& operator=(const FakeKube&) = delete;

  // "127.0.0.1:PORT", as a cluster record's endpoint.
  std::string Endpoint() const;
  // The PEM text of the CA that signs the server's certificate.
  std::string CAPEM() const;
  void Stop();

  void PutObject(const std::string& path, nlohmann::json object);
  // The next `times` requests fail so.
  void Fail(int times, Failure failure);
  std::vector<KubeRequest> Requests() const;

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

}  // namespace torvane_testing::fakekube
