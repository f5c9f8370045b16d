#include "testing/programs/sweep_orders.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "platform/vz/validate.h"
#include "testing/programs/sweep_variants.h"

namespace sweep {

namespace {

using nlohmann::json;
using platform::vz::Schema, platform::vz::SchemaMap, platform::vz::ValueType;

bool HoldsComputed(const SchemaMap& block) {
  for (const auto& [name, s] : block)
    if (s.computed || (s.block && HoldsComputed(*s.block))) return true;
  return false;
}

std::string Joined(const std::vector<std::string>& flats) {
  std::string out;
  for (const std::string& f : flats) out += (out.empty() ? "" : ",") + f;
  return out.empty() ? "-" : out;
}

bool Accepted(const SchemaMap& schema, const json& config, std::string* refused = nullptr) {
  platform::Status st = platform::vz::CheckConfig(schema, config);
  if (!st && refused) *refused = st.error().Message().substr(0, st.error().Message().find('\n'));
  return static_cast<bool>(st);
}

using Visit = std::function<void(const SchemaMap& fields, const Schema& s, const std::string& flat, const json& v)>;

// Each field the configuration sets, at the top level and in the first item
// of each configured block, a block before what it holds.
void Walk(const SchemaMap& fields, const json& obj, const std::string& prefix, const Visit& visit,
          const json& unvaried = json::object()) {
  if (!obj.is_object()) return;
  for (const auto& [key, s] : fields) {
    auto it = obj.find(key);
    if (!Settable(s) || it == obj.end() || it->is_null() || unvaried.contains(key)) continue;
    const std::string flat = prefix.empty() ? key : prefix + "." + key;
    visit(fields, s, flat, *it);
    if (s.block && it->is_array() && !it->empty()) Walk(*s.block, (*it)[0], flat + ".0", visit);
  }
}

// Each block field of at most one item that the configuration leaves out,
// at the top level and in the first item of each configured block.
void WalkAbsentBlocks(const SchemaMap& fields, const json& obj, const std::string& prefix, const Visit& visit,
                      const json& unvaried = json::object()) {
  if (!obj.is_object()) return;
  for (const auto& [key, s] : fields) {
    if (!s.block || !Settable(s) || unvaried.contains(key)) continue;
    const std::string flat = prefix.empty() ? key : prefix + "." + key;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null() || (it->is_array() && it->empty())) {
      if (s.max_items == 1 && s.optional) visit(fields, s, flat, json());
    } else if (it->is_array() && (*it)[0].is_object()) {
      WalkAbsentBlocks(*s.block, (*it)[0], flat + ".0", visit);
    }
  }
}

// The configured value at `flat` made `value` in `config`.
void Put(json& config, const std::string& flat, json value) {
  if (json* at = ValueAt(config, flat, true)) *at = std::move(value);
}

class Writer {
 public:
  // `unvaried`: the fields the case's steps leave alone ({"KEY": "why"}).
  Writer(const SchemaMap& schema, const provider::core::ResourceDescriptor* desc, const json& base,
         const json& unvaried, json& seed, std::ofstream& list)
      : schema_(schema), desc_(desc), base_(base), unvaried_(unvaried), seed_(seed), list_(list) {}

  // One configured member changed in every item of a set of blocks that
  // holds a computed member.
  std::optional<json> Sets(std::vector<std::string>& flats) {
    json config = base_;
    Walk(schema_, base_, "", [&](const SchemaMap&, const Schema& s, const std::string& flat, const json& v) {
      if (s.type != ValueType::kSet || !s.block || !HoldsComputed(*s.block) || !v.is_array()) return;
      for (size_t i = 0; i < v.size(); ++i) {
        if (!v[i].is_object()) continue;
        const std::string item = flat + "." + std::to_string(i);
        if (!ChangeOne(*s.block, v[i], item, config, flats)) list_ << "note sets " << item << " no member takes a change\n";
      }
    }, unvaried_);
    return flats.empty() ? std::nullopt : std::optional<json>(config);
  }

  // Every optional block of at most one item left out, written with all
  // its primitive members at their zero; a member whose zero the schema
  // refuses is left out, and a block that needs a member the zeros cannot
  // give is left.
  std::optional<json> Zeros(std::vector<std::string>& flats) {
    json config = base_;
    WalkAbsentBlocks(schema_, base_, "", [&](const SchemaMap&, const Schema& s, const std::string& flat, const json&) {
      json item = json::object();
      for (const auto& [member, ms] : *s.block) {
        if (ms.required) return;  // a block of zeros only
        if (!Settable(ms) || !Primitive(ms)) continue;
        item[member] = platform::vz::ZeroValue(ms.type);
      }
      if (item.empty()) return;
      std::string refused;
      while (!item.empty()) {
        json next = config;
        Put(next, flat, json::array({item}));
        if (Accepted(schema_, next, &refused)) {
          config = std::move(next);
          flats.push_back(flat);
          return;
        }
        // Leave out the members the refusal names; none named, give up.
        bool dropped = false;
        for (auto it = item.begin(); it != item.end();) {
          if (refused.find(it.key()) != std::string::npos) {
            it = item.erase(it);
            dropped = true;
          } else {
            ++it;
          }
        }
        if (!dropped) break;
      }
      list_ << "note zeros " << flat << " refused: " << refused << "\n";
    }, unvaried_);
    return flats.empty() ? std::nullopt : std::optional<json>(config);
  }

