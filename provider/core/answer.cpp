#include "provider/core/answer.h"

#include <charconv>
#include <cmath>

#include "platform/format.h"

namespace provider::core {

using nlohmann::json;
using platform::Errorf;
using platform::Fail;
using platform::Result;

namespace {
const json& Null() {
  static const json* null = new json(nullptr);
  return *null;
}
}  // namespace

std::string_view KindOf(const json& v) {
  switch (v.type()) {
    case json::value_t::string: return "a text";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "a number";
    case json::value_t::object: return "an object";
    case json::value_t::array: return "a list";
    default: return "null";
  }
}

std::optional<std::int64_t> WholeNumber(const json& v) {
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!std::isfinite(d) || std::trunc(d) != d || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
      return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    std::int64_t n = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), n);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return n;
  }
  return std::nullopt;
}

Result<AnswerView> AnswerView::Of(std::string_view type, const json& value) {
  if (!value.is_object())
    return Fail(Errorf("Error reading %s: the answer is %s, not an object", type, KindOf(value)));
  return AnswerView(std::string(type), "", &value);
}

std::string AnswerView::Join(std::string_view member) const {
  if (path_.empty()) return std::string(member);
  if (member.empty()) return path_;
  return path_ + "." + std::string(member);
}

platform::Error AnswerView::Failure(std::string_view member, std::string_view what) const {
  return Errorf("Error reading %s: member %q of the answer %s", type_, Join(member), what);
}

platform::Error AnswerView::WrongKind(std::string_view member, const json& v, std::string_view want) const {
  return Failure(member, platform::Sprintf("is %s, not %s", KindOf(v), want));
}

bool AnswerView::Has(std::string_view member) const { return !Member(member).is_null(); }

const json& AnswerView::Member(std::string_view member) const {
  auto it = value_->find(member);
  return it == value_->end() ? Null() : *it;
}

Result<std::string> AnswerView::Text(std::string_view member, std::string def) const {
  const json& v = Member(member);
  if (v.is_null()) return def;
  if (!v.is_string()) return Fail(WrongKind(member, v, "a text"));
  return v.get<std::string>();
}

Result<bool> AnswerView::Bool(std::string_view member, bool def) const {
  const json& v = Member(member);
  if (v.is_null()) return def;
  if (!v.is_boolean()) return Fail(WrongKind(member, v, "a boolean"));
  return v.get<bool>();
}

Result<std::int64_t> AnswerView::Int(std::string_view member, std::int64_t def) const {
  const json& v = Member(member);
  if (v.is_null()) return def;
  if (!v.is_number() && !v.is_string()) return Fail(WrongKind(member, v, "a number"));
  if (auto n = WholeNumber(v)) return *n;
  return Fail(Failure(member, platform::Sprintf("is %s, not a whole number within the 64-bit range",
                                                v.is_string() ? v.get<std::string>() : v.dump())));
}

Result<AnswerView> AnswerView::Object(std::string_view member) const {
  static const json* empty = new json(json::object());
  const json& v = Member(member);
  if (v.is_null()) return AnswerView(type_, Join(member), empty);
  if (!v.is_object()) return Fail(WrongKind(member, v, "an object"));
  return AnswerView(type_, Join(member), &v);
}

Result<std::vector<AnswerView>> AnswerView::Objects(std::string_view member) const {
  const json& v = Member(member);
  std::vector<AnswerView> out;
  if (v.is_null()) return out;
  if (!v.is_array()) return Fail(WrongKind(member, v, "a list"));
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    std::string at = Join(member) + "." + std::to_string(i);
    if (!v[i].is_object()) return Fail(Errorf("Error reading %s: member %q of the answer is %s, not an object", type_,
                                              at, KindOf(v[i])));
    out.push_back(AnswerView(type_, std::move(at), &v[i]));
  }
  return out;
}

Result<json> AnswerView::List(std::string_view member) const {
  const json& v = Member(member);
  if (v.is_null()) return json::array();
  if (!v.is_array()) return Fail(WrongKind(member, v, "a list"));
  return v;
}

Result<std::vector<std::string>> AnswerView::Texts(std::string_view member) const {
  TV_TRY(json list, List(member));
  std::vector<std::string> out;
  out.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i].is_string())
      return Fail(WrongKind(std::string(member) + "." + std::to_string(i), list[i], "a text"));
    out.push_back(list[i].get<std::string>());
  }
  return out;
}

Result<json> AnswerView::TextMap(std::string_view member) const {
  const json& v = Member(member);
  if (v.is_null()) return json::object();
  if (!v.is_object()) return Fail(WrongKind(member, v, "an object"));
  for (auto it = v.begin(); it != v.end(); ++it)
    if (!it->is_string()) return Fail(WrongKind(std::string(member) + "." + it.key(), *it, "a text"));
  return v;
}

}  // namespace provider::core
