/*
 * Measures how fast a file of 10000 generated documents is parsed and how fast the parsed list is
 * printed as YAML. Both benchmarks build their input with Documents before the timed loop, so
 * generating it is not counted.
 */
#include <benchmark/benchmark.h>

#include "cli/generic/objects.h"
#include "platform/format.h"

namespace cli::generic {
namespace {

// One file of n typical documents (a deployment with labels, annotations,
// a container and a block scalar).
std::string Documents(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    // The arguments fill the placeholders in order: comment number, name, namespace, image tag.
    // Document 23 becomes web-23 in team-3, so names are unique while the namespaces repeat every
    // ten documents.
    out += platform::Sprintf(
        "---\n"
        "# document %d\n"
        "apiVersion: apps/v1\n"
        "kind: Deployment\n"
        "metadata:\n"
        "  name: web-%d\n"
        "  namespace: team-%d\n"
        "  labels: {app: web, tier: frontend}\n"
        "  annotations:\n"
        "    torvane.dev/cluster: \"mivo://project/us-central1/main\"\n"
        "spec:\n"
        "  replicas: 3\n"
        "  template:\n"
        "    spec:\n"
        "      containers:\n"
        "      - name: web\n"
        "        image: \"registry.example.com/web:1.4.%d\"\n"
        "        args: [\"--port\", \"8080\"]\n"
        "        resources:\n"
        "          limits: {cpu: 500m, memory: 128Mi}\n"
        "      config: |\n"
        "        listen 8080;\n"
        "        size 9007199254740993;\n",
        i, i, i % 10, i);
  }
  return out;
}

void BM_Parse10000(benchmark::State& state) {
  std::string text = Documents(10000);
  for (auto _ : state) {
    auto r = Parse(text);
    // Checks the count as well, so that a run that lost documents is not reported as a fast one.
    if (!r || r->size() != 10000) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Parse10000)->Unit(benchmark::kMillisecond);

void BM_Print10000(benchmark::State& state) {
  auto docs = Parse(Documents(10000));
  // Copies only the shared pointers; printing leaves the documents unchanged, so each iteration
  // does the same work.
  ObjectList list(*docs);
  for (auto _ : state) {
    auto y = list.ToYAML();
    benchmark::DoNotOptimize(y);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Print10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cli::generic
