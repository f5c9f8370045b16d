// Field-by-field comparison of two cloud API records.
//
// Records take part through GoFields() (platform/format.h): a tuple of
// platform::Field("Name", member) in declaration order. Field kinds:
// bool, int, int32_t, int64_t, float and double (compared by value; two NaNs
// count as equal), std::string, std::vector and std::map
// (compared deeply; std::optional of them tells a null list or map from an
// empty one), references (std::shared_ptr, std::unique_ptr, raw pointers,
// std::optional: followed while both are set; exactly one set differs),
// and nested records (compared field by field under "Path."). Any other
// kind fails the comparison with "Kind %v not handled in objdiff (%v at %s)".
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/error.h"
#include "platform/format.h"

namespace cli::objdiff {

struct Change {
  std::string Path;
  std::string Actual;
  std::string Expected;
  std::string String() const {
    return platform::Sprintf("Change[Path=%s,Actual=%q,Expected=%q]", Path, Actual, Expected);
  }
  bool operator==(const Change&) const = default;
};

using Changes = std::map<std::string, Change>;

namespace detail {

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_map : std::false_type {};
template <class K, class V, class C, class A>
struct is_map<std::map<K, V, C, A>> : std::true_type {};
template <class T>
struct is_ref : std::false_type {};
template <class T>
struct is_ref<std::shared_ptr<T>> : std::true_type {};
template <class T, class D>
struct is_ref<std::unique_ptr<T, D>> : std::true_type {};
template <class T>
struct is_ref<T*> : std::true_type {};
template <class T>
struct is_ref<std::optional<T>> : std::true_type {};
template <class T>
concept Record = requires(const T& t) { t.GoFields(); };

template <class T>
constexpr bool kPlainKind = std::is_same_v<T, bool> || std::is_same_v<T, int> || std::is_same_v<T, std::int32_t> ||
                            std::is_same_v<T, std::int64_t> || std::is_same_v<T, long long> ||
                            std::is_same_v<T, std::string>;

template <class T>
constexpr bool kFloatKind = std::is_same_v<T, float> || std::is_same_v<T, double>;

// Floating-point values compare by value; a NaN matches a NaN, so that a
// field the cloud reports as NaN is not a change on every run.
template <class T>
bool SameFloat(T a, T b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

template <class T>
const char* KindName() {
  if constexpr (std::is_floating_point_v<T>) return "float";
  else if constexpr (std::is_unsigned_v<T>) return "uint";
  else if constexpr (std::is_integral_v<T>) return "int (8 or 16 bits)";
  else if constexpr (std::is_array_v<T>) return "array";
  else return "interface";
}

template <class T>
bool DeepEqual(const T& a, const T& b);

template <class T>
bool DeepEqual(const T& a, const T& b) {
  if constexpr (is_ref<T>::value) {
    if (!a || !b) return !a && !b;
    return DeepEqual(*a, *b);
  } else if constexpr (is_vector<T>::value) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!DeepEqual(a[i], b[i])) return false;
    return true;
  } else if constexpr (is_map<T>::value) {
    if (a.size() != b.size()) return false;
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
      if (!(ia->first == ib->first) || !DeepEqual(ia->second, ib->second)) return false;
    return true;
  } else if constexpr (kFloatKind<T>) {
    return SameFloat(a, b);
  } else if constexpr (Record<T>) {
    bool equal = true;
    auto fa = a.GoFields();
    auto fb = b.GoFields();
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((equal = equal && DeepEqual(std::get<I>(fa).value, std::get<I>(fb).value)), ...);
    }(std::make_index_sequence<std::tuple_size_v<decltype(fa)>>{});
    return equal;
  } else {
    return a == b;
  }
}

template <class T>
std::string Text(const T& v) {
  return platform::Sprintf("%v", v);
}

template <class T>
platform::Status CompareRecords(const T& actual, const T& expected, const std::string& prefix, Changes& out);

// Compares one field's two values under its path.
template <class T>
platform::Status CompareField(const T& actual, const T& expected, const std::string& path, Changes& out) {
  if constexpr (is_ref<T>::value) {
    if (actual && expected) return CompareField(*actual, *expected, path, out);
    if (static_cast<bool>(actual) != static_cast<bool>(expected))
      out[path] = Change{path, Text(actual), Text(expected)};
    return platform::Ok();
  } else if constexpr (kPlainKind<T>) {
    if (!(actual == expected)) out[path] = Change{path, Text(actual), Text(expected)};
    return platform::Ok();
  } else if constexpr (kFloatKind<T>) {
    if (!SameFloat(actual, expected)) out[path] = Change{path, Text(actual), Text(expected)};
    return platform::Ok();
  } else if constexpr (is_vector<T>::value || is_map<T>::value) {
    if (!DeepEqual(actual, expected)) out[path] = Change{path, Text(actual), Text(expected)};
    return platform::Ok();
  } else if constexpr (Record<T>) {
    return CompareRecords(actual, expected, path + ".", out);
  } else {
    return platform::Fail(platform::Errorf("Kind %v not handled in objdiff (%v at %s)", std::string(KindName<T>()),
                                           expected, path));
  }
}

template <class T>
platform::Status CompareRecords(const T& actual, const T& expected, const std::string& prefix, Changes& out) {
  auto fa = actual.GoFields();
  auto fe = expected.GoFields();
  platform::Status status = platform::Ok();
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    [[maybe_unused]] auto one = [&](const auto& a, const auto& e) {
      if (!status) return;
      std::string name = e.name;
      if (name == "XXX_unrecognized") return;
      status = CompareField(a.value, e.value, prefix + name, out);
    };
    (one(std::get<I>(fa), std::get<I>(fe)), ...);
  }(std::make_index_sequence<std::tuple_size_v<decltype(fe)>>{});
  return status;
}

}  // namespace detail

// The changes between the actual and the expected record, keyed by dotted
// path; empty when they match. The first unsupported field kind fails the
// whole comparison.
template <class T>
platform::Result<Changes> CompareObjects(const T& actual, const T& expected) {
  Changes out;
  if constexpr (detail::is_ref<T>::value) {
    if (!actual || !expected) {
      if (static_cast<bool>(actual) != static_cast<bool>(expected))
        return platform::Fail(platform::Errorf("cannot compare a null record"));
      return out;
    }
    return CompareObjects(*actual, *expected);
  } else {
    TV_TRY_STATUS(detail::CompareRecords(actual, expected, "", out));
    return out;
  }
}

}  // namespace cli::objdiff
