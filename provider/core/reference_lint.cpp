#include "provider/core/reference_lint.h"

#include <functional>
#include <span>

#include "platform/constants.h"
#include "platform/format.h"
#include "platform/vz/diff.h"
#include "platform/vz/plan.h"
#include "platform/vz/set.h"
#include "provider/core/self_link_helpers.h"

namespace provider::core {

namespace {

using platform::Sprintf;
using platform::vz::Schema;
using platform::vz::SchemaMap;
using platform::vz::ValueType;

using HashFunction = int (*)(const Value&);
using StateFunction = std::string (*)(const Value&);
using SuppressFunction = bool (*)(const std::string&, const std::string&, const std::string&,
                                  const ResourceDataAccess*);

// One field on the way from the top level to a reference.
struct Step {
  std::string name;
  const Schema* schema;
};

bool IsListOrSet(const Schema& s) { return s.type == ValueType::kList || s.type == ValueType::kSet; }

bool IsLinkHash(const platform::vz::SchemaSetFunc& f) {
  const HashFunction* h = f.target<HashFunction>();
  return h && (*h == &selfLinkRelativePathHash || *h == &selfLinkNameHash);
}

// A comparison of the forms of a reference: the value `CompareReferenceForms`
// makes, or one of the link suppressors.
bool ComparesReferences(const platform::vz::SchemaDiffSuppressFunc& f) {
  if (!f) return false;
  if (f.target<ReferenceForms>()) return true;
  const SuppressFunction* s = f.target<SuppressFunction>();
  return s && (*s == &compareSelfLinkOrResourceName || *s == &compareSelfLinkRelativePaths ||
               *s == &compareResourceNames);
}

bool Compared(const Schema& s) {
  return ComparesReferences(s.diff_suppress) || (s.elem && ComparesReferences(s.elem->diff_suppress));
}

// What says, besides a comparison, that a text field names another object.
bool NamesAnotherObject(const Schema& s, const Field* row) {
  if (IsLinkHash(s.set_hash)) return true;
  if (const StateFunction* f = s.state_func.target<StateFunction>(); f && *f == &NameFromSelfLinkStateFunc)
    return true;
  if (!row) return false;
  switch (row->expand.tag) {
    case Expand::Tag::kGlobalRef:
    case Expand::Tag::kRegionalRef:
    case Expand::Tag::kZonalRef:
    case Expand::Tag::kLink: return true;
    default: break;
  }
  // A row read back as the last segment of a path names its own object
  // (a `name`), not another one.
  return row->flatten.tag == Flatten::Tag::kSelfLink;
}

const Field* RowOf(std::span<const Field> rows, std::string_view key) {
  for (const Field& f : rows)
    if (f.key == key) return &f;
  return nullptr;
}

std::string KeyOf(const std::vector<Step>& path) {
  std::string out;
  for (const Step& s : path) out += (out.empty() ? "" : ".") + s.name;
  return out;
}

// The path of an object the field's comparison takes, from "projects/" on.
std::string SamplePath(const Schema& s) {
  const ReferenceForms* forms = s.diff_suppress.target<ReferenceForms>();
  if (!forms && s.elem) forms = s.elem->diff_suppress.target<ReferenceForms>();
  const std::string collection = forms && !forms->collection.empty() ? forms->collection : "things";
  switch (forms ? forms->form : ReferenceForm::kPath) {
    case ReferenceForm::kGlobal: return "projects/p/global/" + collection + "/n";
    case ReferenceForm::kRegional: return "projects/p/regions/r/" + collection + "/n";
    case ReferenceForm::kZonal: return "projects/p/zones/z/" + collection + "/n";
    case ReferenceForm::kLocation: return "projects/p/zones/n";
    case ReferenceForm::kProject: return "projects/p/" + collection + "/n";
    case ReferenceForm::kPath: break;
  }
  return "projects/p/zones/z/instances/n";
}

std::string LinkOf(std::string_view version, const std::string& path) {
  return Sprintf("https://%s/compute/%s/%s", platform::constants::ComputeSelfLinkHost, version, path);
}

// The field alone on its path: every step optional, nothing that checks
// the configuration as a whole (validators, groups, item minimums,
// defaults), so that the plan compares this field and nothing else.
Schema Alone(const Schema& s) {
  Schema c = s;
  c.required = false;
  c.optional = true;
  c.validate = nullptr;
  c.conflicts_with.clear();
  c.exactly_one_of.clear();
  c.at_least_one_of.clear();
  c.min_items = 0;
  c.deprecated.clear();
  c.default_value = nullptr;
  c.default_func = nullptr;
  return c;
}

// The schema of the path alone, and a configuration of it holding `text` at
// the reference; `levels[i]` is the value of step i (the item for a
// collection of blocks).
struct Isolated {
  SchemaMap schema;
  Value config;
  std::vector<Value> levels;
};

Isolated Isolate(const std::vector<Step>& path, const std::string& text) {
  Isolated out;
  out.levels.resize(path.size());
  Value below = text;
  SchemaMap block;
  for (size_t i = path.size(); i-- > 0;) {
    const Schema& s = *path[i].schema;
    Schema alone = Alone(s);
    Value v;
    if (s.block) {
      alone.block = platform::vz::BlockOf(std::move(block));
      v = Value::object();
      v[path[i + 1].name] = below;
      out.levels[i] = v;
      v = Value::array({v});
    } else if (IsListOrSet(s)) {
      out.levels[i] = below;
      v = Value::array({below});
    } else {
      out.levels[i] = below;
      v = below;
    }
    block = SchemaMap{};
    block.emplace(path[i].name, std::move(alone));
    below = std::move(v);
  }
  out.schema = std::move(block);
  out.config = Value::object();
  out.config[path.front().name] = std::move(below);
  return out;
}

std::string DiffKeys(const platform::vz::InstanceDiff& d) {
  std::string out;
  for (const auto& [k, a] : d.attributes) out += (out.empty() ? "" : ", ") + k;
  return out;
}

class Lint {
 public:
  explicit Lint(std::string_view type) : type_(type) {}

