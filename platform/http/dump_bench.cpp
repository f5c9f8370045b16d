#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http/dump.h"

namespace platform::http {
namespace {

// A response dump of about 1 MiB: a list of objects whose texts hold line
// breaks, quotes and characters outside ASCII, written as escapes when
// `ascii` (as a service that escapes every such character does).
std::string Dump(bool ascii) {
  nlohmann::json items = nlohmann::json::array();
  for (int i = 0; i < 6000; ++i)
    items.push_back({{"name", "projects/p/locations/us-central1/things/t" + std::to_string(i)},
                     {"description", "line one\nline \"two\" f\u00fcr m\u00e4dia"},
                     {"labels", {{"env", "prod"}, {"team", "t" + std::to_string(i % 7)}}},
                     {"size", i}});
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" +
         nlohmann::json{{"items", items}}.dump(2, ' ', ascii);
}

const std::vector<std::string> kSecrets = {"hunter2-password", "s3cr3t \"quoted\"\nvalue", "1", "t\u00f6ken-abc"};

void BM_RedactValues(benchmark::State& state) {
  const std::string text = Dump(state.range(0) != 0);
  for (auto _ : state) {
    std::string out = RedactValues(text, kSecrets);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_RedactValues)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The worst a text can ask: a run of 2^20 backslashes, read again twenty
// times, beside a megabyte of plain text.
void BM_RedactValuesDeepEscapes(benchmark::State& state) {
  const std::string text = std::string(1 << 20, 'x') + " " + std::string(1 << 20, '\\') + "n1";
  for (auto _ : state) {
    std::string out = RedactValues(text, kSecrets);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_RedactValuesDeepEscapes)->Unit(benchmark::kMillisecond);

// A long secret that repeats itself, in a text that repeats it and never
// holds it standing alone: every other place of the text starts a copy of
// it ("ab" repeated to the argument's size, in a megabyte of "ab"). The time
// grows with the text, not with the text times the secret.
void BM_RedactValuesRepetitiveSecret(benchmark::State& state) {
  std::string secret, text;
  for (int64_t i = 0; i < state.range(0) / 2; ++i) secret += "ab";
  for (int i = 0; i < (1 << 19); ++i) text += "ab";
  const std::vector<std::string> secrets = {secret};
  for (auto _ : state) {
    std::string out = RedactValues(text, secrets);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_RedactValuesRepetitiveSecret)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace platform::http
