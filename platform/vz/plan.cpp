#include "platform/vz/plan.h"

#include "platform/vz/apply.h"
#include "platform/vz/hash.h"
#include "platform/vz/set.h"
#include "platform/vz/validate.h"
#include "platform/vz/value.h"

namespace platform::vz {

namespace {

const Value* MemberOf(const Value* obj, std::string_view name) {
  if (!obj || !obj->is_object()) return nullptr;
  auto it = obj->find(name);
  if (it == obj->end() || it->is_null()) return nullptr;
  return &*it;
}

std::string CountKey(const Schema& s, const std::string& key) {
  if (s.type == ValueType::kMap) return key + ".%";
  if (s.type == ValueType::kList || s.type == ValueType::kSet) return key + ".#";
  return key;
}

class Planner {
 public:
  // `creating`: there is no prior object, so computed fields without a
  // value are known only after apply. For an existing object they stay as
  // they are until a read sets them.
  Planner(ComputedKeys& computed, bool creating) : computed_(computed), creating_(creating) {}

  Result<Value> Block(const SchemaMap& block, const Value* old, const Value* cfg, const std::string& prefix) {
    Value out = Value::object();
    for (const auto& [name, s] : block) {
      std::string key = JoinKey(prefix, name);
      const Value* o = MemberOf(old, name);
      const Value* c = MemberOf(cfg, name);
      // An empty list of blocks leaves an optional computed field to the
      // cloud, unless the field takes the attribute form, where [] is an
      // explicit value.
      if (c && s.block && s.computed && s.config_mode != ConfigMode::kAttr && c->is_array() && c->empty())
        c = nullptr;
      Value def;
      if (!c && s.UserSettable()) {
        TV_TRY(def, DefaultOf(s));
        if (!def.is_null()) c = &def;
      }
      if (c) {
        TV_TRY(Value v, Field(s, o, *c, key));
        if (!v.is_null()) out[name] = std::move(v);
      } else if (s.computed) {
        if (o) {
          out[name] = *o;
        } else if (creating_) {
          computed_.insert(CountKey(s, key));
        }
      }
    }
    return out;
  }

 private:
  Result<Value> Field(const Schema& s, const Value* old, const Value& cfg, const std::string& key) {
    if (s.type == ValueType::kMap) return CoerceField(s, cfg, key);
    if (s.type != ValueType::kList && s.type != ValueType::kSet) {
      TV_TRY(Value v, CoerceField(s, cfg, key));
      if (s.state_func && !v.is_null()) return CoerceField(s, Value(s.state_func(v)), key);
      return v;
    }
    if (!cfg.is_array()) return CoerceField(s, cfg, key);  // reports the mismatch
    Value out = Value::array();
    for (size_t i = 0; i < cfg.size(); ++i) {
      const Value& item = cfg[i];
      if (item.is_null()) continue;
      std::string k = JoinKey(key, std::to_string(i));
      if (!s.block) {
        TV_TRY(Value v, Field(s.ElemSchema(), nullptr, item, k));
        out.push_back(std::move(v));
      } else if (s.type == ValueType::kList) {
        const Value* o = old && old->is_array() && i < old->size() ? &(*old)[i] : nullptr;
        TV_TRY(Value v, Block(*s.block, o, &item, k));
        out.push_back(std::move(v));
      } else {
        // A set item keeps the computed fields of the prior item of the same code.
        ComputedKeys scratch;
        Planner first(scratch, creating_);
        TV_TRY(Value probe, first.Block(*s.block, nullptr, &item, k));
        std::string code = SetCodeText(HashSetItem(s, probe));
        const Value* o = old ? FindSetItem(s, *old, code) : nullptr;
        TV_TRY(Value v, Block(*s.block, o, &item, JoinKey(key, code)));
        out.push_back(std::move(v));
      }
    }
    if (s.type == ValueType::kSet) return NormaliseSet(s, out);
    return out;
  }

