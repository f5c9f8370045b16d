// Set values. A set reads as an array of its items in set order: ascending
// by the decimal text of each item's set code, compared byte by byte; items
// with the same code are one item (the first one given is kept).
#pragma once

#include <string>

#include "platform/vz/schema.h"

namespace platform::vz {

// The hash function of a set field: its own, else the default one (the
// block hash for a set of blocks, the text hash for primitive items).
SchemaSetFunc SetHashFunc(const Schema& set_field);
// The hash of one item. Block items are handed to the function with every
// field of the block present, unset ones as their type's zero value.
int HashSetItem(const Schema& set_field, const Value& item);
// Items in set order without repeats.
Value NormaliseSet(const Schema& set_field, const Value& items);
// The item whose set code text is `code`, or null.
const Value* FindSetItem(const Schema& set_field, const Value& items, std::string_view code);
// A block item with every field present (zero values for unset ones), the
// blocks nested in it completed too.
Value WithZeroFields(const SchemaMap& block, const Value& item);
// A value of a block collection (or one of its items) as reads hand it out:
// every item of a set of blocks, and every block inside such an item, holds
// every field of its block, unset ones as their type's zero value. `in_set`:
// the value already lies inside a set item. Lists of blocks outside sets
// are left as they are.
Value WithCompleteSetItems(const Schema& field, Value v, bool in_set);

}  // namespace platform::vz
