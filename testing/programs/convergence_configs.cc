#include "testing/programs/convergence_configs.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <span>
#include <tuple>

#include "provider/core/self_link_helpers.h"
#include "provider/core/text.h"
#include "testing/fakecloud/answer_rules.h"

namespace torvane_testing::convergence {

namespace {

using nlohmann::json;
using platform::vz::Schema;
using platform::vz::SchemaMap;
using platform::vz::ValueType;
using provider::core::Expand;
using provider::core::Field;
using provider::core::Flatten;

const Field* RowOf(std::span<const Field> rows, std::string_view key) {
  for (const Field& f : rows)
    if (f.key == key) return &f;
  return nullptr;
}

// A flat key without its list indexes ("log_config.0.enable" -> "log_config.enable").
std::string Unindexed(const std::string& key) {
  std::string out;
  size_t i = 0;
  while (i < key.size()) {
    size_t dot = key.find('.', i);
    if (dot == std::string::npos) dot = key.size();
    const std::string part = key.substr(i, dot - i);
    if (part.empty() || !std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c); }))
      out += (out.empty() ? "" : ".") + part;
    i = dot + 1;
  }
  return out;
}

std::string LastSegment(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A reference field: where a bare name of it lies, and whether the type
// takes it as a link only.
struct RefKind {
  std::string collection = "";  // "networks"; "" when unknown
  char scope = 0;          // 'g'lobal, 'r'egional, 'z'onal
  bool link_only = false;
};

std::optional<RefKind> ReferenceOf(const Field* row, const Schema& s, bool compute) {
  // References of other services take their own forms (full names), which
  // the compute forms are not.
  if (!compute) return std::nullopt;
  if (row) {
    // A placeholder of the URLs that is no parsed reference takes the name
    // alone: a link would be a path inside the URL.
    using provider::core::F;
    if ((row->flags & F::UrlOnly) != 0 && (row->flags & F::TemplateRef) == 0) return std::nullopt;
    switch (row->expand.tag) {
      case Expand::Tag::kGlobalRef:
        return RefKind{std::string(row->expand.arg), 'g'};
      case Expand::Tag::kRegionalRef:
        return RefKind{std::string(row->expand.arg), 'r'};
      case Expand::Tag::kZonalRef:
        return RefKind{std::string(row->expand.arg), 'z'};
      case Expand::Tag::kLink:
        return RefKind{.link_only = true};
      default:
        break;
    }
    using provider::core::compareSelfLinkOrResourceName;
    using provider::core::compareSelfLinkRelativePaths;
    if (row->flatten.tag == Flatten::Tag::kSelfLink || row->suppress == &compareSelfLinkOrResourceName ||
        row->suppress == &compareSelfLinkRelativePaths)
      return RefKind{};
    return std::nullopt;
  }
  // A hand-written type: a field whose plan compares the forms of a link,
  // by a link suppressor or the comparison of a reference's forms (which
  // tells where a bare name lies).
  if (!s.diff_suppress) return std::nullopt;
  using Suppress = bool (*)(const std::string&, const std::string&, const std::string&,
                            const platform::vz::ResourceDataAccess*);
  if (const Suppress* f = s.diff_suppress.target<Suppress>();
      f && (*f == &provider::core::compareSelfLinkOrResourceName ||
            *f == &provider::core::compareSelfLinkRelativePaths))
    return RefKind{};
  if (const auto* forms = s.diff_suppress.target<provider::core::ReferenceForms>()) {
    using provider::core::ReferenceForm;
    switch (forms->form) {
      case ReferenceForm::kGlobal: return RefKind{forms->collection, 'g'};
      case ReferenceForm::kRegional: return RefKind{forms->collection, 'r'};
      case ReferenceForm::kZonal: return RefKind{forms->collection, 'z'};
      case ReferenceForm::kPath: return RefKind{};
    }
  }
  return std::nullopt;
}

struct Candidate {
  json::json_pointer at;
  json value;
  std::string key;   // the flat key ("log_config.0.enable")
  std::string what;  // "false", "0", ...
};

struct ReferenceCandidate {
  json::json_pointer at;
  std::string key;
  std::map<std::string, json> forms;  // "bare", "relative", "link"
};

class Maker {
 public:
  explicit Maker(const Input& in) : in_(in) {}

  Configs Run() {
    const std::span<const Field> rows =
        in_.descriptor ? in_.descriptor->fields : std::span<const Field>();
    Walk(*in_.schema, in_.config, json::json_pointer(), "", rows);
    Locations();

    json zero = in_.config;
    for (const Candidate& c : zeros_) Try(zero, c.at, c.value, c.key, c.what);
    for (const Candidate& c : locations_) Try(zero, c.at, c.value, c.key, c.what);
    std::vector<std::string> forms;
    for (const ReferenceCandidate& r : refs_)
      for (const auto& [form, v] : r.forms)
        if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(form);
    if (forms.empty()) {
      out_.configs.emplace_back("zero", zero);
      return out_;
    }
    for (const std::string form : {"bare", "relative", "link"}) {
      json c = zero;
      for (const ReferenceCandidate& r : refs_) {
        auto f = r.forms.find(form);
        if (f == r.forms.end()) continue;
        Try(c, r.at, f->second, r.key,
            "its " + form + " form " + (f->second.is_string() ? f->second.get<std::string>() : f->second.dump()));
      }
      const bool seen = std::any_of(out_.configs.begin(), out_.configs.end(),
                                    [&](const auto& p) { return p.second == c; });
      if (!seen) out_.configs.emplace_back(form, std::move(c));
    }
    return out_;
  }

 private:
  // Keeps the change when the configuration still passes the checks.
  void Try(json& config, const json::json_pointer& at, const json& value, const std::string& key,
           const std::string& what) {
    json next = config;
    next[at] = value;
    const std::string refused = in_.check ? in_.check(next) : "";
    if (refused.empty()) {
      config = std::move(next);
      out_.notes.push_back("set " + key + " to " + what);
    } else {
      out_.notes.push_back("left at the case value: " + key + " (" + what + " is refused: " + refused + ")");
    }
  }

  void Walk(const SchemaMap& schema, const json& config, const json::json_pointer& at, const std::string& flat,
            std::span<const Field> rows) {
    for (const auto& [key, s] : schema) {
      if (!s.UserSettable() || !s.removed.empty()) continue;
      const json::json_pointer here = at / key;
      const std::string name = flat + key;
      if (auto kept = in_.keep.find(Unindexed(name)); kept != in_.keep.end()) {
        out_.notes.push_back("left at the case value: " + name + " (the case keeps it: " + kept->second + ")");
        continue;
      }
      const Field* row = RowOf(rows, key);
      const bool settable = s.optional && !s.computed;
      const json* given = config.is_object() && config.contains(key) ? &config[key] : nullptr;
      if (auto zero = ZeroOf(s); zero && s.optional) {
        zeros_.push_back({here, *zero, name, zero->dump()});
        continue;
      }
      switch (s.type) {
        case ValueType::kMap:
          // A map whose keys are a block's fields takes no other key: the
          // type never sends one, as the service would drop it.
          if (settable && !s.entry_block && (!s.elem || s.elem->type == ValueType::kString)) {
            json entries = given && given->is_object() ? *given : json::object();
            entries["converge"] = "";
            zeros_.push_back({here, entries, name, "a map with an entry \"converge\" of \"\""});
          }
          break;
        case ValueType::kString:
          if (given && given->is_string()) AddReference(here, name, key, row, s, *given);
          break;
        case ValueType::kList:
        case ValueType::kSet:
          if (s.block) {
            const std::span<const Field> nested = row ? row->nested : std::span<const Field>();
            if (given && given->is_array()) {
              for (size_t i = 0; i < given->size(); ++i)
                Walk(*s.block, (*given)[i], here / i, name + "." + std::to_string(i) + ".", nested);
            } else if (given && given->is_object()) {
              Walk(*s.block, *given, here, name + ".0.", nested);
            } else if (!given && settable && s.max_items == 1) {
              if (auto block = ZeroBlock(*s.block))
                zeros_.push_back({here, json::array({*block}), name, "a block of zero values " + block->dump()});
            }
          } else if (given && given->is_array() && s.elem && s.elem->type == ValueType::kString) {
            AddReference(here, name, key, row, *s.elem, *given);
          }
          break;
        default:
          break;
      }
    }
  }

  // The zero value of a boolean, integer or float field: false, 0, 0.0.
  static std::optional<json> ZeroOf(const Schema& s) {
    switch (s.type) {
      case ValueType::kBool: return json(false);
      case ValueType::kInt: return json(0);
      case ValueType::kFloat: return json(0.0);
      default: return std::nullopt;
    }
  }

  // A block whose members are false and 0: none when a required member
  // needs more.
  static std::optional<json> ZeroBlock(const SchemaMap& block) {
    json out = json::object();
    for (const auto& [key, s] : block) {
      if (!s.UserSettable()) continue;
      const bool wanted = s.required || s.optional;
      if (auto zero = ZeroOf(s); zero && wanted) {
        out[key] = *zero;
      } else if (s.required) {
        return std::nullopt;
      }
    }
    return out;
  }

  // The relative path of a reference's value; "" when it has none.
  std::string RelativeOf(const std::string& key, const RefKind& ref,
                         const std::string& v) const {
    if (v.starts_with("https://") || v.starts_with("http://")) {
      const size_t at = v.find("/projects/");
      return at == std::string::npos ? "" : v.substr(at + 1);
    }
    if (v.starts_with("projects/")) return v;
    const std::string project = "projects/" + in_.project + "/";
    if (v.starts_with("global/") || v.starts_with("regions/") || v.starts_with("zones/")) return project + v;
    if (v.find('/') != std::string::npos) return "";
    if (!ref.collection.empty()) {
      const std::string scope = ref.scope == 'g'   ? "global"
                                : ref.scope == 'r' ? "regions/" + in_.region
                                                   : "zones/" + in_.zone;
      return project + scope + "/" + ref.collection + "/" + v;
    }
    // The compute records' own rule for the member, the one the stand-in
    // answers by: a fault of that rule gives the pass the form the fake
    // answers, so only answer_rules_test.cpp, which holds the rule against
    // the services' paths, sees it.
    const std::string object = project +
                               (!in_.zone.empty() && in_.schema->contains("zone")       ? "zones/" + in_.zone
                                : !in_.region.empty() && in_.schema->contains("region") ? "regions/" + in_.region
                                                                                        : std::string("global")) +
                               "/things/x";
    return fakecloud::ComputeRelativePath(provider::core::lowerCamel(key), v, object);
  }

  void AddReference(const json::json_pointer& at, const std::string& name, const std::string& key, const Field* row,
                    const Schema& schema, const json& given) {
    if (key == "region" || key == "zone" || key == "self_link" || key == "project") return;
    auto ref = ReferenceOf(row, schema, in_.compute);
    if (!ref) return;
    ReferenceCandidate c{at, name, {}};
    const bool list = given.is_array();
    json bare = json::array(), relative = json::array(), link = json::array();
    for (const json& e : list ? given : json::array({given})) {
      const std::string rel = e.is_string() ? RelativeOf(key, *ref, e.get<std::string>()) : "";
      if (rel.empty()) {
        out_.notes.push_back("left at the case value: " + name + " (no relative path is known for " + e.dump() + ")");
        return;
      }
      bare.push_back(ref->link_only ? rel : LastSegment(rel));
      relative.push_back(rel);
      link.push_back(fakecloud::ComputeLinkRoot() + rel);
    }
    c.forms["bare"] = list ? bare : bare[0];
    c.forms["relative"] = list ? relative : relative[0];
    c.forms["link"] = list ? link : link[0];
    refs_.push_back(std::move(c));
  }

  // A compute type's region and zone as links.
  void Locations() {
    if (!in_.compute) return;
    for (const auto& [key, word, value] :
         {std::tuple{"region", "regions", in_.region}, std::tuple{"zone", "zones", in_.zone}}) {
      if (auto kept = in_.keep.find(key); kept != in_.keep.end()) {
        out_.notes.push_back(std::string("left at the case value: ") + key + " (the case keeps it: " + kept->second +
                             ")");
        continue;
      }
      auto s = in_.schema->find(key);
      if (s == in_.schema->end() || !s->second.UserSettable() || s->second.type != ValueType::kString || value.empty())
        continue;
      locations_.push_back({json::json_pointer("/" + std::string(key)),
                            fakecloud::ComputeLinkRoot() + "projects/" + in_.project + "/" + word + "/" + value,
                            key, "its link"});
    }
  }

  const Input& in_;
  std::vector<Candidate> zeros_, locations_;
  std::vector<ReferenceCandidate> refs_;
  Configs out_;
};

}  // namespace

Configs Make(const Input& in) { return Maker(in).Run(); }

}  // namespace torvane_testing::convergence
