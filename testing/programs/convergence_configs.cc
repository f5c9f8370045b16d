#include "testing/programs/convergence_configs.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <span>
#include <tuple>
#include <utility>

#include <re2/re2.h>

#include "provider/core/import.h"
#include "provider/core/import_forms_test_support.h"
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

std::vector<std::string> Segments(std::string_view path) {
  std::vector<std::string> out;
  for (std::string_view part : provider::core::splitText(path, '/'))
    if (!part.empty()) out.emplace_back(part);
  return out;
}

std::string Joined(const std::vector<std::string>& parts, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) out += (i == from ? "" : "/") + parts[i];
  return out;
}

// A full name that a request gives ("projects/p/topics/t"), the text of the
// request it lies in from there on (a URL's path up to its query), and the
// URL before it when it lies in one ("https://pubsub.../v1/").
struct FullName {
  std::string name = "", text = "", link_root = "";
};

// Where paths under a root of the resource hierarchy begin in a text.
std::vector<size_t> RootsIn(const std::string& text) {
  std::vector<size_t> out;
  for (std::string_view root : {"projects/", "organizations/", "folders/", "billingAccounts/"})
    for (size_t at = text.find(root); at != std::string::npos; at = text.find(root, at + 1))
      if (at == 0 || text[at - 1] == '/') out.push_back(at);
  std::sort(out.begin(), out.end());
  return out;
}

// A request's URL up to its query, without the verb of its last segment
// ("t:getIamPolicy").
std::string UrlOf(const std::string& request) {
  const size_t method = request.find(' ');
  std::string url = request.substr(method + 1, request.find(' ', method + 1) - method - 1);
  url.resize(std::min(url.size(), url.find('?')));
  if (size_t verb = url.find(':', url.rfind('/') + 1); verb != std::string::npos) url.resize(verb);
  return url;
}

// The first full name in the requests (their URLs, then the texts of their
// bodies) under a root of the resource hierarchy that ends in a segment
// equal to the value's last one and holds each of the value's segments.
FullName FullNameIn(const std::vector<std::string>& sent, const std::string& value) {
  const std::vector<std::string> own = Segments(value);
  if (own.empty()) return {};
  auto in = [&](const std::string& text, bool url) -> FullName {
    for (size_t at : RootsIn(text)) {
      const std::string rest = text.substr(at);
      const std::vector<std::string> parts = Segments(rest);
      for (size_t i = 1; i < parts.size(); ++i) {
        if (parts[i] != own.back()) continue;
        const std::vector<std::string> name(parts.begin(), parts.begin() + static_cast<long>(i) + 1);
        if (!std::all_of(own.begin(), own.end(), [&](const std::string& o) {
              return std::find(name.begin(), name.end(), o) != name.end();
            }))
          continue;
        return {Joined(name, 0, name.size()), rest, url ? text.substr(0, at) : ""};
      }
    }
    return {};
  };
  for (const std::string& request : sent)
    if (FullName f = in(UrlOf(request), true); !f.name.empty()) return f;
  for (const std::string& request : sent) {
    const size_t url_end = request.find(' ', request.find(' ') + 1);
    const json body = json::parse(request.substr(url_end + 1), nullptr, false);
    std::vector<const json*> todo = {&body};
    while (!todo.empty()) {
      const json* v = todo.back();
      todo.pop_back();
      if (v->is_string()) {
        if (FullName f = in(v->get<std::string>(), false); !f.name.empty()) return f;
      } else if (v->is_structured()) {
        for (const json& e : *v) todo.push_back(&e);
      }
    }
  }
  return {};
}

// The name an access-policy target's first pattern finds in the requests'
// URLs, for a name the canonical one holds only inside a segment
// ("projects/p/ozra_web/ambrin-app").
FullName PatternNameIn(const std::vector<std::string>& sent, const std::vector<std::string>& patterns) {
  if (patterns.empty()) return {};
  const re2::RE2 first(patterns.front());
  for (const std::string& request : sent) {
    const std::string url = UrlOf(request);
    for (size_t at : RootsIn(url)) {
      re2::StringPiece found;
      if (first.ok() && first.Match(url, at, url.size(), re2::RE2::UNANCHORED, &found, 1))
        return {std::string(found), url.substr(at), url.substr(0, at)};
    }
  }
  return {};
}

