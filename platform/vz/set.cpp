/*
 * Hashes set items, puts sets in order and completes block items with zero values. CompleteBlock
 * and WithCompleteSetItems call each other to descend through nested blocks, and filling stays on
 * below the first set entered. NormaliseSet and FindSetItem derive codes by the same rules, so a
 * code from one finds its item in the other.
 */
#include "platform/vz/set.h"

#include <algorithm>

#include "platform/vz/hash.h"

namespace platform::vz {

SchemaSetFunc SetHashFunc(const Schema& set_field) {
  if (set_field.set_hash) return set_field.set_hash;
  if (set_field.block) return HashResource(set_field.block);
  return HashPrimitive();
}

namespace {
// `fill`: the item lies inside a set item, so its unset fields take their
// zero values; blocks nested in it are completed the same way.
Value CompleteBlock(const SchemaMap& block, const Value& item, bool fill) {
  Value out = item.is_object() ? item : Value::object();
  for (const auto& [name, field] : block) {
    auto it = out.find(name);
    if (it == out.end() || it->is_null()) {
      // A nested collection that is unset becomes an empty one, so there are no items to descend
      // into.
      if (fill) out[name] = ZeroValue(field.type);
    } else if (field.block) {
      *it = WithCompleteSetItems(field, std::move(*it), fill);
    }
  }
  return out;
}
}  // namespace

Value WithZeroFields(const SchemaMap& block, const Value& item) { return CompleteBlock(block, item, true); }

Value WithCompleteSetItems(const Schema& field, Value v, bool in_set) {
  if (!field.block) return v;
  bool fill = in_set || field.type == ValueType::kSet;
  if (v.is_object()) return CompleteBlock(*field.block, v, fill);
  if (v.is_array())
    for (Value& item : v) item = CompleteBlock(*field.block, item, fill);
  return v;
}

int HashSetItem(const Schema& set_field, const Value& item) {
  if (set_field.block) {
    // Only the field's own hash function gets the completed item; the default route serialises the
    // item as given.
    if (set_field.set_hash) return set_field.set_hash(WithZeroFields(*set_field.block, item));
    return HashString(SerializeForHash(*set_field.block, item));
  }
  return SetHashFunc(set_field)(item);
}

Value NormaliseSet(const Schema& set_field, const Value& items) {
  if (!items.is_array()) return Value::array();
  struct Entry {
    std::string code;
    const Value* item;
  };
  std::vector<Entry> entries;
  entries.reserve(items.size());
  // An empty function marks a set of blocks, whose items must go through HashSetItem to be
  // completed first where needed.
  SchemaSetFunc custom = set_field.block ? SchemaSetFunc() : SetHashFunc(set_field);
  for (const Value& item : items) {
    if (item.is_null()) continue;
    int h = custom ? custom(item) : HashSetItem(set_field, item);
    entries.push_back({SetCodeText(h), &item});
  }
  // Codes compare as text, so "10" sorts before "9". The sort must be stable: the loop below keeps
  // the first entry of each code, which has to be the first one given.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.code < b.code; });
  Value out = Value::array();
  const std::string* last = nullptr;
  for (const Entry& e : entries) {
    if (last && *last == e.code) continue;
    out.push_back(*e.item);
    last = &e.code;
  }
  return out;
}

const Value* FindSetItem(const Schema& set_field, const Value& items, std::string_view code) {
  if (!items.is_array()) return nullptr;
  for (const Value& item : items)
    if (SetCodeText(HashSetItem(set_field, item)) == code) return &item;
  return nullptr;
}

}  // namespace platform::vz
