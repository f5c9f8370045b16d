#include "testing/programs/sweep_live_forms.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include <re2/re2.h>

#include "platform/vz/plan.h"
#include "platform/vz/resource_data.h"
#include "testing/programs/convergence_moves.h"

namespace torvane_testing::liveforms {

namespace {

using nlohmann::json;
using platform::vz::Schema;
using platform::vz::SchemaMap;
namespace importforms = provider::core::importforms;

// The fields of an object's place, in the order they are tried.
constexpr const char* kPlaces[] = {"project", "region", "zone", "location", "parent"};

std::string FlatKey(const json::json_pointer& at) {
  std::string out = at.to_string();
  if (!out.empty()) out.erase(0, 1);
  std::replace(out.begin(), out.end(), '/', '.');
  return out;
}

std::string LastSegment(const std::string& text) { return text.substr(text.rfind('/') + 1); }

// The value of a field of another object: its last segment followed by "2"
// ("proj2", "projects/proj/locations/us-central12").
std::string Moved(const std::string& value) { return value + "2"; }

// The first place in `v` that holds the text `text`.
std::optional<json::json_pointer> Find(const json& v, const std::string& text,
                                       const json::json_pointer& at = json::json_pointer()) {
  if (v.is_string()) return v.get<std::string>() == text ? std::optional(at) : std::nullopt;
  if (v.is_object()) {
    for (const auto& [k, e] : v.items())
      if (auto found = Find(e, text, at / k)) return found;
  } else if (v.is_array()) {
    for (size_t i = 0; i < v.size(); ++i)
      if (auto found = Find(v[i], text, at / i)) return found;
  }
  return std::nullopt;
}

// The schema of a flat key ("log_config.0.topic"); null when it has none or
// lies in a set, whose elements no flat index names.
const Schema* SchemaAt(const SchemaMap& schema, const std::string& key) {
  const SchemaMap* within = &schema;
  const Schema* found = nullptr;
  size_t start = 0;
  while (start <= key.size()) {
    const size_t dot = std::min(key.find('.', start), key.size());
    const std::string part = key.substr(start, dot - start);
    start = dot + 1;
    if (!part.empty() && std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c); })) {
      if (!found || found->type == platform::vz::ValueType::kSet || !found->block) return nullptr;
      within = &*found->block;
      continue;
    }
    auto it = within ? within->find(part) : SchemaMap::const_iterator();
    if (!within || it == within->end()) return nullptr;
    found = &it->second;
    within = nullptr;
  }
  return found;
}

std::string Text(const json& v) { return v.is_string() ? v.get<std::string>() : v.is_null() ? "" : v.dump(); }

using Lists = std::vector<std::vector<std::string>>;

// What a type's lists of patterns make of a text (Input::readings): the
// values their groups found in it; none when no list found anything.
std::optional<importforms::Values> Read(const Lists& lists, const std::string& field, std::string text) {
  std::optional<importforms::Values> out;
  for (const std::vector<std::string>& list : lists) {
    std::optional<importforms::Values> groups = provider::core::findImportIdGroups(list, text);
    if (!groups) continue;
    if (!out) out.emplace();
    for (const auto& [k, v] : *groups)
      if (!v.empty()) (*out)[k] = v;
    if (auto own = groups->find(field); own != groups->end() && !own->second.empty()) text = own->second;
  }
  return out;
}

// How a type reads the text of one field, and the values it reads in the
// texts that name the object (a value two of them read differently is
// none of them).
struct Reading {
  Lists lists;
  std::string field;
  importforms::Values object;

  // What the type makes of another text: unread (no list finds it, or it
  // is a link), the object (every value it reads is the object's), another
  // object (the values it reads otherwise, in `differ`), or unknown (a
  // value the object's texts do not tell).
  enum class Of { kUnread, kObject, kOther, kUnknown };
  Of Judge(const std::string& text, std::vector<std::string>* differ = nullptr) const {
    if (lists.empty() || text.find("://") != std::string::npos) return Of::kUnread;
    const std::optional<importforms::Values> read = Read(lists, field, text);
    if (!read || read->empty()) return Of::kUnread;
    bool unknown = false;
    std::vector<std::string> other;
    for (const auto& [k, v] : *read) {
      auto held = object.find(k);
      if (held == object.end()) unknown = true;
      else if (held->second != v) other.push_back(k);
    }
    if (differ) *differ = other;
    return !other.empty() ? Of::kOther : unknown ? Of::kUnknown : Of::kObject;
  }
};

