// Fuzzes the answer path of every descriptor the groups register: an
// arbitrary answer read into a type's state through its decoder and
// flatteners, the state written and read back, and the answer masked as the
// logs show it. Whatever the answer holds, the read ends in the state or in
// an error, never in a crash, and no secret row's value is left in a masked
// body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http/dump.h"
#include "platform/json.h"
#include "platform/vz/flat_state.h"
#include "platform/vz/resource_data.h"
#include "provider/core/config.h"
#include "provider/core/generated_resource.h"
#include "provider/groups/provider_groups.h"

namespace {

using nlohmann::json;
using namespace provider::core;

struct Compiled {
  const ResourceDescriptor* desc;
  std::shared_ptr<const GeneratedType> type;
  std::shared_ptr<platform::vz::Resource> resource;
};

const std::vector<Compiled>& All() {
  static const auto* all = [] {
    auto* out = new std::vector<Compiled>;
    for (const ResourceDescriptor* d : provider::groups::DefaultRegistry().Descriptors())
      out->push_back({d, CompileDescriptor(*d), BuildGeneratedResource(*d)});
    return out;
  }();
  return *all;
}

// The names a masked body must hide: the last member of every secret row.
void SecretNames(std::span<const Field> fields, std::vector<std::string>& out) {
  for (const Field& f : fields) {
    if (f.flags & (F::Sensitive | F::Secret)) {
      std::string api(f.api);
      if (api.empty()) {
        bool up = false;
        for (char c : f.key) {
          if (c == '_') {
            up = true;
            continue;
          }
          api += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
          up = false;
        }
      }
      out.push_back(api.substr(api.rfind('.') == std::string::npos ? 0 : api.rfind('.') + 1));
    }
    SecretNames(f.nested, out);
  }
}

void CheckHidden(const json& v, const std::vector<std::string>& names) {
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      bool secret = false;
      for (const std::string& n : names) secret = secret || it.key() == n;
      if (secret && *it != platform::http::kMasked) std::abort();
      if (!secret) CheckHidden(*it, names);
    }
  } else if (v.is_array()) {
    for (const auto& e : v) CheckHidden(e, names);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<Compiled>& all = All();
  if (size < 2 || all.empty()) return 0;
  const Compiled& c = all[(static_cast<size_t>(data[0]) << 8 | data[1]) % all.size()];
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

  // The dump's view of the answer, and the engine's.
  (void)platform::http::MaskBody(text);
  auto answer = platform::ParseJSON(text);
  if (!answer) return 0;
  std::vector<std::string> names;
  SecretNames(c.desc->fields, names);
  for (std::string_view m : c.desc->secret_members) names.emplace_back(m);
  CheckHidden(MaskedBody(*answer, c.desc->fields, c.desc->secret_members), names);

  static Config* config = [] {
    auto* cfg = new Config;
    cfg->Project = "p";
    cfg->Region = "r1";
    cfg->Zone = "z1";
    return cfg;
  }();
  platform::vz::InstanceState prior;
  prior.id = "projects/p/things/x";
  prior.attributes = {{"id", prior.id}, {"name", "x"}, {"project", "p"}};
  auto d = platform::vz::ResourceData::Make(*c.resource, &prior, nullptr);
  if (!d) return 0;
  if (!ReadAnswerIntoState(*c.type, *d, *config, "p", std::move(*answer))) return 0;
  // What the read stored is a state its type reads back.
  platform::vz::InstanceState state = d->State();
  if (!platform::vz::Unflatten(c.resource->schema, state.attributes)) std::abort();
  return 0;
}