// Another object's name: the value with the first letter or digit of its
// last segment changed (its shape kept, for the checks of its form).
std::string OtherName(const std::string& value) {
  std::string out = value;
  const size_t slash = out.rfind('/');
  for (size_t i = slash == std::string::npos ? 0 : slash + 1; i < out.size(); ++i) {
    unsigned char ch = static_cast<unsigned char>(out[i]);
    if (std::isdigit(ch)) {
      out[i] = ch == '9' ? '8' : static_cast<char>(ch + 1);
      return out;
    }
    if (std::isalpha(ch)) {
      out[i] = ch == 'z' ? 'y' : ch == 'Z' ? 'Y' : static_cast<char>(ch + 1);
      return out;
    }
  }
  return value + "x";
}

// Whether a form of a full name names the object whatever a type makes of
// it: its path, its links, and its names alone from the project on or after
// it ("p/l/r", "l/r" of "projects/p/locations/l/keyRings/r"), which leave
// out nothing but the provider's project. A shorter one ("r") leaves a
// location out, which a parser may read from the text.
bool NamesTheObject(const std::string& label, const std::string& name) {
  if (label == "relative" || label == "link" || label == "beta") return true;
  if (!label.starts_with("short-")) return false;
  const size_t names = Segments(name).size() / 2;
  return label == "short-" + std::to_string(names) || label == "short-" + std::to_string(names - 1);
}

// A reference field: where a bare name of it lies, and whether the type
// takes it as a link only.
struct RefKind {
  std::string collection = "";  // "networks"; "" when unknown
  char scope = 0;          // 'g'lobal, 'r'egional, 'z'onal
  bool link_only = false;
};