std::string Joined(const std::vector<std::string>& parts, const std::string& by = ",") {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : by) + p;
  return out;
}

// Whether a request names the place `key` of that value: its URL
// ("projects/proj", "zones/us-central1-a", "locations/us-central1"), or its
// body, as a member of the field's name ("region":"us-central1", or the
// path the probe reads a compute member as: ".../regions/us-central1").
bool Names(const std::vector<std::string>& sent, const std::string& key, const std::string& value) {
  const std::string member = json(key).dump() + ":" + json(value).dump();
  const std::string path = "/" + key + "s/" + value + "\"";
  for (const std::string& request : sent) {
    const size_t from = request.find(' ') + 1;
    const size_t end = request.find_first_of(" ?", from);
    const std::string url = request.substr(from, end - from) + "/";
    for (const std::string& collection : {key + "s", std::string("locations")})
      if (url.find("/" + collection + "/" + value + "/") != std::string::npos) return true;
    const size_t body = request.find(' ', end);
    if (body != std::string::npos &&
        (request.find(member, body) != std::string::npos || request.find(path, body) != std::string::npos))
      return true;
  }
  return false;
}

// A field of the object's place: its value, and whether the provider chose
// it (the configuration leaves it out): as the object holds it, else as the
// provider's settings give it.
struct Place {
  std::string key, value;
  bool chosen = false;
};
std::vector<Place> PlacesOf(const Input& in, std::vector<std::string>* notes) {
  std::vector<Place> out;
  for (const char* key : kPlaces) {
    auto s = in.schema->find(key);
    if (s == in.schema->end() || !s->second.UserSettable() || s->second.type != platform::vz::ValueType::kString)
      continue;
    Place p{key, Text(in.config.value(key, json())), false};
    if (p.value.empty()) {
      if (!s->second.optional) continue;
      p.chosen = true;
      p.value = Text(in.held.value(key, json()));
      if (auto v = in.defaults.find(key); p.value.empty() && v != in.defaults.end()) {
        // The provider's, where the create took it: its requests name it
        // ("zones/us-central1-a").
        if (const auto sent = in.sent ? in.sent(in.config) : std::nullopt; sent && Names(*sent, key, v->second)) {
          p.value = v->second;
        } else {
          if (notes)
            notes->push_back(std::string(key) + ": the object holds none, and the create does not take the provider's");
          continue;
        }
      }
      if (p.value.empty()) {
        if (notes) notes->push_back(std::string(key) + ": neither the object nor the provider's settings hold one");
        continue;
      }
    }
    out.push_back(std::move(p));
  }
  return out;
}

// The checks, each configuration made once per kind.
class Checks {
 public:
  explicit Checks(const Input& in) : in_(in), located_(Located(in)) {}

