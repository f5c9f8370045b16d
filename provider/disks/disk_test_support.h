// Tests only: the disks against the loopback fake cloud, with the compute
// routes their hooks call (images and families, instances).
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "provider/core/engine_test_support.h"
#include "testing/fakecloud/fakecloud.h"

namespace provider::disks::disktest {

using torvane_testing::fakecloud::ResourceRoute;

inline ResourceRoute ImagesRoute() {
  return {.collection = "compute/v1/projects/{project}/global/images",
          .object = "compute/v1/projects/{project}/global/images/{name}",
          .operations = ResourceRoute::Operations::kCompute,
          .base = "compute/v1/"};
}
inline ResourceRoute FamiliesRoute() {
  return {.collection = "compute/v1/projects/{project}/global/images/family",
          .object = "compute/v1/projects/{project}/global/images/family/{name}",
          .base = "compute/v1/"};
}

// The snapshots and zonal disks a create is made from, which the plan reads.
inline ResourceRoute SnapshotsRoute() {
  return {.collection = "compute/v1/projects/{project}/global/snapshots",
          .object = "compute/v1/projects/{project}/global/snapshots/{name}",
          .operations = ResourceRoute::Operations::kCompute,
          .base = "compute/v1/"};
}
inline ResourceRoute DisksRoute() {
  return {.collection = "compute/v1/projects/{project}/zones/{zone}/disks",
          .object = "compute/v1/projects/{project}/zones/{zone}/disks/{name}",
          .operations = ResourceRoute::Operations::kCompute,
          .base = "compute/v1/"};
}

// Starts a disk type on project "p", zone "north1-a", region "north1".
inline ::testing::AssertionResult StartDisk(core::EngineFixture& f, const core::ResourceDescriptor& d) {
  auto started = f.Start(d, {{"ComputeBasePath", "compute/v1/"}}, {{"zone", "north1-a"}, {"region", "north1"}});
  if (!started) return started;
  f.cloud->AddRoute(torvane_testing::fakecloud::ComputeInstancesRoute("compute/v1/"));
  f.cloud->AddRoute(ImagesRoute());
  f.cloud->AddRoute(FamiliesRoute());
  f.cloud->AddRoute(SnapshotsRoute());
  f.cloud->AddRoute(DisksRoute());
  return ::testing::AssertionSuccess();
}

// The paths (below the compute root) of the requests so far, in order.
inline std::vector<std::string> Paths(const core::EngineFixture& f) {
  std::vector<std::string> out;
  for (const auto& r : f.cloud->Requests()) {
    std::string p = r.path;
    if (p.starts_with("/compute/v1/")) p = p.substr(12);
    out.push_back(r.http_method + " " + p);
  }
  return out;
}

}  // namespace provider::disks::disktest