  // A second item for every list of one configured item: a copy of the
  // first with one member changed (a block), or another element.
  json Pairs(std::vector<std::string>& flats) {
    json config = base_;
    Walk(schema_, base_, "", [&](const SchemaMap&, const Schema& s, const std::string& flat, const json& v) {
      if (s.type != ValueType::kList || s.max_items == 1 || !v.is_array() || v.size() != 1) return;
      json doubled = config;
      ValueAt(doubled, flat)->push_back(v[0]);
      const std::string second = flat + ".1";
      bool made = false;
      if (s.block) {
        std::vector<std::string> changed;
        made = ChangeOne(*s.block, v[0], second, doubled, changed);
        if (made) config = std::move(doubled);
      } else if (s.elem && Primitive(*s.elem)) {
        const SchemaMap element = {{"1", *s.elem}};
        std::string refused;
        if (auto got = ChangeFieldAt(schema_, desc_, element, doubled, second, refused)) {
          Renamed(doubled, *got);
          config = std::move(got->config);
          made = true;
        }
      }
      if (made) {
        flats.push_back(flat);
      } else {
        list_ << "note pairs " << flat << " no second item is accepted\n";
      }
    }, unvaried_);
    return config;
  }

  // The lists of two or more items of `config` in the other order, the
  // innermost first: those marked as lists whose order counts for nothing
  // (`unordered`), or all others.
  std::optional<json> Reversed(const json& config, bool unordered, std::vector<std::string>& flats) {
    Walk(schema_, config, "", [&](const SchemaMap&, const Schema& s, const std::string& flat, const json& v) {
      if (s.type == ValueType::kList && s.max_items != 1 && s.unordered == unordered && v.is_array() && v.size() >= 2)
        flats.push_back(flat);
    }, unvaried_);
    if (flats.empty()) return std::nullopt;
    json out = config;
    for (auto it = flats.rbegin(); it != flats.rend(); ++it) {
      json* at = ValueAt(out, *it);
      std::reverse(at->begin(), at->end());
    }
    return out;
  }

 private:
  // One configured member of `item` (at `at` in `config`) that takes a
  // change: what names the item first (a required member), then its other
  // settings, secrets and members the cloud may compute last.
  bool ChangeOne(const SchemaMap& block, const json& item, const std::string& at, json& config,
                 std::vector<std::string>& flats) {
    auto rank = [](const Schema& s) { return s.required ? 0 : s.computed ? 3 : s.sensitive ? 2 : 1; };
    for (int pass = 0; pass < 4; ++pass)
      for (const auto& [member, ms] : block) {
        if (!Settable(ms) || rank(ms) != pass || !item.contains(member)) continue;
        std::string refused;
        if (auto got = ChangeFieldAt(schema_, desc_, block, config, at + "." + member, refused)) {
          Renamed(config, *got);
          config = std::move(got->config);
          flats.push_back(got->flat);
          return true;
        }
      }
    return false;
  }

  // A change that names another object than a seeded one: the seed gets a
  // copy of it under the new name.
  void Renamed(json& before, FieldChange& change) {
    const json* was = ValueAt(before, change.flat);
    const json* now = ValueAt(change.config, change.flat);
    if (was && now && seed_.is_object()) SeedRenamed(seed_, *was, *now);
  }

  const SchemaMap& schema_;
  const provider::core::ResourceDescriptor* desc_;
  const json& base_;
  const json& unvaried_;
  json& seed_;
  std::ofstream& list_;
};

}  // namespace

platform::Status WriteOrders(const SchemaMap& schema, const provider::core::ResourceDescriptor* desc, const json& base,
                             const json& steer, json& seed, const std::string& dir) {
  std::filesystem::create_directories(dir);
  std::ofstream list(dir + "/orders.txt", std::ios::trunc);
  auto write = [&](const std::string& leaf, const json& config) -> platform::Status {
    std::ofstream out(dir + "/" + leaf, std::ios::trunc);
    out << config.dump(2) << "\n";
    if (!out.flush()) return platform::Fail("cannot write " + dir + "/" + leaf);
    return platform::Ok();
  };
  const json pending = steer.value("pending_steps", json::object());
  if (pending.is_object() && pending.contains("orders"))
    list << "pending " << (pending["orders"].is_string() ? pending["orders"].get<std::string>() : pending["orders"].dump())
         << "\n";

  const json unvaried = steer.value("unvaried", json::object());
  Writer writer(schema, desc, base, unvaried, seed, list);
  std::vector<std::string> flats;
  if (auto sets = writer.Sets(flats)) {
    TV_TRY_STATUS(write("sets.json", *sets));
    list << "sets " << dir << "/sets.json " << Joined(flats) << "\n";
  }
  flats.clear();
  if (auto zeros = writer.Zeros(flats)) {
    TV_TRY_STATUS(write("zeros.json", *zeros));
    list << "zeros " << dir << "/zeros.json " << Joined(flats) << "\n";
  }
  flats.clear();
  const json pairs = writer.Pairs(flats);
  std::vector<std::string> ordered, unordered;
  const std::optional<json> reversed = writer.Reversed(pairs, false, ordered);
  const std::optional<json> reordered = writer.Reversed(pairs, true, unordered);
  // The lists in the other order are planned against the object of the pairs.
  if (!flats.empty() || reversed || reordered) {
    TV_TRY_STATUS(write("pairs.json", pairs));
    list << "pairs " << dir << "/pairs.json " << Joined(flats) << "\n";
  }
  if (reordered) {
    TV_TRY_STATUS(write("reordered.json", *reordered));
    list << "reordered " << dir << "/reordered.json " << Joined(unordered) << "\n";
  }
  if (reversed) {
    TV_TRY_STATUS(write("reversed.json", *reversed));
    list << "reversed " << dir << "/reversed.json " << Joined(ordered) << "\n";
  }
  if (!list.flush()) return platform::Fail("cannot write " + dir + "/orders.txt");
  return platform::Ok();
}

}  // namespace sweep
