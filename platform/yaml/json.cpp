/*
 * Turns a YAML node tree into nlohmann::json values, builds nodes from such values, and formats
 * doubles as YAML numbers. ToJSON makes one Converter per call and walks the tree recursively
 * through Value; a mapping uses Key for the text of its keys and Merge for its "<<" entries. The
 * Converter's counters belong to the whole walk, so the limits on expanded aliases and on key text
 * hold for the document and not per branch. A failure ends the conversion and comes back in the
 * Result. DecodeStream does not use this walk and takes its values from DecodeDocuments.
 */
#include "platform/yaml/json.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/yaml/events.h"

namespace platform::yaml {
namespace {

// Aliases can make a small text into a huge value; this bounds the nodes
// reached through aliases (and their texts, by TextCost).
constexpr std::size_t kMaxExpandedNodes = 1'000'000;

struct Converter {
  Schema schema;
  std::size_t source_size = 0;  // the text the tree was read from, as far as known
  // Shrinks with each collection key, nested ones included, and is not refilled, so many short
  // keys can use it up as well as one long key. ToJSON sets it again once the source size is
  // known.
  std::size_t key_text_left = KeyTextBudget(source_size);
  std::size_t nodes = 0;
  int aliased = 0;  // depth of aliases being expanded

  Error At(const Node& n, std::string_view message) const {
    if (n.start().line > 0) return Error(Sprintf("yaml: line %d: %s", n.start().line, message));
    return Error(Sprintf("yaml: %s", message));
  }

  // Gives null when an alias has no target. A ring of aliases ends after 64 steps, and the node
  // returned is then still an alias, so callers must expect both.
  static const Node* Deref(const Node* n) {
    for (int i = 0; n && n->IsAlias() && i < 64; ++i) n = n->AliasTarget().get();
    return n;
  }

  Result<std::string> Key(const Node& k, int depth) {
    const Node* n = Deref(&k);
    if (!n) return Fail(At(k, Sprintf("unknown anchor %q referenced", k.value())));
    if (n->IsScalar()) {
      // Null is the one scalar whose spelling is dropped: ~ and an empty plain key both become
      // "null", while 0x10 stays "0x10".
      if (Resolve(*n, schema).type == ScalarType::kNull) return std::string("null");
      return n->value();
    }
    // A collection as a key: its JSON text, as close as JSON can get.
    TV_TRY(nlohmann::json v, Value(*n, depth + 1));
    // The replace handler writes U+FFFD for invalid UTF-8, where the default handler would throw.
    std::string text = v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text.size() > key_text_left) return Fail(SyntaxError("", k.start().line, k.start().column, kKeyTextTooLong));
    key_text_left -= text.size();
    return text;
  }

  // A list is merged item by item, and an entry is added only where into has none, so earlier
  // items win over later ones.
  Status Merge(const Node& from, nlohmann::json& into, std::vector<std::string>& explicit_keys, int depth) {
    const Node* n = Deref(&from);
    if (n && n->IsSequence()) {
      for (const NodePtr& item : n->items()) TV_TRY_STATUS(Merge(*item, into, explicit_keys, depth));
      return Ok();
    }
    if (!n || !n->IsMapping()) return Fail(At(from, "map merge requires map or sequence of maps as the value"));
    TV_TRY(nlohmann::json v, Value(*n, depth + 1));
    MergeMissing(into, v);
    return Ok();
  }

  Result<nlohmann::json> Value(const Node& node, int depth) {
    if (node.IsAlias()) {
      ++aliased;
      // The result is held in r so that the alias depth drops again on failure too.
      auto r = Value(Deref(&node) ? *Deref(&node) : node, depth, true);
      --aliased;
      return r;
    }
    return Value(node, depth, false);
  }

