// An in-memory Kubernetes client for bridge tests: objects stored by kind,
// namespace and name; lists served in pages of `page_size`; every call
// recorded. A missing object fails with reason "NotFound"; with `refuse` set
// every call fails as the bridge's own client does.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/pkg/k8s/client.h"
#include "platform/format.h"
#include "platform/kube/kube.h"

namespace torvane_testing::fakebridge {

// Get and List keep one order: record the call, check `refuse`, then look in `objects_`. A refused
// call therefore still shows up in Calls().
class FakeKubeClient final : public bridge::k8s::Client {
 public:
  struct Call {
    std::string op;  // "Get", "List"
    bridge::k8s::GroupVersionKind gvk;
    // The namespace for a Get; for a List the continue token, "" on the first page.
    std::string ns_or_token;
    std::string name;
  };

  bool refuse = false;
  // Must be at least 1: at 0 a List of a non-empty kind returns no items and the token it started
  // from, so a loop that follows tokens never ends.
  std::size_t page_size = 100;

  // A second Put under the same key replaces the object. The key comes from the arguments alone
  // and is not compared with the object's own metadata.
  void Put(const bridge::k8s::GroupVersionKind& gvk, const std::string& ns, const std::string& name,
           nlohmann::json object) {
    objects_[{gvk.Group, gvk.Version, gvk.Kind}][{ns, name}] = std::move(object);
  }
  // A definition of a kind in the API extensions group's v1beta1 form, named
  // "<plural>.<group>".
  void PutCRD(const std::string& plural, const std::string& group, const std::string& version,
              const std::string& kind) {
    Put(kCRD, "", plural + "." + group,
        {{"apiVersion", "apiextensions.k8s.io/v1beta1"},
         {"kind", "CustomResourceDefinition"},
         {"metadata", {{"name", plural + "." + group}}},
         {"spec", {{"group", group}, {"version", version}, {"names", {{"kind", kind}, {"plural", plural}}}}}});
  }

  platform::Result<nlohmann::json> Get(const bridge::k8s::GroupVersionKind& gvk, std::string_view ns,
                                       std::string_view name) override {
    calls_.push_back({"Get", gvk, std::string(ns), std::string(name)});
    if (refuse) return platform::Fail(Refusal());
    // find rather than operator[], so that asking for an unknown kind leaves no empty entry
    // behind. The version is part of the key: a kind stored as v1beta1 is not found as v1.
    auto kind = objects_.find({gvk.Group, gvk.Version, gvk.Kind});
    if (kind != objects_.end()) {
      auto it = kind->second.find({std::string(ns), std::string(name)});
      if (it != kind->second.end()) return it->second;
    }
    std::string message = platform::Sprintf("%v %q not found", gvk.Kind, name);
    return platform::Fail(platform::Error(message).WithPayload(platform::kube::StatusError{404, "NotFound", message}));
  }

  platform::Result<bridge::k8s::ObjectList> List(const bridge::k8s::GroupVersionKind& gvk,
                                                 std::string_view continue_token) override {
    calls_.push_back({"List", gvk, std::string(continue_token), ""});
    if (refuse) return platform::Fail(Refusal());
    // Gathers the kind's objects from all namespaces, ordered by namespace and then name. It is
    // rebuilt on each call, so a Put between two pages can shift the positions that tokens refer
    // to.
    std::vector<nlohmann::json> all;
    if (auto kind = objects_.find({gvk.Group, gvk.Version, gvk.Kind}); kind != objects_.end())
      for (const auto& [key, object] : kind->second) all.push_back(object);
    std::size_t start = continue_token.empty() ? 0 : std::stoul(std::string(continue_token));
    bridge::k8s::ObjectList page;
    for (std::size_t i = start; i < all.size() && i < start + page_size; ++i) page.Items.push_back(all[i]);
    // The token is the next start index as text. With 250 objects and pages of 100 the tokens are
    // "100" and "200"; the third page sets none, as 300 is not below 250.
    if (start + page_size < all.size()) page.Continue = std::to_string(start + page_size);
    return page;
  }

  const std::vector<Call>& Calls() const { return calls_; }

  static inline const bridge::k8s::GroupVersionKind kCRD{"apiextensions.k8s.io", "v1beta1",
                                                          "CustomResourceDefinition"};

 private:
  // Carries no StatusError payload, unlike the 404 of a missing object, so callers can tell the
  // two apart.
  static platform::Error Refusal() { return platform::Error("the bridge does not reach a Kubernetes API server"); }
  using KindKey = std::tuple<std::string, std::string, std::string>;
  using NameKey = std::pair<std::string, std::string>;
  std::map<KindKey, std::map<NameKey, nlohmann::json>> objects_;
  std::vector<Call> calls_;
};

}  // namespace torvane_testing::fakebridge
