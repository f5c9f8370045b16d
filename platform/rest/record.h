// Typed records of the cloud's REST APIs and their wire JSON form.
//
// A record lists its fields once, each with the field name of the API's
// typed client (upper camel case, used in change paths, messages and
// force-send lists) and the wire name (lower camel case):
//
//   struct Autoscaling {
//     bool Enabled = false;
//     std::int64_t MaxNodes = 0;
//     std::vector<std::string> ForceSendFields;  // optional member
//     static constexpr auto Fields() {
//       return std::make_tuple(Fld("Enabled", "enabled", &Autoscaling::Enabled),
//                              Fld("MaxNodes", "maxNodes", &Autoscaling::MaxNodes, kDecimalText));
//     }
//     auto GoFields() const { return GoFieldsOf(*this); }  // for platform::Sprintf
//   };
//
// Field kinds: text, bool, 64-bit integers, floating point, lists and
// text-keyed maps of these or of records, std::optional (a sub-record that
// may be absent) and records.
//
// Encoding leaves out empty values (empty text, false, zero, empty lists and
// maps, absent sub-records), as the API's clients do; a present sub-record is
// written even when all its fields are empty. A record with a member
// `ForceSendFields` (a list of field names) writes the fields it names even
// when they are empty, so a false goes out as false. Integers marked
// kDecimalText are written as strings of decimal digits, the API's form of
// 64-bit integers. A record with a member `NullFields` (field names) writes
// the fields it names as JSON null, and "Field.key" writes that key of a map
// field as null beside the map's other keys (a patch that removes members or
// single map keys); a whole field named null wins over its keys.
//
// Decoding ignores unknown keys, reads null as absent and accepts integers
// written as numbers or as decimal text.
#pragma once

#include <algorithm>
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
#include "platform/format.h"

namespace platform::rest {

enum RecordFieldFlags : unsigned {
  // An integer written as a string of decimal digits.
  kDecimalText = 1,
};

template <class R, class M>
struct FieldDesc {
  const char* go;
  const char* wire;
  M R::*member;
  unsigned flags = 0;
};
template <class R, class M>
constexpr FieldDesc<R, M> Fld(const char* go, const char* wire, M R::*member, unsigned flags = 0) {
  return {go, wire, member, flags};
}

template <class T>
concept WireRecord = requires { T::Fields(); };

// The fields of a record for platform::Sprintf and field-path comparisons.
template <WireRecord R>
auto GoFieldsOf(const R& r) {
  return std::apply([&](const auto&... d) { return std::make_tuple(platform::Field(d.go, r.*(d.member))...); },
                    R::Fields());
}

namespace recorddetail {

template <class T>
using is_vector = platform::fmtdetail::is_vector<T>;
template <class T>
using is_map = platform::fmtdetail::is_ordered_map<T>;
template <class T>
using is_optional = platform::fmtdetail::is_optional<T>;

template <class R>
concept HasForceSend = requires(const R& r) {
  { r.ForceSendFields } -> std::convertible_to<const std::vector<std::string>&>;
};

std::string KindOf(const nlohmann::json& v);
platform::Error WrongKind(const std::string& path, const char* want, const nlohmann::json& got);
platform::Status DecodeInt(const nlohmann::json& v, const std::string& path, std::int64_t& out);

template <class T>
bool Omitted(const T& v) {
  if constexpr (is_optional<T>::value) return !v.has_value();
  else if constexpr (std::is_same_v<T, std::string> || is_vector<T>::value || is_map<T>::value) return v.empty();
  else if constexpr (std::is_arithmetic_v<T>) return v == T{};
  else return false;  // records
}

template <class R>
concept HasNullFields = requires(const R& r) {
  { r.NullFields } -> std::convertible_to<const std::vector<std::string>&>;
};

template <WireRecord R>
bool ForceSent(const R& r, const char* go) {
  if constexpr (HasForceSend<R>) {
    const std::vector<std::string>& names = r.ForceSendFields;
    return std::find(names.begin(), names.end(), go) != names.end();
  } else {
    (void)r;
    (void)go;
    return false;
  }
}

template <class T>
nlohmann::json Encode(const T& v, unsigned flags);

// The wire name of the field named `go`, or null.
template <WireRecord R>
const char* WireName(std::string_view go) {
  const char* wire = nullptr;
  std::apply([&](const auto&... d) { ((go == d.go ? (void)(wire = d.wire) : void()), ...); }, R::Fields());
  return wire;
}

// Null members: map keys first, then whole fields, which replace them.
template <WireRecord R>
void WriteNullFields(const std::vector<std::string>& names, nlohmann::json& out) {
  for (const std::string& name : names) {
    std::size_t dot = name.find('.');
    if (dot == std::string::npos) continue;
    const char* wire = WireName<R>(std::string_view(name).substr(0, dot));
    if (!wire) continue;
    nlohmann::json& map = out[wire];
    if (!map.is_object()) map = nlohmann::json::object();
    map[name.substr(dot + 1)] = nullptr;
  }
  for (const std::string& name : names)
    if (name.find('.') == std::string::npos)
      if (const char* wire = WireName<R>(name)) out[wire] = nullptr;
}

template <WireRecord R>
nlohmann::json EncodeRecord(const R& r) {
  nlohmann::json out = nlohmann::json::object();
  std::apply(
      [&](const auto&... d) {
        [[maybe_unused]] auto one = [&](const auto& f) {
          const auto& v = r.*(f.member);
          using M = std::remove_cvref_t<decltype(v)>;
          bool send = !Omitted(v);
          // An absent sub-record has nothing to send, forced or not.
          if (!send && !is_optional<M>::value && ForceSent(r, f.go)) send = true;
          if (send) out[f.wire] = Encode(v, f.flags);
        };
        (one(d), ...);
      },
      R::Fields());
  if constexpr (HasNullFields<R>) WriteNullFields<R>(r.NullFields, out);
  return out;
}

template <class T>
nlohmann::json Encode(const T& v, unsigned flags) {
  if constexpr (is_optional<T>::value) {
    return v ? Encode(*v, flags) : nlohmann::json();
  } else if constexpr (std::is_same_v<T, bool>) {
    return nlohmann::json(v);
  } else if constexpr (std::is_integral_v<T>) {
    if (flags & kDecimalText) return nlohmann::json(std::to_string(v));
    return nlohmann::json(v);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_arithmetic_v<T>) {
    return nlohmann::json(v);
  } else if constexpr (is_vector<T>::value) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& item : v) out.push_back(Encode(item, flags));
    return out;
  } else if constexpr (is_map<T>::value) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [k, item] : v) out[k] = Encode(item, flags);
    return out;
  } else {
    static_assert(WireRecord<T>, "unsupported field kind");
    return EncodeRecord(v);
  }
}

