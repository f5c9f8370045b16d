#include "platform/vz/plan.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <string>
#include <vector>

#include "platform/format.h"
#include "platform/log.h"
#include "platform/timefmt.h"

#include "platform/vz/apply.h"
#include "platform/vz/hash.h"
#include "platform/vz/resource_data.h"
#include "platform/vz/set.h"
#include "platform/vz/validate.h"
#include "platform/vz/value.h"

namespace platform::vz {

namespace {

// The warning of a field whose value a plan after an import took as
// configured; the field's flat key fills it in.
constexpr std::string_view kTakenAsConfigured =
    "%q: value taken as configured: the service never returns it, and the imported state holds none";

const Value* MemberOf(const Value* obj, std::string_view name) {
  if (!obj || !obj->is_object()) return nullptr;
  auto it = obj->find(name);
  if (it == obj->end() || it->is_null()) return nullptr;
  return &*it;
}

// A configured "" of an optional text that no request sends (it sends no
// empty text): the object holds what the service makes of the member left
// out. One the cloud computes is left to the cloud, as if unset, as a
// configured false or 0 is no change against an answer without it; one
// with a default that the object holds (the service's own default where
// nothing is sent) keeps it. Planned as "", the object would hold what the
// cloud chose, or its default, against which "" plans again on every run.
// A text whose "" is sent is a setting of its own.
bool EmptyText(const Schema& s, const Value& c) {
  return s.type == ValueType::kString && s.optional && !s.zero_is_sent && c.is_string() &&
         c.get_ref<const std::string&>().empty();
}
bool EmptyTextLeftOut(const Schema& s, const Value& c) { return s.computed && EmptyText(s, c); }
bool EmptyTextHoldsDefault(const Schema& s, const Value& c, const Value* prior) {
  return EmptyText(s, c) && prior && s.default_value.is_string() && !s.default_value.get_ref<const std::string&>().empty() &&
         *prior == s.default_value;
}

std::string CountKey(const Schema& s, const std::string& key) {
  if (s.type == ValueType::kMap) return key + ".%";
  if (s.type == ValueType::kList || s.type == ValueType::kSet) return key + ".#";
  return key;
}

// Two values of a member compared by the member's own rules: the same
// text, a diff suppressor on its path (the member's, its element's, those
// of every block field above it), the zero value that an absent false or 0
// stands for, and a computed member the planned value leaves unset matching
// whatever the prior holds; a primitive item by its text or a suppressor,
// lists item by item, sets and maps element by element. Suppressors are
// asked through `view`, the plan as far as it is made.
class MemberRules {
 public:
  MemberRules(const SchemaMap& schema, const ResourceDiff& view) : schema_(schema), view_(view) {}

  // Whether the diff suppressors on the key's path (the field's own and
  // those of every block field above it) find the two texts equal.
  bool Suppressed(const std::string& key, const std::string& old_text, const std::string& new_text) const {
    for (const Schema* s : ResolveKey(schema_, key).path)
      if (s->diff_suppress && s->diff_suppress(key, old_text, new_text, &view_)) return true;
    return false;
  }

  // Two texts of a primitive member. Absence stands for the zero value as
  // the key comparison reads it: a dropped false or 0 is no change, nor is a
  // configured one that the prior lacks, for a field that is not computed.
  bool SameText(const Schema& s, const Value& prior, const Value& planned, const std::string& key) const {
    const std::string o = prior.is_null() ? "" : FlatText(prior);
    const std::string n = planned.is_null() ? "" : FlatText(planned);
    if (o == n) return true;
    if (o.empty() && !s.computed && IsZeroValue(planned)) return true;
    if (n.empty() && IsZeroValue(prior)) return true;
    return Suppressed(key, o, n);
  }

  bool SameBlock(const SchemaMap& block, const Value* prior, const Value* planned, const std::string& prefix) const {
    for (const auto& [name, s] : block) {
      if (!s.UserSettable()) continue;  // the cloud's alone
      const Value* p = MemberOf(prior, name);
      const Value* n = MemberOf(planned, name);
      if (!n && s.computed) continue;  // left to the cloud: the prior stands
      if (!SameField(s, p, n, JoinKey(prefix, name))) return false;
    }
    return true;
  }

