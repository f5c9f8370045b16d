/*
 * Turns a set item into text and hashes that text with zlib's crc32. SerializeBlock walks the
 * schema's fields, not the item's, and SerializeValue calls it back for each block in a list or
 * set, so nested blocks recurse.
 */
#include "platform/vz/hash.h"

#include <zlib.h>

#include "platform/vz/set.h"
#include "platform/vz/value.h"

namespace platform::vz {

int HashString(std::string_view s) {
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size()));
  // A checksum above 2147483647 becomes a negative int: 3904355907 for "a" is held as -390611389,
  // and SetCode gives the unsigned value back.
  return static_cast<int>(static_cast<std::uint32_t>(crc));
}

std::string SetCodeText(int hash) { return std::to_string(SetCode(hash)); }

namespace {

void SerializeValue(std::string& out, const Schema& s, const Value& v);

void SerializeBlock(std::string& out, const SchemaMap& block, const Value& item) {
  for (const auto& [name, field] : block) {
    if (!field.UserSettable()) continue;
    out += name;
    out += ':';
    const Value* v = nullptr;
    if (item.is_object()) {
      auto it = item.find(name);
      if (it != item.end() && !it->is_null()) v = &*it;
    }
    if (v) {
      SerializeValue(out, field, *v);
    } else {
      // A missing or null member is written like an explicit zero, so flag unset and flag false
      // both give "flag:false;".
      SerializeValue(out, field, ZeroValue(field.type));
    }
  }
}

void SerializeValue(std::string& out, const Schema& s, const Value& v) {
  switch (s.type) {
    case ValueType::kList:
    case ValueType::kSet:
      out += '(';
      if (v.is_array()) {
        // Nothing here sorts a nested set, so it must already be in set order for equal items to
        // hash alike.
        for (const Value& item : v) {
          if (s.block) {
            out += '<';
            SerializeBlock(out, *s.block, item);
            out += '>';
          } else {
            out += FlatText(item);
            out += ';';
          }
        }
      }
      out += ')';
      break;
    case ValueType::kMap:
      out += '[';
      if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {  // objects iterate in key order
          out += it.key();
          out += ':';
          out += FlatText(it.value());
          out += ';';
        }
      }
      out += ']';
      break;
    default:
      out += FlatText(v);
      break;
  }
  out += ';';
}

}  // namespace

std::string SerializeForHash(const SchemaMap& block, const Value& item) {
  std::string out;
  SerializeBlock(out, block, item);
  return out;
}

SchemaSetFunc HashResource(std::shared_ptr<const SchemaMap> block) {
  // The function shares ownership of the block, which keeps the schema alive while a copy of the
  // function exists.
  return [block = std::move(block)](const Value& item) { return HashString(SerializeForHash(*block, item)); };
}

SchemaSetFunc HashPrimitive() {
  return [](const Value& item) { return HashString(FlatText(item)); };
}

}  // namespace platform::vz
