// Go-style formatting verbs for the program's messages.
//
//   Sprintf("error reconciling %s: %v", key, err)
//
// Verbs: %v %+v %#v %s %q %d %x %X %o %b %c %e %f %g %t %T %p %w %%, with flags
// '+', '#', '-', ' ', '0', width and precision ("%-10s", "%.2f", "%5d", "%*d").
//
// How a value prints:
//   text            as is; %q quotes it with Go's escapes
//   integers        decimal; %x hex; %q/%c as a character
//   floats          %v is the shortest form that reads back (Go's 'g':
//                   1e+06, 123456, 1e-05); %f %e %.Ng as in C
//   bool            true / false
//   Error           its message (%v %s %w); %w also records the cause
//   vector, span    [a b c]; %q ["a" "b"]; %#v []T{...}
//   map             map[k:v k:v] (in key order)
//   optional, ptr   <nil> when empty, else the value ("&" first for %v of a
//                   pointer to a record)
//   nlohmann::json  as the generic value it holds: map[a:1 b:[x y]]
//   durations       Go's duration text: 1h2m3.5s
//   records         see GoFields below
//
// A type takes part by offering one of (looked up in this order):
//   void GoFormat(platform::FmtState&) const;      full control
//   auto GoFields() const;  a tuple of platform::Field("Name", member)...,
//                           printed as {a b}, {Name:a Other:b} (%+v) or
//                           pkg.Type{Name:"a", Other:"b"} (%#v);
//                           with static constexpr const char* kGoType
//   std::string String() const;                    like a Go Stringer
// and optionally `static constexpr const char* kGoType = "pkg.Type";` for %T
// and %#v.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace platform {

class Error;

// The flags and verb of one directive.
struct FmtSpec {
  char verb = 'v';
  bool plus = false;
  bool sharp = false;
  bool minus = false;
  bool zero = false;
  bool space = false;
  int width = -1;
  int precision = -1;
};

// Where a value writes itself. Nested values are printed with Print so that
// %+v and %#v reach the members.
class FmtState {
 public:
  FmtState(std::string& out, const FmtSpec& spec) : out_(out), spec_(spec) {}
  std::string& out() { return out_; }
  const FmtSpec& spec() const { return spec_; }
  char verb() const { return spec_.verb; }
  bool plus() const { return spec_.plus; }
  bool sharp() const { return spec_.sharp; }
  void Write(std::string_view s) { out_.append(s); }
  template <class T>
  void Print(const T& v);  // a nested value under the same verb and flags
  template <class T>
  void PrintWith(const T& v, const FmtSpec& spec);

 private:
  std::string& out_;
  const FmtSpec& spec_;
};

// One member of a record for GoFields.
template <class T>
struct FieldRef {
  const char* name;
  const T& value;
};
template <class T>
FieldRef<T> Field(const char* name, const T& value) {
  return FieldRef<T>{name, value};
}