  std::vector<Check> Make(std::vector<std::string>& notes) {
    for (const convergence::Reference& r : in_.references) {
      if (!Given(r)) continue;
      Known(r.at).insert(r.value.dump());
      for (const auto& [label, v] : r.forms) Form(r.at, r.key + ":" + label, v);
      const Reading reading = ReadingOf(r);
      for (const auto& [label, v] : r.names) {
        // The object's own name is no reference: its full names are forms
        // of it only where its comparison takes them.
        if (Own(r)) {
          if (v.is_string()) Form(r.at, r.key + ":" + label, v, v.get<std::string>());
          continue;
        }
        if (!Cut(label) || !v.is_string()) {
          Form(r.at, r.key + ":" + label, v);
          continue;
        }
        // The names alone name the object as the type reads them, and
        // wherever it does not say how it reads the field.
        std::vector<std::string> differ;
        switch (reading.Judge(v.get<std::string>(), &differ)) {
          case Reading::Of::kUnread:
          case Reading::Of::kObject: Form(r.at, r.key + ":" + label, v); break;
          case Reading::Of::kOther:
            elsewhere_.insert(Spot(r.at, v));
            Add(Kind::kMoved, "moved:" + r.key + ":" + label + ":" + Joined(differ, "+"), With(r.at, v));
            break;
          case Reading::Of::kUnknown:
            elsewhere_.insert(Spot(r.at, v));
            Form(r.at, r.key + ":" + label, v, v.get<std::string>());
            break;
        }
      }
      OwnForms(r, reading);
      for (const auto& [label, v] : r.others) {
        if (!r.value.is_string() || !v.is_string()) continue;
        Form(r.at, r.key + ":" + label, v, v.get<std::string>());
      }
    }
    // The forms the type's parsers read as the texts they were tried on.
    for (const importforms::Recorder::Seen& seen : in_.parsed) {
      const std::optional<json::json_pointer> at = Find(located_, seen.text);
      if (!at) continue;
      const importforms::Forms forms = importforms::FormsOf(seen.patterns, seen.text, in_.defaults);
      for (size_t i = 0; i < forms.forms.size(); ++i)
        Form(*at, FlatKey(*at) + ":parser-" + std::to_string(i + 1), forms.forms[i]);
    }
    Places(notes);
    // Each full name of a reference, of another project (region, zone,
    // location).
    std::vector<std::pair<std::string, std::string>> scopes;
    for (const char* scope : {"project", "region", "zone"})
      if (auto v = in_.defaults.find(scope); v != in_.defaults.end() && !v->second.empty())
        scopes.emplace_back(scope, v->second);
    if (const json loc = located_.value("location", json()); loc.is_string() && !Text(loc).empty())
      scopes.emplace_back("location", LastSegment(Text(loc)));
    for (const convergence::Reference& r : in_.references) {
      // A field of the place (a zone is no project's) moves by its own
      // value alone (Places).
      if (!Given(r) || !r.value.is_string() || OfPlace(r)) continue;
      std::vector<std::pair<std::string, std::string>> texts = {{"case", r.value.get<std::string>()}};
      for (const auto& [label, v] : r.forms)
        if (v.is_string()) texts.emplace_back(label, v.get<std::string>());
      for (const auto& [label, v] : r.names)
        if (v.is_string() && !Own(r) && !elsewhere_.contains(Spot(r.at, v)))
          texts.emplace_back(label, v.get<std::string>());
      for (const auto& [label, text] : read_[r.at.to_string()]) texts.emplace_back(label, text);
      for (const auto& [scope, value] : scopes)
        for (const auto& [label, text] : texts)
          if (std::string there = convergence::WithSegment(text, value, Moved(value)); there != text)
            Add(Kind::kMoved, "moved:" + r.key + ":" + label + ":" + scope, With(r.at, there));
    }
    return std::move(out_);
  }

 private:
  std::set<std::string>& Known(const json::json_pointer& at) { return known_[at.to_string()]; }

  static bool TopLevel(const json::json_pointer& at) { return !at.empty() && at.parent_pointer().empty(); }
  static bool OfPlace(const convergence::Reference& r) {
    return TopLevel(r.at) && std::ranges::find(kPlaces, r.at.back()) != std::end(kPlaces);
  }

  // A name cut from the reference's full name ("short-2": "p/t").
  static bool Cut(const std::string& label) { return label.starts_with("short-"); }
  // A text at a place of the configuration.
  static std::string Spot(const json::json_pointer& at, const json& v) { return at.to_string() + " " + v.dump(); }

