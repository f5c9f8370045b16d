#include "testing/programs/bridge_changes.h"

#include <cctype>
#include <optional>
#include <set>

#include <re2/re2.h>

#include "bridge/pkg/k8s/k8s.h"
#include "bridge/pkg/text/text.h"
#include "platform/vz/validate.h"

namespace bridge_changes {

namespace {

namespace v1alpha1 = bridge::v1alpha1;
using platform::vz::Schema;
using platform::vz::SchemaMap;
using platform::vz::ValueType;

bool IsBlockList(const Schema& s) { return (s.type == ValueType::kList || s.type == ValueType::kSet) && s.block; }

// A change of a member replaces the object when the member is force-new, or
// a set of blocks it is in is (a set's item is its members); a list of
// blocks that is force-new replaces it when its length changes, not when a
// member of an item does.
void WriteOnlyMarks(const SchemaMap& block, const std::string& prefix, bool in_force_new_set,
                    std::vector<Mark>& out) {
  for (const auto& [name, s] : block) {
    const std::string key = prefix.empty() ? name : prefix + "." + name;
    if (s.UserSettable() && (s.sensitive || s.never_read)) {
      out.push_back({s.sensitive ? Mark::Kind::kSecret : Mark::Kind::kWriteOnly, key, in_force_new_set || s.force_new,
                     "spec"});
      continue;
    }
    if (IsBlockList(s) && s.UserSettable())
      WriteOnlyMarks(*s.block, key, in_force_new_set || (s.type == ValueType::kSet && s.force_new), out);
  }
}

// The entry's id template, as the mapping's format describes it: its own, or
// the server-generated field alone, or the project and the name field.
std::string IdTemplateOf(const v1alpha1::ResourceConfig& e) {
  if (!e.idTemplate.empty()) return e.idTemplate;
  if (!e.serverGeneratedIDField.empty()) return "{{" + e.serverGeneratedIDField + "}}";
  return "{{project?}}/{{" + e.metadataMapping.name + "}}";
}

// Where the document holds a placeholder's value, in the order the
// templates' description resolves them; "" for one the user does not write
// (the name, the labels, a value the cloud assigns).
std::string SourceOf(const v1alpha1::ResourceConfig& e, const SchemaMap& schema, const std::string& field) {
  for (const v1alpha1::ReferenceConfig& ref : v1alpha1::Items(e.resourceReferences))
    if (ref.vzField == field) return "reference";
  if (field == e.metadataMapping.name || field == e.metadataMapping.labels) return "";
  if ((field == "region" && e.locationality == v1alpha1::LocationalityRegional) ||
      (field == "zone" && e.locationality == v1alpha1::LocationalityZonal))
    return "location";
  for (const v1alpha1::Container& c : v1alpha1::Items(e.containers))
    if (c.vzField == field) return "container";
  for (const std::string& d : v1alpha1::Items(e.directives))
    if (d == field) return "directive";
  if (field == e.serverGeneratedIDField) return "";
  auto s = schema.find(field);
  if (s != schema.end() && !s->second.UserSettable()) return "";
  return "spec";
}

// ---- Changing a value ----

std::optional<std::string> LastNumberUp(const std::string& v) {
  const std::size_t end = v.find_last_of("0123456789");
  if (end == std::string::npos) return std::nullopt;
  std::size_t begin = end;
  while (begin > 0 && std::isdigit(static_cast<unsigned char>(v[begin - 1]))) --begin;
  std::string digits = v.substr(begin, end - begin + 1);
  int i = static_cast<int>(digits.size()) - 1;
  while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
  if (i < 0) digits.insert(digits.begin(), '1');
  else ++digits[static_cast<std::size_t>(i)];
  return v.substr(0, begin) + digits + v.substr(end + 1);
}

// Other values for a configured one, the likeliest to be accepted first.
std::vector<json> Candidates(const json& v) {
  if (v.is_boolean()) return {json(!v.get<bool>())};
  if (v.is_number_integer()) return {json(v.get<long long>() + 1), json(v.get<long long>() * 2), json(1)};
  if (v.is_number()) return {json(v.get<double>() + 1), json(0.5)};
  if (!v.is_string()) return {};
  const std::string text = v.get<std::string>();
  std::vector<json> out;
  // A switch written as text (an annotation's).
  if (text == "true" || text == "false") out.emplace_back(text == "true" ? "false" : "true");
  if (const std::size_t slash = text.find_last_of('/'); slash != std::string::npos && slash + 1 < text.size()) {
    const std::string head = text.substr(0, slash + 1), last = text.substr(slash + 1);
    if (auto up = LastNumberUp(last)) out.emplace_back(head + *up);
    out.emplace_back(head + last + "b");
  }
  if (auto up = LastNumberUp(text)) out.emplace_back(*up);
  if (const std::size_t at = text.find('@'); at != std::string::npos && at > 0)
    out.emplace_back(text.substr(0, at) + "b" + text.substr(at));
  out.emplace_back(text + "b");
  return out;
}

// The values an enumeration's refusal names ("expected k to be one of [A
// B], got C") other than `v`.
std::vector<json> NamedValues(const std::string& refusal, const json& v) {
  std::vector<json> out;
  std::string list;
  if (!RE2::PartialMatch(refusal, R"(to be one of \[([^\]]*)\])", &list)) return out;
  for (const std::string& one : bridge::text::Split(list, ' '))
    if (!one.empty() && json(one) != v) out.emplace_back(one);
  return out;
}

// The value a document path leads to, and where it stands: a block of at
// most one item may be written as an object or as a list of one.
json* Walk(json& at, const std::vector<std::string>& path) {
  json* v = &at;
  for (const std::string& p : path) {
    if (v->is_array()) {
      if (v->empty()) return nullptr;
      v = &(*v)[0];
    }
    if (!v->is_object()) return nullptr;
    auto it = v->find(p);
    if (it == v->end() || it->is_null()) return nullptr;
    v = &*it;
  }
  return v;
}

// The primitive a document holds for a field: the text of a sensitive
// value's "value", a reference's "external", the first item of a list of
// primitives, else the value itself; null when it holds none that can be
// changed here (a secret's reference, a reference by name).
json* Changeable(json* v) {
  if (!v) return nullptr;
  if (v->is_array()) {
    if (v->empty() || v->front().is_structured()) return nullptr;
    return &v->front();
  }
  if (v->is_object()) {
    for (const char* member : {"value", "external"}) {
      auto it = v->find(member);
      if (it != v->end() && it->is_primitive() && !it->is_null()) return &*it;
    }
    // A block or a map: its first member that can change. A secret kept in
    // a Kubernetes secret, or a reference by name, cannot here.
    const bool by_name = v->contains("name") && v->size() <= (v->contains("namespace") ? 2u : 1u);
    if (v->contains("valueFrom") || by_name) return nullptr;
    for (auto it = v->begin(); it != v->end(); ++it)
      if (json* member = Changeable(&*it)) return member;
    return nullptr;
  }
  return v->is_null() ? nullptr : v;
}

// Where a mark's value stands in the document.
json* Locate(json& doc, const v1alpha1::ResourceConfig& e, const Mark& m) {
  if (m.source == "container" || m.source == "directive") {
    std::string key;
    for (const v1alpha1::Container& c : v1alpha1::Items(e.containers)) {
      if (c.vzField != m.key) continue;
      if (c.type == v1alpha1::ContainerTypeProject) key = bridge::k8s::ProjectIDAnnotation;
      if (c.type == v1alpha1::ContainerTypeFolder) key = bridge::k8s::FolderIDAnnotation;
      if (c.type == v1alpha1::ContainerTypeOrganization) key = bridge::k8s::OrgIDAnnotation;
      break;
    }
    if (m.source == "directive") key = bridge::k8s::DirectiveAnnotation(m.key);
    return Changeable(Walk(doc, {"metadata", "annotations", key}));
  }
  if (m.source == "location") return Changeable(Walk(doc, {"spec", "location"}));
  std::vector<std::string> path = {"spec"};
  if (m.source == "reference") {
    for (const v1alpha1::ReferenceConfig& ref : v1alpha1::Items(e.resourceReferences)) {
      if (ref.vzField != m.key) continue;
      for (std::string& p : bridge::text::SnakeCasePathToDocumentPath(ref.vzField)) path.push_back(std::move(p));
      if (!ref.typeConfig.key.empty()) path.back() = ref.typeConfig.key;
      json* v = Walk(doc, path);
      // A reference of several forms holds one of them under its own key.
      for (const v1alpha1::TypeConfig& alt : v1alpha1::Items(ref.types))
        if (v && v->is_object() && v->contains(alt.key)) return Changeable(&(*v)[alt.key]);
      return Changeable(v);
    }
    return nullptr;
  }
  for (std::string& p : bridge::text::SnakeCasePathToDocumentPath(m.key)) path.push_back(std::move(p));
  return Changeable(Walk(doc, path));
}

// A mark's flat key, each list of blocks at its first item.
std::string FlatKey(const Mark& m, const SchemaMap& schema) {
  if (m.kind == Mark::Kind::kId) return m.key;
  std::string flat;
  const SchemaMap* block = &schema;
  for (const std::string& part : bridge::text::Split(m.key, '.')) {
    flat += (flat.empty() ? "" : ".") + part;
    const Schema* s = nullptr;
    if (block)
      if (auto it = block->find(part); it != block->end()) s = &it->second;
    block = nullptr;
    if (s && IsBlockList(*s)) {
      block = s->block.get();
      flat += ".0";
    }
  }
  return flat;
}

// The value at a flat key of a configuration.
json ValueAt(const json& config, const std::string& flat) {
  const json* at = &config;
  for (const std::string& part : bridge::text::Split(flat, '.')) {
    if (at->is_array() && !part.empty() && std::isdigit(static_cast<unsigned char>(part[0])) &&
        std::stoul(part) < at->size()) {
      at = &(*at)[std::stoul(part)];
    } else if (at->is_object() && at->contains(part)) {
      at = &(*at)[part];
    } else {
      return nullptr;
    }
  }
  return *at;
}

}  // namespace

const char* KindName(Mark::Kind k) {
  switch (k) {
    case Mark::Kind::kWriteOnly:
      return "write-only";
    case Mark::Kind::kSecret:
      return "secret";
    case Mark::Kind::kId:
      return "id";
  }
  return "";
}

// A field the document never carries: one the entry ignores (a directive
// still comes from its annotation), or in a block it ignores.
bool Ignored(const v1alpha1::ResourceConfig& e, const std::string& key) {
  for (const std::string& d : v1alpha1::Items(e.directives))
    if (d == key) return false;
  for (const std::string& f : v1alpha1::Items(e.ignoredFields))
    if (key == f || key.starts_with(f + ".")) return true;
  return false;
}

std::vector<Mark> MarksOf(const v1alpha1::ResourceConfig& entry, const SchemaMap& schema) {
  std::vector<Mark> out;
  WriteOnlyMarks(schema, "", false, out);
  std::erase_if(out, [&](const Mark& m) { return Ignored(entry, m.key); });
  // A top-level field may come from elsewhere than the spec.
  for (Mark& m : out)
    if (m.key.find('.') == std::string::npos)
      if (std::string source = SourceOf(entry, schema, m.key); !source.empty()) m.source = source;
  static const RE2 placeholder("{{([0-9A-Za-z_.]+)\\??}}");
  std::string field;
  std::set<std::string> seen;
  const std::string tmpl = IdTemplateOf(entry);
  re2::StringPiece input(tmpl);
  while (RE2::FindAndConsume(&input, placeholder, &field)) {
    if (!seen.insert(field).second) continue;
    const std::string source = SourceOf(entry, schema, field);
    if (source.empty()) continue;
    auto s = schema.find(field);
    // A field the type does not have, or one it cannot change in place,
    // names another object when it changes.
    const bool replaces = s == schema.end() || s->second.force_new;
    std::erase_if(out, [&](const Mark& m) { return m.key == field; });
    out.push_back({Mark::Kind::kId, field, replaces, source});
  }
  return out;
}

std::vector<Change> ChangesOf(const v1alpha1::ResourceConfig& entry, const SchemaMap& schema, const json& document,
                              const Conversion& convert, std::vector<std::string>& skipped) {
  std::vector<Change> out;
  for (const Mark& m : MarksOf(entry, schema)) {
    json probe = document;
    json* at = Locate(probe, entry, m);
    if (!at) {
      skipped.push_back(m.key + ": the document sets no value of it that can be changed here");
      continue;
    }
    std::string refused = "no other value";
    bool made = false;
    std::vector<json> candidates = Candidates(*at);
    for (std::size_t i = 0; i < candidates.size() && !made; ++i) {
      const json& candidate = candidates[i];
      json changed = document;
      json* v = Locate(changed, entry, m);
      *v = candidate;
      auto config = convert.config(changed);
      if (!config) {
        refused = config.error().What();
        continue;
      }
      if (auto st = platform::vz::CheckConfig(schema, *config); !st) {
        refused = st.error().Message();
        // An enumeration's refusal names the values it takes.
        if (i + 1 == candidates.size())
          for (json& named : NamedValues(refused, *at)) candidates.push_back(std::move(named));
        continue;
      }
      const std::string flat = FlatKey(m, schema);
      out.push_back({m.key, m.replaces ? "refused" : "applies",
                     m.replaces ? bridge::text::snakeCaseToUpperCamelCase(flat) : "", std::move(changed), flat,
                     ValueAt(*config, flat)});
      made = true;
    }
    if (!made) skipped.push_back(m.key + ": no changed value is accepted (" + refused + ")");
  }
  return out;
}

}  // namespace bridge_changes
