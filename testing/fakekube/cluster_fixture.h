// Everything a test needs to apply documents to a managed cluster: a fake
// cloud serving the container API (give it the service table), a fake
// Kubernetes API server whose record the cloud holds, and a capturing
// `kubectl` stub first on PATH. The fake cloud is reached through
// API_ENDPOINT_OVERRIDES_CONTAINER and trusted through SSL_CERT_FILE; the
// variables are restored when the fixture ends.
//
//   TV_TRY(auto f, ClusterFixture::Start(&cli::kesh::kContainer));
//   f->AddCluster("p", "l", "c");   // mivo://p/l/c
//   ... apply ...
//   EXPECT_EQ(f->kubectl->Calls().size(), 2);
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/error.h"
#include "platform/rest/service.h"
#include "testing/fakecloud/fakecloud.h"
#include "testing/fakekube/fakekube.h"
#include "testing/stubs/stub_program.h"

namespace torvane_testing::fakekube {

class ClusterFixture {
 public:
  // kubectl_answer: what every kubectl call prints and its exit status.
  static platform::Result<std::unique_ptr<ClusterFixture>> Start(
      const platform::rest::Service* container,
      stubs::StubAnswer kubectl_answer = {.stdout_text = "applied\n"});
  ~ClusterFixture();

  // Puts a cluster record served by `kube` into the cloud, and the
  // namespace kube-system into the fake server.
  void AddCluster(const std::string& project, const std::string& location, const std::string& name);

  std::unique_ptr<fakecloud::FakeCloud> cloud;
  std::unique_ptr<FakeKube> kube;
  std::unique_ptr<stubs::StubProgram> kubectl;

 private:
  ClusterFixture() = default;
  void SetEnv(const std::string& name, const std::string& value);
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace torvane_testing::fakekube
