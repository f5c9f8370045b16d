// Typed records to and from YAML nodes and JSON values, through their JSON
// field names.
//
// A record lists its fields in the order they are written:
//
//   struct Git {
//     std::string commit, repo;
//     static auto JSONFields() {
//       using yaml::JSONField;
//       return std::make_tuple(JSONField("commit", &Git::commit, yaml::kOmitEmpty),
//                              JSONField("repo", &Git::repo, yaml::kOmitEmpty));
//     }
//     static constexpr const char* kGoType = "zorpfile.Git";  // named in errors
//   };
//
// Field types: text, bool, integers, floating point, std::vector,
// std::map<std::string, T>, std::optional, nlohmann::json and NodePtr (kept as
// written), and records. JSONInline(&R::member) puts a record's fields at the
// level of the enclosing one. kOmitEmpty leaves a field out when it is empty:
// empty text, false, zero, an empty list or map, null, or a record all of
// whose fields are empty.
//
// Decoding: keys match field names exactly; with case_insensitive, a key that
// matches no name exactly matches one that differs only in letter case.
// Unknown keys are ignored, or with strict an error that names the line.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/error.h"
#include "platform/yaml/json.h"
#include "platform/yaml/node.h"
#include "platform/yaml/resolve.h"

namespace platform::yaml {

enum FieldFlags : unsigned { kOmitEmpty = 1, kInline = 2 };

template <class R, class M>
struct FieldDesc {
  const char* name;
  M R::*member;
  unsigned flags;
};
template <class R, class M>
constexpr FieldDesc<R, M> JSONField(const char* name, M R::*member, unsigned flags = 0) {
  return {name, member, flags};
}
template <class R, class M>
constexpr FieldDesc<R, M> JSONInline(M R::*member) {
  return {"", member, kInline};
}

struct DecodeOptions {
  bool strict = false;
  bool case_insensitive = false;
  Schema schema = Schema::kYAML11;
};

namespace recorddetail {

template <class T, class = void>
struct is_record : std::false_type {};
template <class T>
struct is_record<T, std::void_t<decltype(T::JSONFields())>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_strmap : std::false_type {};
template <class T, class C, class A>
struct is_strmap<std::map<std::string, T, C, A>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
const char* TypeName() {
  if constexpr (requires { T::kGoType; }) return T::kGoType;
  else return "record";
}

// Non-template helpers (record.cpp).
const Node* Deref(const Node* n);
Error TypeError(const Node& n, std::string_view want);
Error UnknownField(const Node& key, const char* type);
Status DecodeString(const Node& n, std::string& out);
Status DecodeBool(const Node& n, bool& out, Schema schema);
Status DecodeInt(const Node& n, std::int64_t& out, std::uint64_t& uout, bool& is_unsigned, Schema schema);
Status DecodeDouble(const Node& n, double& out, Schema schema);
bool EqualFold(std::string_view a, std::string_view b);

struct Ctx {
  const DecodeOptions& options;
};

template <class T>
Status Decode(const Node& n, T& out, const Ctx& ctx);
template <class T>
NodePtr Encode(const T& v);
template <class T>
bool IsEmpty(const T& v);

// Finds the field for a key among a record's fields and its inline records'
// and decodes the value into it. `fold` allows a letter-case match.
template <class R>
Result<bool> DecodeField(std::string_view key, const Node& value, R& out, const Ctx& ctx, bool fold) {
  Result<bool> found = false;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          if (!found || *found) return;
          using M = std::remove_cvref_t<decltype(out.*(fd.member))>;
          if (fd.flags & kInline) {
            if constexpr (is_record<M>::value) found = DecodeField(key, value, out.*(fd.member), ctx, fold);
            return;
          }
          if (fold ? EqualFold(fd.name, key) : key == fd.name) {
            Status s = Decode(value, out.*(fd.member), ctx);
            if (!s) found = Fail(s.error());
            else found = true;
          }
        };
        (one(f), ...);
      },
      R::JSONFields());
  return found;
}

