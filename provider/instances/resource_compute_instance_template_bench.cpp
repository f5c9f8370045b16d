// The instance template's plan-time and read-time disk work: the plan of a
// template with sixteen disks as a creation, and putting sixteen server
// disks (in reverse order) back into the held order.
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "platform/vz/plan.h"
#include "provider/instances/resource_compute_instance_template.h"

namespace provider::instances {
namespace {

using nlohmann::json;

constexpr int kDisks = 16;

// Disk 0 attaches an existing disk by `source`. Of the other fifteen, numbers 4, 8 and 12 are
// scratch disks that meet the local-ssd and 375 GB rules, and the remaining twelve are new disks
// growing with the index, from 10 GB for d1 to 150 GB for d15. No disk sets `source_image`.
json TemplateConfig() {
  json disks = json::array({{{"source", "projects/p/zones/z/disks/boot"}}});
  for (int i = 1; i < kDisks; ++i) {
    if (i % 4 == 0)
      disks.push_back({{"type", "SCRATCH"}, {"disk_type", "local-ssd"}, {"disk_size_gb", 375}, {"interface", "NVME"}});
    else
      disks.push_back({{"device_name", "d" + std::to_string(i)}, {"disk_size_gb", 10 * i}, {"labels", {{"i", "x"}}}});
  }
  return {{"name", "t"},
          {"machine_type", "n1-standard-1"},
          {"disk", disks},
          {"network_interface", {{{"network", "default"}}}},
          {"scheduling", {{{"preemptible", true}}}},
          {"tags", {"a", "b"}}};
}

void BM_PlanInstanceTemplateCreate(benchmark::State& state) {
  auto r = resourceComputeInstanceTemplate();
  // The config is converted once, outside the timed loop, so the measurement covers Plan alone;
  // the null state passed there is what makes the plan a creation.
  auto config = platform::vz::MapToResourceConfig(r->schema, TemplateConfig());
  if (!config) {
    state.SkipWithError(config.error().Message().c_str());
    return;
  }
  for (auto _ : state) {
    auto plan = platform::vz::Plan(*r, nullptr, *config, platform::vz::Meta());
    if (!plan) state.SkipWithError(plan.error().Message().c_str());
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(BM_PlanInstanceTemplateCreate)->Unit(benchmark::kMicrosecond);

void BM_ReorderSixteenDisks(benchmark::State& state) {
  json held = json::array(), server = json::array();
  for (int i = 0; i < kDisks; ++i) {
    json disk = {{"boot", i == 0}, {"mode", "READ_WRITE"}, {"auto_delete", true}, {"disk_size_gb", 0}};
    // The index modulo 3 spreads the disks over the ways of matching: 1, 4, 7, 10 and 13 by device
    // name, 2, 5, 8, 11 and 14 by disk name, and 3, 6, 9, 12 and 15 by characteristics, which are
    // equal among those five. Disk 0 is placed as the boot disk.
    if (i % 3 == 1) disk["device_name"] = "d" + std::to_string(i);
    else if (i % 3 == 2) disk["disk_name"] = "n" + std::to_string(i);
    else disk["disk_type"] = "pd-standard";
    held.push_back(disk);
  }
  for (auto it = held.rbegin(); it != held.rend(); ++it) server.push_back(*it);
  for (auto _ : state) {
    platform::vz::Value out = reorderDisks(held, server);
    // Guards the count, not the order: a result shorter than the held list would make the timing
    // meaningless.
    if (out.size() != held.size()) state.SkipWithError("a disk was lost");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ReorderSixteenDisks)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace provider::instances
