// Test support: the loopback fake cloud serving the managed-Kubernetes API
// with the API's own operation records (a short operation name, its location
// and a self link), the cluster and node-pool calls applied to the stored
// resources, and a stub `vanter` for the cluster's credentials.
// The client options of the run point at it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/drellocal/mivo/ops.h"
#include "cli/pkg/kesh/clients.h"
#include "cli/pkg/kesh/services.h"
#include "cli/pkg/reconcile/context.h"
#include "testing/fake_clock.h"
#include "testing/fakecloud/fakecloud.h"
#include "testing/stubs/stub_program.h"

namespace cli::drellocal::mivo {

using json = nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

class FakeContainer {
 public:
  // Operations are done after `polls` reads (0: done when started).
  explicit FakeContainer(int polls = 0) {
    auto c = FakeCloud::Start({.services = {&kesh::kContainer}, .operation_polls = polls});
    if (!c) {
      ADD_FAILURE() << c.error().What();
      return;
    }
    cloud = std::move(*c);
    setenv("SSL_CERT_FILE", cloud->CAFile().c_str(), 1);
    setenv(kesh::EndpointOverrideVariable("container").c_str(), cloud->URL().c_str(), 1);
    auto apply = [this](const char* method, auto change) {
      cloud->Handle(method, [this, change](const Recorded& r, FakeCloud&) {
        std::string name = r.params.at("name");
        auto stored = cloud->Resource("v1beta1/" + name);
        if (!stored) return Answer::Error(404, "not found: " + name, "notFound");
        json body = json::parse(r.body);
        change(*stored, body);
        cloud->Put("v1beta1/" + name, *stored);
        return Answer::JSON(NewOperation(name));
      });
    };
    // A create stores the resource of the request's `key` in `collection`.
    auto create = [this](const char* method, std::string key, std::string collection) {
      cloud->Handle(method, [this, key, collection](const Recorded& r, FakeCloud&) {
        std::string parent = r.params.at("parent");
        json resource = json::parse(r.body)[key];
        std::string path = "v1beta1/" + parent + "/" + collection + "/" + resource.value("name", "");
        if (cloud->Resource(path)) return Answer::Error(409, "Already exists", "alreadyExists");
        // The API reports a cluster's location, which the create request leaves out.
        if (collection == "clusters") resource["location"] = parent.substr(parent.rfind('/') + 1);
        cloud->Put(path, resource);
        // A cluster's node pools are resources of their own.
        if (collection == "clusters" && resource.contains("nodePools"))
          for (const json& np : resource["nodePools"]) cloud->Put(path + "/nodePools/" + np.value("name", ""), np);
        return Answer::JSON(NewOperation(parent));
      });
    };
    create("projects.locations.clusters.create", "cluster", "clusters");
    create("projects.locations.clusters.nodePools.create", "nodePool", "nodePools");
    apply("projects.locations.clusters.update", [](json& c, const json& body) {
      const json& u = body["update"];
      if (u.contains("desiredMasterVersion")) c["currentMasterVersion"] = u["desiredMasterVersion"];
      if (u.contains("desiredLoggingService")) c["loggingService"] = u["desiredLoggingService"];
    });
    apply("projects.locations.clusters.setMasterAuth",
          [](json& c, const json& body) { c["masterAuth"]["username"] = body["update"]["username"]; });
    apply("projects.locations.clusters.setResourceLabels",
          [](json& c, const json& body) { c["resourceLabels"] = body["resourceLabels"]; });
    apply("projects.locations.clusters.nodePools.update", [](json& np, const json& body) {
      if (body.contains("upgradeSettings")) np["upgradeSettings"] = body["upgradeSettings"];
      if (body.contains("nodeVersion")) np["version"] = body["nodeVersion"];
      if (body.contains("workloadMetadataConfig")) np["config"]["workloadMetadataConfig"] = body["workloadMetadataConfig"];
    });
    apply("projects.locations.clusters.nodePools.setAutoscaling",
          [](json& np, const json& body) { np["autoscaling"] = body["autoscaling"]; });
    apply("projects.locations.clusters.nodePools.setManagement",
          [](json& np, const json& body) { np["management"] = body["management"]; });
  }
  ~FakeContainer() {
    unsetenv(kesh::EndpointOverrideVariable("container").c_str());
    unsetenv("SSL_CERT_FILE");
    if (vanter) setenv("PATH", old_path.c_str(), 1);
  }