std::optional<RefKind> ReferenceOf(const Field* row, const Schema& s, bool compute, const Schema* set) {
  // References of other services take their own forms (full names), which
  // the compute forms are not: the requests tell them (Probe).
  if (!compute) return std::nullopt;
  // A set of links hashed by their paths from "projects/" on (an instance
  // group's members), or of names hashed by their last segments.
  if (set && set->set_hash) {
    using Hash = int (*)(const platform::vz::Value&);
    if (const Hash* h = set->set_hash.target<Hash>()) {
      if (*h == &provider::core::selfLinkRelativePathHash) return RefKind{.link_only = true};
      if (*h == &provider::core::selfLinkNameHash) return RefKind{};
    }
  }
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
      case ReferenceForm::kPath:
      case ReferenceForm::kLocation:
      case ReferenceForm::kProject: return RefKind{};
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
    if (in_.sent) {
      sent_ = in_.sent(in_.config);
      if (sent_ && in_.sent(in_.config) != sent_) {
        out_.notes.push_back("no reference is found by the requests: two creates of the case send other requests");
        sent_.reset();
      }
    }
    Walk(*in_.schema, in_.config, json::json_pointer(), "", rows);
    Locations();

    json emptied = in_.config;
    bool any = false;
    Emptied(*in_.schema, in_.config, json::json_pointer(), "", false, emptied, any);
    if (any) out_.changes.emplace_back("emptied", emptied);

    json zero = in_.config;
    for (const Candidate& c : zeros_) Try(zero, c.at, c.value, c.key, c.what);
    for (const Candidate& c : locations_) Try(zero, c.at, c.value, c.key, c.what);
    // The forms in one order: the compute ones first, then as they come.
    std::vector<std::string> forms = {"bare", "relative", "link", "beta"};
    for (const ReferenceCandidate& r : refs_)
      for (const auto& [form, v] : r.forms)
        if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(form);
    std::erase_if(forms, [&](const std::string& form) {
      return std::none_of(refs_.begin(), refs_.end(),
                          [&](const ReferenceCandidate& r) { return r.forms.contains(form); });
    });
    if (forms.empty()) {
      out_.configs.emplace_back("zero", zero);
      return out_;
    }
    // One configuration per form, each reference in it; a reference that
    // the others leave no room for in any (one of two that conflict) gets
    // configurations of its own.
    std::vector<bool> set(refs_.size(), false);
    auto add = [&](const std::string& label, const std::string& form, const std::vector<size_t>& which) {
      json c = zero;
      for (size_t i : which) {
        const ReferenceCandidate& r = refs_[i];
        auto f = r.forms.find(form);
        if (f == r.forms.end()) continue;
        if (Try(c, r.at, f->second, r.key,
                "its " + form + " form " + (f->second.is_string() ? f->second.get<std::string>() : f->second.dump())))
          set[i] = true;
      }
      const bool seen = std::any_of(out_.configs.begin(), out_.configs.end(),
                                    [&](const auto& p) { return p.second == c; });
      if (!seen) out_.configs.emplace_back(label, std::move(c));
    };
    std::vector<size_t> all(refs_.size());
    for (size_t i = 0; i < refs_.size(); ++i) all[i] = i;
    for (const std::string& form : forms) add(form, form, all);
    for (size_t i = 0; i < refs_.size(); ++i)
      if (!set[i])
        for (const std::string& form : forms)
          if (refs_[i].forms.contains(form)) add(form + "-" + Unindexed(refs_[i].key), form, {i});
    return out_;
  }

 private:
  // Keeps the change when the configuration still passes the checks.
  bool Try(json& config, const json::json_pointer& at, const json& value, const std::string& key,
           const std::string& what) {
    json next = config;
    next[at] = value;
    const std::string refused = in_.check ? in_.check(next) : "";
    if (refused.empty()) {
      config = std::move(next);
      out_.notes.push_back("set " + key + " to " + what);
      return true;
    }
    out_.notes.push_back("left at the case value: " + key + " (" + what + " is refused: " + refused + ")");
    return false;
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
          if (given && given->is_string() && !AddReference(here, name, key, row, s, *given))
            Probe(here, name, key, given->get<std::string>());
          if (given && given->is_string() && at.empty() && in_.location_paths) LocationPaths(here, key, *given);
          // An optional text the case leaves out, written as "" (one the
          // cloud computes, or with a default, included).
          if (!given && s.optional && config.is_object() && !Located(key))
            zeros_.push_back({here, "", name, "\"\""});
          if (!given && config.is_object()) Discover(here, name, key, row, s, in_.config);
          break;
        case ValueType::kList:
        case ValueType::kSet:
          if (s.block) {
            const std::span<const Field> nested = row ? row->nested : std::span<const Field>();
            // A list of several items gets one more whose members are all
            // false and 0, which sends its zeros or nothing.
            if (settable && s.max_items != 1 && (!given || given->is_array()))
              if (auto item = ZeroBlock(*s.block); item && !item->empty()) {
                json items = given ? *given : json::array();
                items.push_back(*item);
                zeros_.push_back({here, items, name, "one more item of zero values " + item->dump()});
              }
            if (given && given->is_array()) {
              for (size_t i = 0; i < given->size(); ++i)
                Walk(*s.block, (*given)[i], here / i, name + "." + std::to_string(i) + ".", nested);
            } else if (given && given->is_object()) {
              Walk(*s.block, *given, here, name + ".0.", nested);
            } else if (!given && settable && s.max_items == 1) {
              if (auto block = ZeroBlock(*s.block))
                zeros_.push_back({here, json::array({*block}), name, "a block of zero values " + block->dump()});
            }
            if (!given && s.optional && config.is_object()) DiscoverInBlock(here, name, *s.block, nested);
          } else if (given && given->is_array() && s.elem && s.elem->type == ValueType::kString &&
                     !AddReference(here, name, key, row, *s.elem, *given, &s)) {
            for (size_t i = 0; i < given->size(); ++i)
              if ((*given)[i].is_string())
                Probe(here / i, name + "." + std::to_string(i), key, (*given)[i].get<std::string>());
          } else if (!given && !s.block && s.elem && s.elem->type == ValueType::kString && config.is_object()) {
            Discover(here, name, key, row, s, in_.config);
          }
          break;
        default:
          break;
      }
    }
  }

  // A field of the object's place, which the pass writes in its forms.
  static bool Located(const std::string& key) {
    return key == "project" || key == "region" || key == "zone" || key == "self_link";
  }

  // The change step's configuration: every list, set or map of texts or
  // blocks inside a block item the case gives, emptied, but the item's
  // first one, so that it still holds something (each kept only when the
  // checks accept it). `any` says whether one was.
  void Emptied(const SchemaMap& schema, const json& config, const json::json_pointer& at, const std::string& flat,
               bool inside, json& out, bool& any) {
    if (!config.is_object()) return;
    bool kept = false;
    for (const auto& [key, s] : schema) {
      if (!s.UserSettable() || !s.removed.empty() || !config.contains(key)) continue;
      const json& given = config[key];
      const std::string name = flat + key;
      if (in_.keep.contains(Unindexed(name))) continue;
      const bool collection = s.IsCollection() && !given.empty() && (given.is_array() || given.is_object());
      if (inside && collection && s.optional && !std::exchange(kept, true)) continue;
      if (inside && collection && s.optional &&
          Try(out, at / key, given.is_array() ? json::array() : json::object(), name, "emptied")) {
        any = true;
        continue;
      }
      if (!s.block || !given.is_array()) continue;
      for (size_t i = 0; i < given.size(); ++i)
        Emptied(*s.block, given[i], at / key / i, name + "." + std::to_string(i) + ".", true, out, any);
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

  // Whether the rules take the field (a compute reference, or a field no
  // form of which is tried); the others may be found by the requests.
  bool AddReference(const json::json_pointer& at, const std::string& name, const std::string& key, const Field* row,
                    const Schema& schema, const json& given, const Schema* set = nullptr,
                    const json* base = nullptr) {
    if (key == "self_link") return true;
    if (key == "project") return key != in_.name_field;
    if (key == "region" || key == "zone") return in_.compute;
    auto ref = ReferenceOf(row, schema, in_.compute, set);
    if (!ref) return false;
    ReferenceCandidate c{at, name, {}};
    const bool list = given.is_array();
    json bare = json::array(), relative = json::array(), link = json::array(), beta = json::array();
    for (const json& e : list ? given : json::array({given})) {
      const std::string rel = e.is_string() ? RelativeOf(key, *ref, e.get<std::string>()) : "";
      if (rel.empty()) {
        if (in_.sent) return false;
        out_.notes.push_back("left at the case value: " + name + " (no relative path is known for " + e.dump() + ")");
        return true;
      }
      bare.push_back(ref->link_only ? rel : LastSegment(rel));
      relative.push_back(rel);
      link.push_back(fakecloud::ComputeLinkRoot() + rel);
      beta.push_back(fakecloud::ComputeLinkRoot("compute/beta/") + rel);
    }
    c.forms["bare"] = list ? bare : bare[0];
    c.forms["relative"] = list ? relative : relative[0];
    c.forms["link"] = list ? link : link[0];
    c.forms["beta"] = list ? beta : beta[0];
    // A form the type refuses part way, sending less than for the case's
    // value, is none it takes (an instance group's members are links
    // alone: it makes the group, then refuses a path).
    const json& from = base ? *base : in_.config;
    std::map<std::string, json> dropped;
    if (const auto sent = in_.sent ? in_.sent(from) : std::nullopt) {
      std::erase_if(c.forms, [&](const auto& form) {
        json probe = from;
        probe[at] = form.second;
        const auto fewer = in_.sent(probe);
        if (!fewer || fewer->size() >= sent->size()) return false;
        out_.notes.push_back("left at the case value: " + name + " (the type refuses its " + form.first + " form " +
                             form.second.dump() + " after " + std::to_string(fewer->size()) + " of its " +
                             std::to_string(sent->size()) + " requests)");
        dropped.insert(form);
        return true;
      });
    }
    if (!base) out_.references.push_back({at, name, given, c.forms, dropped, {}});
    if (!c.forms.empty()) refs_.push_back(std::move(c));
    return true;
  }

  // A text the rules leave: a reference when the requests name an object by
  // a full name that ends in its last segment and another name sends other
  // requests; its forms are those of the full name that send the same.
  void Probe(const json::json_pointer& at, const std::string& name, const std::string& key, const std::string& value) {
    if (sent_) Probe(at, name, key, value, in_.config, *sent_, false);
  }

  // The same from `base`, whose requests are `sent`; a value the case does
  // not give (`made`) is a form of its own, else nothing is said of a text
  // that names nothing.
  bool Probe(const json::json_pointer& at, const std::string& name, const std::string& key, const std::string& value,
             const json& base, const std::vector<std::string>& sent, bool made) {
    if (value.empty()) return false;
    FullName full = FullNameIn(sent, value);
    if (full.name.empty() && key == in_.name_field) full = PatternNameIn(sent, in_.name_patterns);
    if (full.name.empty()) return false;
    // A name of the pass's own in a URL names a parent the object lies in,
    // which the service (and the fake) refuses when it holds none.
    if (made && !full.link_root.empty()) return false;
    json other = base;
    other[at] = OtherName(value);
    if (auto o = in_.sent(other); !o || *o == sent) {
      if (!made)
        out_.notes.push_back("left at the case value: " + name + " (its requests do not tell which object " +
                             json(value).dump() + " names)");
      return false;
    }
    ReferenceCandidate c{at, name, {}};
    if (made) c.forms.emplace("bare", value);
    Reference found{at, name, value, {}, {}, {}};
    std::vector<std::string> tried = {value};
    for (const auto& [form, text] : NameForms(full.name, full.link_root,
                                              key == in_.name_field ? in_.name_patterns : std::vector<std::string>(),
                                              full.text)) {
      if (std::find(tried.begin(), tried.end(), text) != tried.end()) continue;
      tried.push_back(text);
      json probe = base;
      probe[at] = text;
      if (in_.sent(probe) == sent) c.forms.emplace(form, text);
      else (NamesTheObject(form, full.name) ? found.names : found.others).emplace(form, text);
    }
    if (!made) {
      found.forms = c.forms;
      out_.references.push_back(std::move(found));
    }
    if (c.forms.empty()) {
      out_.notes.push_back("left at the case value: " + name + " (it names " + full.name +
                           ", in no other form that the type sends as it)");
      return false;
    }
    refs_.push_back(std::move(c));
    return true;
  }

  // A text of a block the case leaves out, as Discover: one item of the
  // block whose members are the required switches and numbers at false and
  // 0, the required enumerations at their first value, and the text; the
  // forms are then the block's.
  void DiscoverInBlock(const json::json_pointer& at, const std::string& name, const SchemaMap& block,
                       std::span<const Field> rows) {
    if (!in_.sent) return;
    for (const auto& [key, m] : block) {
      const bool text = m.type == ValueType::kString;
      const bool texts = (m.type == ValueType::kList || m.type == ValueType::kSet) && !m.block && m.elem &&
                         m.elem->type == ValueType::kString;
      if (!m.UserSettable() || !m.removed.empty() || (!text && !texts)) continue;
      if (in_.keep.contains(Unindexed(name + ".0." + key))) continue;
      json item = json::object();
      bool fits = true;
      for (const auto& [other, o] : block) {
        if (other == key || !o.required) continue;
        const Field* r = RowOf(rows, other);
        if (o.type == ValueType::kBool) item[other] = false;
        else if (o.type == ValueType::kInt) item[other] = 0;
        else if (r && r->validate.tag == provider::core::Validation::Tag::kOneOf && !r->validate.values.empty())
          item[other] = r->validate.values.front();  // an enumeration: its first value
        else fits = false;
      }
      if (!fits) continue;
      json base = in_.config;
      base[at] = json::array({item});
      const size_t before = refs_.size();
      Discover(at / 0 / key, name + ".0." + key, key, RowOf(rows, key), m, base);
      if (refs_.size() == before) continue;
      ReferenceCandidate& c = refs_.back();
      c.at = at;
      for (auto& [form, v] : c.forms) {
        json whole = item;
        whole[key] = v;
        v = json::array({whole});
      }
    }
  }

  // An optional text (or list of texts) the case leaves out that names
  // another object, in the configuration `from`: set to a name of the
  // pass's own, in each of its forms, when the requests show it (or, sent
  // as it is, the compute rules take it).
  void Discover(const json::json_pointer& at, const std::string& name, const std::string& key, const Field* row,
                const Schema& field, const json& from) {
    if (!in_.sent || key == "project" || key == "region" || key == "zone" || key == "self_link") return;
    const bool list = field.type != ValueType::kString;
    const Schema& schema = list ? *field.elem : field;
    // A name, or the path of one where the type takes links alone; the
    // requests tell its full name and so its forms.
    std::string made = "sweep-ref";
    if (auto ref = ReferenceOf(row, schema, in_.compute, list ? &field : nullptr); ref && ref->link_only)
      made = RelativeOf(key, *ref, made);
    if (made.empty()) return;
    json base = from;
    base[at] = list ? json::array({made}) : json(made);
    const auto sent = in_.sent(base);
    if (!sent) return;
    const json::json_pointer element = list ? at / 0 : at;
    const std::string flat = list ? name + ".0" : name;
    const size_t before = refs_.size();
    if (Probe(element, flat, key, made, base, *sent, true)) {
      if (list) {
        ReferenceCandidate& c = refs_.back();
        c.at = at;
        for (auto& [form, v] : c.forms) v = json::array({v});
      }
    } else if (!in_.compute || !AddReference(at, name, key, row, schema, base[at], list ? &field : nullptr, &base) ||
               refs_.size() == before) {
      // A text sent as it is that the compute rules do not take names
      // nothing the pass can tell.
      return;
    }
    out_.notes.push_back("added " + name + ", which the case leaves out: it names another object");
  }

  // The paths of a located text of a type outside compute ("r" as
  // "projects/P/regions/r" and "projects/P/locations/r"), kept as forms of
  // the text where the type sends the same requests for them.
  void LocationPaths(const json::json_pointer& at, const std::string& key, const json& given) {
    if (in_.compute || !sent_ || (key != "region" && key != "zone" && key != "location")) return;
    const std::string value = LastSegment(given.get<std::string>());
    if (value.empty()) return;
    auto known = std::find_if(out_.references.begin(), out_.references.end(),
                              [&](const Reference& r) { return r.at == at; });
    if (known == out_.references.end()) {
      out_.references.push_back({at, key, given, {}, {}, {}});
      known = std::prev(out_.references.end());
    }
    std::vector<std::string> tried = {given.get<std::string>()};
    for (const auto* m : {&known->forms, &known->names, &known->others})
      for (const auto& [label, v] : *m) tried.push_back(v.get<std::string>());
    const std::string project = "projects/" + in_.project + "/";
    std::vector<std::string> paths = {project + "locations/" + value};
    if (key != "location") paths.push_back(project + key + "s/" + value);
    for (const std::string& path : paths)
      for (const auto& [form, text] : NameForms(path)) {
        if (std::find(tried.begin(), tried.end(), text) != tried.end()) continue;
        tried.push_back(text);
        json probe = in_.config;
        probe[at] = text;
        const std::string label = form + (path.find("/locations/") != std::string::npos ? "-locations" : "");
        (in_.sent(probe) == sent_ ? known->forms : known->others).emplace(label, text);
      }
    if (known->forms.empty() && known->names.empty() && known->others.empty()) out_.references.erase(known);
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
      // The compute rules take every form of it.
      if (const auto given = in_.config.find(key); given != in_.config.end() && given->is_string()) {
        Reference r{json::json_pointer("/" + std::string(key)), key, *given, {}, {}, {}};
        for (const auto& [form, text] : NameForms("projects/" + in_.project + "/" + word + "/" + value))
          if (text != given->get<std::string>()) r.forms.emplace(form, text);
        out_.references.push_back(std::move(r));
      }
    }
  }

  const Input& in_;
  std::optional<std::vector<std::string>> sent_;
  std::vector<Candidate> zeros_, locations_;
  std::vector<ReferenceCandidate> refs_;
  Configs out_;
};

}  // namespace

