// The plan of a backend service with 20 backends and every block set: the
// backend set codes, the block checks and the diff of the whole object.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/vz/plan.h"
#include "provider/core/generated_resource.h"
#include "provider/lb_backends/resource_compute_backend_service.h"

namespace provider::lb_backends {
namespace {

using nlohmann::json;

// Builds the configuration in the shape blocks take: an array of objects, even for a block that
// holds one element. The doubled braces matter, since nlohmann::json reads a list of pairs that
// start with text as an object; duration is therefore an array with one object, [{"seconds": 5,
// "nanos": 10}].
json FullConfig() {
  json backends = json::array();
  // The group and description differ for every i, so no two backends can fall together in the set
  // and 20 remain.
  for (int i = 0; i < 20; ++i)
    backends.push_back({{"group", "projects/p/zones/z1/instanceGroups/g" + std::to_string(i)},
                        {"balancing_mode", "RATE"},
                        {"max_rate_per_instance", 10.5},
                        {"description", "backend " + std::to_string(i)}});
  json duration = {{{"seconds", 5}, {"nanos", 10}}};
  return {
      {"name", "bs1"},
      {"health_checks", {"projects/p/global/healthChecks/hc1"}},
      {"backend", backends},
      {"cdn_policy",
       {{{"cache_key_policy", {{{"include_host", true}, {"query_string_whitelist", {"a", "b", "c"}}}}},
         {"signed_url_cache_max_age_sec", 60}}}},
      {"circuit_breakers", {{{"connect_timeout", duration}, {"max_retries", 4}}}},
      {"consistent_hash", {{{"http_cookie", {{{"ttl", duration}, {"name", "c"}}}}, {"minimum_ring_size", 8}}}},
      {"custom_request_headers", {"X-A: 1", "X-B: 2"}},
      {"ozra", {{{"oauth2_client_id", "id"}, {"oauth2_client_secret", "secret"}}}},
      {"outlier_detection", {{{"base_ejection_time", duration}, {"interval", duration}, {"max_ejection_percent", 20}}}},
      {"log_config", {{{"enable", true}, {"sample_rate", 0.5}}}},
      {"security_policy", "sp"},
      {"description", "everything set"},
  };
}

// Holds what both benchmarks feed to Plan. The stored state comes from a create plan of the same
// configuration, so it agrees with that configuration without a second hand-written copy.
struct Fixture {
  std::shared_ptr<const platform::vz::Resource> record;
  platform::vz::ResourceConfig config;
  platform::vz::InstanceState stored;
  Fixture() {
    record = core::BuildGeneratedResource(kComputeBackendService);
    config.value = FullConfig();
    auto planned = platform::vz::Plan(*record, nullptr, config, platform::vz::Meta());
    stored.id = "projects/p/global/backendServices/bs1";
    // Attributes known only after an apply have no value to store yet and are skipped; the id and
    // project are then set by hand.
    for (const auto& [k, a] : planned->attributes)
      if (!a.new_computed) stored.attributes[k] = a.new_value;
    stored.attributes["id"] = stored.id;
    stored.attributes["project"] = "p";
  }
};

void BM_PlanBackendServiceCreate(benchmark::State& state) {
  // Static, so the fixture is built once and its own plan stays out of the timed loop, even when
  // the library calls the function again.
  static Fixture f;
  for (auto _ : state) {
    auto d = platform::vz::Plan(*f.record, nullptr, f.config, platform::vz::Meta());
    if (!d || d->Empty()) state.SkipWithError("the create plan is empty");
  }
}
BENCHMARK(BM_PlanBackendServiceCreate)->Unit(benchmark::kMicrosecond);

void BM_PlanBackendServiceUnchanged(benchmark::State& state) {
  static Fixture f;
  for (auto _ : state) {
    // Passing the stored state makes this a comparison of equal objects. The check for an empty
    // plan guards the fixture too: a state that drifted from the configuration would time an
    // update instead.
    auto d = platform::vz::Plan(*f.record, &f.stored, f.config, platform::vz::Meta());
    if (!d || !d->Empty()) state.SkipWithError("the unchanged plan is not empty");
  }
}
BENCHMARK(BM_PlanBackendServiceUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace provider::lb_backends
