// Fuzzes what the provider driver reads from its files: a configuration and a
// state (the input split at its first NUL byte) read with the bounds of
// outside input, checked against a schema of every kind of field, and
// planned. Nesting, numbers beyond 64 bits, list counts without elements and
// members of the wrong type end in errors, never in a crash or an allocation
// without bound.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/json.h"
#include "platform/vz/json_files.h"
#include "platform/vz/plan.h"
#include "platform/vz/resource.h"
#include "platform/vz/schema.h"
#include "platform/vz/validate.h"

namespace {

using namespace platform::vz;

const Resource& Widget() {
  static const Resource* r = [] {
    auto* res = new Resource;
    SchemaMap rule = {{"port", Int().Required()}, {"ranges", ListOf(String()).Optional()}, {"on", Bool().Optional()}};
    res->schema = {
        {"name", String().Required().ForceNew()},
        {"size", Int().Optional().Default(1)},
        {"ratio", Float().Optional()},
        {"secret", String().Optional().Sensitive()},
        {"labels", MapOf(String()).Optional()},
        {"counts", MapOf(Int()).Optional()},
        {"tags", SetOf(String()).Optional()},
        {"rule", ListOf(rule).Optional().MaxItems(4)},
        {"member", SetOf(SchemaMap{{"email", String().Required()}}).Optional()},
        {"fingerprint", String().Computed()},
    };
    return res;
  }();
  return *r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string_view config_text = input.substr(0, split);
  const std::string_view state_text = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  const Resource& r = Widget();

  std::optional<InstanceState> state;
  if (auto j = platform::ParseJSON(state_text)) {
    auto s = StateFromJSON(*j);
    if (!s) return 0;
    state = std::move(*s);
    if (state && !Unflatten(r.schema, state->attributes)) return 0;
  }
  auto j = platform::ParseJSON(config_text);
  if (!j) return 0;
  auto config = MapToResourceConfig(r.schema, *j);
  if (!config) return 0;
  if (!CheckConfig(r.schema, config->value)) return 0;
  (void)Plan(r, state ? &*state : nullptr, *config, Meta());
  (void)StateToJSON(state).dump();
  return 0;
}
