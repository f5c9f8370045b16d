#include "testing/fakekube/fakekube.h"

#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/base64.h"
#include "testing/fakecloud/loopback_server.h"

namespace torvane_testing::fakekube {

using nlohmann::json;

struct FakeKube::Impl : fakecloud::Loopback {
  std::string ca_pem;
  std::map<std::string, json> objects;
  std::deque<Failure> failures;
  std::vector<KubeRequest> requests;

  static json Status(int code, const std::string& reason, const std::string& message) {
    return {{"kind", "Status"}, {"apiVersion", "v1"}, {"metadata", json::object()}, {"status", "Failure"},
            {"message", message}, {"reason", reason}, {"code", code}};
  }

  void Serve(const httplib::Request& req, httplib::Response& res) {
    std::optional<Failure> failure;
    json answer;
    int status = 200;
    {
      std::lock_guard l(mu);
      requests.push_back({req.method, req.path, req.get_header_value("Authorization")});
      if (!failures.empty()) {
        failure = failures.front();
        failures.pop_front();
      } else if (auto it = objects.find(req.path); it != objects.end()) {
        answer = it->second;
      } else {
        std::string name = req.path.substr(req.path.rfind('/') + 1);
        status = 404;
        answer = Status(404, "NotFound", "\"" + name + "\" not found");
      }
    }
    const std::string type = "application/json";
    if (failure == Failure::kStall) {
      std::unique_lock l(mu);
      stopping_cv.wait(l, [&] { return stopping; });
      res.status = 503;
      return;
    }
    if (failure == Failure::kDrop) {
      res.status = 200;
      res.set_content_provider(64, type, [](size_t, size_t, httplib::DataSink&) { return false; });
      return;
    }
    if (failure == Failure::kForbidden) {
      status = 403;
      answer = Status(403, "Forbidden", "access denied");
    }
    res.status = status;
    res.set_content(answer.dump(), type);
  }
};

FakeKube::FakeKube(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FakeKube::~FakeKube() { Stop(); }

platform::Result<std::unique_ptr<FakeKube>> FakeKube::Start() {
  auto impl = std::make_unique<Impl>();
  TV_TRY(impl->ca, fakecloud::SharedTestCA());
  {
    std::ifstream f(impl->ca->ca_file);
    std::stringstream s;
    s << f.rdbuf();
    impl->ca_pem = s.str();
  }
  if (impl->ca_pem.empty()) return platform::Fail("fake kube: unable to read the test CA");
  TV_TRY(impl->server, fakecloud::NewLoopbackServer(*impl->ca, "fake kube"));
  std::unique_ptr<FakeKube> kube(new FakeKube(std::move(impl)));
  Impl* p = kube->impl_.get();
  p->server->Get(".*", [p](const httplib::Request& req, httplib::Response& res) { p->Serve(req, res); });
  TV_TRY(p->port, fakecloud::ServeInBackground(*p->server, p->thread, "fake kube"));
  return kube;
}

void FakeKube::Stop() {
  if (impl_) fakecloud::StopLoopbackServer(impl_->server, impl_->thread, impl_->mu, impl_->stopping, impl_->stopping_cv);
}

std::string FakeKube::Endpoint() const { return "127.0.0.1:" + std::to_string(impl_->port); }
std::string FakeKube::CAPEM() const { return impl_->ca_pem; }

void FakeKube::PutObject(const std::string& path, json object) {
  std::lock_guard l(impl_->mu);
  impl_->objects[path] = std::move(object);
}

void FakeKube::Fail(int times, Failure failure) {
  std::lock_guard l(impl_->mu);
  for (int i = 0; i < times; ++i) impl_->failures.push_back(failure);
}

std::vector<KubeRequest> FakeKube::Requests() const {
  std::lock_guard l(impl_->mu);
  return impl_->requests;
}

json FakeKube::ClusterRecord(const std::string& project, const std::string& location, const std::string& name) const {
  return {{"name", name},
          {"location", location},
          {"selfLink", "projects/" + project + "/locations/" + location + "/clusters/" + name},
          {"endpoint", Endpoint()},
          {"status", "RUNNING"},
          {"masterAuth", {{"clusterCaCertificate", platform::Base64Encode(impl_->ca_pem)}}}};
}

std::string FakeKube::ClusterRecordPath(const std::string& project, const std::string& location,
                                        const std::string& name) {
  return "v1beta1/projects/" + project + "/locations/" + location + "/clusters/" + name;
}

}  // namespace torvane_testing::fakekube
