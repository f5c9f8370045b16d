#include "testing/programs/convergence_moves.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "platform/vz/plan.h"
#include "provider/core/import.h"
#include "provider/core/text.h"

namespace torvane_testing::convergence {

namespace {

using nlohmann::json;
namespace importforms = provider::core::importforms;

// The scope values a form may hold, in the order they are moved.
constexpr const char* kScoped[] = {"project", "region", "zone", "location"};

using Grant = std::set<std::pair<std::string, std::string>>;

// The (role, member) pairs the configuration grants: a member, a binding's
// members, or the bindings of a policy document; members lower-cased.
Grant GrantOf(const json& config) {
  Grant out;
  auto add = [&](const json& role, const json& member) {
    if (role.is_string() && member.is_string())
      out.emplace(role.get<std::string>(), provider::core::toLowerUnicode(member.get<std::string>()));
  };
  const json role = config.value("role", json());
  if (config.contains("member")) add(role, config["member"]);
  if (config.contains("members") && config["members"].is_array())
    for (const json& m : config["members"]) add(role, m);
  if (config.contains("policy_data") && config["policy_data"].is_string()) {
    const json doc = json::parse(config["policy_data"].get<std::string>(), nullptr, false);
    if (doc.is_object() && doc.contains("bindings") && doc["bindings"].is_array())
      for (const json& b : doc["bindings"])
        if (b.is_object() && b.contains("members") && b["members"].is_array())
          for (const json& m : b["members"]) add(b.value("role", json()), m);
  }
  return out;
}

bool Holds(const json& policy, const Grant& grant) {
  if (!policy.is_object() || !policy.contains("bindings") || !policy["bindings"].is_array()) return false;
  for (const auto& [role, member] : grant) {
    bool found = false;
    for (const json& b : policy["bindings"]) {
      if (!b.is_object() || b.value("role", "") != role || !b.contains("members") || !b["members"].is_array())
        continue;
      for (const json& m : b["members"])
        found = found || (m.is_string() && provider::core::toLowerUnicode(m.get<std::string>()) == member);
    }
    if (!found) return false;
  }
  return true;
}

// The value with each text in it so changed.
json WithSegments(const json& v, const std::string& from, const std::string& to) {
  if (v.is_string()) return WithSegment(v.get<std::string>(), from, to);
  if (v.is_array() || v.is_object()) {
    json out = v;
    for (auto& e : out) e = WithSegments(e, from, to);
    return out;
  }
  return v;
}

class Mover {
 public:
  explicit Mover(const MoveInput& in) : in_(in), grant_(GrantOf(in.config)) {
    if (const platform::vz::Resource* r = in.provider->ResourceType(in.type)) schema_ = &r->schema;
  }

  Moves Run() {
    Moves out;
    if (!schema_ || grant_.empty()) {
      out.notes.push_back("the configuration grants nothing to move");
      return out;
    }
    // The case's object, for the forms its id takes.
    std::optional<platform::vz::InstanceState> made;
    if (std::string why = Create(in_.config, made); !why.empty()) {
      out.moves.push_back({"", "", "", "the case's configuration: " + why});
      return out;
    }
    const std::string id = in_.import_id.empty() ? made->id : in_.import_id;
    std::vector<std::string> patterns;
    std::string text;
    {
      importforms::Recorder seen;
      (void)in_.provider->ImportState({id, in_.type}, id);
      if (const importforms::Recorder::Seen* tried = seen.TriedWithin(id)) {
        patterns = tried->patterns;
        text = tried->text;
      }
    }
    if (std::string why = Destroy(made); !why.empty()) out.notes.push_back("the case's object: " + why);
    if (patterns.empty()) {
      WrittenForms(id, out);
      return out;
    }
    const importforms::Values found = provider::core::findImportIdGroups(patterns, text).value_or(importforms::Values{});
    importforms::Values here = found;
    for (const auto& [k, v] : in_.defaults) here.emplace(k, v);
    importforms::Forms forms = importforms::FormsOf(patterns, text, in_.defaults);
    std::vector<std::string> accepted = forms.forms;
    accepted.insert(accepted.end(), forms.partial.begin(), forms.partial.end());
    if (in_.verbatim) accepted = {text};
    for (const char* scoped : kScoped) {
      auto v = found.find(scoped);
      if (v == found.end() || v->second.empty()) continue;
      importforms::Values there = here;
      there[scoped] += "2";
      // The other object's parents, as the service holds this one's.
      if (in_.put && in_.seed.is_object())
        for (const auto& [path, object] : in_.seed.items())
          if (std::string moved = WithSegment(path, v->second, there[scoped]); moved != path)
            in_.put(moved, WithSegments(object, v->second, there[scoped]));
      // Each accepted form of the object, and its form of the other object
      // (none when it leaves the value out).
      Forms made_forms;
      for (const std::string& pattern : patterns) {
        std::optional<std::string> a = importforms::Render(pattern, here), b = importforms::Render(pattern, there);
        if (!a || std::ranges::find(accepted, *a) == accepted.end()) continue;
        if (std::ranges::any_of(made_forms, [&](const auto& f) { return f.first == *a; })) continue;
        made_forms.emplace_back(*a, b && *b != *a ? b : std::nullopt);
      }
      Chain(scoped, made_forms, out.moves);
    }
    return out;
  }