template <class T>
platform::Status Decode(const nlohmann::json& v, const std::string& path, T& out);

template <WireRecord R>
platform::Status DecodeRecord(const nlohmann::json& v, const std::string& path, R& out) {
  if (!v.is_object()) return platform::Fail(WrongKind(path, "map", v));
  platform::Status status = platform::Ok();
  std::apply(
      [&](const auto&... d) {
        [[maybe_unused]] auto one = [&](const auto& f) {
          if (!status) return;
          auto it = v.find(f.wire);
          if (it == v.end()) return;
          status = Decode(*it, path.empty() ? std::string(f.wire) : path + "." + f.wire, out.*(f.member));
        };
        (one(d), ...);
      },
      R::Fields());
  return status;
}

template <class T>
platform::Status Decode(const nlohmann::json& v, const std::string& path, T& out) {
  if (v.is_null()) {
    out = T{};
    return platform::Ok();
  }
  if constexpr (is_optional<T>::value) {
    typename T::value_type inner{};
    TV_TRY_STATUS(Decode(v, path, inner));
    out = std::move(inner);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) return platform::Fail(WrongKind(path, "string", v));
    out = v.get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) return platform::Fail(WrongKind(path, "bool", v));
    out = v.get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    std::int64_t i = 0;
    TV_TRY_STATUS(DecodeInt(v, path, i));
    out = static_cast<T>(i);
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!v.is_number()) return platform::Fail(WrongKind(path, "number", v));
    out = v.get<T>();
  } else if constexpr (is_vector<T>::value) {
    if (!v.is_array()) return platform::Fail(WrongKind(path, "list", v));
    T list;
    for (std::size_t i = 0; i < v.size(); ++i) {
      typename T::value_type item{};
      TV_TRY_STATUS(Decode(v[i], platform::Sprintf("%s[%d]", path, i), item));
      list.push_back(std::move(item));
    }
    out = std::move(list);
  } else if constexpr (is_map<T>::value) {
    if (!v.is_object()) return platform::Fail(WrongKind(path, "map", v));
    T map;
    for (const auto& [k, item] : v.items()) {
      typename T::mapped_type value{};
      TV_TRY_STATUS(Decode(item, path + "." + k, value));
      map.emplace(k, std::move(value));
    }
    out = std::move(map);
  } else {
    static_assert(WireRecord<T>, "unsupported field kind");
    return DecodeRecord(v, path, out);
  }
  return platform::Ok();
}

}  // namespace recorddetail

// The record's wire JSON form.
template <WireRecord R>
nlohmann::json ToWire(const R& r) {
  return recorddetail::EncodeRecord(r);
}

// A record from its wire JSON form.
template <WireRecord R>
platform::Result<R> FromWire(const nlohmann::json& v) {
  R out{};
  TV_TRY_STATUS(recorddetail::DecodeRecord(v, "", out));
  return out;
}

}  // namespace platform::rest
