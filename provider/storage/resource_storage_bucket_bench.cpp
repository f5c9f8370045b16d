// Emptying a bucket of 2,000 object versions against the loopback fake cloud,
// each version's delete taking 20 ms to answer: the deletions of a listing
// page run on the worker pool (logical processors less one), so the run
// takes about 2,000 x 20 ms / workers instead of the 40 s of one at a time.
#include <benchmark/benchmark.h>

#include <thread>

#include "platform/http/curl_transport.h"
#include "platform/vz/harness.h"
#include "provider/core/config_loading.h"
#include "provider/core/provider.h"
#include "provider/storage/resource_storage_bucket.h"
#include "provider/storage/storage_cloud_test.h"
// The fake's handlers are test support, kept out of the group's library: the
// test program compiles them as one of its files, this program here.
#include "provider/storage/storage_cloud_test.cpp"  // NOLINT(bugprone-suspicious-include)
#include "provider/storage/storage_upload_cloud_test.cpp"  // NOLINT(bugprone-suspicious-include)

namespace provider::storage {
namespace {

using storagetest::FakeCloud;
using storagetest::StorageCloud;

void BM_EmptyBucketOf2000Versions(benchmark::State& state) {
  auto cloud = FakeCloud::Start({.services = StorageCloud::Services()});
  if (!cloud) {
    state.SkipWithError(cloud.error().Message().c_str());
    return;
  }
  StorageCloud storage(**cloud);
  platform::http::TransportOptions opts;
  opts.ca_file = (*cloud)->CAFile();
  opts.proxy_env = nullptr;
  opts.reuse_connections = false;
  core::LoadEnv env{.baseTransport = platform::http::NewCurlTransport(opts)};
  auto p = core::providerWithoutTables(env);
  p->resources.emplace("zentara_storage_bucket", *resourceStorageBucket());
  platform::vz::Harness h(*p, "zentara_storage_bucket");
  if (!h.Configure({{"access_token", "tok-bench"},
                    {"project", "p-bench"},
                    {"storage_custom_endpoint", (*cloud)->URL()},
                    {"compute_custom_endpoint", (*cloud)->URL() + "compute/v1/"}})) {
    state.SkipWithError("the provider could not be configured");
    return;
  }
  constexpr int kVersions = 2000;
  for (auto _ : state) {
    state.PauseTiming();
    storage.SetDeleteLatency(std::chrono::milliseconds(0));
    if (!h.Apply({{"name", "bench"}, {"force_destroy", true}})) {
      state.SkipWithError("the bucket could not be created");
      return;
    }
    for (int i = 0; i < kVersions; ++i) storage.PutObject("bench", "object-" + std::to_string(i / 4));
    storage.SetDeleteLatency(std::chrono::milliseconds(20));
    state.ResumeTiming();
    if (!h.Destroy() || !storage.Versions("bench").empty()) {
      state.SkipWithError("the bucket was not emptied and deleted");
      return;
    }
  }
  state.counters["workers"] = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - 1);
  state.counters["deletes/s"] =
      benchmark::Counter(static_cast<double>(kVersions) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmptyBucketOf2000Versions)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace provider::storage
