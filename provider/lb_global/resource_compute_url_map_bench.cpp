// The plan of a URL map of 20 path matchers with 25 route rules each, every
// rule with match rules, a header action and a route action: from nothing,
// and against its own stored state (nothing to change).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/vz/plan.h"
#include "provider/core/generated_resource.h"
#include "provider/lb_global/resource_compute_url_map.h"

namespace provider::lb_global {
namespace {

using nlohmann::json;

json UrlMapBenchConfig() {
  json matchers = json::array();
  for (int m = 0; m < 20; ++m) {
    json rules = json::array();
    for (int r = 0; r < 25; ++r)
      rules.push_back(
          {{"priority", r + 1},
           {"service", "svc-" + std::to_string(r)},
           {"header_action", {{{"request_headers_to_add", {{{"header_name", "X-R"}, {"header_value", "v"}, {"replace", true}}}}}}},
           {"match_rules",
            {{{"prefix_match", "/p" + std::to_string(r)},
              {"header_matches", {{{"header_name", "X-H"}, {"exact_match", "e"}}}},
              {"query_parameter_matches", {{{"name", "q"}, {"present_match", true}}}}}}},
           {"route_action",
            {{{"retry_policy", {{{"num_retries", 2}, {"retry_conditions", {"5xx"}}}}},
              {"timeout", {{{"seconds", "10"}}}},
              {"weighted_backend_services", {{{"backend_service", "w"}, {"weight", 100}}}}}}}});
    matchers.push_back({{"name", "pm-" + std::to_string(m)}, {"default_service", "svc"}, {"route_rules", rules}});
  }
  return {{"name", "big"},
          {"default_service", "svc"},
          {"host_rule", {{{"hosts", {"a.example.com"}}, {"path_matcher", "pm-0"}}}},
          {"path_matcher", matchers}};
}

struct UrlMapBenchFixture {
  std::shared_ptr<const platform::vz::Resource> record;
  platform::vz::ResourceConfig config;
  platform::vz::InstanceState stored;
  UrlMapBenchFixture() {
    record = core::BuildGeneratedResource(kComputeUrlMap);
    config.value = UrlMapBenchConfig();
    auto planned = platform::vz::Plan(*record, nullptr, config, platform::vz::Meta());
    stored.id = "projects/p/global/urlMaps/big";
    for (const auto& [k, a] : planned->attributes)
      if (!a.new_computed) stored.attributes[k] = a.new_value;
    stored.attributes["id"] = stored.id;
    stored.attributes["project"] = "p";
  }
};

void BM_PlanUrlMapCreate(benchmark::State& state) {
  static UrlMapBenchFixture f;
  for (auto _ : state) {
    auto d = platform::vz::Plan(*f.record, nullptr, f.config, platform::vz::Meta());
    if (!d || d->Empty()) state.SkipWithError("the create plan is empty");
  }
}
BENCHMARK(BM_PlanUrlMapCreate)->Unit(benchmark::kMillisecond);

void BM_PlanUrlMapUnchanged(benchmark::State& state) {
  static UrlMapBenchFixture f;
  for (auto _ : state) {
    auto d = platform::vz::Plan(*f.record, &f.stored, f.config, platform::vz::Meta());
    if (!d || !d->Empty()) state.SkipWithError("the unchanged plan is not empty");
  }
}
BENCHMARK(BM_PlanUrlMapUnchanged)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace provider::lb_global
