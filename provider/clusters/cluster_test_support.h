// Tests only: the cluster resource type in a provider of its own, with
// operations that only record the object, so that plans can run against a
// stored state; and the resource data a create of a configuration sees.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/vz/harness.h"
#include "platform/vz/plan.h"
#include "platform/vz/resource_data.h"
#include "provider/clusters/resource_container_cluster.h"
#include "provider/core/config_loading.h"
#include "provider/core/provider.h"

namespace provider::clusters {

inline constexpr char kClusterType[] = "zentara_container_cluster";

// The cluster with operations that keep what the plan says.
inline std::shared_ptr<platform::vz::Resource> stubbedContainerCluster() {
  auto r = resourceContainerCluster();
  r->create = [](platform::vz::ResourceData& d, const platform::vz::Meta&) {
    d.SetId("projects/p/locations/zo-vuruder1-a/clusters/" + d.Get("name").get<std::string>());
    return platform::Ok();
  };
  r->read = [](platform::vz::ResourceData&, const platform::vz::Meta&) { return platform::Ok(); };
  r->update = [](platform::vz::ResourceData&, const platform::vz::Meta&) { return platform::Ok(); };
  r->delete_ = [](platform::vz::ResourceData& d, const platform::vz::Meta&) {
    d.SetId("");
    return platform::Ok();
  };
  return r;
}

// A harness over a provider that holds only the stubbed cluster.
inline std::optional<platform::vz::Harness> clusterHarness(const nlohmann::json& settings = {{"access_token", "t"},
                                                                                            {"project", "p"}},
                                                           core::LoadEnv env = {}) {
  auto p = core::providerWithoutTables(env);
  p->resources.emplace(kClusterType, *stubbedContainerCluster());
  platform::vz::Harness h(*p, kClusterType);
  platform::Status st = h.Configure(settings);
  EXPECT_TRUE(st) << st.error().What();
  if (!st) return std::nullopt;
  return h;
}

// The flat keys a plan changes ("id" left out).
inline std::vector<std::string> changedKeys(const platform::vz::InstanceDiff& d) {
  std::vector<std::string> keys;
  for (const auto& [k, a] : d.attributes)
    if (k != "id") keys.push_back(k);
  return keys;
}

// The resource data a create of `config` sees (plan from no state).
inline platform::Result<platform::vz::ResourceData> plannedCreate(const platform::vz::Resource& r,
                                                                  const nlohmann::json& config) {
  TV_TRY(platform::vz::ResourceConfig c, platform::vz::MapToResourceConfig(r.schema, config));
  TV_TRY(platform::vz::InstanceDiff diff, platform::vz::Plan(r, nullptr, c, platform::vz::Meta()));
  return platform::vz::ResourceData::Make(r, nullptr, &diff);
}

}  // namespace provider::clusters
