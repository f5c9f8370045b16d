/*
 * Walks the schema and the configuration side by side and goes on past a faulty field to the next,
 * so one run reports many problems. Block handles the fields of one object, Field applies the
 * rules on presence, Check goes into lists, sets and maps, and nested blocks lead back to Block.
 * Primitive and Run coerce a value and hand it to the field's own function. The key prefix grows
 * on the way down, while group and conflict keys are looked up from the root. CheckConfig turns
 * the result into logged warnings and one status.
 */
#include "platform/vz/validate.h"

#include <algorithm>
#include <charconv>

#include "platform/log.h"
#include "platform/vz/value.h"

namespace platform::vz {

// Takes one segment per round: "worker.0.min" steps into the object, then item 0, then the member.
// A configured null counts as not given. The result points into `config` and lasts only as long as
// that value is left unchanged.
const Value* ConfigValueAt(const Value& config, std::string_view key) {
  const Value* cur = &config;
  while (!key.empty()) {
    size_t dot = key.find('.');
    std::string_view seg = key.substr(0, dot);
    key = dot == std::string_view::npos ? std::string_view() : key.substr(dot + 1);
    if (cur->is_object()) {
      auto it = cur->find(seg);
      if (it == cur->end()) return nullptr;
      cur = &*it;
    } else if (cur->is_array()) {
      size_t i = 0;
      auto r = std::from_chars(seg.data(), seg.data() + seg.size(), i);
      if (r.ec != std::errc() || i >= cur->size()) return nullptr;
      cur = &(*cur)[i];
    } else {
      return nullptr;
    }
  }
  return cur->is_null() ? nullptr : cur;
}

namespace {

std::string JoinList(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) {
    if (!out.empty()) out += ',';
    out += s;
  }
  return out;
}

// Keeps references to the root schema and configuration, which must outlive it; they stay the same
// at each depth because group keys are full flat keys.
class Validator {
 public:
  Validator(const SchemaMap& schema, const Value& root) : schema_(schema), root_(root) {}
  Diagnostics diags;

  // Walks the schema's fields, not the object's, so that fields left out also reach Field, with a
  // null `raw`. When `obj` is no object, each field counts as left out.
  void Block(const SchemaMap& block, const Value* obj, std::string_view prefix) {
    if (obj && obj->is_object()) {
      // A top-level "id" passes even when the schema has no such field; inside a block it is an
      // unknown key.
      for (auto it = obj->begin(); it != obj->end(); ++it)
        if (!block.contains(it.key()) && !(prefix.empty() && it.key() == "id"))
          Err(Errorf("%s: invalid or unknown key", JoinKey(prefix, it.key())));
    }
    for (const auto& [name, field] : block) {
      const Value* raw = nullptr;
      if (obj && obj->is_object()) {
        auto it = obj->find(name);
        if (it != obj->end() && !it->is_null()) raw = &*it;
      }
      Field(field, raw, JoinKey(prefix, name));
    }
  }

 private:
  void Err(Error e) { diags.errors.push_back(std::move(e)); }

  void Groups(const Schema& s, const std::string& key) {
    auto check = [&](const std::vector<std::string>& keys, bool exactly_one) {
      if (keys.empty()) return;
      // The field joins its own group, and sorting with unique drops the repeat when the group
      // names it already. The list in the message thus reads the same whichever member reports it.
      std::vector<std::string> all = keys;
      all.push_back(key);
      std::sort(all.begin(), all.end());
      all.erase(std::unique(all.begin(), all.end()), all.end());
      std::vector<std::string> specified;
      for (const auto& k : all)
        if (Specified(k, /*empty_values_given=*/false)) specified.push_back(k);
      if (specified.empty()) {
        Err(Errorf("%q: one of `%s` must be specified", key, JoinList(all)));
      } else if (exactly_one && specified.size() > 1) {
        Err(Errorf("%q: only one of `%s` can be specified, but `%s` were specified.", key, JoinList(all),
                   JoinList(specified)));
      }
    };
    check(s.exactly_one_of, true);
    check(s.at_least_one_of, false);
  }

  void Field(const Schema& s, const Value* raw, const std::string& key) {
    // Runs before the return for absent fields, since a group with no member given can only be
    // noticed from fields that are left out.
    Groups(s, key);
    // An empty list of blocks is no block: a required one is not set (one
    // with a least count says so in its own words).
    const bool noBlock = raw && raw->is_array() && raw->empty() && s.block && s.config_mode != ConfigMode::kAttr;
    if (!raw || (noBlock && s.required && s.min_items == 0)) {
      if (s.required) {
        // A default stands in for a required value. A null default counts as none, and a default
        // function that fails reports its own error.
        auto def = DefaultOf(s);
        if (!def) {
          Err(def.error());
        } else if (def->is_null()) {
          Err(Errorf("%q: required field is not set", key));
        }
      }
      return;
    }
    if (!s.removed.empty()) {
      Err(Errorf("%q: [REMOVED] %s", key, s.removed));
      return;
    }
    if (!s.deprecated.empty()) diags.warnings.push_back(Sprintf("%q: [DEPRECATED] %s", key, s.deprecated));
    if (!s.UserSettable()) {
      Err(Errorf("%q: computed attributes cannot be set, but a value was set", key));
      return;
    }
    // Looked up only from the field that declares the conflict; when both fields declare it, both
    // report it.
    for (const auto& other : s.conflicts_with)
      if (!noBlock && Specified(other)) Err(Errorf("%q: conflicts with %s", key, other));
    Check(raw, s, key);
  }