  Result<nlohmann::json> Value(const Node& node, int depth, bool via_alias) {
    // Counts only below an alias, so a large text without aliases is not limited here. The count
    // goes on from one alias to the next.
    if (aliased > 0 && ++nodes > kMaxExpandedNodes)
      return Fail(At(node, "document is too large after expanding aliases"));
    // This also ends the recursion for a collection that holds an alias to itself.
    if (depth > 1000) return Fail(At(node, "document is nested too deeply"));
    const Node* n = &node;
    if (n->IsAlias()) return Fail(At(node, via_alias ? "alias loop" : Sprintf("unknown anchor %q referenced", node.value())));
    switch (n->kind()) {
      case NodeKind::kAlias:
        return Fail(At(node, "alias loop"));
      case NodeKind::kScalar: {
        ScalarValue v = Resolve(*n, schema);
        switch (v.type) {
          case ScalarType::kNull: return nlohmann::json(nullptr);
          case ScalarType::kBool: return nlohmann::json(v.b);
          case ScalarType::kInt: return nlohmann::json(v.i);
          case ScalarType::kUint: return nlohmann::json(v.u);
          case ScalarType::kFloat: return nlohmann::json(v.f);
          case ScalarType::kString:
            if (aliased > 0 && (nodes += TextCost(n->value().size())) > kMaxExpandedNodes)
              return Fail(At(node, "document is too large after expanding aliases"));
            return nlohmann::json(n->value());
        }
        return nlohmann::json(n->value());
      }
      case NodeKind::kSequence: {
        nlohmann::json out = nlohmann::json::array();
        for (const NodePtr& item : n->items()) {
          TV_TRY(nlohmann::json v, Value(*item, depth + 1));
          out.push_back(std::move(v));
        }
        return out;
      }
      case NodeKind::kMapping: {
        nlohmann::json out = nlohmann::json::object();
        std::vector<std::string> keys;
        std::vector<const Node*> merges;
        for (const Pair& p : n->pairs()) {
          // A merge key is a plain "<<" as written: not an alias of one, nor
          // under a tag of its own (as the direct decoder reads it).
          const Node* k = Deref(p.key.get());
          // The pointer comparison must come before k is read: Deref gives null for an alias
          // without a target, and that null fails here.
          if (schema == Schema::kYAML11 && k == p.key.get() && k->IsScalar() && !k->IsText() && k->tag().empty() &&
              k->value() == "<<") {
            merges.push_back(p.value.get());
            continue;
          }
          TV_TRY(std::string key, Key(*p.key, depth));
          if (aliased > 0 && (nodes += TextCost(key.size())) > kMaxExpandedNodes)
            return Fail(At(*p.key, "document is too large after expanding aliases"));
          // Keys are compared as text, so 1 and "1" collide, as do ~ and null. Without this test
          // the last value would silently win.
          if (out.contains(key)) return Fail(At(*p.key, Sprintf("mapping key %q already defined", key)));
          TV_TRY(nlohmann::json v, Value(*p.value, depth + 1));
          out[key] = std::move(v);
        }
        // Merges wait until the explicit keys are in, so the place of "<<" does not matter: {<<:
        // {x: 1, y: 2}, y: 3} gives x 1 and y 3.
        for (const Node* m : merges) TV_TRY_STATUS(Merge(*m, out, keys, depth));
        return out;
      }
    }
    return nlohmann::json();
  }
};

}  // namespace

Result<nlohmann::json> ToJSON(const Node& node, Schema schema) {
  Converter c{schema};
  // A node without a usable range leaves the size at 0, and the comparison keeps the subtraction
  // from going below zero.
  if (node.end().offset > node.start().offset) c.source_size = node.end().offset - node.start().offset;
  c.key_text_left = KeyTextBudget(c.source_size);
  return c.Value(node, 0);
}

// The source must be an object, since key() throws on an array's iterator; Merge checks for a
// mapping before it calls this.
void MergeMissing(nlohmann::json& into, const nlohmann::json& from) {
  for (auto it = from.begin(); it != from.end(); ++it)
    if (!into.contains(it.key())) into[it.key()] = it.value();
}

Result<std::vector<nlohmann::json>> DecodeStream(std::string_view text, Schema schema) {
  TV_TRY(std::vector<DecodedDocument> docs, DecodeDocuments(text, schema));
  std::vector<nlohmann::json> out;
  out.reserve(docs.size());
  for (DecodedDocument& d : docs) out.push_back(std::move(d.value));
  return out;
}

std::string FormatDouble(double d) {
  // Left to to_chars, these would come out as nan and inf, without YAML's leading dot.
  if (std::isnan(d)) return ".nan";
  if (std::isinf(d)) return d > 0 ? ".inf" : "-.inf";
  // Such a value has at most 21 digits, so it fits the buffer with its sign; 3.0 gives "3".
  if (d == std::trunc(d) && std::fabs(d) < 1e21) {
    char buf[32];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 0);
    (void)ec;
    // to_chars adds no terminator, so p marks the end. -0.0 arrives as "-0" and loses its sign.
    std::string s(buf, p);
    return s == "-0" ? "0" : s;
  }
  char buf[32];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
  (void)ec;
  std::string s(buf, p);
  // "1e+21" reads back as a number in both schemas; "1e21" does too.
  return s;
}

NodePtr FromJSON(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::object: {
      auto m = Node::Mapping();
      for (auto it = v.begin(); it != v.end(); ++it) m->Append(Node::String(it.key()), FromJSON(it.value()));
      return m;
    }
    case nlohmann::json::value_t::array: {
      auto s = Node::Sequence();
      for (const auto& item : v) s->AppendItem(FromJSON(item));
      return s;
    }
    case nlohmann::json::value_t::string:
      return Node::String(v.get_ref<const std::string&>());
    case nlohmann::json::value_t::boolean:
      return Node::Scalar(v.get<bool>() ? "true" : "false");
    case nlohmann::json::value_t::number_integer:
      return Node::Scalar(std::to_string(v.get<std::int64_t>()));
    // Read as int64_t, 18446744073709551615 would turn into -1.
    case nlohmann::json::value_t::number_unsigned:
      return Node::Scalar(std::to_string(v.get<std::uint64_t>()));
    case nlohmann::json::value_t::number_float:
      return Node::Scalar(FormatDouble(v.get<double>()));
    // Binary and discarded values end here as well as null.
    default:
      return Node::Null();
  }
}

}  // namespace platform::yaml
