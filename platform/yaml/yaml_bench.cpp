/*
 * Times three paths over the same synthetic stream of 10000 small documents: a full parse, the
 * input check alone, and emission. The text is built, and for emission also parsed, before the
 * timed loop, so that setup stays out of the figures. The parse and the check also report
 * throughput in bytes, which lets their costs be compared directly.
 */
#include <benchmark/benchmark.h>

#include "platform/format.h"
#include "platform/yaml/input.h"
#include "platform/yaml/yaml.h"

namespace platform::yaml {
namespace {

// Each document mixes block and flow mappings, a quoted scalar, a literal block, a sequence and
// two comments, so one run exercises several scanner paths. The index makes names and values
// differ between documents.
std::string Stream(int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += Sprintf(
        "---\n# document %d\napiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: cm-%d # the name\n"
        "  labels: {app: web}\ndata:\n  key: 'value %d'\n  script: |\n    echo hello\n    exit 0\n"
        "  list:\n  - a\n  - b\n",
        i, i, i);
  return out;
}

void BM_ParseStream10000(benchmark::State& state) {
  std::string text = Stream(10000);
  for (auto _ : state) {
    auto r = ParseStream(text);
    if (!r || r->size() != 10000) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseStream10000)->Unit(benchmark::kMillisecond);

// The input check alone, over the same text (a part of every parse).
void BM_CheckInput10000(benchmark::State& state) {
  std::string text = Stream(10000);
  std::string decoded;
  for (auto _ : state) {
    auto r = CheckInput(text, "", decoded);
    if (!r) state.SkipWithError("check failed");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CheckInput10000)->Unit(benchmark::kMillisecond);

// Writing back unchanged documents, and laying every one out afresh.
void BM_Emit10000(benchmark::State& state) {
  auto docs = ParseStream(Stream(10000));
  EmitOptions options;
  // Registered with 1 and 0: 1 keeps the source text, 0 forces a fresh layout of every document.
  options.keep_source = state.range(0) != 0;
  for (auto _ : state) {
    std::string out = Emit(*docs, options);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Emit10000)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace platform::yaml