  void Check(const Value* raw, const Schema& s, const std::string& key) {
    if (s.type == ValueType::kList || s.type == ValueType::kSet) {
      if (!raw->is_array()) {
        Err(Errorf("%s: cannot use %s as %s", key, raw->is_object() ? "object" : "a single value", TypeName(s.type)));
        return;
      }
      // An item coerced alone may be quoted in its error, as in "cannot parse "three" as int".
      // Coerced whole, a list holding "12x" gives only "value does not read as list".
      if (s.sensitive) {
        // Checked whole first, so that no item's value shows in a message.
        if (auto typed = CoerceField(s, *raw, key); !typed) {
          Err(typed.error());
          return;
        }
      }
      int n = static_cast<int>(raw->size());
      // A limit of zero means no limit. A wrong count does not end the check, so the items are
      // still looked at.
      if (s.max_items > 0 && n > s.max_items)
        Err(Errorf("%s: attribute supports %d item maximum, config has %d declared", key, s.max_items, n));
      if (s.min_items > 0 && n < s.min_items)
        Err(Errorf("%s: attribute supports %d item as a minimum, config has %d declared", key, s.min_items, n));
      for (int i = 0; i < n; ++i) {
        std::string k = JoinKey(key, std::to_string(i));
        const Value& item = (*raw)[i];
        if (s.block) {
          if (!item.is_null() && !item.is_object()) {
            Err(Errorf("%s: cannot use %s as a block", k, item.is_array() ? "list" : "a single value"));
            continue;
          }
          Block(*s.block, &item, k);
        } else if (!item.is_null()) {
          Primitive(s.ElemSchema(), item, k);
        }
      }
      return;
    }
    if (s.type == ValueType::kMap) {
      auto typed = CoerceField(s, *raw, key);
      if (!typed) {
        Err(typed.error());
        return;
      }
      // Entries are validated before the map as a whole, both on coerced values.
      if (s.elem && s.elem->validate) {
        for (auto it = typed->begin(); it != typed->end(); ++it) Run(*s.elem, it.value(), JoinKey(key, it.key()));
      }
      Run(s, *typed, key);
      return;
    }
    Primitive(s, *raw, key);
  }

  void Primitive(const Schema& s, const Value& raw, const std::string& key) {
    // Coercion comes first so that the validate function sees the schema's type: "3" in an integer
    // field arrives as 3. When it fails, the function is not run.
    auto typed = CoerceField(s, raw, key);
    if (!typed) {
      Err(typed.error());
      return;
    }
    Run(s, *typed, key);
  }

  void Run(const Schema& s, const Value& v, const std::string& key) {
    if (!s.validate) return;
    Diagnostics d = s.validate(v, key);
    for (auto& w : d.warnings) diags.warnings.push_back(std::move(w));
    for (auto& e : d.errors) diags.errors.push_back(std::move(e));
  }

  // Whether a field of a group is given. A list of blocks written with no
  // block in it gives none (as a configuration that leaves the blocks out);
  // a list of values, or of blocks written as a value, is given when empty,
  // except to the one-of groups (`empty_values_given` false): a list of no
  // values is no choice made between the members (an allow block of no
  // values allows nothing the request could carry).
  bool Specified(const std::string& key, bool empty_values_given = true) const {
    const Value* v = ConfigValueAt(root_, key);
    if (!v) return false;
    // Only an empty array needs the schema to decide; any other value present is given, even
    // false, 0 or a list holding one empty block.
    if (!v->is_array() || !v->empty()) return true;
    const KeyTarget t = ResolveKey(schema_, key);
    if (!empty_values_given && t.schema && !t.item && !t.schema->block) return false;
    return !(t.schema && !t.item && t.schema->block && t.schema->config_mode != ConfigMode::kAttr);
  }

  const SchemaMap& schema_;
  const Value& root_;
};

}  // namespace

Diagnostics ValidateConfig(const SchemaMap& schema, const Value& config) {
  Validator v(schema, config);
  v.Block(schema, &config, "");
  return std::move(v.diags);
}

Status CheckConfig(const SchemaMap& schema, const Value& config, std::string_view deprecation,
                   std::vector<std::string>* warnings) {
  Diagnostics diags = ValidateConfig(schema, config);
  // Warnings are logged before the errors are looked at, so a refused configuration still shows
  // them; the deprecation text is reached only when there are no errors.
  for (const auto& w : diags.warnings) {
    log::Warningf("%s", w);
    if (warnings) warnings->push_back(w);
  }
  if (!diags.errors.empty()) {
    if (diags.errors.size() == 1) return Fail(diags.errors.front());
    return Fail(Error::Join(std::move(diags.errors)));
  }
  if (!deprecation.empty()) {
    log::Warningf("%s", deprecation);
    if (warnings) warnings->emplace_back(deprecation);
  }
  return Ok();
}

}  // namespace platform::vz
