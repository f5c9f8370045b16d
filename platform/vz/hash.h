// Hash codes of set items.
//
// The text hash is the CRC-32 checksum (IEEE polynomial) of the text's bytes.
// Hash functions return it as an int holding the checksum's 32 bits; the set
// code of an item is that value read as unsigned, written in decimal in flat
// keys ("rule.2915380544.port") and compared as text to order the set.
//
// The default hash of a set of blocks is the text hash of the block's
// canonical serialisation (SerializeForHash): the block's required and
// optional fields in ascending key order, each written as key ":" value,
// where a value is
//   bool, int, float, string   its flat text followed by ";" (true/false,
//                              decimal, shortest float form, the text);
//                              an unset field writes its type's zero value
//   list or set                "(" items ")" ";"  with a primitive item as
//                              its text followed by ";" and a block item as
//                              "<" its serialisation ">"; set items in set
//                              order
//   map                        "[" key ":" text ";" ... "]" ";" in key order
// so a block {day: MONDAY, start_time: 04:00} serialises as
// "day:MONDAY;start_time:04:00;". Computed-only fields take no part.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/vz/schema.h"

namespace platform::vz {

// CRC-32 (IEEE) of the text, as an int holding the 32 bits.
int HashString(std::string_view s);
// The set code of a hash value: its 32 bits read as unsigned.
inline std::uint32_t SetCode(int hash) { return static_cast<std::uint32_t>(hash); }
std::string SetCodeText(int hash);

// Canonical serialisation of a block item (see above).
std::string SerializeForHash(const SchemaMap& block, const Value& item);
// Hash of block items by their canonical serialisation.
SchemaSetFunc HashResource(std::shared_ptr<const SchemaMap> block);
// Hash of primitive items: the text hash of the item's flat text.
SchemaSetFunc HashPrimitive();

}  // namespace platform::vz
