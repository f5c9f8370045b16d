/*
 * Turns loosely typed values into the form a schema describes, and single values into flat text
 * and back. ToImpliedObject hands a whole resource to CoerceBlock, which sends each known field
 * through CoerceField to CoerceAny; that ends in CoercePrimitive for a scalar, or goes back to
 * CoerceField or CoerceBlock for the elements of a collection. The key path grows with JoinKey on
 * the way down, so an error can name a place such as a.0.b, and the first error ends the
 * conversion. The caller's value is left as it was.
 */
#include "platform/vz/value.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/json.h"
#include "platform/vz/set.h"

namespace platform::vz {

std::string JoinKey(std::string_view prefix, std::string_view name) {
  if (prefix.empty()) return std::string(name);
  std::string k;
  k.reserve(prefix.size() + 1 + name.size());
  k.append(prefix).append(".").append(name);
  return k;
}

std::string FlatText(const Value& v) {
  switch (v.type()) {
    case Value::value_t::boolean: return v.get<bool>() ? "true" : "false";
    case Value::value_t::number_integer: return std::to_string(v.get<std::int64_t>());
    case Value::value_t::number_unsigned: return std::to_string(v.get<std::uint64_t>());
    case Value::value_t::number_float: {
      char buf[64];
      // Without a precision, to_chars writes the shortest form that reads back as the same double:
      // 0.5 gives 0.5 and 3.0 gives 3.
      auto r = std::to_chars(buf, buf + sizeof buf, v.get<double>());
      return std::string(buf, r.ptr);
    }
    case Value::value_t::string: return v.get<std::string>();
    case Value::value_t::null: return "";
    default: return v.dump();
  }
}

namespace {

std::string_view KindOf(const Value& v) {
  switch (v.type()) {
    case Value::value_t::object: return "object";
    case Value::value_t::array: return "list";
    case Value::value_t::string: return "string";
    case Value::value_t::boolean: return "bool";
    case Value::value_t::number_float: return "float";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned: return "int";
    default: return "null";
  }
}

Error Mismatch(std::string_view key, const Value& v, ValueType want) {
  return Errorf("%s: cannot use %s as %s", key, KindOf(v), TypeName(want));
}

std::optional<std::int64_t> ParseInt(std::string_view s) {
  std::int64_t n = 0;
  // from_chars accepts a minus sign but no plus, so one plus is removed first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto r = std::from_chars(s.data(), s.data() + s.size(), n);
  // The whole text must be used up: "12a" stops at the a and gives nothing, as does a number too
  // large for 64 bits.
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return n;
}

std::optional<double> ParseFloat(std::string_view s) {
  double d = 0;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto r = std::from_chars(s.data(), s.data() + s.size(), d);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return d;
}

// A kind with no conversion to `t`, such as a bool to a float, leaves the switch and ends in
// Mismatch; a text that does not parse gets a message of its own.
Result<Value> CoercePrimitive(ValueType t, const Value& v, std::string_view key) {
  switch (t) {
    case ValueType::kBool:
      if (v.is_boolean()) return v;
      if (v.is_number()) return Value(v.get<double>() != 0);
      if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        if (s == "true" || s == "1") return Value(true);
        if (s == "false" || s == "0") return Value(false);
        return Fail(Errorf("%s: cannot parse %q as bool", key, s));
      }
      break;
    case ValueType::kInt:
      // is_number_integer is true for unsigned values too, so one above INT64_MAX has to be caught
      // before the signed read below, which would turn it negative.
      if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        return Fail(Errorf("%s: %d is beyond the 64-bit integer range", key, v.get<std::uint64_t>()));
      if (v.is_number_integer()) return Value(v.get<std::int64_t>());
      if (v.is_number_float()) {
        double d = v.get<double>();
        // 3.0 goes on and gives 3, while 3.5 fails here. 1e19 is whole, so it passes this test and
        // fails the range check after it.
        if (!std::isfinite(d) || std::trunc(d) != d) return Fail(Errorf("%s: %v is not a whole number", key, d));
        const std::optional<std::int64_t> n = Int64OfDouble(d);
        if (!n) return Fail(Errorf("%s: %v is beyond the 64-bit integer range", key, d));
        return Value(*n);
      }
      if (v.is_boolean()) return Value(std::int64_t{v.get<bool>() ? 1 : 0});
      if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        if (auto n = ParseInt(s)) return Value(*n);
        // ParseInt does not say why it failed. Digits alone after one optional sign mean the
        // number was too large, as with 99999999999999999999; anything else, such as "12a", is not
        // a number.
        std::string_view digits = s;
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
        if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos)
          return Fail(Errorf("%s: %s is beyond the 64-bit integer range", key, s));
        return Fail(Errorf("%s: cannot parse %q as int", key, s));
      }
      break;
    case ValueType::kFloat:
      if (v.is_number()) return Value(v.get<double>());
      if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        if (auto d = ParseFloat(s)) return Value(*d);
        return Fail(Errorf("%s: cannot parse %q as float", key, s));
      }
      break;
    case ValueType::kString:
      if (v.is_string()) return v;
      if (v.is_number() || v.is_boolean()) return Value(FlatText(v));
      break;
    default:
      break;
  }
  return Fail(Mismatch(key, v, t));
}

}  // namespace