std::vector<std::pair<std::string, std::string>> NameForms(const std::string& name, const std::string& link_root,
                                                           const std::vector<std::string>& patterns,
                                                           const std::string& text) {
  const std::vector<std::string> parts = Segments(name);
  if (parts.empty()) return {};
  std::vector<std::pair<std::string, std::string>> out = {{"bare", parts.back()}, {"relative", name}};
  const bool compute = parts.size() >= 4 && parts[0] == "projects" &&
                       (parts[2] == "global" || parts[2] == "regions" || parts[2] == "zones");
  if (compute) {
    out.emplace_back("link", fakecloud::ComputeLinkRoot() + name);
    out.emplace_back("beta", fakecloud::ComputeLinkRoot("compute/beta/") + name);
  } else if (!link_root.empty()) {
    out.emplace_back("link", link_root + name);
  }
  // The names alone, from the project on and shorter: the forms of the
  // parsers that read "{project}/{location}/{name}" and "{location}/{name}".
  if (!compute && parts.size() % 2 == 0) {
    std::vector<std::string> names;
    for (size_t i = 1; i < parts.size(); i += 2) names.push_back(parts[i]);
    for (size_t n = names.size(); n >= 2; --n)
      out.emplace_back("short-" + std::to_string(n), Joined(names, names.size() - n, names.size()));
  }
  // The groups as an import reads them; a pattern whose groups the text
  // leaves empty makes no form.
  provider::core::importforms::Values groups =
      provider::core::findImportIdGroups(patterns, text.empty() ? name : text)
          .value_or(provider::core::importforms::Values{});
  std::erase_if(groups, [](const auto& g) { return g.second.empty(); });
  for (size_t i = 0; i < patterns.size(); ++i)
    if (auto rendered = provider::core::importforms::Render(patterns[i], groups))
      out.emplace_back("pattern-" + std::to_string(i + 1), *rendered);
  return out;
}

Configs Make(const Input& in) { return Maker(in).Run(); }

}  // namespace torvane_testing::convergence
