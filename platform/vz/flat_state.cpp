/*
 * Converts typed values to flat text attributes and back, with the schema steering both
 * directions. A collection becomes a count key plus one key or group of keys per item; null
 * becomes no key at all, so a missing count means unset and a count of "0" means empty. Block and
 * field functions call each other down the nesting, and when reading they share one allowance that
 * bounds how many items a count can claim without keys. StateToMap and MapToState wrap this for a
 * whole instance state, adding its id and schema version.
 */
#include "platform/vz/flat_state.h"

#include <charconv>

#include "platform/vz/hash.h"
#include "platform/vz/set.h"
#include "platform/vz/value.h"

namespace platform::vz {

// Gives 0 when the entry is missing or does not start with a number, because from_chars leaves `v`
// untouched on failure.
int InstanceState::SchemaVersion() const {
  auto it = meta.find("schema_version");
  if (it == meta.end()) return 0;
  int v = 0;
  std::from_chars(it->second.data(), it->second.data() + it->second.size(), v);
  return v;
}

bool InstanceState::Imported() const {
  auto it = meta.find(std::string(kImportedMeta));
  return it != meta.end() && it->second == "true";
}

// A list ["a", "b"] at "tags" becomes "tags.#" = "2", "tags.0" = "a" and "tags.1" = "b". A value
// whose shape does not fit a collection type writes nothing.
void FlattenField(const Schema& s, const Value& v, std::string_view key, FlatMap& out) {
  if (v.is_null()) return;
  switch (s.type) {
    case ValueType::kList:
    case ValueType::kSet: {
      if (!v.is_array()) return;
      std::string base(key);
      out[base + ".#"] = std::to_string(v.size());
      for (size_t i = 0; i < v.size(); ++i) {
        // A set item is keyed by a hash of its contents, so its place in the array does not affect
        // its keys, and equal items share the same ones.
        std::string k = base + "." +
                        (s.type == ValueType::kSet ? SetCodeText(HashSetItem(s, v[i])) : std::to_string(i));
        if (s.block) {
          Flatten(*s.block, v[i], out, k);
        } else {
          FlattenField(s.ElemSchema(), v[i], k, out);
        }
      }
      return;
    }
    case ValueType::kMap: {
      if (!v.is_object()) return;
      std::string base(key);
      out[base + ".%"] = std::to_string(v.size());
      for (auto it = v.begin(); it != v.end(); ++it) FlattenField(s.ElemSchema(), it.value(), base + "." + it.key(), out);
      return;
    }
    default:
      out[std::string(key)] = FlatText(v);
  }
}

// Members that the schema does not know are skipped. An item that is empty or not an object leaves
// no key, which is why reading has to allow for keyless list items.
void Flatten(const SchemaMap& schema, const Value& obj, FlatMap& out, std::string_view prefix) {
  if (!obj.is_object()) return;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    auto f = schema.find(it.key());
    if (f == schema.end()) continue;
    FlattenField(f->second, it.value(), JoinKey(prefix, it.key()), out);
  }
}

FlatMap Flatten(const SchemaMap& schema, const Value& obj) {
  FlatMap out;
  Flatten(schema, obj, out);
  return out;
}

namespace {

// Items of a list that left no key (an empty block, an unset element) are
// believed only as long as this allowance lasts: 10,000 per state, and one
// more per attribute, so that a count alone cannot make a state of any size
// while every state written here reads back.
struct Allowance {
  // Passed by reference through one whole Unflatten call, so nested lists draw on the same budget
  // instead of each getting its own.
  std::size_t keyless;
};
constexpr std::size_t kKeylessItems = 10000;

Result<Value> UnflattenBlock(const SchemaMap& schema, const FlatMap& attrs, const std::string& prefix, Allowance& a);

// The whole text must be a non-negative number; "", "-1" and "3x" are errors, not zero.
Result<std::size_t> ParseCount(const std::string& key, const std::string& text) {
  std::size_t n = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size())
    return Fail(Errorf("%s: invalid count %q", key, text));
  return n;
}

// The number of list items under prefix ("rule." for "rule.0.name") with an
// index below the count. Keys at or above it are left over from a longer
// list (a diff applied to flat keys can leave them) and are not read.
std::size_t ListItemsPresent(const FlatMap& attrs, const std::string& prefix, std::size_t count) {
  std::size_t present = 0;
  // No accepted index can equal this start value, since an index must be below `count`.
  std::size_t last = static_cast<std::size_t>(-1);
  for (auto it = attrs.lower_bound(prefix); it != attrs.end() && it->first.starts_with(prefix); ++it) {
    std::string_view rest = std::string_view(it->first).substr(prefix.size());
    std::string_view index = rest.substr(0, rest.find('.'));
    std::size_t i = 0;
    auto r = std::from_chars(index.data(), index.data() + index.size(), i);
    if (index.empty() || r.ec != std::errc() || r.ptr != index.data() + index.size() || i >= count) continue;
    // Sorted order puts "rule.1.x" before "rule.10.x" ('.' sorts before digits), so the keys of
    // one index stand together and comparing with the last index counts it once.
    if (i != last) ++present;
    last = i;
  }
  // Indexes written with leading zeros can count twice: under a count of 3, "01", "02", "1" and
  // "2" add up to 4. The cap keeps the caller's unsigned subtraction from wrapping around.
  return std::min(present, count);
}

