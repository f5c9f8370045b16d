/*
 * Builds collection schemas, supplies zero and default values, and resolves flat keys against a
 * schema table. The collection builders put the element or block behind a shared const pointer, so
 * copies of a schema share one nested definition. ResolveKey walks a key segment by segment and
 * returns pointers into the caller's table or the schemas it holds, so the table must outlive the
 * result.
 */
#include "platform/vz/schema.h"

#include <cstdlib>

namespace platform::vz {

std::string_view TypeName(ValueType t) {
  switch (t) {
    case ValueType::kBool: return "bool";
    case ValueType::kInt: return "int";
    case ValueType::kFloat: return "float";
    case ValueType::kString: return "string";
    case ValueType::kList: return "list";
    case ValueType::kMap: return "map";
    case ValueType::kSet: return "set";
    case ValueType::kInvalid: break;
  }
  return "invalid";
}

const Schema& Schema::ElemSchema() const {
  // A function static keeps one address until the program ends, which the pointers stored by
  // ResolveKey need.
  static const Schema kText = String();
  return elem ? *elem : kText;
}

std::shared_ptr<const Schema> ElemOf(ValueType t) { return std::make_shared<const Schema>(Schema::Of(t)); }
std::shared_ptr<const Schema> ElemOf(Schema s) { return std::make_shared<const Schema>(std::move(s)); }
std::shared_ptr<const SchemaMap> BlockOf(SchemaMap fields) {
  return std::make_shared<const SchemaMap>(std::move(fields));
}

namespace {
Schema Collection(ValueType t, Schema elem) {
  Schema s = Schema::Of(t);
  s.elem = std::make_shared<const Schema>(std::move(elem));
  return s;
}
Schema Collection(ValueType t, SchemaMap block) {
  Schema s = Schema::Of(t);
  s.block = std::make_shared<const SchemaMap>(std::move(block));
  return s;
}
}  // namespace

Schema ListOf(Schema elem) { return Collection(ValueType::kList, std::move(elem)); }
Schema ListOf(SchemaMap block) { return Collection(ValueType::kList, std::move(block)); }
Schema SetOf(Schema elem) { return Collection(ValueType::kSet, std::move(elem)); }
Schema SetOf(SchemaMap block) { return Collection(ValueType::kSet, std::move(block)); }
Schema MapOf(Schema elem) { return Collection(ValueType::kMap, std::move(elem)); }
Schema MapOf(SchemaMap entries) {
  Schema s = Schema::Of(ValueType::kMap);
  // `elem` stays unset, so ElemSchema answers with the text schema for entries of this map.
  s.entry_block = std::make_shared<const SchemaMap>(std::move(entries));
  return s;
}

Value ZeroValue(ValueType t) {
  switch (t) {
    case ValueType::kBool: return false;
    case ValueType::kInt: return std::int64_t{0};
    case ValueType::kFloat: return 0.0;
    case ValueType::kString: return "";
    case ValueType::kList:
    case ValueType::kSet: return Value::array();
    case ValueType::kMap: return Value::object();
    case ValueType::kInvalid: break;
  }
  return nullptr;
}

bool IsZeroValue(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: return true;
    case Value::value_t::boolean: return !v.get<bool>();
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned: return v.get<std::int64_t>() == 0;
    case Value::value_t::number_float: return v.get<double>() == 0.0;
    case Value::value_t::string: return v.get_ref<const std::string&>().empty();
    case Value::value_t::array:
    case Value::value_t::object: return v.empty();
    default: return false;
  }
}

Result<Value> DefaultOf(const Schema& s) {
  // Only null means "no fixed default": a default of false or 0 is returned here and the function
  // is not asked.
  if (!s.default_value.is_null()) return s.default_value;
  if (s.default_func) return s.default_func();
  return Value(nullptr);
}

SchemaDefaultFunc MultiEnvDefaultFunc(std::vector<std::string> names, Value fallback) {
  // The environment is read at each call of the returned function, not when the schema table is
  // built.
  return [names = std::move(names), fallback = std::move(fallback)]() -> Result<Value> {
    for (const std::string& n : names) {
      const char* v = std::getenv(n.c_str());
      if (v && *v) return Value(v);
    }
    return fallback;
  };
}

SchemaDefaultFunc EnvDefaultFunc(std::string name, Value fallback) {
  return MultiEnvDefaultFunc({std::move(name)}, std::move(fallback));
}

namespace {
std::string_view NextSegment(std::string_view& rest) {
  size_t dot = rest.find('.');
  std::string_view seg = rest.substr(0, dot);
  // Without the npos case, npos + 1 would wrap to 0 and the last segment would be handed out again
  // and again.
  rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  return seg;
}
}  // namespace

// Example: in "rule.1234.ports.0", with `rule` a set of blocks and `ports` a list of texts, the
// first turn takes "rule" and "1234" and steps into the block. The second takes "ports" and "0"
// and ends at the element schema, so the path holds rule, ports and the element.
KeyTarget ResolveKey(const SchemaMap& schema, std::string_view key) {
  KeyTarget t;
  const SchemaMap* block = &schema;
  std::string_view rest = key;
  while (true) {
    std::string_view name = NextSegment(rest);
    auto it = block->find(name);
    if (it == block->end()) return {};
    const Schema* s = &it->second;
    t.path.push_back(s);
    if (rest.empty()) {
      t.schema = s;
      return t;
    }
    if (s->type == ValueType::kMap) {
      if (rest == "%") {
        t.schema = s;
        t.count = true;
        return t;
      }
      // What follows a map's name is one entry key, dots included: "labels.a.b" means the entry
      // "a.b".
      t.path.push_back(&s->ElemSchema());
      t.schema = t.path.back();
      return t;
    }
    if (s->type != ValueType::kList && s->type != ValueType::kSet) return {};
    // The index is not checked against anything, so list positions and set codes take the same
    // route.
    std::string_view index = NextSegment(rest);
    if (index == "#") {
      if (!rest.empty()) return {};
      t.schema = s;
      t.count = true;
      return t;
    }
    if (s->block) {
      if (rest.empty()) {  // the whole item of a block collection
        t.schema = s;
        t.item = true;
        return t;
      }
      block = s->block.get();
      continue;
    }
    // An element without a block ends the key; further segments resolve to nothing.
    if (!rest.empty()) return {};
    t.path.push_back(&s->ElemSchema());
    t.schema = t.path.back();
    return t;
  }
}

}  // namespace platform::vz