  // How the type reads the reference's field: the lists the input gives
  // for its key, else the first its parsers tried on its text; and what
  // they read in its texts that are no cut names.
  Reading ReadingOf(const convergence::Reference& r) const {
    Reading out;
    out.field = r.key.substr(r.key.rfind('.') + 1);
    if (auto it = in_.readings.find(r.key); it != in_.readings.end()) {
      out.lists = it->second;
    } else if (r.value.is_string()) {
      auto seen = std::ranges::find(in_.parsed, r.value.get<std::string>(), &importforms::Recorder::Seen::text);
      if (seen != in_.parsed.end()) out.lists.push_back(seen->patterns);
    }
    if (out.lists.empty()) return out;
    std::set<std::string> torn;
    auto take = [&](const json& v) {
      if (!v.is_string() || v.get<std::string>().find("://") != std::string::npos) return;
      for (const auto& [k, value] : Read(out.lists, out.field, v.get<std::string>()).value_or(importforms::Values{}))
        if (auto [at, fresh] = out.object.emplace(k, value); !fresh && at->second != value) torn.insert(k);
    };
    take(r.value);
    for (const auto& [label, v] : r.forms) take(v);
    for (const auto& [label, v] : r.names)
      if (!Cut(label)) take(v);
    for (const std::string& k : torn) out.object.erase(k);
    return out;
  }

  // The forms the type's own lists make of the object's values, where
  // they read them back as the object (a pattern of the field's own forms,
  // "{project}/compute/{name}").
  void OwnForms(const convergence::Reference& r, const Reading& reading) {
    if (!in_.readings.contains(r.key) || Own(r)) return;
    int n = 0;
    for (const std::vector<std::string>& list : reading.lists)
      for (const std::string& pattern : list) {
        ++n;
        const std::optional<std::string> text = importforms::Render(pattern, reading.object);
        if (!text || text->empty() || reading.Judge(*text) != Reading::Of::kObject) continue;
        const std::string label = "field-" + std::to_string(n);
        if (Form(r.at, r.key + ":" + label, *text)) read_[r.at.to_string()].emplace_back(label, *text);
      }
  }

  // Whether the reference is the object's own name: its id ends in it.
  bool Own(const convergence::Reference& r) const {
    if (!TopLevel(r.at) || !r.value.is_string() || r.value.get<std::string>().empty()) return false;
    const std::string id = in_.id.substr(0, in_.id.find(' ')), name = r.value.get<std::string>();
    return id == name || id.ends_with("/" + name);
  }

  // Whether the reference is of a text the configuration gives, or of a
  // value the provider chose.
  bool Given(const convergence::Reference& r) const { return located_.contains(r.at) && located_[r.at] == r.value; }

  json With(const json::json_pointer& at, const json& v) const {
    json c = in_.config;
    c[at] = v;
    return c;
  }

  void Add(Kind kind, std::string label, json config, std::string key = "", std::string compared = "") {
    if (!made_[static_cast<int>(kind)].insert(config.dump()).second) return;
    out_.push_back({kind, std::move(label), std::move(config), std::move(key), std::move(compared)});
  }

  // Another form of the text at `at`: `compared` when only the field's
  // comparison says that it names the object. False for a form made
  // already.
  bool Form(const json::json_pointer& at, const std::string& label, const json& v, const std::string& compared = "") {
    if (!Known(at).insert(v.dump()).second) return false;
    Add(Kind::kForm, "form:" + label, With(at, v), compared.empty() ? "" : FlatKey(at), compared);
    return true;
  }

  // The fields of the object's place: one the provider chose written in;
  // each, given or chosen, of another object.
  void Places(std::vector<std::string>& notes) {
    for (const Place& p : PlacesOf(in_, &notes)) {
      const json::json_pointer at("/" + p.key);
      if (p.chosen) Add(Kind::kChosen, "chosen:" + p.key, With(at, p.value));
      Add(Kind::kMoved, "moved:" + p.key, With(at, Moved(p.value)));
    }
  }

  const Input& in_;
  const json located_;
  std::vector<Check> out_;
  std::map<std::string, std::set<std::string>> known_;
  std::set<std::string> made_[3];
  // The cut names the type reads as another object, or as one the object's
  // texts do not tell (Spot), which move no further; the forms of the
  // type's own lists by reference, which do.
  std::set<std::string> elsewhere_;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> read_;
};

}  // namespace

json Located(const Input& in) {
  json out = in.config;
  for (const Place& p : PlacesOf(in, nullptr))
    if (p.chosen) out[p.key] = p.value;
  return out;
}