// Null means that the state holds nothing for the key, as opposed to an empty collection;
// UnflattenBlock then leaves the field out.
Result<Value> UnflattenField(const Schema& s, const FlatMap& attrs, const std::string& key, Allowance& a) {
  switch (s.type) {
    case ValueType::kList: {
      auto c = attrs.find(key + ".#");
      if (c == attrs.end()) return Value(nullptr);
      TV_TRY(std::size_t n, ParseCount(c->first, c->second));
      // The count must match the items present.
      const std::size_t present = ListItemsPresent(attrs, key + ".", n);
      const std::size_t keyless = n - present;
      // Checked before any item is built. A state with the single attribute "disk.#" = "20000" has
      // an allowance of 10001 and 20000 keyless items, so it fails here.
      if (keyless > a.keyless)
        return Fail(Errorf("%s: the count %q does not match the %d elements present", c->first, c->second, present));
      a.keyless -= keyless;
      Value out = Value::array();
      for (std::size_t i = 0; i < n; ++i) {
        std::string k = key + "." + std::to_string(i);
        if (s.block) {
          TV_TRY(Value item, UnflattenBlock(*s.block, attrs, k, a));
          out.push_back(std::move(item));
        } else {
          TV_TRY(Value item, UnflattenField(s.ElemSchema(), attrs, k, a));
          // An unset element becomes its type's zero value so that the items after it keep their
          // positions.
          out.push_back(item.is_null() ? ZeroValue(s.ElemSchema().type) : std::move(item));
        }
      }
      return out;
    }
    // Only the presence of the count matters here, not its text: the items are found by the codes
    // in the keys and come out in the text order of those codes.
    case ValueType::kSet: {
      auto c = attrs.find(key + ".#");
      if (c == attrs.end()) return Value(nullptr);
      std::string prefix = key + ".";
      std::vector<std::string> codes;
      for (auto it = attrs.lower_bound(prefix); it != attrs.end() && it->first.starts_with(prefix); ++it) {
        std::string_view rest = std::string_view(it->first).substr(prefix.size());
        std::string_view code = rest.substr(0, rest.find('.'));
        if (code == "#") continue;
        // Several keys of one block item share a code; they are adjacent in the sorted map, so a
        // look at the last code is enough to avoid duplicates.
        if (codes.empty() || codes.back() != code) codes.emplace_back(code);
      }
      Value out = Value::array();
      for (const std::string& code : codes) {
        if (s.block) {
          TV_TRY(Value item, UnflattenBlock(*s.block, attrs, prefix + code, a));
          out.push_back(std::move(item));
        } else {
          TV_TRY(Value item, UnflattenField(s.ElemSchema(), attrs, prefix + code, a));
          if (!item.is_null()) out.push_back(std::move(item));
        }
      }
      return out;
    }
    case ValueType::kMap: {
      std::string count = key + ".%";
      // As for sets, the count only tells an empty map from an unset one; the entries come from
      // the keys themselves.
      if (!attrs.contains(count)) return Value(nullptr);
      std::string prefix = key + ".";
      Value out = Value::object();
      for (auto it = attrs.lower_bound(prefix); it != attrs.end() && it->first.starts_with(prefix); ++it) {
        if (it->first == count) continue;
        auto v = ParseFlatText(s.ElemSchema().type, it->second);
        if (!v) return Fail(Errorf("%s%w", it->first, v.error()));
        // Everything after the prefix is the entry's name, so names with dots survive the round
        // trip.
        out[it->first.substr(prefix.size())] = std::move(*v);
      }
      return out;
    }
    default: {
      auto it = attrs.find(key);
      if (it == attrs.end()) return Value(nullptr);
      auto v = ParseFlatText(s.type, it->second);
      if (!v) return Fail(Errorf("%s%w", key, v.error()));
      return *v;
    }
  }
}

Result<Value> UnflattenBlock(const SchemaMap& schema, const FlatMap& attrs, const std::string& prefix, Allowance& a) {
  Value obj = Value::object();
  // Driven by the schema, so attributes for fields it does not have are dropped without an error.
  for (const auto& [name, field] : schema) {
    TV_TRY(Value v, UnflattenField(field, attrs, JoinKey(prefix, name), a));
    if (!v.is_null()) obj[name] = std::move(v);
  }
  return obj;
}

}  // namespace

Result<Value> Unflatten(const SchemaMap& schema, const FlatMap& attrs) {
  Allowance a{kKeylessItems + attrs.size()};
  return UnflattenBlock(schema, attrs, "", a);
}

Result<Value> StateToMap(const SchemaMap& schema, const InstanceState* state) {
  Value typed = Value::object();
  if (state) {
    TV_TRY(typed, Unflatten(schema, state->attributes));
    // A schema with its own "id" field has already read it from the attributes; otherwise the
    // state's id is added here. A null state skips all this and converts an empty object.
    if (!state->id.empty() && !schema.contains("id")) typed["id"] = state->id;
  }
  return ToImpliedObject(schema, typed);
}

// Builds a fresh state whose meta holds the schema version alone, so other meta entries of an
// earlier state do not survive StateToMap followed by MapToState.
Result<InstanceState> MapToState(const SchemaMap& schema, const Value& map, int schema_version) {
  TV_TRY(Value typed, ToImpliedObject(schema, map));
  InstanceState s;
  if (auto it = typed.find("id"); it != typed.end() && it->is_string()) s.id = it->get<std::string>();
  Flatten(schema, typed, s.attributes);
  // Must be written separately because Flatten skips an "id" that the schema does not declare.
  if (!s.id.empty()) s.attributes["id"] = s.id;
  s.meta["schema_version"] = std::to_string(schema_version);
  return s;
}

}  // namespace platform::vz