 private:
  // A parser that tries no patterns takes the target as the id gives it (its
  // first word): the forms are the case's text and that name, where the name
  // ends in the text and holds the provider's value (a project) as a segment
  // the text leaves out; the text is then the provider's, and the name moves
  // with that segment changed.
  void WrittenForms(const std::string& id, Moves& out) {
    const std::string name = id.substr(0, id.find(' '));
    const json configured = in_.config.value(in_.name_field, json());
    const std::string text = configured.is_string() ? configured.get<std::string>() : "";
    if (text.empty() || name == text || !name.ends_with("/" + text)) {
      out.notes.push_back("the parser tries no patterns on " + id + ": no form tells where a project lies");
      return;
    }
    for (const char* scoped : kScoped) {
      auto v = in_.defaults.find(scoped);
      if (v == in_.defaults.end() || v->second.empty()) continue;
      const std::string moved = WithSegment(name, v->second, v->second + "2");
      if (moved == name || WithSegment(text, v->second, v->second + "2") != text) continue;
      if (in_.put && in_.seed.is_object())
        for (const auto& [path, object] : in_.seed.items())
          if (std::string there = WithSegment(path, v->second, v->second + "2"); there != path)
            in_.put(there, WithSegments(object, v->second, v->second + "2"));
      Chain(scoped, {{name, moved}, {text, std::nullopt}}, out.moves);
    }
  }

  // The case's configuration with the target in one form; a form that holds
  // the moved value leaves out the field it says.
  json ConfigOf(const std::string& form, const std::string& scoped, bool holds) const {
    json c = in_.config;
    c[in_.name_field] = form;
    if (holds && scoped != in_.name_field) c.erase(scoped);
    return c;
  }

  // The policies that hold the grant.
  std::vector<std::string> Holders() const {
    std::vector<std::string> out;
    for (const auto& [path, policy] : in_.policies())
      if (Holds(policy, grant_)) out.push_back(path);
    return out;
  }

  static std::string Keys(const platform::vz::InstanceDiff& d) {
    std::string out;
    for (const auto& [k, a] : d.attributes) out += (out.empty() ? "" : ",") + k;
    return out;
  }

  // "" and the plan of the configuration against the state, or why not.
  std::string Plan(const json& config, const std::optional<platform::vz::InstanceState>& state,
                   platform::vz::InstanceDiff& planned) const {
    auto c = platform::vz::MapToResourceConfig(*schema_, config);
    if (!c) return "config:" + c.error().What();
    auto diff = in_.provider->Diff({state ? state->id : "", in_.type}, state ? &*state : nullptr, *c);
    if (!diff) return "plan:" + diff.error().What();
    planned = std::move(*diff);
    return "";
  }

  // "" and the state after the plan is applied, or why not.
  std::string Apply(const json& config, std::optional<platform::vz::InstanceState>& state,
                    platform::vz::InstanceDiff* planned = nullptr) const {
    platform::vz::InstanceDiff diff;
    if (std::string why = Plan(config, state, diff); !why.empty()) return why;
    if (planned) *planned = diff;
    if (diff.Empty()) return "";
    const platform::vz::InstanceInfo info{state ? state->id : "", in_.type};
    platform::vz::ApplyResult applied = in_.provider->Apply(info, state ? &*state : nullptr, diff);
    state = applied.state;
    if (applied.error) return "apply:" + applied.error->What();
    return "";
  }

  std::string Create(const json& config, std::optional<platform::vz::InstanceState>& state) const {
    state.reset();
    if (std::string why = Apply(config, state); !why.empty()) return why;
    if (!state) return "create:no object";
    return "";
  }

