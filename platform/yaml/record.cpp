/*
 * Turns single YAML scalars into C++ values and builds the error messages for the record templates
 * in the header. The templates first pass a node through Deref and handle null themselves, then
 * call the scalar decoder that fits the field type. Each decoder writes its output only on
 * success; otherwise it returns a TypeError naming the wanted type.
 */
#include "platform/yaml/record.h"

#include <cctype>

namespace platform::yaml::recorddetail {

const Node* Deref(const Node* n) {
  // The cap of 64 hops ends a cycle of aliases; a chain still on an alias after that yields null,
  // as does a missing target.
  for (int i = 0; n && n->IsAlias() && i < 64; ++i) n = n->AliasTarget().get();
  return n && n->IsAlias() ? nullptr : n;
}

namespace {
std::string Where(const Node& n) {
  // Without a positive line number the prefix is empty, so the message reads "yaml: cannot decode
  // ...".
  return n.start().line > 0 ? Sprintf("line %d: ", n.start().line) : std::string();
}
const char* KindName(const Node& n) {
  switch (n.kind()) {
    case NodeKind::kMapping: return "a map";
    case NodeKind::kSequence: return "a list";
    case NodeKind::kAlias: return "an alias";
    case NodeKind::kScalar: break;
  }
  return "a scalar";
}
}  // namespace

Error TypeError(const Node& n, std::string_view want) {
  if (n.IsScalar())
    return Error(Sprintf("yaml: %scannot decode %q into %s", Where(n), n.value(), want));
  return Error(Sprintf("yaml: %scannot decode %s into %s", Where(n), KindName(n), want));
}

Error UnknownField(const Node& key, const char* type) {
  return Error(Sprintf("yaml: %sfield %s not found in type %s", Where(key), key.value(), type));
}

Status DecodeString(const Node& n, std::string& out) {
  if (!n.IsScalar()) return Fail(TypeError(n, "text"));
  out = n.value();
  return Ok();
}

Status DecodeBool(const Node& n, bool& out, Schema schema) {
  if (n.IsScalar()) {
    ScalarValue v = n.IsText() ? ScalarValue{} : Resolve(n, schema);
    if (v.type == ScalarType::kBool) {
      out = v.b;
      return Ok();
    }
  }
  return Fail(TypeError(n, "a boolean"));
}

// On success is_unsigned tells which of out and uout was set; the caller checks the range of its
// own type.
Status DecodeInt(const Node& n, std::int64_t& out, std::uint64_t& uout, bool& is_unsigned, Schema schema) {
  if (n.IsScalar() && !n.IsText()) {
    ScalarValue v = Resolve(n, schema);
    if (v.type == ScalarType::kInt) {
      out = v.i;
      is_unsigned = false;
      return Ok();
    }
    if (v.type == ScalarType::kUint) {
      uout = v.u;
      is_unsigned = true;
      return Ok();
    }
  }
  return Fail(TypeError(n, "an integer"));
}

Status DecodeDouble(const Node& n, double& out, Schema schema) {
  if (n.IsScalar() && !n.IsText()) {
    ScalarValue v = Resolve(n, schema);
    switch (v.type) {
      // Integers beyond 2^53 may round: 9007199254740993 becomes 9007199254740992.
      case ScalarType::kInt: out = static_cast<double>(v.i); return Ok();
      case ScalarType::kUint: out = static_cast<double>(v.u); return Ok();
      case ScalarType::kFloat: out = v.f; return Ok();
      default: break;
    }
  }
  return Fail(TypeError(n, "a number"));
}

bool EqualFold(std::string_view a, std::string_view b) {
  // Equal sizes keep b[i] in bounds below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace platform::yaml::recorddetail