template <class R>
Status DecodeRecord(const Node& n, R& out, const Ctx& ctx) {
  if (!n.IsMapping()) return Fail(TypeError(n, TypeName<R>()));
  for (const Pair& p : n.pairs()) {
    const Node* k = Deref(p.key.get());
    if (!k || !k->IsScalar()) return Fail(TypeError(*p.key, "a text key"));
    const Node* v = Deref(p.value.get());
    if (!v) return Fail(TypeError(*p.value, "a value"));
    TV_TRY(bool found, DecodeField(k->value(), *v, out, ctx, false));
    if (!found && ctx.options.case_insensitive) {
      TV_TRY(bool folded, DecodeField(k->value(), *v, out, ctx, true));
      found = folded;
    }
    if (!found && ctx.options.strict) return Fail(UnknownField(*p.key, TypeName<R>()));
  }
  return Ok();
}

template <class T>
Status Decode(const Node& node, T& out, const Ctx& ctx) {
  const Node* np = Deref(&node);
  if (!np) return Fail(TypeError(node, "a value"));
  const Node& n = *np;
  if constexpr (std::is_same_v<T, NodePtr>) {
    // An alias is kept as the node it names: the copy must not depend on
    // the tree it came from.
    out = n.Clone();
    return Ok();
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    TV_TRY(out, ToJSON(n, ctx.options.schema));
    return Ok();
  } else if constexpr (is_optional<T>::value) {
    if (n.IsNull()) {
      out.reset();
      return Ok();
    }
    typename T::value_type v{};
    TV_TRY_STATUS(Decode(n, v, ctx));
    out = std::move(v);
    return Ok();
  } else {
    if (n.IsNull()) {
      out = T{};
      return Ok();
    }
    if constexpr (std::is_same_v<T, std::string>) {
      return DecodeString(n, out);
    } else if constexpr (std::is_same_v<T, bool>) {
      return DecodeBool(n, out, ctx.options.schema);
    } else if constexpr (std::is_integral_v<T>) {
      std::int64_t i = 0;
      std::uint64_t u = 0;
      bool is_unsigned = false;
      TV_TRY_STATUS(DecodeInt(n, i, u, is_unsigned, ctx.options.schema));
      if (is_unsigned) {
        if (!std::is_unsigned_v<T> || u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
          return Fail(TypeError(n, "an integer in range"));
        out = static_cast<T>(u);
      } else {
        if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            (i > 0 && static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
          return Fail(TypeError(n, "an integer in range"));
        out = static_cast<T>(i);
      }
      return Ok();
    } else if constexpr (std::is_floating_point_v<T>) {
      double d = 0;
      TV_TRY_STATUS(DecodeDouble(n, d, ctx.options.schema));
      out = static_cast<T>(d);
      return Ok();
    } else if constexpr (is_vector<T>::value) {
      if (!n.IsSequence()) return Fail(TypeError(n, "a list"));
      T list;
      list.reserve(n.items().size());
      for (const NodePtr& item : n.items()) {
        typename T::value_type v{};
        TV_TRY_STATUS(Decode(*item, v, ctx));
        list.push_back(std::move(v));
      }
      out = std::move(list);
      return Ok();
    } else if constexpr (is_strmap<T>::value) {
      if (!n.IsMapping()) return Fail(TypeError(n, "a map"));
      T map;
      for (const Pair& p : n.pairs()) {
        const Node* k = Deref(p.key.get());
        if (!k || !k->IsScalar()) return Fail(TypeError(*p.key, "a text key"));
        typename T::mapped_type v{};
        TV_TRY_STATUS(Decode(*p.value, v, ctx));
        map[k->value()] = std::move(v);
      }
      out = std::move(map);
      return Ok();
    } else {
      static_assert(is_record<T>::value, "unsupported field type");
      return DecodeRecord(n, out, ctx);
    }
  }
}

template <class R>
void EncodeFields(const R& r, Node& m) {
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          const auto& v = r.*(fd.member);
          using M = std::remove_cvref_t<decltype(v)>;
          if (fd.flags & kInline) {
            if constexpr (is_record<M>::value) EncodeFields(v, m);
            return;
          }
          if ((fd.flags & kOmitEmpty) && IsEmpty(v)) return;
          m.Append(Node::String(fd.name), Encode(v));
        };
        (one(f), ...);
      },
      R::JSONFields());
}