  bool SameField(const Schema& s, const Value* prior, const Value* planned, const std::string& key) const {
    static const Value kNull;
    static const Value kEmpty = Value::array();
    static const Value kNoEntries = Value::object();
    if (s.IsPrimitive()) return SameText(s, prior ? *prior : kNull, planned ? *planned : kNull, key);
    if (s.type == ValueType::kMap) {
      const Value& p = prior && prior->is_object() ? *prior : kNoEntries;
      const Value& n = planned && planned->is_object() ? *planned : kNoEntries;
      if (p.size() != n.size()) return false;
      for (auto it = n.begin(); it != n.end(); ++it) {
        auto o = p.find(it.key());
        if (o == p.end() || !SameElement(*o, *it, JoinKey(key, it.key()))) return false;
      }
      return true;
    }
    const Value& p = prior && prior->is_array() ? *prior : kEmpty;
    const Value& n = planned && planned->is_array() ? *planned : kEmpty;
    if (p.size() != n.size()) return false;
    if (s.type == ValueType::kList) {
      for (size_t i = 0; i < n.size(); ++i) {
        const std::string at = JoinKey(key, std::to_string(i));
        if (s.block ? !SameBlock(*s.block, &p[i], &n[i], at) : !SameElement(p[i], n[i], at)) return false;
      }
      return true;
    }
    // A set: every planned item is a distinct prior item.
    std::vector<bool> taken(p.size(), false);
    for (const Value& item : n) {
      const std::string at = JoinKey(key, SetCodeText(HashSetItem(s, item)));
      bool found = false;
      for (size_t i = 0; i < p.size() && !found; ++i) {
        if (taken[i]) continue;
        found = s.block ? SameBlock(*s.block, &p[i], &item, at) : SameElement(p[i], item, at);
        taken[i] = found;
      }
      if (!found) return false;
    }
    return true;
  }

  // Elements of primitive collections are values whatever their text: only
  // the same text or a suppressor makes two of them one.
  bool SameElement(const Value& prior, const Value& planned, const std::string& key) const {
    const std::string o = FlatText(prior), n = FlatText(planned);
    return o == n || Suppressed(key, o, n);
  }

  // Whether the planned items are the prior items in some order: each
  // planned item is a distinct prior item by the rules above.
  bool SameItems(const Schema& s, const Value& prior, const Value& planned, const std::string& key) const {
    if (!prior.is_array() || !planned.is_array() || prior.size() != planned.size()) return false;
    std::vector<bool> taken(prior.size(), false);
    for (size_t n = 0; n < planned.size(); ++n) {
      const std::string at = JoinKey(key, std::to_string(n));
      bool found = false;
      for (size_t i = 0; i < prior.size() && !found; ++i) {
        if (taken[i]) continue;
        found = s.block ? SameBlock(*s.block, &prior[i], &planned[n], at) : SameElement(prior[i], planned[n], at);
        taken[i] = found;
      }
      if (!found) return false;
    }
    return true;
  }