namespace fmtdetail {

template <class T, class = void>
struct has_go_format : std::false_type {};
template <class T>
struct has_go_format<T, std::void_t<decltype(std::declval<const T&>().GoFormat(std::declval<FmtState&>()))>>
    : std::true_type {};
template <class T, class = void>
struct has_go_fields : std::false_type {};
template <class T>
struct has_go_fields<T, std::void_t<decltype(std::declval<const T&>().GoFields())>> : std::true_type {};
template <class T, class = void>
struct has_string : std::false_type {};
template <class T>
struct has_string<T, std::void_t<decltype(std::string(std::declval<const T&>().String()))>> : std::true_type {};
template <class T, class = void>
struct has_go_type : std::false_type {};
template <class T>
struct has_go_type<T, std::void_t<decltype(T::kGoType)>> : std::true_type {};

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T, std::size_t N>
struct is_vector<std::span<T, N>> : std::true_type {};
template <class T>
struct is_map : std::false_type {};
template <class K, class V, class C, class A>
struct is_map<std::map<K, V, C, A>> : std::true_type {};
template <class K, class V, class H, class E, class A>
struct is_map<std::unordered_map<K, V, H, E, A>> : std::true_type {};
template <class T>
struct is_ordered_map : std::false_type {};
template <class K, class V, class C, class A>
struct is_ordered_map<std::map<K, V, C, A>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_smart_ptr : std::false_type {};
template <class T>
struct is_smart_ptr<std::shared_ptr<T>> : std::true_type {};
template <class T, class D>
struct is_smart_ptr<std::unique_ptr<T, D>> : std::true_type {};
template <class T>
struct is_duration : std::false_type {};
template <class R, class P>
struct is_duration<std::chrono::duration<R, P>> : std::true_type {};

template <class T>
constexpr bool is_text = std::is_convertible_v<const T&, std::string_view>;

// Primitive writers (format.cpp).
void FormatText(std::string& out, std::string_view s, const FmtSpec& spec);
void FormatInt(std::string& out, long long v, const FmtSpec& spec);
void FormatUint(std::string& out, unsigned long long v, const FmtSpec& spec);
void FormatFloat(std::string& out, double v, const FmtSpec& spec);
void FormatBool(std::string& out, bool v, const FmtSpec& spec);
void FormatJson(std::string& out, const nlohmann::json& v, const FmtSpec& spec);
void FormatError(std::string& out, const Error& e, const FmtSpec& spec);
void FormatDuration(std::string& out, std::chrono::nanoseconds d, const FmtSpec& spec);
void BadVerb(std::string& out, char verb, std::string_view type, std::string_view value);
std::string_view QualifiedName(const std::type_info& t);

template <class T>
std::string TypeName() {
  using U = std::remove_cvref_t<T>;
  if constexpr (is_text<U>) return "string";
  else if constexpr (std::is_same_v<U, bool>) return "bool";
  else if constexpr (std::is_same_v<U, double>) return "float64";
  else if constexpr (std::is_same_v<U, float>) return "float32";
  else if constexpr (std::is_same_v<U, int64_t> || std::is_same_v<U, long long>) return "int64";
  else if constexpr (std::is_same_v<U, int32_t>) return "int";
  else if constexpr (std::is_same_v<U, uint64_t> || std::is_same_v<U, unsigned long long>) return "uint64";
  else if constexpr (std::is_integral_v<U>) return "int";
  else if constexpr (has_go_type<U>::value) return U::kGoType;
  else if constexpr (is_vector<U>::value) return "[]" + TypeName<typename U::value_type>();
  else if constexpr (is_map<U>::value)
    return "map[" + TypeName<typename U::key_type>() + "]" + TypeName<typename U::mapped_type>();
  else if constexpr (is_optional<U>::value) return "*" + TypeName<typename U::value_type>();
  else if constexpr (std::is_pointer_v<U>) return "*" + TypeName<std::remove_pointer_t<U>>();
  else if constexpr (is_smart_ptr<U>::value) return "*" + TypeName<typename U::element_type>();
  else if constexpr (is_duration<U>::value) return "time.Duration";
  else return std::string(QualifiedName(typeid(U)));
}

template <class T>
void FormatValue(std::string& out, const T& v, const FmtSpec& spec);

template <class Tuple, std::size_t... I>
void FormatFields(std::string& out, const Tuple& fields, const FmtSpec& spec, std::index_sequence<I...>) {
  bool first = true;
  auto one = [&](const auto& f) {
    if (!first) out += spec.sharp ? ", " : " ";
    first = false;
    if (spec.plus || spec.sharp) {
      out += f.name;
      out += ':';
    }
    FormatValue(out, f.value, spec);
  };
  (one(std::get<I>(fields)), ...);
}

template <class T>
void FormatValue(std::string& out, const T& v, const FmtSpec& spec) {
  using U = std::remove_cvref_t<T>;
  if (spec.verb == 'T') {
    FormatText(out, TypeName<U>(), FmtSpec{.verb = 's', .minus = spec.minus, .width = spec.width});
    return;
  }
  if constexpr (std::is_base_of_v<Error, U>) {
    FormatError(out, v, spec);
  } else if constexpr (has_go_format<U>::value) {
    FmtState st(out, spec);
    v.GoFormat(st);
  } else if constexpr (has_go_fields<U>::value) {
    if (spec.verb == 's' && has_string<U>::value) {
      if constexpr (has_string<U>::value) FormatText(out, v.String(), spec);
      return;
    }
    auto fields = v.GoFields();
    if (spec.sharp) out += TypeName<U>();
    out += '{';
    FormatFields(out, fields, spec, std::make_index_sequence<std::tuple_size_v<decltype(fields)>>{});
    out += '}';
  } else if constexpr (has_string<U>::value) {
    if (spec.sharp && spec.verb == 'v') {
      FmtSpec q = spec;
      q.verb = 'q';
      q.sharp = false;
      FormatText(out, v.String(), q);
    } else {
      FormatText(out, v.String(), spec);
    }
  } else if constexpr (std::is_same_v<U, bool>) {
    FormatBool(out, v, spec);
  } else if constexpr (std::is_same_v<U, char>) {
    FormatInt(out, static_cast<unsigned char>(v), spec);
  } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
    FormatInt(out, static_cast<long long>(v), spec);
  } else if constexpr (std::is_integral_v<U>) {
    FormatUint(out, static_cast<unsigned long long>(v), spec);
  } else if constexpr (std::is_enum_v<U>) {
    FormatInt(out, static_cast<long long>(v), spec);
  } else if constexpr (std::is_floating_point_v<U>) {
    FormatFloat(out, static_cast<double>(v), spec);
  } else if constexpr (is_text<U>) {
    FormatText(out, std::string_view(v), spec);
  } else if constexpr (std::is_same_v<U, nlohmann::json> ||
                       std::is_same_v<U, nlohmann::ordered_json>) {
    FormatJson(out, v, spec);
  } else if constexpr (is_duration<U>::value) {
    FormatDuration(out, std::chrono::duration_cast<std::chrono::nanoseconds>(v), spec);
  } else if constexpr (is_vector<U>::value) {
    if (spec.sharp) {
      out += TypeName<U>();
      out += '{';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ", ";
        first = false;
        FormatValue(out, e, spec);
      }
      out += '}';
    } else {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ' ';
        first = false;
        FormatValue(out, e, spec);
      }
      out += ']';
    }
  } else if constexpr (is_map<U>::value) {
    std::vector<const typename U::value_type*> items;
    for (const auto& kv : v) items.push_back(&kv);
    if constexpr (!is_ordered_map<U>::value) {
      std::sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->first < b->first; });
    }
    out += spec.sharp ? TypeName<U>() + "{" : std::string("map[");
    bool first = true;
    for (auto* kv : items) {
      if (!first) out += spec.sharp ? ", " : " ";
      first = false;
      FormatValue(out, kv->first, spec);
      out += ':';
      FormatValue(out, kv->second, spec);
    }
    out += spec.sharp ? '}' : ']';
  } else if constexpr (is_optional<U>::value) {
    if (!v) out += "<nil>";
    else FormatValue(out, *v, spec);
  } else if constexpr (std::is_pointer_v<U> || is_smart_ptr<U>::value) {
    if (!v) {
      out += "<nil>";
    } else {
      using E = std::remove_cvref_t<decltype(*v)>;
      if constexpr (has_go_fields<E>::value) {
        out += '&';
      }
      FormatValue(out, *v, spec);
    }
  } else {
    static_assert(sizeof(U) == 0, "type cannot be formatted: give it GoFormat, GoFields or String");
  }
}

