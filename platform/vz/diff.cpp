#include "platform/vz/diff.h"

#include "platform/vz/value.h"

namespace platform::vz {

bool InstanceDiff::RequiresNew() const {
  for (const auto& [k, a] : attributes)
    if (a.requires_new) return true;
  return false;
}

std::vector<std::string> InstanceDiff::RequiresNewKeys() const {
  std::vector<std::string> keys;
  for (const auto& [k, a] : attributes)
    if (a.requires_new) keys.push_back(k);
  return keys;
}

namespace {

bool Under(std::string_view key, std::string_view prefix) {
  if (prefix.empty() || key == prefix) return true;
  return key.size() > prefix.size() && key.starts_with(prefix) && key[prefix.size()] == '.';
}

// The collection key of a count key ("a.#" -> "a").
std::string_view CollectionOf(std::string_view key) {
  if (key.ends_with(".#") || key.ends_with(".%")) return key.substr(0, key.size() - 2);
  return {};
}

void EraseUnder(FlatMap& attrs, std::string_view prefix) {
  std::string p(prefix);
  attrs.erase(p);
  p += '.';
  for (auto it = attrs.lower_bound(p); it != attrs.end() && it->first.starts_with(p);) it = attrs.erase(it);
}

}  // namespace

FlatMap ApplyDiff(const FlatMap& old, const InstanceDiff& diff, ComputedKeys* computed) {
  FlatMap out = old;
  for (const auto& [k, a] : diff.attributes) {
    if (a.new_removed) {
      out.erase(k);
    } else if (a.new_computed) {
      std::string_view coll = CollectionOf(k);
      if (coll.empty()) {
        out.erase(k);
      } else {
        EraseUnder(out, coll);
      }
      if (computed) computed->insert(k);
    } else {
      out[k] = a.new_value;
    }
  }
  return out;
}

bool KeyForcesNew(const SchemaMap& schema, std::string_view key) {
  KeyTarget t = ResolveKey(schema, key);
  if (!t.schema) return false;
  size_t n = t.path.size();
  for (size_t i = 0; i + 1 < n; ++i)
    if (t.path[i]->type == ValueType::kSet && t.path[i]->force_new) return true;
  const Schema* last = t.path.back();
  if (n >= 2 && t.path[n - 2]->IsCollection() && !t.path[n - 2]->block)
    return t.path[n - 2]->force_new || last->force_new;
  return last->force_new;
}

bool KeySensitive(const SchemaMap& schema, std::string_view key) {
  KeyTarget t = ResolveKey(schema, key);
  for (const Schema* s : t.path)
    if (s->sensitive) return true;
  return false;
}

void MarkSensitive(const SchemaMap& schema, InstanceDiff& diff) {
  for (auto& [k, a] : diff.attributes) a.sensitive = a.sensitive || KeySensitive(schema, k);
}

namespace {
// An element of a primitive list, set or map ("labels.env", "tags.0"):
// its text is a value, "" and "0" included.
bool ElementKey(const KeyTarget& t) {
  const size_t n = t.path.size();
  return t.schema && !t.count && n >= 2 && t.path[n - 2]->IsCollection() && !t.path[n - 2]->block;
}

// A key that the plan leaves out stands for its type's zero text ("",
// "false", "0", a count of "0"), so a prior zero value is no change. A key
// that the prior state lacks stands for "": a planned "false" or "0" is a
// change (so that operations see it), an empty count only for a computed
// collection. Elements of primitive collections are values: one added or
// dropped is a change, whatever its text.
bool DroppedIsZero(const SchemaMap& schema, std::string_view key, const std::string& old_text) {
  KeyTarget t = ResolveKey(schema, key);
  if (ElementKey(t)) return false;
  if (old_text.empty()) return true;
  if (old_text != "0" && old_text != "false") return false;
  if (!t.schema) return false;
  if (t.count) return old_text == "0";
  switch (t.schema->type) {
    case ValueType::kBool: return old_text == "false";
    case ValueType::kInt:
    case ValueType::kFloat: return old_text == "0";
    default: return false;
  }
}

// True when `key` lies in an item of a set that `neu` no longer holds (no
// key of `neu` is under that item's code). Such a key is removed whatever
// its old text: a zero value left behind would make the set read back with
// an item that no configuration and no answer holds.
bool InRemovedSetItem(const SchemaMap& schema, std::string_view key, const FlatMap& neu) {
  return !RemovedSetItemOf(schema, key, neu).empty();
}

bool AddedIsEmpty(const SchemaMap& schema, std::string_view key, const std::string& new_text) {
  if (!new_text.empty() && new_text != "0") return false;
  KeyTarget t = ResolveKey(schema, key);
  if (ElementKey(t)) return false;
  if (new_text.empty()) return true;
  // A count of 0 against none: nothing for a field that is not computed, for
  // a list of values and for one in the attribute form, whose [] is the
  // user's (none is what the cloud answers for an emptied list).
  return t.schema && t.count &&
         (!t.schema->computed || !t.schema->block || t.schema->config_mode == ConfigMode::kAttr);
}
}  // namespace

std::string RemovedSetItemOf(const SchemaMap& schema, std::string_view key, const FlatMap& neu) {
  const SchemaMap* block = &schema;
  size_t at = 0;
  while (block && at < key.size()) {
    size_t end = key.find('.', at);
    if (end == std::string_view::npos) return "";
    auto f = block->find(key.substr(at, end - at));
    if (f == block->end()) return "";
    const Schema& field = f->second;
    if (field.type != ValueType::kList && field.type != ValueType::kSet) return "";
    size_t itemEnd = key.find('.', end + 1);
    if (itemEnd == std::string_view::npos) itemEnd = key.size();
    if (field.type == ValueType::kSet) {
      std::string item(key.substr(0, itemEnd));
      if (key.substr(end + 1, itemEnd - end - 1) == "#") return "";
      auto it = neu.lower_bound(item);
      if (it == neu.end() || !Under(it->first, item)) return item;
    }
    block = field.block.get();
    at = itemEnd + 1;
  }
  return "";
}

void DiffAttrs(const SchemaMap& schema, const FlatMap& old, const FlatMap& neu, std::string_view prefix,
               InstanceDiff& out) {
  auto add = [&](const std::string& k, const std::string* o, const std::string* n) {
    if ((!o && AddedIsEmpty(schema, k, *n)) || (!n && DroppedIsZero(schema, k, *o) && !InRemovedSetItem(schema, k, neu)))
      return;
    AttrDiff a;
    if (o) a.old_value = *o;
    if (n) {
      a.new_value = *n;
    } else {
      a.new_removed = true;
    }
    a.requires_new = KeyForcesNew(schema, k);
    a.sensitive = KeySensitive(schema, k);
    out.attributes[k] = std::move(a);
  };
  std::string start(prefix);
  auto oi = prefix.empty() ? old.begin() : old.lower_bound(start);
  auto ni = prefix.empty() ? neu.begin() : neu.lower_bound(start);
  auto in_range = [&](const FlatMap& m, FlatMap::const_iterator it) {
    return it != m.end() && Under(it->first, prefix);
  };
  while (in_range(old, oi) || in_range(neu, ni)) {
    bool o_ok = in_range(old, oi), n_ok = in_range(neu, ni);
    if (o_ok && (!n_ok || oi->first < ni->first)) {
      add(oi->first, &oi->second, nullptr);
      ++oi;
    } else if (n_ok && (!o_ok || ni->first < oi->first)) {
      add(ni->first, nullptr, &ni->second);
      ++ni;
    } else {
      if (oi->second != ni->second) add(oi->first, &oi->second, &ni->second);
      ++oi;
      ++ni;
    }
  }
}

ResourceDiff::ResourceDiff(const SchemaMap* schema, std::string id, const FlatMap* old_attrs, const Value* old_value,
                           InstanceDiff* diff)
    : Accessor(schema), id_(std::move(id)), old_attrs_(old_attrs), old_(old_value), diff_(diff) {}

void ResourceDiff::Refresh() const {
  if (!stale_) return;
  computed_.clear();
  FlatMap planned = ApplyDiff(*old_attrs_, *diff_, &computed_);
  auto v = Unflatten(*schema_, planned);
  new_ = v ? std::move(*v) : Value::object();
  stale_ = false;
}

const Value& ResourceDiff::NewValue() const {
  Refresh();
  return new_;
}

const ComputedKeys& ResourceDiff::Computed() const {
  Refresh();
  return computed_;
}

// A computed key is one whose own field is computed (for an element of a
// primitive collection, the collection's field), at any depth of blocks.
Status ResourceDiff::CheckComputed(std::string_view op, std::string_view key) const {
  KeyTarget t = ResolveKey(*schema_, key);
  size_t n = t.path.size();
  bool computed = t.schema && n > 0 &&
                  (t.path[n - 1]->computed ||
                   (n >= 2 && t.path[n - 2]->IsCollection() && !t.path[n - 2]->block && t.path[n - 2]->computed));
  if (!computed) return Fail(Errorf("%s only operates on computed keys - %s is not one", op, key));
  return Ok();
}

void ResourceDiff::DropUnder(std::string_view key) {
  for (auto it = diff_->attributes.begin(); it != diff_->attributes.end();) {
    if (Under(it->first, key)) {
      it = diff_->attributes.erase(it);
    } else {
      ++it;
    }
  }
  stale_ = true;
}

Status ResourceDiff::Clear(std::string_view key) {
  TV_TRY_STATUS(CheckComputed("Clear", key));
  DropUnder(key);
  edited_.emplace_back(key);
  return Ok();
}

Status ResourceDiff::ForceNew(std::string_view key) {
  if (!HasChange(key)) return Fail(Errorf("ForceNew: No changes for %s", key));
  for (auto& [k, a] : diff_->attributes)
    if (Under(k, key)) a.requires_new = true;
  return Ok();
}

Status ResourceDiff::SetNew(std::string_view key, const Value& value) {
  TV_TRY_STATUS(CheckComputed("SetNew", key));
  KeyTarget t = ResolveKey(*schema_, key);
  TV_TRY(Value typed, CoerceField(*t.schema, value, key));
  FlatMap neu;
  FlattenField(*t.schema, typed, key, neu);
  DropUnder(key);
  InstanceDiff part;
  DiffAttrs(*schema_, *old_attrs_, neu, key, part);
  diff_->attributes.merge(part.attributes);
  edited_.emplace_back(key);
  return Ok();
}

Status ResourceDiff::SetNewComputed(std::string_view key) {
  TV_TRY_STATUS(CheckComputed("SetNewComputed", key));
  KeyTarget t = ResolveKey(*schema_, key);
  std::string k(key);
  if (t.schema->type == ValueType::kMap) {
    k += ".%";
  } else if (t.schema->type == ValueType::kList || t.schema->type == ValueType::kSet) {
    k += ".#";
  }
  DropUnder(key);
  auto it = old_attrs_->find(k);
  AttrDiff& a = diff_->attributes[k] = ComputedAttr(it != old_attrs_->end() ? it->second : "", KeyForcesNew(*schema_, k));
  a.sensitive = KeySensitive(*schema_, k);
  edited_.emplace_back(key);
  return Ok();
}

std::vector<std::string> ResourceDiff::GetChangedKeysPrefix(std::string_view prefix) const {
  std::vector<std::string> keys;
  for (const auto& [k, a] : diff_->attributes)
    if (Under(k, prefix)) keys.push_back(k);
  return keys;
}

CustomizeDiffFunc All(std::vector<CustomizeDiffFunc> steps) {
  return [steps = std::move(steps)](ResourceDiff& d, const Meta& meta) -> Status {
    std::vector<Error> errs;
    for (const auto& f : steps)
      if (auto s = f(d, meta); !s) errs.push_back(s.error());
    if (errs.empty()) return Ok();
    if (errs.size() == 1) return Fail(errs.front());
    return Fail(Error::Join(std::move(errs)));
  };
}

CustomizeDiffFunc Sequence(std::vector<CustomizeDiffFunc> steps) {
  return [steps = std::move(steps)](ResourceDiff& d, const Meta& meta) -> Status {
    for (const auto& f : steps) TV_TRY_STATUS(f(d, meta));
    return Ok();
  };
}

CustomizeDiffFunc If(DiffCondition cond, CustomizeDiffFunc step) {
  return [cond = std::move(cond), step = std::move(step)](ResourceDiff& d, const Meta& meta) -> Status {
    if (cond(d, meta)) return step(d, meta);
    return Ok();
  };
}

CustomizeDiffFunc IfValueChange(std::string key, ChangeCondition cond, CustomizeDiffFunc step) {
  return [key = std::move(key), cond = std::move(cond), step = std::move(step)](ResourceDiff& d,
                                                                                const Meta& meta) -> Status {
    if (!d.HasChange(key)) return Ok();
    auto [o, n] = d.GetChange(key);
    if (cond(o, n, meta)) return step(d, meta);
    return Ok();
  };
}

CustomizeDiffFunc ForceNewIfChange(std::string key, ChangeCondition cond) {
  std::string k = key;
  return IfValueChange(std::move(key), std::move(cond),
                       [k = std::move(k)](ResourceDiff& d, const Meta&) { return d.ForceNew(k); });
}

}  // namespace platform::vz
