// The engine's costs: building one generated type's record (what the first
// use of a type pays, once), and the plan of a 200-field generated type.
#include <benchmark/benchmark.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/vz/plan.h"
#include "provider/core/generated_resource.h"
#include "provider/core/self_link_helpers.h"

namespace provider::core {
namespace {

// A type of the usual size: 24 fields, a block, a reference, labels.
constexpr std::string_view kModes[] = {"A", "B", ""};
// The log row refers to this array rather than holding a copy, so it has to live as long as the
// descriptor that uses it.
constexpr Field kBlockFields[] = {
    {.key = "enabled", .kind = Kind::kBool, .flags = F::Optional},
    {.key = "ratio", .kind = Kind::kFloat, .flags = F::Optional},
};
// Mixes the rows that make a schema build do different work: validators, a reference with its own
// comparison and expander, a default, a map, a set, a nested block and output-only rows. id_number
// takes its value from the API member "id".
constexpr Field kTypicalFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew, .validate = Regexp("^[a-z]([-a-z0-9]*[a-z0-9])?$")},
    {.key = "description", .flags = F::Optional},
    {.key = "mode", .flags = F::Optional, .validate = OneOf(kModes)},
    {.key = "network", .flags = F::Optional, .suppress = compareSelfLinkOrResourceName, .expand = GlobalRef("networks")},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional},
    {.key = "label_fingerprint", .flags = F::OutputOnly},
    {.key = "size", .kind = Kind::kInt, .flags = F::Optional, .def = DefaultInt(10)},
    {.key = "tags", .kind = Kind::kSet, .flags = F::Optional},
    {.key = "log", .kind = Kind::kList, .flags = F::Optional, .nested = kBlockFields, .max_items = 1},
    {.key = "f10", .flags = F::Optional}, {.key = "f11", .flags = F::Optional}, {.key = "f12", .flags = F::Optional},
    {.key = "f13", .flags = F::Optional}, {.key = "f14", .flags = F::Optional}, {.key = "f15", .flags = F::Optional},
    {.key = "f16", .flags = F::Optional}, {.key = "f17", .flags = F::Optional}, {.key = "f18", .flags = F::Optional},
    {.key = "f19", .kind = Kind::kInt, .flags = F::Optional}, {.key = "f20", .kind = Kind::kBool, .flags = F::Optional},
    {.key = "creation_timestamp", .flags = F::OutputOnly},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "id_number", .kind = Kind::kInt, .flags = F::OutputOnly, .api = "id"},
    {.key = "status", .flags = F::OutputOnly},
};
constexpr std::string_view kImport[] = {"projects/(?P<project>[^/]+)/global/things/(?P<name>[^/]+)", "(?P<name>[^/]+)"};
constexpr ResourceDescriptor kTypical{
    .type = "zentara_bench_thing",
    .service = "Compute",
    .thing = "Thing",
    .fields = kTypicalFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/things",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/things/{{name}}",
    .id = "projects/{{project}}/global/things/{{name}}",
    .update = UpdateForm::kWholeObject,
    .wait = {WaitKind::kCompute},
    .import_patterns = kImport,
};

// Measures the build alone, without state or configuration; DoNotOptimize keeps the compiler from
// dropping the unused record.
void BM_BuildGeneratedRecord(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(BuildGeneratedResource(kTypical));
}
BENCHMARK(BM_BuildGeneratedRecord);

// A generated type of 200 fields (texts, integers, booleans, maps), planned
// against a stored object: once unchanged, once with every tenth field
// changed.
struct Wide {
  // Owns the texts that the rows' keys point into. A deque leaves its elements in place on
  // push_back; a vector would move the strings as it grows, and the keys taken earlier would
  // dangle.
  std::deque<std::string> keys;
  // Backs desc.fields, which views this storage, so the rows must be complete before desc is set
  // and must not change afterwards.
  std::vector<Field> rows;
  ResourceDescriptor desc;
  std::shared_ptr<platform::vz::Resource> record;
  platform::vz::InstanceState stored;
  platform::vz::ResourceConfig same, changed;