// The empty text reads only as a string; as a bool, int or float it is an error, so the text
// FlatText gives for null does not read back for those types.
Result<Value> ParseFlatText(ValueType t, std::string_view text) { return CoercePrimitive(t, Value(std::string(text)), ""); }

namespace {
// Declared early because CoerceField and CoerceAny call each other.
Result<Value> CoerceAny(const Schema& s, const Value& v, std::string_view key);
}  // namespace

// Elements come back through here, so a failure deep inside a sensitive list first carries the key
// of the element, say a.2, and is then replaced by a message that names just a.
Result<Value> CoerceField(const Schema& s, const Value& v, std::string_view key) {
  auto r = CoerceAny(s, v, key);
  // A sensitive value (or any part of a sensitive collection) never shows in
  // a message.
  if (!r && s.sensitive) return Fail(Errorf("%s: value does not read as %s", key, TypeName(s.type)));
  return r;
}

namespace {
Result<Value> CoerceAny(const Schema& s, const Value& v, std::string_view key) {
  // Null means unset and suits every type; the callers decide whether to keep or drop it.
  if (v.is_null()) return Value(nullptr);
  if (s.IsPrimitive()) return CoercePrimitive(s.type, v, key);
  switch (s.type) {
    case ValueType::kList:
    case ValueType::kSet: {
      if (!v.is_array()) return Fail(Mismatch(key, v, s.type));
      Value out = Value::array();
      for (size_t i = 0; i < v.size(); ++i) {
        std::string k = JoinKey(key, std::to_string(i));
        if (s.block) {
          // A null item becomes an empty object here, whereas a null element without a block stays
          // null and keeps its position.
          TV_TRY(Value item, CoerceBlock(*s.block, v[i], k));
          out.push_back(std::move(item));
        } else {
          TV_TRY(Value item, CoerceField(s.ElemSchema(), v[i], k));
          out.push_back(std::move(item));
        }
      }
      // Done after the elements are converted, so that 1 and "1" in a set of ints are both 1 when
      // the set is put in order.
      if (s.type == ValueType::kSet) return NormaliseSet(s, out);
      return out;
    }
    case ValueType::kMap: {
      if (!v.is_object()) return Fail(Mismatch(key, v, s.type));
      Value out = Value::object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        TV_TRY(Value item, CoerceField(s.ElemSchema(), it.value(), JoinKey(key, it.key())));
        // A null entry is dropped, so a typed map holds no nulls.
        if (!item.is_null()) out[it.key()] = std::move(item);
      }
      return out;
    }
    default:
      return Fail(Errorf("%s: schema type is invalid", key));
  }
}
}  // namespace

// Walks the keys of the value, not those of the block, so fields that were not given stay absent;
// FillNulls adds them where they are needed.
Result<Value> CoerceBlock(const SchemaMap& block, const Value& v, std::string_view prefix, bool allow_unknown) {
  if (v.is_null()) return Value::object();
  if (!v.is_object()) return Fail(Errorf("%s: cannot use %s as a block", prefix.empty() ? "value" : prefix, KindOf(v)));
  Value out = Value::object();
  for (auto it = v.begin(); it != v.end(); ++it) {
    auto f = block.find(it.key());
    if (f == block.end()) {
      // This applies to the keys of this block alone: CoerceAny does not pass the flag on, so an
      // unknown key in a nested block is still an error.
      if (allow_unknown) continue;
      return Fail(Errorf("%s: unsupported argument", JoinKey(prefix, it.key())));
    }
    TV_TRY(Value item, CoerceField(f->second, it.value(), JoinKey(prefix, it.key())));
    if (!item.is_null()) out[it.key()] = std::move(item);
  }
  return out;
}

namespace {
// With fields a and b, {"a": 1} becomes {"a": 1, "b": null}. Items of nested blocks are filled the
// same way, but a nested block that is absent becomes null, not an empty list.
Value FillNulls(const SchemaMap& block, Value obj) {
  if (!obj.is_object()) obj = Value::object();
  for (const auto& [name, field] : block) {
    auto it = obj.find(name);
    if (it == obj.end()) {
      obj[name] = nullptr;
    } else if (field.block && it->is_array()) {
      for (Value& item : *it) item = FillNulls(*field.block, std::move(item));
    }
  }
  return obj;
}
}  // namespace

Result<Value> ToImpliedObject(const SchemaMap& schema, const Value& map) {
  // A copy, because "id" may be erased from it below; anything but an object counts as empty.
  Value in = map.is_object() ? map : Value::object();
  Value id = nullptr;
  // CoerceBlock would reject "id" as unsupported when the schema lacks it, so it is set aside and
  // put back at the end. A schema with its own "id" has it converted like other fields.
  if (auto it = in.find("id"); it != in.end() && !schema.contains("id")) {
    id = *it;
    in.erase(it);
  }
  auto typed = CoerceBlock(schema, in, "");
  if (!typed) return Fail(Errorf("value does not read as a typed value of the resource type: %w", typed.error()));
  // Must follow the conversion, which drops null fields.
  Value out = FillNulls(schema, std::move(*typed));
  if (!schema.contains("id")) {
    if (id.is_null() || id.is_string()) {
      out["id"] = id;
    } else {
      // The added id is a text or null, so 42 becomes "42".
      out["id"] = FlatText(id);
    }
  }
  return out;
}

}  // namespace platform::vz
