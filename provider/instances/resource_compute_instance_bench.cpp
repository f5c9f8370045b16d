// The plan of a fully configured instance (every block, eight attached
// disks): as a creation, and against the state it left (nothing to do).
#include <benchmark/benchmark.h>

#include "platform/vz/plan.h"
#include "provider/instances/instance_plan_test_support.h"

namespace provider::instances {
namespace {

// The schema and configuration are built once, ahead of the loop, so the timing covers Plan alone.
// The null prior state is what makes this plan a creation.
void BM_PlanFullInstanceCreate(benchmark::State& state) {
  auto r = resourceComputeInstance();
  auto config = platform::vz::MapToResourceConfig(r->schema, plantest::FullInstance());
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
BENCHMARK(BM_PlanFullInstanceCreate)->Unit(benchmark::kMicrosecond);

// The prior state comes from an Apply through the harness, not from a hand-written record, so it
// holds what an apply stores, and the same configuration is then planned against it.
void BM_PlanFullInstanceUnchanged(benchmark::State& state) {
  platform::vz::Harness h = plantest::InstanceHarness();
  if (!h.Apply(plantest::FullInstance()) || !h.State()) {
    state.SkipWithError("the instance could not be created");
    return;
  }
  const platform::vz::InstanceState prior = *h.State();
  auto r = resourceComputeInstance();
  auto config = platform::vz::MapToResourceConfig(r->schema, plantest::FullInstance());
  if (!config) {
    state.SkipWithError(config.error().Message().c_str());
    return;
  }
  for (auto _ : state) {
    auto plan = platform::vz::Plan(*r, &prior, *config, platform::vz::Meta());
    // Emptiness is part of the measurement: if state and configuration differed, the loop would be
    // timing an update or a replacement under this name.
    if (!plan || !plan->Empty()) state.SkipWithError("the plan of the unchanged instance is not empty");
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(BM_PlanFullInstanceUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace provider::instances