// A type-erased argument.
struct Arg {
  const void* ptr;
  void (*fn)(std::string&, const void*, const FmtSpec&);
  const Error* error;        // set when the argument is an Error (for %w)
  long long (*as_int)(const void*);  // for '*' widths; null when not integral
};

template <class T>
Arg MakeArg(const T& v) {
  using U = std::remove_cvref_t<T>;
  Arg a{&v, [](std::string& out, const void* p, const FmtSpec& s) { FormatValue(out, *static_cast<const U*>(p), s); },
        nullptr, nullptr};
  if constexpr (std::is_base_of_v<Error, U>) a.error = &v;
  if constexpr (std::is_integral_v<U>) {
    // An unsigned value beyond the signed range reads as the lowest value,
    // which no width accepts.
    a.as_int = [](const void* p) {
      const U v = *static_cast<const U*>(p);
      if constexpr (std::is_unsigned_v<U> && sizeof(U) >= sizeof(long long))
        if (v > static_cast<U>(std::numeric_limits<long long>::max())) return std::numeric_limits<long long>::min();
      return static_cast<long long>(v);
    };
  }
  return a;
}

// Formats into out; when wrapped is not null, every %w argument that is an
// Error is appended to it.
void Format(std::string& out, std::string_view format, std::span<const Arg> args,
            std::vector<const Error*>* wrapped);

}  // namespace fmtdetail

template <class T>
void FmtState::Print(const T& v) {
  fmtdetail::FormatValue(out_, v, spec_);
}
template <class T>
void FmtState::PrintWith(const T& v, const FmtSpec& spec) {
  fmtdetail::FormatValue(out_, v, spec);
}

template <class... Args>
std::string Sprintf(std::string_view format, const Args&... args) {
  std::string out;
  const fmtdetail::Arg list[] = {fmtdetail::MakeArg(args)..., fmtdetail::Arg{}};
  fmtdetail::Format(out, format, std::span<const fmtdetail::Arg>(list, sizeof...(Args)), nullptr);
  return out;
}

// The %v text of one value.
template <class T>
std::string ToString(const T& v) {
  std::string out;
  fmtdetail::FormatValue(out, v, FmtSpec{});
  return out;
}

// Go's strconv.Quote.
std::string Quote(std::string_view s);

}  // namespace platform