  // Puts a `vanter` first on PATH that succeeds for every call (the cluster
  // controller has it write the cluster's credentials).
  void StubVanter() {
    auto stub = torvane_testing::stubs::StubProgram::Create("vanter", {}, {});
    if (!stub) {
      ADD_FAILURE() << stub.error().What();
      return;
    }
    vanter = std::move(*stub);
    const char* p = std::getenv("PATH");
    old_path = p ? p : "";
    setenv("PATH", (vanter->Dir() + ":" + old_path).c_str(), 1);
  }

  // The live form of the cluster that a ContainerCluster document setting
  // only spec.location maps to, with the fields the cloud adds.
  static json MatchingCluster(const std::string& project, const std::string& location, const std::string& name) {
    return json{{"name", name},
                {"location", location},
                {"status", "RUNNING"},
                {"selfLink", "https://container.zentaraapis.com/v1beta1/projects/" + project + "/locations/" + location +
                                 "/clusters/" + name},
                {"endpoint", "192.0.2.1"},
                {"loggingService", "logging.zentaraapis.com/kubernetes"},
                {"monitoringService", "monitoring.zentaraapis.com/kubernetes"},
                {"addonsConfig", {{"kubernetesDashboard", {{"disabled", true}}}, {"networkPolicyConfig", {{"disabled", true}}}}},
                {"ipAllocationPolicy", {{"useIpAliases", true}}},
                {"legacyAbac", json::object()},
                {"networkConfig", json::object()},
                {"masterAuth", {{"clusterCaCertificate", "CA"}}},
                {"databaseEncryption", {{"state", "DECRYPTED"}}}};
  }

  // A pending operation in the API's form for a resource path that starts
  // with "projects/P/locations/L".
  json NewOperation(const std::string& path) {
    std::string rest = path.substr(std::string("projects/").size());
    std::string project = rest.substr(0, rest.find('/'));
    rest = rest.substr(rest.find("/locations/") + std::string("/locations/").size());
    std::string location = rest.substr(0, rest.find('/'));
    json made = cloud->NewOperation("projects/" + project + "/locations/" + location + "/operations", json::object());
    std::string full = made["name"];
    std::string id = full.substr(full.rfind('/') + 1);
    return json{{"name", id},
                {"location", location},
                {"status", made["status"]},
                {"selfLink", cloud->URL() + "v1beta1/projects/" + project + "/locations/" + location + "/operations/" + id}};
  }

  // Requests routed to the method.
  std::vector<Recorded> Calls(const std::string& method) const {
    std::vector<Recorded> out;
    for (const Recorded& r : cloud->Requests())
      if (r.method == method) out.push_back(r);
    return out;
  }

  // A run that talks to the fake, sleeps on `clock` and shows its progress
  // line in `progress`.
  void Prepare(reconcile::SyncContext& sc) {
    sc.Clients = std::make_shared<kesh::Clients>();
    sc.AlphaCompatible = true;
    sc.Context = platform::Context::Background().WithValue(
        WaitEnvironment{&clock, [this](std::string_view s) { progress += s; }});
  }

  std::unique_ptr<FakeCloud> cloud;
  torvane_testing::FakeClock clock;
  std::string progress;
  std::unique_ptr<torvane_testing::stubs::StubProgram> vanter;
  std::string old_path;
};

}  // namespace cli::drellocal::mivo