  Wide() {
    for (int i = 0; i < 200; ++i) {
      keys.push_back("field_" + std::to_string(i));
      // The kinds repeat in steps of four, so the 200 rows hold 50 of each: field_0 is a text,
      // field_1 an integer, field_2 a boolean, field_3 a map.
      Kind k = i % 4 == 0 ? Kind::kString : i % 4 == 1 ? Kind::kInt : i % 4 == 2 ? Kind::kBool : Kind::kMap;
      // field_0 stands where a name would: the read URL and the id are filled from it, so it is
      // the one required row and a change of it forces a new object.
      rows.push_back(Field{.key = keys.back(), .kind = k, .flags = i == 0 ? F::Required | F::ForceNew : F::Optional});
    }
    desc = ResourceDescriptor{.type = "zentara_bench_wide",
                              .service = "Compute",
                              .thing = "Wide",
                              .fields = rows,
                              .create_url = "{{ComputeBasePath}}projects/{{project}}/global/wides",
                              .read_url = "{{ComputeBasePath}}projects/{{project}}/global/wides/{{field_0}}",
                              .id = "projects/{{project}}/global/wides/{{field_0}}",
                              .update = UpdateForm::kWholeObject};
    record = BuildGeneratedResource(desc);
    nlohmann::json cfg = nlohmann::json::object();
    for (size_t i = 0; i < rows.size(); ++i) {
      const std::string& key = keys[i];
      switch (rows[i].kind) {
        case Kind::kString: cfg[key] = key + "-value"; break;
        case Kind::kInt: cfg[key] = static_cast<int>(i) * 3; break;
        // True for 2, 10, 18 and so on, false for 6, 14, 22: half the booleans are configured as
        // false, a value easily taken for unset.
        case Kind::kBool: cfg[key] = i % 8 == 2; break;
        default: cfg[key] = {{"env", "prod"}, {"owner", key}}; break;
      }
    }
    same.value = cfg;
    // Planning against no stored object gives the plan of a create, whose attributes already have
    // the flat form of a state; this saves writing out 200 stored values by hand.
    auto planned = platform::vz::Plan(*record, nullptr, same, platform::vz::Meta());
    stored.id = "projects/p/global/wides/x";
    // An attribute still to be computed has no value to store yet, so it is left out; id and
    // project are set below.
    for (const auto& [k, a] : planned->attributes)
      if (!a.new_computed) stored.attributes[k] = a.new_value;
    stored.attributes["id"] = stored.id;
    stored.attributes["project"] = "p";
    changed.value = cfg;
    // Visits 5, 15, 25 up to 195, which are integers and maps in turn, and the maps stay as they
    // are. Ten fields change, field_5 from 15 to 999 for instance; no configured integer is 999
    // already, the highest being 197 * 3 = 591.
    for (size_t i = 5; i < rows.size(); i += 10)
      if (rows[i].kind == Kind::kInt) changed.value[keys[i]] = 999;
  }
};

void BM_PlanWideUnchanged(benchmark::State& state) {
  // Static, so the record and the stored state are built once even if the library calls this
  // function several times; the loop times the plan alone.
  static Wide w;
  for (auto _ : state) {
    auto d = platform::vz::Plan(*w.record, &w.stored, w.same, platform::vz::Meta());
    // A difference here means that the stored state and the configuration no longer agree, and the
    // figure would be the cost of another plan.
    if (!d || !d->Empty()) state.SkipWithError("the unchanged plan is not empty");
  }
}
BENCHMARK(BM_PlanWideUnchanged)->Unit(benchmark::kMicrosecond);

void BM_PlanWideChanged(benchmark::State& state) {
  static Wide w;
  for (auto _ : state) {
    auto d = platform::vz::Plan(*w.record, &w.stored, w.changed, platform::vz::Meta());
    if (!d || d->Empty()) state.SkipWithError("the changed plan is empty");
  }
}
BENCHMARK(BM_PlanWideChanged)->Unit(benchmark::kMicrosecond);

// The typical type planned against a stored object whose network the
// service answered as its link: configured as that link (the texts equal),
// and as the bare name, which the comparison of the reference's forms and
// scopes takes for the same network.
struct Referenced {
  // Initialised before the constructor's body runs, which already plans with it.
  std::shared_ptr<platform::vz::Resource> record = BuildGeneratedResource(kTypical);
  platform::vz::InstanceState stored;
  platform::vz::ResourceConfig link, bare;

  Referenced() {
    const std::string network = "https://www.zentaraapis.com/compute/v1/projects/p/global/networks/n1";
    link.value = {{"name", "t1"}, {"project", "p"}, {"network", network}};
    auto planned = platform::vz::Plan(*record, nullptr, link, platform::vz::Meta());
    stored.id = "projects/p/global/things/t1";
    for (const auto& [k, a] : planned->attributes)
      if (!a.new_computed) stored.attributes[k] = a.new_value;
    stored.attributes["id"] = stored.id;
    bare.value = link.value;
    // Differs from link in this one value, so what Arg(1) costs beyond Arg(0) is the comparison of
    // the two forms.
    bare.value["network"] = "n1";
  }
};

void BM_PlanReferenceForms(benchmark::State& state) {
  static Referenced r;
  const platform::vz::ResourceConfig& config = state.range(0) ? r.bare : r.link;
  for (auto _ : state) {
    auto d = platform::vz::Plan(*r.record, &r.stored, config, platform::vz::Meta());
    if (!d || !d->Empty()) state.SkipWithError("the plan of one network is not empty");
  }
}
BENCHMARK(BM_PlanReferenceForms)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace provider::core