  ComputedKeys& computed_;
  bool creating_;
};

void MarkComputed(const SchemaMap& schema, const FlatMap& old, const ComputedKeys& computed, InstanceDiff& diff) {
  for (const std::string& ck : computed) {
    if (ck.ends_with(".#") || ck.ends_with(".%")) {
      std::string coll = ck.substr(0, ck.size() - 2) + ".";
      for (auto it = diff.attributes.lower_bound(coll); it != diff.attributes.end() && it->first.starts_with(coll);)
        it = diff.attributes.erase(it);
    }
    auto it = old.find(ck);
    diff.attributes[ck] = ComputedAttr(it != old.end() ? it->second : "", KeyForcesNew(schema, ck));
  }
}

void Suppress(const SchemaMap& schema, ResourceDiff& view, InstanceDiff& diff) {
  std::vector<std::string> drop;
  for (const auto& [k, a] : diff.attributes) {
    if (a.new_computed) continue;
    KeyTarget t = ResolveKey(schema, k);
    for (const Schema* s : t.path) {
      if (s->diff_suppress && s->diff_suppress(k, a.old_value, a.new_value, &view)) {
        drop.push_back(k);
        break;
      }
    }
  }
  for (const auto& k : drop) diff.attributes.erase(k);
}

}  // namespace

Result<Value> PlanValue(const SchemaMap& schema, const Value* prior, const Value& config, ComputedKeys& computed) {
  Planner p(computed, prior == nullptr);
  return p.Block(schema, prior, &config, "");
}

Result<ResourceConfig> MapToResourceConfig(const SchemaMap& schema, const Value& map) {
  TV_TRY(Value typed, ToImpliedObject(schema, map));
  ResourceConfig c;
  for (auto it = typed.begin(); it != typed.end(); ++it)
    if (!it->is_null() && it.key() != "id") c.value[it.key()] = *it;
  return c;
}

Result<InstanceDiff> Plan(const Resource& r, const InstanceState* state, const ResourceConfig& config,
                          const Meta& meta) {
  TV_TRY_STATUS(CheckConfig(r.schema, config.value, r.deprecation_message));

  bool exists = !StateEmpty(state);
  // A state stored under an older schema version is planned against in its
  // current form, as apply will see it.
  InstanceState migrated;
  if (exists && state->SchemaVersion() < r.schema_version) {
    TV_TRY(migrated, MigrateState(r, *state, meta));
    state = &migrated;
    exists = !migrated.Empty();
  }
  Value prior = Value::object();
  if (exists) {
    TV_TRY(prior, Unflatten(r.schema, state->attributes));
  }
  FlatMap old_flat = Flatten(r.schema, prior);

  ComputedKeys computed;
  TV_TRY(Value planned, PlanValue(r.schema, exists ? &prior : nullptr, config.value, computed));
  InstanceDiff diff;
  DiffAttrs(r.schema, old_flat, Flatten(r.schema, planned), "", diff);
  MarkComputed(r.schema, old_flat, computed, diff);

  std::string id = exists ? state->id : "";
  ResourceDiff view(&r.schema, id, &old_flat, &prior, &diff);
  Suppress(r.schema, view, diff);
  if (r.customize_diff) {
    ResourceDiff custom(&r.schema, id, &old_flat, &prior, &diff);
    TV_TRY_STATUS(r.customize_diff(custom, meta));
  }

  if (exists && diff.RequiresNew()) {
    std::vector<std::string> replacing = diff.RequiresNewKeys();
    ComputedKeys fresh;
    TV_TRY(Value created, PlanValue(r.schema, nullptr, config.value, fresh));
    InstanceDiff replace;
    FlatMap new_flat = Flatten(r.schema, created);
    DiffAttrs(r.schema, old_flat, new_flat, "", replace);
    for (const auto& [k, v] : new_flat)  // unchanged attributes are part of the new object too
      if (!replace.attributes.contains(k)) replace.attributes[k] = AttrDiff{v, v};
    MarkComputed(r.schema, old_flat, fresh, replace);
    for (auto& [k, a] : replace.attributes) a.requires_new = false;
    for (const auto& k : replacing)
      if (auto it = replace.attributes.find(k); it != replace.attributes.end()) it->second.requires_new = true;
    diff = std::move(replace);
  }
  if (!exists || diff.RequiresNew()) diff.attributes["id"] = ComputedAttr("", false);
  return diff;
}

}  // namespace platform::vz
