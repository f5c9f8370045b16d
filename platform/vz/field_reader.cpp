/*
 * Walks a dotted flat key through a schema and a typed value in step, so that one field can be
 * read or replaced without touching its siblings. The schema of the current block decides what the
 * next segment means: a field name, a list index, a set code or a map entry. Reading is a loop,
 * while writing recurses so that each set on the path can be normalised again on the way out. A
 * read that finds nothing still carries the field's schema, from which ValueOrZero makes a typed
 * zero.
 */
#include "platform/vz/field_reader.h"

#include <charconv>

#include "platform/vz/set.h"

namespace platform::vz {

namespace {

// Consumes the segment: "disk.0.size" returns "disk" and leaves "0.size". After the last one
// `rest` is empty, which the callers take as the end of the key.
std::string_view NextSegment(std::string_view& rest) {
  size_t dot = rest.find('.');
  std::string_view seg = rest.substr(0, dot);
  rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  return seg;
}

// The whole text must be a number: "", "-1", "1x" and a value too large for size_t give none.
std::optional<size_t> ParseIndex(std::string_view s) {
  size_t n = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), n);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return n;
}

// A member stored as null counts as absent, just like a missing one.
const Value* Member(const Value* obj, std::string_view name) {
  if (!obj || !obj->is_object()) return nullptr;
  auto it = obj->find(name);
  if (it == obj->end() || it->is_null()) return nullptr;
  return &*it;
}

const Value* Item(const Schema& s, const Value* coll, std::string_view seg) {
  if (!coll || !coll->is_array()) return nullptr;
  if (s.type == ValueType::kSet) return FindSetItem(s, *coll, seg);
  auto i = ParseIndex(seg);
  if (!i || *i >= coll->size()) return nullptr;
  return &(*coll)[*i];
}

// Resolves the full key by schema alone, so a field below a missing item keeps its type; a count
// there reads 0 with `exists` still false.
FieldRead Absent(const SchemaMap& schema, std::string_view key) {
  KeyTarget t = ResolveKey(schema, key);
  FieldRead r;
  r.schema = t.schema;
  r.count = t.count;
  if (t.count) r.value = std::int64_t{0};
  return r;
}

}  // namespace

FieldRead ReadField(const SchemaMap& schema, const Value& obj, std::string_view key) {
  const SchemaMap* block = &schema;
  const Value* cur = &obj;
  std::string_view rest = key;
  bool in_set = false;
  while (true) {
    std::string_view name = NextSegment(rest);
    auto f = block->find(name);
    if (f == block->end()) return {};
    const Schema& s = f->second;
    const Value* v = Member(cur, name);
    if (rest.empty()) return FieldRead{v ? *v : Value(nullptr), v != nullptr, &s, false, in_set};
    if (s.type == ValueType::kMap) {
      if (rest == "%") return FieldRead{Value(std::int64_t(v && v->is_object() ? v->size() : 0)), v != nullptr, &s, true, in_set};
      // The rest of the key is taken whole, dots included: "labels.a.b" reads the entry "a.b".
      const Value* e = Member(v, rest);
      return FieldRead{e ? *e : Value(nullptr), e != nullptr, &s.ElemSchema(), false, in_set};
    }
    if (s.type != ValueType::kList && s.type != ValueType::kSet) return {};
    std::string_view seg = NextSegment(rest);
    if (seg == "#") {
      if (!rest.empty()) return {};
      return FieldRead{Value(std::int64_t(v && v->is_array() ? v->size() : 0)), v != nullptr, &s, true, in_set};
    }
    const Value* item = Item(s, v, seg);
    if (!item) return Absent(schema, key);
    in_set = in_set || s.type == ValueType::kSet;
    // An item of a block collection is returned with the collection's own schema, since that is
    // what holds the block's fields; ValueOrZero relies on it.
    if (rest.empty()) return FieldRead{*item, true, s.block ? &s : &s.ElemSchema(), false, in_set};
    if (!s.block) return {};
    block = s.block.get();
    cur = item;
  }
}

Result<FieldRead> ReadFlatField(const SchemaMap& schema, const FlatMap& attrs, std::string_view key) {
  TV_TRY(Value obj, Unflatten(schema, attrs));
  return ReadField(schema, obj, key);
}

Value ValueOrZero(const FieldRead& r) {
  // Comes before the `exists` test because the schema of a count is the collection's: a missing
  // list's count must give 0, not the zero value of a list.
  if (r.count) return r.value;
  if (r.exists) return r.schema && r.schema->block ? WithCompleteSetItems(*r.schema, r.value, r.in_set) : r.value;
  if (!r.schema) return nullptr;
  return ZeroValue(r.schema->type);
}

namespace {

// `rest` shrinks with each level, while `key` stays whole for the error messages.
Status WriteIn(const SchemaMap& block, Value& obj, std::string_view rest, const Value& v, std::string_view key) {
  std::string_view name = NextSegment(rest);
  auto f = block.find(name);
  if (f == block.end()) return Fail(Errorf("Invalid address to set: %q", key));
  if (!obj.is_object()) obj = Value::object();
  if (rest.empty()) {
    if (v.is_null()) {
      obj.erase(std::string(name));
    } else {
      obj[std::string(name)] = v;
    }
    return Ok();
  }
  const Schema& s = f->second;
  Value& child = obj[std::string(name)];
  if (s.type == ValueType::kMap) {
    if (rest == "%") return Fail(Errorf("Invalid address to set: %q", key));
    if (!child.is_object()) child = Value::object();
    if (v.is_null()) {
      child.erase(std::string(rest));
    } else {
      child[std::string(rest)] = v;
    }
    return Ok();
  }
  if (s.type != ValueType::kList && s.type != ValueType::kSet) return Fail(Errorf("Invalid address to set: %q", key));
  std::string_view seg = NextSegment(rest);
  Value* item = nullptr;
  if (child.is_array()) {
    if (s.type == ValueType::kSet) {
      item = const_cast<Value*>(FindSetItem(s, child, seg));
    } else if (auto i = ParseIndex(seg); i && *i < child.size()) {
      item = &child[*i];
    }
  }
  // Items are never created here: an index at or past the end, or an unknown code, fails. To add
  // an item, write the whole collection.
  if (!item) return Fail(Errorf("Invalid address to set: %q", key));
  // Null resets an item to an empty block or a zero element instead of erasing it, so later list
  // items keep their indexes.
  if (rest.empty()) {
    *item = v.is_null() ? (s.block ? Value::object() : ZeroValue(s.ElemSchema().type)) : v;
  } else {
    if (!s.block) return Fail(Errorf("Invalid address to set: %q", key));
    TV_TRY_STATUS(WriteIn(*s.block, *item, rest, v, key));
  }
  // A set item's code is derived from its contents, so a write can change it, and the key just
  // used may no longer find the item. Nested sets are normalised innermost first.
  if (s.type == ValueType::kSet) child = NormaliseSet(s, child);
  return Ok();
}

}  // namespace

Status WriteField(const SchemaMap& schema, Value& obj, std::string_view key, const Value& v) {
  return WriteIn(schema, obj, key, v, key);
}

}  // namespace platform::vz
