// Reading and writing a resource of 200 fields: 80 top-level fields, a block
// of 60 fields (one item) and a set of 60-field blocks (4 items).
#include <benchmark/benchmark.h>

#include "platform/vz/plan.h"
#include "platform/vz/resource_data.h"

namespace platform::vz {
namespace {

// The four types take turns, so 80 fields give 20 of each and 60 give 15 of each.
SchemaMap Fields(const std::string& prefix, int n) {
  SchemaMap m;
  for (int i = 0; i < n; ++i) {
    std::string name = prefix + std::to_string(i);
    switch (i % 4) {
      case 0: m[name] = String().Optional(); break;
      case 1: m[name] = Int().Optional(); break;
      case 2: m[name] = Bool().Optional(); break;
      default: m[name] = MapOf(String()).Optional(); break;
    }
  }
  return m;
}

// The same schema and seed give the same values: with seed 1, "f1" is 7 and "f2" is false. The
// default branch takes any other type for a map, which fits the schemas built by Fields.
Value Values(const SchemaMap& m, int seed) {
  Value v = Value::object();
  for (const auto& [name, s] : m) {
    switch (s.type) {
      case ValueType::kString: v[name] = name + "-" + std::to_string(seed); break;
      case ValueType::kInt: v[name] = seed * 7; break;
      case ValueType::kBool: v[name] = seed % 2 == 0; break;
      default: v[name] = {{"k", name}, {"env", "dev"}}; break;
    }
  }
  return v;
}

struct Fixture {
  Resource r;
  Value config;
  InstanceState state;
  std::vector<std::string> keys;
  Fixture() {
    r.schema = Fields("f", 80);
    SchemaMap block = Fields("b", 60);
    SchemaMap item = Fields("s", 60);
    r.schema["block"] = ListOf(block).Optional().MaxItems(1);
    r.schema["items"] = SetOf(item).Optional();
    config = Values(Fields("f", 80), 1);
    config["block"] = {Values(block, 2)};
    config["items"] = Value::array();
    // Seeds 10 to 13 make the four items differ, so the set has no duplicates to merge.
    for (int i = 0; i < 4; ++i) config["items"].push_back(Values(item, 10 + i));
    for (int i = 0; i < 80; ++i) keys.push_back("f" + std::to_string(i));
    for (int i = 0; i < 60; ++i) keys.push_back("block.0.b" + std::to_string(i));
    // With this key there are 80 + 60 + 1 = 141 reads per pass; the set is read as one value.
    keys.push_back("items");
    auto diff = Plan(r, nullptr, ResourceConfig{config}, Meta());
    auto d = ResourceData::Make(r, nullptr, &*diff);
    d->SetId("x");
    state = d->State();
  }
};

// Built once, on the first call, and shared as const, so the benchmarks start from the same data
// whatever their order.
const Fixture& F() {
  static const Fixture f;
  return f;
}

void BM_ReadAllFields(benchmark::State& st) {
  const Fixture& f = F();
  // Made outside the timed loop, so that the reads alone are measured.
  auto d = ResourceData::Make(f.r, &f.state, nullptr);
  for (auto _ : st) {
    for (const auto& k : f.keys) benchmark::DoNotOptimize(d->Get(k));
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(f.keys.size()));
}
BENCHMARK(BM_ReadAllFields);

void BM_WriteAllFields(benchmark::State& st) {
  const Fixture& f = F();
  for (auto _ : st) {
    // Set changes the data in place, so each pass needs a new one; the timing therefore covers
    // Make, 82 top-level writes and State.
    auto d = ResourceData::Make(f.r, nullptr, nullptr);
    for (auto it = f.config.begin(); it != f.config.end(); ++it) benchmark::DoNotOptimize(d->Set(it.key(), *it));
    d->SetId("x");
    benchmark::DoNotOptimize(d->State());
  }
}
BENCHMARK(BM_WriteAllFields);

void BM_StateRoundTrip(benchmark::State& st) {
  const Fixture& f = F();
  for (auto _ : st) {
    auto v = Unflatten(f.r.schema, f.state.attributes);
    benchmark::DoNotOptimize(Flatten(f.r.schema, *v));
  }
  st.SetLabel(std::to_string(f.state.attributes.size()) + " flat attributes");
}
BENCHMARK(BM_StateRoundTrip);

void BM_PlanNoChange(benchmark::State& st) {
  const Fixture& f = F();
  ResourceConfig c{f.config};
  for (auto _ : st) {
    auto d = Plan(f.r, &f.state, c, Meta());
    // The configuration is the one the state was planned from, so any difference would mean that
    // another path is being timed. The error test comes first because d can be dereferenced only
    // on success.
    if (!d || !d->Empty()) st.SkipWithError("plan not empty");
  }
}
BENCHMARK(BM_PlanNoChange);

}  // namespace
}  // namespace platform::vz
