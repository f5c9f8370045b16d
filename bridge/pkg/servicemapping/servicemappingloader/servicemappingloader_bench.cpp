#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "bridge/pkg/servicemapping/servicemappingloader/servicemappingloader.h"

namespace bridge::servicemappingloader {
namespace {

// A bridge is set up with a fresh loader: the 21 built-in mappings are
// decompressed and decoded each time.
void BM_NewLoader(benchmark::State& state) {
  for (auto _ : state) {
    auto loader = ServiceMappingLoader::New();
    if (!loader) state.SkipWithError(loader.error().Message().c_str());
    benchmark::DoNotOptimize(loader);
  }
}
BENCHMARK(BM_NewLoader)->Unit(benchmark::kMillisecond);

// Choosing the entry of a located document, as every bridge call does.
void BM_ResourceConfigForDocument(benchmark::State& state) {
  auto loader = ServiceMappingLoader::New();
  auto doc = nlohmann::json::parse(
      R"({"apiVersion":"compute.vrask.torvane.dev/v1beta1","kind":"ComputeAddress","spec":{"location":"us-east1"}})");
  for (auto _ : state) {
    auto rc = loader->GetResourceConfig(doc);
    benchmark::DoNotOptimize(rc);
  }
}
BENCHMARK(BM_ResourceConfigForDocument)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bridge::servicemappingloader
