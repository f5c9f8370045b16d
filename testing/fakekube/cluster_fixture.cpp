/*
 * Starts the fake cloud, the fake API server and the kubectl stub, then points the process at them
 * through environment variables. SetEnv remembers the values it replaces and the destructor puts
 * them back. The environment belongs to the whole process, so fixtures whose lives overlap must
 * end in reverse order.
 */
#include "testing/fakekube/cluster_fixture.h"

#include <cstdlib>

namespace torvane_testing::fakekube {

platform::Result<std::unique_ptr<ClusterFixture>> ClusterFixture::Start(const platform::rest::Service* container,
                                                                       stubs::StubAnswer kubectl_answer) {
  std::unique_ptr<ClusterFixture> f(new ClusterFixture());
  TV_TRY(f->cloud, fakecloud::FakeCloud::Start({.services = {container}}));
  TV_TRY(f->kube, FakeKube::Start());
  TV_TRY(f->kubectl, stubs::StubProgram::CreateCapturing("kubectl", "--kubeconfig", {}, kubectl_answer));
  const char* path = std::getenv("PATH");
  // With PATH "/usr/bin" this gives "DIR:/usr/bin", so the stub is found first.
  f->SetEnv("PATH", f->kubectl->Dir() + (path ? ":" + std::string(path) : ""));
  f->SetEnv("API_ENDPOINT_OVERRIDES_CONTAINER", f->cloud->URL());
  f->SetEnv("SSL_CERT_FILE", f->cloud->CAFile());
  f->kube->PutObject("/api/v1/namespaces/kube-system", {{"apiVersion", "v1"},
                                                        {"kind", "Namespace"},
                                                        {"metadata", {{"name", "kube-system"}}}});
  return f;
}

ClusterFixture::~ClusterFixture() {
  for (const auto& [name, value] : saved_) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
}

void ClusterFixture::SetEnv(const std::string& name, const std::string& value) {
  // Only the first value is saved, so setting a name twice still restores the original. An unset
  // variable is saved as nullopt and unset again.
  if (!saved_.contains(name)) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  setenv(name.c_str(), value.c_str(), 1);
}

void ClusterFixture::AddCluster(const std::string& project, const std::string& location, const std::string& name) {
  cloud->Put(FakeKube::ClusterRecordPath(project, location, name), kube->ClusterRecord(project, location, name));
}

}  // namespace torvane_testing::fakekube