 private:
  const SchemaMap& schema_;
  const ResourceDiff& view_;
};

class Planner {
 public:
  // `creating`: there is no prior object, so computed fields without a
  // value are known only after apply. For an existing object they stay as
  // they are until a read sets them.
  // `rules`, when given, compare a configured list item with the prior
  // items (see ListPriors).
  Planner(ComputedKeys& computed, bool creating, const MemberRules* rules = nullptr)
      : computed_(computed), creating_(creating), rules_(rules) {}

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
      if (c && EmptyTextLeftOut(s, *c)) c = nullptr;
      if (c && EmptyTextHoldsDefault(s, *c, o)) c = o;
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
    std::vector<const Value*> priors;
    if (s.block && s.type == ValueType::kList) {
      TV_TRY(priors, ListPriors(s, old, cfg, key));
    }
    Value out = Value::array();
    for (size_t i = 0; i < cfg.size(); ++i) {
      const Value& item = cfg[i];
      if (item.is_null()) continue;
      std::string k = JoinKey(key, std::to_string(i));
      if (!s.block) {
        TV_TRY(Value v, Field(s.ElemSchema(), nullptr, item, k));
        out.push_back(std::move(v));
      } else if (s.type == ValueType::kList) {
        TV_TRY(Value v, Block(*s.block, priors[i], &item, k));
        out.push_back(std::move(v));
      } else {
        // A set item keeps the computed fields of the prior item of the same code.
        ComputedKeys scratch;
        Planner first(scratch, creating_, rules_);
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

  // The prior item each configured item of a list of blocks is planned
  // against (null: none), whose computed members it keeps. An item is the
  // prior item it identifies: one whose every member compares equal to what
  // the item configures (a computed member it leaves unset matching
  // anything), the one at its own index first, each prior item taken once;
  // else the unclaimed prior item at its index, where their required
  // members agree (the same object with another optional setting; secrets
  // and what the read never returns take no part). An item that moved keeps
  // what the cloud chose for it (a disk's device name), and one that names
  // another object than the prior item at its index takes nothing of that
  // item's. Without the rules, for a block with no computed member, or for
  // a list of at most one item (whose one item is the block), the item at
  // the same index.
  Result<std::vector<const Value*>> ListPriors(const Schema& s, const Value* old, const Value& cfg,
                                               const std::string& key) {
    std::vector<const Value*> out(cfg.size(), nullptr);
    if (!old || !old->is_array()) return out;
    const Value& prior = *old;
    if (!rules_ || s.max_items == 1 || !HoldsComputed(*s.block)) {
      for (size_t i = 0; i < cfg.size() && i < prior.size(); ++i) out[i] = &prior[i];
      return out;
    }
    std::vector<Value> probes(cfg.size());
    for (size_t i = 0; i < cfg.size(); ++i) {
      if (cfg[i].is_null()) continue;
      ComputedKeys scratch;
      Planner alone(scratch, creating_, rules_);
      TV_TRY(probes[i], alone.Block(*s.block, nullptr, &cfg[i], JoinKey(key, std::to_string(i))));
    }
    std::vector<bool> claimed(prior.size(), false);
    auto claim = [&](size_t i, size_t j) {
      out[i] = &prior[j];
      claimed[j] = true;
    };
    auto same = [&](size_t i, size_t j) {
      return rules_->SameBlock(*s.block, &prior[j], &probes[i], JoinKey(key, std::to_string(i)));
    };
    for (size_t i = 0; i < cfg.size() && i < prior.size(); ++i)
      if (!cfg[i].is_null() && same(i, i)) claim(i, i);
    for (size_t i = 0; i < cfg.size(); ++i) {
      if (out[i] || cfg[i].is_null()) continue;
      for (size_t j = 0; j < prior.size(); ++j)
        if (!claimed[j] && same(i, j)) {
          claim(i, j);
          break;
        }
    }
    for (size_t i = 0; i < cfg.size() && i < prior.size(); ++i) {
      if (out[i] || cfg[i].is_null() || claimed[i]) continue;
      bool agree = true;
      for (const auto& [name, m] : *s.block)
        if (m.required && !m.sensitive && !m.never_read)
          agree = agree && rules_->SameField(m, MemberOf(&prior[i], name), MemberOf(&probes[i], name),
                                             JoinKey(JoinKey(key, std::to_string(i)), name));
      if (agree) claim(i, i);
    }
    return out;
  }

  // Whether a block holds a member the cloud computes, at any depth.
  static bool HoldsComputed(const SchemaMap& block) {
    for (const auto& [name, s] : block)
      if (s.computed || (s.block && HoldsComputed(*s.block))) return true;
    return false;
  }

  ComputedKeys& computed_;
  bool creating_;
  const MemberRules* rules_;
};

// A set's own validator sees its items as configured, before items of one
// set code become one item: the place to refuse items that the set would
// merge although they differ (two networks of one name in two projects).
Status CheckSetItems(const SchemaMap& block, const Value& cfg, const std::string& prefix) {
  if (!cfg.is_object()) return Ok();
  for (const auto& [name, s] : block) {
    const Value* c = MemberOf(&cfg, name);
    if (!c || !c->is_array()) continue;
    std::string key = JoinKey(prefix, name);
    if (s.type == ValueType::kSet && s.validate) {
      Diagnostics d = s.validate(*c, key);
      if (!d.errors.empty()) {
        if (d.errors.size() == 1) return Fail(d.errors.front());
        return Fail(Error::Join(std::move(d.errors)));
      }
    }
    if (!s.block) continue;
    for (size_t i = 0; i < c->size(); ++i)
      TV_TRY_STATUS(CheckSetItems(*s.block, (*c)[i], JoinKey(key, std::to_string(i))));
  }
  return Ok();
}

void MarkComputed(const SchemaMap& schema, const FlatMap& old, const ComputedKeys& computed, InstanceDiff& diff) {
  for (const std::string& ck : computed) {
    if (ck.ends_with(".#") || ck.ends_with(".%")) {
      std::string coll = ck.substr(0, ck.size() - 2) + ".";
      for (auto it = diff.attributes.lower_bound(coll); it != diff.attributes.end() && it->first.starts_with(coll);)
        it = diff.attributes.erase(it);
    }
    auto it = old.find(ck);
    AttrDiff& a = diff.attributes[ck] = ComputedAttr(it != old.end() ? it->second : "", KeyForcesNew(schema, ck));
    // A secret the cloud makes (a key's secret) is a secret all the same:
    // the old text of a replacement is the stored one.
    a.sensitive = KeySensitive(schema, ck);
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

// Items of a set that the service answers in another form than the one
// configured (a name and a link, a link of another API version, a block
// whose reference member is such a text, or whose computed member the
// configuration leaves to the cloud) fall under two set codes, so the
// comparison of a key never meets them: the prior item is removed and the
// configured one added. An item of the prior state that the configuration
// lacks and a configured item that the prior state lacks are one item when
// every member compares equal by its own rule (the diff suppressors on its
// path, the zero values absence stands for), a computed member the
// configuration leaves unset matching whatever the prior holds; both leave
// the diff (each prior item pairs once) and the planned set keeps the prior
// item, as a suppressed text keeps its prior value. Sets at any depth: in
// list items of one index and set items of one code.
//
// A list whose order the service keeps no account of (`Schema::unordered`)
// whose planned items are the prior items in another order plans no
// change: its keys leave the diff, and the planned list keeps the prior
// order.
class SetPairing {
 public:
  explicit SetPairing(const MemberRules& rules) : rules_(rules) {}

  void Block(const SchemaMap& block, const Value* prior, const Value* planned, const std::string& prefix) {
    for (const auto& [name, s] : block) {
      if (s.type != ValueType::kList && s.type != ValueType::kSet) continue;
      const Value* p = MemberOf(prior, name);
      const Value* n = MemberOf(planned, name);
      if (!p || !n || !p->is_array() || !n->is_array()) continue;
      const std::string key = JoinKey(prefix, name);
      if (s.type == ValueType::kList && s.unordered && *p != *n && rules_.SameItems(s, *p, *n, key)) {
        paired_.push_back(key);
        continue;
      }
      if (s.type == ValueType::kList && !s.block) continue;
      if (s.type == ValueType::kList) {
        for (size_t i = 0; i < p->size() && i < n->size(); ++i)
          Block(*s.block, &(*p)[i], &(*n)[i], JoinKey(key, std::to_string(i)));
      } else {
        Set(s, *p, *n, key);
      }
    }
  }

  // Flat-key prefixes of the paired items and of the reordered lists,
  // whose keys leave the diff.
  const std::vector<std::string>& Paired() const { return paired_; }

 private:
  struct Item {
    const Value* value;
    std::string code;
  };

  std::vector<Item> Items(const Schema& set, const Value& items) const {
    std::vector<Item> out;
    for (const Value& v : items) out.push_back({&v, SetCodeText(HashSetItem(set, v))});
    return out;
  }

  static bool HasCode(const std::vector<Item>& items, const std::string& code) {
    for (const Item& i : items)
      if (i.code == code) return true;
    return false;
  }

  void Set(const Schema& s, const Value& prior, const Value& planned, const std::string& key) {
    const std::vector<Item> p = Items(s, prior), n = Items(s, planned);
    std::vector<const Item*> removed, added;
    for (const Item& i : p) {
      if (HasCode(n, i.code)) continue;
      removed.push_back(&i);
    }
    for (const Item& i : n) {
      if (!HasCode(p, i.code)) {
        added.push_back(&i);
      } else if (s.block) {
        for (const Item& o : p)
          if (o.code == i.code) Block(*s.block, o.value, i.value, JoinKey(key, i.code));
      }
    }
    std::vector<bool> taken(added.size(), false);
    for (const Item* r : removed) {
      for (size_t i = 0; i < added.size(); ++i) {
        if (taken[i]) continue;
        const std::string at = JoinKey(key, added[i]->code);
        const bool same = s.block ? rules_.SameBlock(*s.block, r->value, added[i]->value, at)
                                  : rules_.SameElement(*r->value, *added[i]->value, at);
        if (!same) continue;
        taken[i] = true;
        paired_.push_back(JoinKey(key, r->code));
        paired_.push_back(at);
        break;
      }
    }
  }

  const MemberRules& rules_;
  std::vector<std::string> paired_;
};

void PairSetItems(const SchemaMap& schema, const Value& prior, const Value& planned, ResourceDiff& view,
                  InstanceDiff& diff) {
  MemberRules rules(schema, view);
  SetPairing pairing(rules);
  pairing.Block(schema, &prior, &planned, "");
  for (const std::string& item : pairing.Paired()) {
    diff.attributes.erase(item);
    const std::string below = item + ".";
    for (auto it = diff.attributes.lower_bound(below);
         it != diff.attributes.end() && it->first.starts_with(below);)
      it = diff.attributes.erase(it);
  }
}

bool UnderKey(std::string_view key, std::string_view prefix) {
  if (key == prefix) return true;
  return key.size() > prefix.size() && key.starts_with(prefix) && key[prefix.size()] == '.';
}

// A set item that the planned value no longer holds leaves whole: every key
// the prior holds under it is removed, those a suppressor took for no change
// too (a computed member whose text the service gives for one left unset,
// the lifecycle condition's "ANY"). Left behind they would read back as an
// item of those members alone, which neither the configuration nor the
// service holds. An item whose every removal a suppressor took for no
// change stays, as the suppressor says.
void RemovedSetItemsLeaveWhole(const SchemaMap& schema, const FlatMap& old, const FlatMap& neu, InstanceDiff& diff) {
  std::vector<std::string> items;
  for (const auto& [k, a] : diff.attributes) {
    if (!a.new_removed) continue;
    std::string item = RemovedSetItemOf(schema, k, neu);
    if (!item.empty() && std::find(items.begin(), items.end(), item) == items.end()) items.push_back(std::move(item));
  }
  for (const std::string& item : items)
    for (auto it = old.lower_bound(item); it != old.end() && UnderKey(it->first, item); ++it) {
      if (diff.attributes.contains(it->first)) continue;
      AttrDiff& a = diff.attributes[it->first];
      a.old_value = it->second;
      a.new_removed = true;
      a.requires_new = KeyForcesNew(schema, it->first);
      a.sensitive = KeySensitive(schema, it->first);
    }
}

// What the custom diff step did to `key` (Clear, SetNew, SetNewComputed)
// carried into a plan rebuilt as a replacement: its planned attributes at
// and below the key replace the rebuilt ones; a cleared key keeps its prior
// texts.
void KeepEdit(const std::string& key, const FlatMap& old_flat, const InstanceDiff& edited, InstanceDiff& replace) {
  for (auto it = replace.attributes.begin(); it != replace.attributes.end();)
    it = UnderKey(it->first, key) ? replace.attributes.erase(it) : std::next(it);
  bool planned = false;
  for (const auto& [k, a] : edited.attributes)
    if (UnderKey(k, key)) {
      replace.attributes[k] = a;
      planned = true;
    }
  if (planned) return;
  for (const auto& [k, v] : old_flat)
    if (UnderKey(k, key)) replace.attributes[k] = AttrDiff{v, v};
}

// Whether every block item that holds `key` ("rule.0.on", "rule.123.on")
// is in the prior state: a list item within the prior count, a set item
// with a key of its own there. A top-level field's item is the object.
bool PriorHoldsItems(const SchemaMap& schema, std::string_view key, const FlatMap& old) {
  const SchemaMap* block = &schema;
  size_t at = 0;
  while (true) {
    size_t dot = key.find('.', at);
    if (dot == std::string_view::npos) return true;
    auto f = block->find(key.substr(at, dot - at));
    if (f == block->end() || !f->second.block) return false;
    size_t end = key.find('.', dot + 1);
    if (end == std::string_view::npos) return false;
    std::string_view field = key.substr(0, dot);
    std::string_view item = key.substr(dot + 1, end - dot - 1);
    if (f->second.type == ValueType::kList) {
      auto count = old.find(std::string(field) + ".#");
      if (count == old.end()) return false;
      const std::string& c = count->second;
      size_t n = 0, i = 0;
      if (std::from_chars(c.data(), c.data() + c.size(), n).ec != std::errc() ||
          std::from_chars(item.data(), item.data() + item.size(), i).ec != std::errc() || i >= n)
        return false;
    } else {
      std::string prefix(key.substr(0, end + 1));
      auto it = old.lower_bound(prefix);
      if (it == old.end() || !it->first.starts_with(prefix)) return false;
    }
    block = f->second.block.get();
    at = end + 1;
  }
}

// The zero values (false, 0) that the plan gives to primitive fields of an
// existing object which the prior state lacks: a service leaves false and 0
// out of what it answers, so the field holds its zero value, as get-ok and
// get-ok-exists read it. A field the cloud computes too: only a configured
// false or 0 is planned here, and an answer without the member says the
// object holds that zero (one whose service fills in a default of its own
// answers it, which the state then holds). An unconfigured computed field
// keeps the prior value, "" is no change already, and every element of a
// collection keeps its text.
FlatMap AbsentZeros(const SchemaMap& schema, const FlatMap& old, const FlatMap& neu) {
  FlatMap out;
  for (const auto& [k, text] : neu) {
    if (text != "false" && text != "0" && text != "-0") continue;
    if (old.contains(k)) continue;
    KeyTarget t = ResolveKey(schema, k);
    if (!t.schema || t.count || t.item) continue;
    const size_t n = t.path.size();
    if (n >= 2 && t.path[n - 2]->IsCollection() && !t.path[n - 2]->block) continue;
    const Schema& s = *t.schema;
    if (!s.UserSettable()) continue;
    if (s.type != ValueType::kBool && s.type != ValueType::kInt && s.type != ValueType::kFloat) continue;
    auto v = ParseFlatText(s.type, text);
    if (!v || !IsZeroValue(*v)) continue;
    if (!PriorHoldsItems(schema, k, old)) continue;
    out.emplace(k, text);
  }
  return out;
}

// A list configured as [] in the attribute form is a value of its own, told
// apart from one left out: a create sees it (an instance from a template
// takes none of the template's disks for it), so the plan of a new object
// holds its count of 0.
void KeepEmptyAttrLists(const SchemaMap& schema, const FlatMap& neu, InstanceDiff& diff) {
  for (const auto& [k, text] : neu) {
    if (text != "0" || !k.ends_with(".#") || diff.attributes.contains(k)) continue;
    KeyTarget t = ResolveKey(schema, k);
    if (t.schema && t.count && t.schema->config_mode == ConfigMode::kAttr) diff.attributes[k] = AttrDiff{"", "0"};
  }
}

// A block of at most one item, optional, not a setting by its presence:
// configured with zeros alone, it sends nothing (or an empty object). Its
// members the cloud fills in count among its zeros where the configuration
// leaves them unset (the planned value then holds none of them): the block
// is never sent, so the service holds none whatever it would fill in.
bool ZeroBlockShape(const Schema& s) {
  return s.block && (s.type == ValueType::kList || s.type == ValueType::kSet) && s.max_items == 1 && s.optional &&
         !s.presence_is_setting;
}

// Whether every planned key below `field` (a block field's key) holds a
// zero value: false, 0 or "" for a primitive member, no element in a
// collection member, and a nested block such as `field` itself holding
// zeros in turn.
bool PlannedZeros(const SchemaMap& schema, const FlatMap& neu, const std::string& field) {
  const std::string prefix = field + ".";
  for (auto it = neu.lower_bound(prefix); it != neu.end() && it->first.starts_with(prefix); ++it) {
    const auto& [k, text] = *it;
    if (k == field + ".#") continue;
    KeyTarget t = ResolveKey(schema, k);
    if (!t.schema) return false;
    if (t.count) {
      if (text == "0" || (text == "1" && ReadsAsNoBlock(*t.schema))) continue;
      return false;
    }
    if (t.item) continue;
    if (!t.schema->IsPrimitive()) return false;
    auto v = ParseFlatText(t.schema->type, text);
    if (!v || !IsZeroValue(*v)) return false;
  }
  return true;
}

// The blocks that the plan gives an existing object whose state lacks them
// although they are configured: a block of at most one item whose members
// are all false, 0 or empty sends nothing (or an empty object, which a
// service does not hold), so the answer has no such block and the state
// none; configured so, it is the absent block, as its zero members are the
// absent members of an item the state holds. Every planned key of the
// block, by flat key; a block in an item the state lacks goes with that
// item's own block, and one that the state holds is left to the member
// rule.
FlatMap AbsentZeroBlocks(const SchemaMap& schema, const FlatMap& old, const FlatMap& neu) {
  FlatMap out;
  for (const auto& [k, text] : neu) {
    if (text != "1" || !k.ends_with(".#")) continue;
    auto o = old.find(k);
    if (o != old.end() && o->second != "0") continue;
    const std::string field = k.substr(0, k.size() - 2);
    KeyTarget t = ResolveKey(schema, field);
    if (!t.schema || t.count || t.item) continue;
    // A block the cloud may fill in (computed) that the read found none of
    // (a count of "0") is as absent as one it never fills in.
    const bool read_none = o != old.end() && t.schema->computed;
    if (!ReadsAsNoBlock(*t.schema) && !(read_none && ZeroBlockShape(*t.schema))) continue;
    if (!PriorHoldsItems(schema, field, old) || !PlannedZeros(schema, neu, field)) continue;
    out[k] = text;
    const std::string prefix = field + ".";
    for (auto it = neu.lower_bound(prefix); it != neu.end() && it->first.starts_with(prefix); ++it)
      out[it->first] = it->second;
  }
  return out;
}

// Whether the flat state holds nothing at or below the key: no text but "",
// no count but "0" (a flattener's empty list).
bool HoldsNothingAt(const FlatMap& flat, const std::string& key) {
  if (auto it = flat.find(key); it != flat.end() && !it->second.empty()) return false;
  const std::string below = key + ".";
  for (auto it = flat.lower_bound(below); it != flat.end() && it->first.starts_with(below); ++it) {
    const bool count = it->first.ends_with(".#") || it->first.ends_with(".%");
    if (count ? it->second != "0" : !it->second.empty()) return false;
  }
  return true;
}

// The flat key of the outermost configurable field along `key`'s path that
// the read may not return: one marked so (`Schema::never_read`) or a secret
// (sensitive), which a read gives back, if at all, only where the service
// lets it ("private_key", "boot_disk.0.disk_encryption_key_raw"); "" when
// none. These are the bridge's write-only fields too.
std::string NeverReadFieldOf(const SchemaMap& schema, std::string_view key) {
  const SchemaMap* block = &schema;
  size_t at = 0;
  while (block) {
    const size_t dot = key.find('.', at);
    auto f = block->find(key.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
    if (f == block->end()) return "";
    const Schema& s = f->second;
    if ((s.never_read || s.sensitive) && s.UserSettable()) return std::string(key.substr(0, dot));
    if (dot == std::string_view::npos || !s.block) return "";
    const size_t next = key.find('.', dot + 1);  // past the item's index or set code
    if (next == std::string_view::npos) return "";
    block = s.block.get();
    at = next + 1;
  }
  return "";
}

// The list block of at most one item that holds the never-read field `f`
// in an item the state lacks ("settings" for "settings.0.password"; a set's
// item, keyed by its code, is never taken so), when that
// item can be the one the object holds: the read found none of the block
// (a count of "0": a block the cloud may fill in, whose answer it left
// out), the items around it are held, and every member the configuration
// sets in it besides the never-read ones is false, 0 or empty, which an
// answer leaves out too. "" otherwise: a block the read says is not there,
// or one configured with a member it would have given back, is a new item.
std::string UnreadItemBlock(const SchemaMap& schema, const std::string& f, const FlatMap& old,
                            const FlatMap& neu) {
  const size_t dot = f.rfind('.');
  if (dot == std::string::npos) return "";
  const size_t item_dot = f.rfind('.', dot - 1);
  if (item_dot == std::string::npos || f.substr(item_dot + 1, dot - item_dot - 1) != "0") return "";
  const std::string block = f.substr(0, item_dot);
  KeyTarget t = ResolveKey(schema, block);
  if (!t.schema || t.count || t.item || !t.schema->computed || !ZeroBlockShape(*t.schema)) return "";
  auto count = old.find(block + ".#");
  if (count == old.end() || count->second != "0" || !PriorHoldsItems(schema, block, old)) return "";
  FlatMap readable;
  const std::string prefix = block + ".";
  for (auto it = neu.lower_bound(prefix); it != neu.end() && it->first.starts_with(prefix); ++it)
    if (NeverReadFieldOf(schema, it->first).empty()) readable.insert(*it);
  return PlannedZeros(schema, readable, block) ? block : "";
}

// The configured values of the fields the read never returns that an
// imported state holds nothing of, in items it holds, by flat key; `fields`
// gets the fields' own keys. No read could have filled them in, so the
// object holds what the configuration says as far as anyone can tell: a
// plan against the nothing the import stored would replace or update a
// live object for a value nobody changed. So does the one item of a block
// that the answer leaves out when all that its configuration says beyond
// such fields is what an answer leaves out (see UnreadItemBlock): the item
// is taken whole, its count and zeros with it.
FlatMap TakenAsConfigured(const SchemaMap& schema, const FlatMap& old, const FlatMap& neu,
                          std::vector<std::string>& fields) {
  std::vector<std::string> candidates;
  for (const auto& [k, text] : neu) {
    std::string f = NeverReadFieldOf(schema, k);
    if (!f.empty() && std::find(candidates.begin(), candidates.end(), f) == candidates.end())
      candidates.push_back(std::move(f));
  }
  FlatMap out;
  for (const std::string& f : candidates) {
    if (!HoldsNothingAt(old, f) || HoldsNothingAt(neu, f)) continue;
    if (!PriorHoldsItems(schema, f, old)) {
      const std::string block = UnreadItemBlock(schema, f, old, neu);
      if (block.empty()) continue;
      for (auto it = neu.lower_bound(block); it != neu.end() && UnderKey(it->first, block); ++it)
        out[it->first] = it->second;
    }
    fields.push_back(f);
    for (auto it = neu.lower_bound(f); it != neu.end() && UnderKey(it->first, f); ++it) out[it->first] = it->second;
  }
  return out;
}

constexpr std::string_view kTimeoutOps[] = {"create", "read", "update", "delete", "default"};

// The configuration's "timeouts" block: a duration text per operation the
// type declares a time-out for (or any, when it declares a default).
Result<std::map<std::string, Duration, std::less<>>> ConfiguredTimeouts(const Resource& r, const Value& block) {
  std::map<std::string, Duration, std::less<>> out;
  if (block.is_null()) return out;
  const Value* obj = &block;
  if (block.is_array() && block.size() == 1) obj = &block[0];  // written as a block
  if (!obj->is_object()) return Fail(Error("timeouts: must be a block of durations"));
  const Timeouts& t = r.timeouts;
  auto declared = [&](std::string_view op) {
    if (t.default_) return true;
    if (op == "create") return t.create.has_value();
    if (op == "read") return t.read.has_value();
    if (op == "update") return t.update.has_value();
    if (op == "delete") return t.delete_.has_value();
    return false;
  };
  for (auto it = obj->begin(); it != obj->end(); ++it) {
    const std::string& op = it.key();
    if (it->is_null()) continue;
    bool known = false;
    for (std::string_view k : kTimeoutOps) known = known || k == op;
    if (!known) return Fail(Errorf("timeouts.%s: invalid or unknown key", op));
    if (!declared(op)) return Fail(Errorf("timeouts.%s: this resource type has no %s timeout to change", op, op));
    if (!it->is_string()) return Fail(Errorf("timeouts.%s: expected a duration text such as \"10m\"", op));
    auto d = ParseDuration(it->get<std::string>());
    if (!d) return Fail(Errorf("timeouts.%s: %v", op, d.error()));
    out[op] = *d;
  }
  return out;
}

}  // namespace

Status CheckCreate(const Resource& r, const InstanceDiff& diff, const Meta& meta, const CreateCheckRunner& run_create) {
  if (!r.check_create && !(run_create && r.create)) return Ok();
  TV_TRY(ResourceData d, ResourceData::Make(r, nullptr, &diff));
  try {
    if (!r.check_create) return run_create(r.create, d, meta);
    return r.check_create(d, meta);
  } catch (const std::exception& e) {
    return Fail(Errorf("create: unexpected value in a planned value: %s", e.what()));
  }
}

bool ReadsAsNoBlock(const Schema& s) { return !s.computed && ZeroBlockShape(s); }

Result<Value> PlanValue(const SchemaMap& schema, const Value* prior, const Value& config, ComputedKeys& computed) {
  Planner p(computed, prior == nullptr);
  return p.Block(schema, prior, &config, "");
}

namespace {

// The planned value of an existing object, its list items matched with the
// prior items they identify by the members' own rules (suppressors asked
// through `view`, the prior state as it stands).
Result<Value> PlanExisting(const SchemaMap& schema, const Value& prior, const Value& config, ComputedKeys& computed,
                           const ResourceDiff& view) {
  MemberRules rules(schema, view);
  Planner p(computed, false, &rules);
  return p.Block(schema, &prior, &config, "");
}

}  // namespace

Result<ResourceConfig> MapToResourceConfig(const SchemaMap& schema, const Value& map) {
  Value fields = map;
  Value timeouts;
  if (fields.is_object() && !schema.contains("timeouts"))
    if (auto it = fields.find("timeouts"); it != fields.end()) {
      timeouts = *it;
      fields.erase(it);
    }
  TV_TRY_STATUS(CheckSetItems(schema, fields, ""));
  TV_TRY(Value typed, ToImpliedObject(schema, fields));
  ResourceConfig c;
  for (auto it = typed.begin(); it != typed.end(); ++it)
    if (!it->is_null() && it.key() != "id") c.value[it.key()] = *it;
  if (!timeouts.is_null()) c.value["timeouts"] = std::move(timeouts);
  return c;
}

Result<InstanceDiff> Plan(const Resource& r, const InstanceState* state, const ResourceConfig& given,
                          const Meta& meta, const CreateCheckRunner& run_create, const PlanOptions& options) {
  // A "timeouts" block (not a field of the type) changes the time-outs of
  // this object's operations.
  const ResourceConfig* cfg = &given;
  ResourceConfig without_timeouts;
  std::map<std::string, Duration, std::less<>> timeouts;
  if (given.value.is_object() && !r.schema.contains("timeouts"))
    if (auto it = given.value.find("timeouts"); it != given.value.end()) {
      TV_TRY(timeouts, ConfiguredTimeouts(r, *it));
      without_timeouts.value = given.value;
      without_timeouts.value.erase("timeouts");
      cfg = &without_timeouts;
    }
  const ResourceConfig& config = *cfg;
  std::vector<std::string> warnings;
  TV_TRY_STATUS(CheckConfig(r.schema, config.value, r.deprecation_message, &warnings));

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
  Value planned;
  if (exists) {
    InstanceDiff none;
    ResourceDiff before(&r.schema, state->id, &old_flat, &prior, &none);
    before.SetConfig(&config.value);
    before.SetProviderMeta(&meta);
    TV_TRY(planned, PlanExisting(r.schema, prior, config.value, computed, before));
  } else {
    TV_TRY(planned, PlanValue(r.schema, nullptr, config.value, computed));
  }
  FlatMap planned_flat = Flatten(r.schema, planned);
  // The prior as the plan compares it: with the zero values it lacks.
  FlatMap absent_zeros;
  if (exists) {
    absent_zeros = AbsentZeros(r.schema, old_flat, planned_flat);
    absent_zeros.merge(AbsentZeroBlocks(r.schema, old_flat, planned_flat));
  }
  // After an import, what the read never returns is as configured.
  std::vector<std::string> taken_fields;
  FlatMap taken;
  if (exists && state->Imported()) taken = TakenAsConfigured(r.schema, old_flat, planned_flat, taken_fields);
  FlatMap seen_flat = old_flat;
  Value seen = prior;
  if (!absent_zeros.empty() || !taken.empty()) {
    for (const auto& [k, text] : absent_zeros) seen_flat[k] = text;
    for (const auto& [k, text] : taken) seen_flat[k] = text;
    TV_TRY(seen, Unflatten(r.schema, seen_flat));
  }
  InstanceDiff diff;
  DiffAttrs(r.schema, seen_flat, planned_flat, "", diff);
  if (!exists) KeepEmptyAttrLists(r.schema, planned_flat, diff);
  MarkComputed(r.schema, seen_flat, computed, diff);

  std::string id = exists ? state->id : "";
  ResourceDiff view(&r.schema, id, &seen_flat, &seen, &diff);
  // Suppressors may read what was configured and the provider's settings.
  view.SetConfig(&config.value);
  view.SetProviderMeta(&meta);
  Suppress(r.schema, view, diff);
  RemovedSetItemsLeaveWhole(r.schema, seen_flat, planned_flat, diff);
  PairSetItems(r.schema, seen, planned, view, diff);
  std::vector<std::string> edited;
  if (r.customize_diff) {
    ResourceDiff custom(&r.schema, id, &seen_flat, &seen, &diff);
    custom.SetConfig(&config.value);
    custom.SetProviderMeta(&meta);
    TV_TRY_STATUS(r.customize_diff(custom, meta));
    edited = custom.EditedKeys();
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
    for (const std::string& k : edited) KeepEdit(k, old_flat, diff, replace);
    for (auto& [k, a] : replace.attributes) a.requires_new = false;
    for (const auto& k : replacing)
      if (auto it = replace.attributes.find(k); it != replace.attributes.end()) it->second.requires_new = true;
    diff = std::move(replace);
  } else {
    diff.absent_zeros = std::move(absent_zeros);
    diff.taken = std::move(taken);
    for (const std::string& f : taken_fields) {
      std::string w = Sprintf(kTakenAsConfigured, f);
      log::Warningf("%s", w);
      warnings.push_back(std::move(w));
    }
  }
  if (!exists || diff.RequiresNew()) diff.attributes["id"] = ComputedAttr("", false);
  // What the create would refuse is refused here, before the apply sends
  // anything or deletes the object a replacement replaces.
  if (!exists || (options.check_replacement_create && diff.RequiresNew()))
    TV_TRY_STATUS(CheckCreate(r, diff, meta, run_create));
  // Whatever step planned an attribute (the comparison, a computed key, the
  // type's own step, the unchanged texts a replacement carries over), a
  // sensitive one is marked so.
  MarkSensitive(r.schema, diff);
  diff.timeouts = std::move(timeouts);
  diff.warnings = std::move(warnings);
  return diff;
}

}  // namespace platform::vz