  std::string Destroy(std::optional<platform::vz::InstanceState>& state) const {
    if (!state) return "";
    platform::vz::ApplyResult applied =
        in_.provider->Apply({state->id, in_.type}, &*state, platform::vz::InstanceDiff::Destroy());
    state = applied.state;
    if (applied.error) return "destroy:" + applied.error->What();
    return "";
  }

  // A form of the object (X) and its form of the other object (Y), none
  // where it leaves the moved value out.
  using Forms = std::vector<std::pair<std::string, std::optional<std::string>>>;

  // Every ordered pair of forms (a, b) that names the moved value, as one
  // move: from a at X to b at Y where b holds the value, else from a at Y
  // to b at X. The moves are chained, each starting where the one before
  // left the grant (a form at Y holds the value, so from there any form
  // moves back to X); a chain starts afresh (a create) where none goes on.
  void Chain(const std::string& scoped, const Forms& forms, std::vector<Move>& out) const {
    std::vector<std::pair<size_t, size_t>> left;
    for (size_t a = 0; a < forms.size(); ++a)
      for (size_t b = 0; b < forms.size(); ++b)
        if (forms[b].second || forms[a].second) left.emplace_back(a, b);
    std::optional<platform::vz::InstanceState> state;
    size_t at = 0;
    bool atY = false, live = false;
    while (!left.empty()) {
      // The next pair that goes on from where the grant is.
      auto next = left.end();
      if (live)
        next = std::ranges::find_if(left, [&](const auto& pair) {
          return pair.first == at && (atY || forms[pair.second].second);
        });
      if (next == left.end()) {
        next = left.begin();
        at = next->first;
        atY = !forms[next->second].second;
        const std::string& from = atY ? *forms[at].second : forms[at].first;
        std::string why = Destroy(state);
        if (why.empty()) why = Create(ConfigOf(from, scoped, atY), state);
        if (why.empty() && Holders().size() != 1)
          why = "create:" + std::to_string(Holders().size()) + " policies hold the grant";
        live = why.empty();
        if (!live) {
          out.push_back({scoped, from, atY ? forms[next->second].first : *forms[next->second].second, why});
          left.erase(next);
          continue;
        }
      }
      const size_t to = next->second;
      const bool toY = !atY;
      left.erase(next);
      Move m{scoped, atY ? *forms[at].second : forms[at].first, toY ? *forms[to].second : forms[to].first, ""};
      m.why = Step(ConfigOf(m.to, scoped, toY), state);
      out.push_back(m);
      live = m.why.empty();
      at = to;
      atY = toY;
    }
    std::string why = Destroy(state);
    if (why.empty() && !Holders().empty()) why = "destroy:the grant stays";
    if (!why.empty() && !out.empty() && out.back().why.empty()) out.back().why = why;
  }

  // One move of the grant to the configuration: "" when it replaced the
  // grant, which one policy now holds, not the one that held it, and a plan
  // after finds nothing to do.
  std::string Step(const json& after, std::optional<platform::vz::InstanceState>& state) const {
    const std::vector<std::string> was = Holders();
    platform::vz::InstanceDiff diff;
    if (std::string why = Apply(after, state, &diff); !why.empty()) return why;
    const std::vector<std::string> keys = diff.RequiresNewKeys();
    if (diff.Empty()) return "noplan";
    if (std::ranges::find(keys, in_.name_field) == keys.end()) return "inplace:" + Keys(diff);
    const std::vector<std::string> now = Holders();
    if (now.size() != 1 || (was.size() == 1 && now.front() == was.front()))
      return "grant:" + std::to_string(now.size()) + " policies hold it" +
             (now.size() == 1 ? ", the old object's" : "");
    platform::vz::InstanceDiff again;
    if (std::string why = Plan(after, state, again); !why.empty()) return why;
    if (!again.Empty()) return "unsettled:" + Keys(again);
    return "";
  }

  const MoveInput& in_;
  const Grant grant_;
  const platform::vz::SchemaMap* schema_ = nullptr;
};

}  // namespace

std::string WithSegment(const std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('/', start);
    const std::string segment = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    out += segment == from ? to : segment;
    if (end == std::string::npos) return out;
    out += '/';
    start = end + 1;
  }
}

Moves RunMoves(const MoveInput& in) { return Mover(in).Run(); }

}  // namespace torvane_testing::convergence