std::vector<Check> ChecksOf(const Input& in, std::vector<std::string>& notes) { return Checks(in).Make(notes); }

bool Reads(const std::string& method, const std::string& url) {
  if (method == "GET" || method == "HEAD") return true;
  if (method != "POST") return false;
  static const re2::RE2 verb(R"((?:^|:)(?:get|list|search|batchGet|query|lookup|test)[A-Za-z]*$)");
  const std::string path = url.substr(0, url.find('?'));
  return re2::RE2::PartialMatch(path.substr(path.rfind('/') + 1), verb);
}

platform::Result<platform::http::Response> Requests::RoundTrip(const platform::http::Request& request) {
  if (!Reads(request.method, request.url)) {
    std::lock_guard<std::mutex> lock(mu_);
    writes_.push_back(request.method + " " + request.url.substr(0, request.url.find('?')));
  }
  return next_->RoundTrip(request);
}

std::vector<std::string> Requests::TakeWrites() {
  std::lock_guard<std::mutex> lock(mu_);
  return std::exchange(writes_, {});
}

std::vector<Outcome> Run(const Live& live, const std::vector<Check>& checks, std::vector<std::string>& notes) {
  std::vector<Outcome> out;
  const platform::vz::Resource* type = live.provider->ResourceType(live.type);
  if (!type) return {{"type", "unknown type " + live.type}};
  const platform::vz::InstanceInfo info{live.state.id, live.type};
  auto held = platform::vz::ResourceData::Make(*type, &live.state, nullptr);
  auto writes = [&] { return Joined(live.requests->TakeWrites()); };
  for (const Check& check : checks) {
    if (!check.compared.empty()) {
      const Schema* s = SchemaAt(type->schema, check.key);
      const std::string stored = held ? Text(held->Get(check.key)) : "";
      const auto& same = s ? s->diff_suppress : nullptr;
      const platform::vz::ResourceDataAccess* d = held ? &*held : nullptr;
      if (!same || !(same(check.key, stored, check.compared, d) || same(check.key, check.compared, stored, d))) {
        notes.push_back(check.label + ": left out, its comparison does not take " + check.compared + " for " +
                        stored);
        continue;
      }
    }
    Outcome o{check.label, ""};
    auto config = platform::vz::MapToResourceConfig(type->schema, check.config);
    if (!config) {
      o.why = "config";
      o.note = config.error().What();
      out.push_back(std::move(o));
      continue;
    }
    (void)live.requests->TakeWrites();
    auto diff = live.provider->Diff(info, &live.state, *config);
    const std::string sent = writes();
    if (!diff) {
      // A refusal is sound, when it comes before any write.
      const std::string why = diff.error().What();
      o.note = "refused: " + why.substr(0, why.find('\n'));
      if (!sent.empty()) o.why = "refused:writes:" + sent;
    } else if (check.kind == Kind::kMoved) {
      if (diff->Empty()) o.why = "nothing";
    } else if (std::string unsettled = Unsettled(*diff); !unsettled.empty()) {
      o.why = unsettled;
    } else if (!sent.empty()) {
      o.why = "writes:" + sent;
    } else if (diff->WritesState()) {
      // The apply of what the plan has (values kept in the state), on the
      // object as the refresh before the checks read it.
      platform::vz::ApplyResult applied = live.provider->Apply(info, &live.state, *diff);
      if (applied.error) o.note = "the apply: " + applied.error->What();
      if (const std::string wrote = writes(); !wrote.empty()) o.why = "writes:" + wrote;
    }
    out.push_back(std::move(o));
  }
  return out;
}

std::string Unsettled(const platform::vz::InstanceDiff& diff) {
  if (diff.Empty()) return "";
  std::vector<std::string> keys = diff.RequiresNewKeys();
  const std::string why = keys.empty() ? "plan:" : "replaces:";
  if (keys.empty())
    for (const auto& [k, a] : diff.attributes) keys.push_back(k);
  return why + Joined(keys);
}

}  // namespace torvane_testing::liveforms