template <class T>
NodePtr Encode(const T& v) {
  if constexpr (std::is_same_v<T, NodePtr>) {
    return v ? v->Clone() : Node::Null();
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return FromJSON(v);
  } else if constexpr (is_optional<T>::value) {
    return v ? Encode(*v) : Node::Null();
  } else if constexpr (std::is_same_v<T, std::string>) {
    return Node::String(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    return Node::Scalar(v ? "true" : "false");
  } else if constexpr (std::is_integral_v<T>) {
    return Node::Scalar(std::to_string(v));
  } else if constexpr (std::is_floating_point_v<T>) {
    return Node::Scalar(FormatDouble(static_cast<double>(v)));
  } else if constexpr (is_vector<T>::value) {
    auto s = Node::Sequence();
    for (const auto& item : v) s->AppendItem(Encode(item));
    return s;
  } else if constexpr (is_strmap<T>::value) {
    auto m = Node::Mapping();
    for (const auto& [k, item] : v) m->Append(Node::String(k), Encode(item));
    return m;
  } else {
    static_assert(is_record<T>::value, "unsupported field type");
    auto m = Node::Mapping();
    EncodeFields(v, *m);
    return m;
  }
}

template <class T>
bool IsEmpty(const T& v) {
  if constexpr (std::is_same_v<T, NodePtr>) {
    return !v || (v->IsScalar() && v->IsNull());
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return v.is_null() || ((v.is_object() || v.is_array() || v.is_string()) && v.empty());
  } else if constexpr (is_optional<T>::value) {
    return !v.has_value();
  } else if constexpr (std::is_same_v<T, std::string> || is_vector<T>::value || is_strmap<T>::value) {
    return v.empty();
  } else if constexpr (std::is_arithmetic_v<T>) {
    return v == T{};
  } else {
    bool empty = true;
    std::apply([&](const auto&... f) { ((empty = empty && IsEmpty(v.*(f.member))), ...); }, T::JSONFields());
    return empty;
  }
}

}  // namespace recorddetail

// A record from a node (aliases followed).
template <class T>
Result<T> DecodeNode(const Node& node, const DecodeOptions& options = {}) {
  T out{};
  recorddetail::Ctx ctx{options};
  TV_TRY_STATUS(recorddetail::Decode(node, out, ctx));
  return out;
}
// A record from a JSON value.
template <class T>
Result<T> DecodeJSON(const nlohmann::json& value, const DecodeOptions& options = {}) {
  return DecodeNode<T>(*FromJSON(value), options);
}
// A record from the first document of a YAML text (an empty text gives the
// empty record).
template <class T>
Result<T> DecodeYAML(std::string_view text, const DecodeOptions& options = {}) {
  TV_TRY(std::vector<Document> docs, ParseStream(text));
  if (docs.empty() || !docs[0].root()) return T{};
  return DecodeNode<T>(*docs[0].root(), options);
}
// A record's node tree in declared field order.
template <class T>
NodePtr EncodeNode(const T& value) {
  return recorddetail::Encode(value);
}
// A record's JSON value.
template <class T>
nlohmann::json EncodeJSON(const T& value) {
  auto r = ToJSON(*recorddetail::Encode(value));
  return r ? *r : nlohmann::json();
}
// True when a value counts as empty for kOmitEmpty.
template <class T>
bool IsEmptyValue(const T& value) {
  return recorddetail::IsEmpty(value);
}

}  // namespace platform::yaml