  void Block(const SchemaMap& block, std::span<const Field> rows, std::vector<Step>& path, bool in_collection) {
    for (const auto& [name, s] : block) {
      if (!s.removed.empty() || !s.UserSettable()) continue;
      const Field* row = RowOf(rows, name);
      path.push_back({name, &s});
      if (s.block) {
        Block(*s.block, row ? row->nested : std::span<const Field>{}, path, true);
      } else if (s.type == ValueType::kString || (IsListOrSet(s) && s.elem && s.elem->type == ValueType::kString)) {
        Reference(s, row, path, in_collection || IsListOrSet(s));
      }
      path.pop_back();
    }
  }

  std::vector<std::string> problems;

 private:
  void Reference(const Schema& s, const Field* row, const std::vector<Step>& path, bool element) {
    const bool names = NamesAnotherObject(s, row);
    const bool compared = Compared(s);
    if (element && names && !compared)
      problems.push_back(Sprintf("%s: %s names another object but compares its texts as they are: it needs the "
                                 "comparison of a reference's forms",
                                 type_, KeyOf(path)));
    if (!names && !compared) return;
    const std::string sample = SamplePath(s);
    Versions(path, LinkOf("v1", sample), LinkOf("beta", sample));
    Versions(path, LinkOf("beta", sample), LinkOf("v1", sample));
    Hashes(path, LinkOf("v1", sample), LinkOf("beta", sample));
  }

  // The state holds `stored`; the configuration gives `given`, the same
  // object's link of the other API version.
  void Versions(const std::vector<Step>& path, const std::string& stored, const std::string& given) {
    platform::vz::Resource r;
    Isolated held = Isolate(path, stored);
    r.schema = held.schema;
    auto created = platform::vz::Plan(r, nullptr, {held.config}, platform::vz::Meta());
    if (!created) {
      problems.push_back(Sprintf("%s: %s: a plan of %q alone fails: %s", type_, KeyOf(path), stored,
                                 created.error().Message()));
      return;
    }
    platform::vz::InstanceState state;
    state.id = "x";
    state.attributes = platform::vz::ApplyDiff({}, *created, nullptr);
    state.attributes["id"] = "x";
    auto plan = platform::vz::Plan(r, &state, {Isolate(path, given).config}, platform::vz::Meta());
    if (!plan) {
      problems.push_back(Sprintf("%s: %s: a plan of %q against %q fails: %s", type_, KeyOf(path), given, stored,
                                 plan.error().Message()));
    } else if (!plan->Empty()) {
      problems.push_back(Sprintf("%s: %s: %q, the object the state holds as %q, plans a change (%s)", type_,
                                 KeyOf(path), given, stored, DiffKeys(*plan)));
    }
  }

  // A set hashed by a function of its own, on the way to the reference,
  // gives the links of one object one code.
  void Hashes(const std::vector<Step>& path, const std::string& a, const std::string& b) {
    const Isolated x = Isolate(path, a), y = Isolate(path, b);
    for (size_t i = 0; i < path.size(); ++i) {
      const Schema& s = *path[i].schema;
      if (s.type != ValueType::kSet || !s.set_hash) continue;
      if (platform::vz::HashSetItem(s, x.levels[i]) != platform::vz::HashSetItem(s, y.levels[i]))
        problems.push_back(Sprintf("%s: %s: the set hash of %s files %q and %q, one object, under two codes", type_,
                                   KeyOf(path), path[i].name, a, b));
    }
  }

  std::string type_;
};

}  // namespace

std::vector<std::string> LintReferences(std::string_view type, const platform::vz::SchemaMap& schema,
                                        const ResourceDescriptor* descriptor) {
  Lint lint(type);
  std::vector<Step> path;
  lint.Block(schema, descriptor ? descriptor->fields : std::span<const Field>{}, path, false);
  return std::move(lint.problems);
}

}  // namespace provider::core
