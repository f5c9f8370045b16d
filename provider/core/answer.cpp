/*
 * Reads members out of a service's JSON answer and turns a member of the wrong kind into an error
 * that names the resource type and the member's dotted path. A view is made from the whole answer,
 * and nested views are taken from it, each pointing into the same JSON without owning it, so the
 * answer must outlive them. An absent member and a null one are treated alike and give a default
 * or an empty value. Checks given as path and kind run through the same readers, so a checked
 * answer can then be read without a kind error for those members.
 */
#include "provider/core/answer.h"

#include <charconv>
#include <cmath>

#include "platform/json.h"
#include "platform/format.h"

namespace provider::core {

using nlohmann::json;
using platform::Errorf;
using platform::Fail;
using platform::Result;

namespace {
// Allocated once and never freed, so references to it stay valid even while other statics are
// being destroyed at exit.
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

// Gives the value as a signed 64-bit integer, from a number or from decimal text, or nothing if it
// does not fit exactly.
std::optional<std::int64_t> WholeNumber(const json& v) {
  // The unsigned case has to come first: is_number_integer is also true for unsigned values, and
  // would let one above the signed range through to a wrong conversion.
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // A finite fraction is refused, so 3.0 goes on to the range conversion and 3.5 does not.
    if (std::isfinite(d) && std::trunc(d) != d) return std::nullopt;
    return platform::Int64OfDouble(d);
  }
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    std::int64_t n = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), n);
    // Parsing stops at the first character that is no digit, so the end pointer must be checked
    // too: "12" gives 12, "12abc" stops early, and "99999999999999999999" fails as out of range.
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return n;
  }
  return std::nullopt;
}

// The view keeps the address of the value, so a temporary must not be passed unless the view is
// used up within the same expression.
Result<AnswerView> AnswerView::Of(std::string_view type, const json& value) {
  if (!value.is_object())
    return Fail(Errorf("Error reading %s: the answer is %s, not an object", type, KindOf(value)));
  return AnswerView(std::string(type), "", &value);
}

// At the root the member stands alone; under path "a", member "b" gives "a.b", and an empty member
// gives "a".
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

// The reference points into the answer, or to the shared null when the member is absent, so
// callers need no separate test for absence.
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

// Two errors are told apart: true is the wrong kind, while 12.5 or the text "abc" is an acceptable
// kind with an unusable value.
Result<std::int64_t> AnswerView::Int(std::string_view member, std::int64_t def) const {
  const json& v = Member(member);
  if (v.is_null()) return def;
  if (!v.is_number() && !v.is_string()) return Fail(WrongKind(member, v, "a number"));
  if (auto n = WholeNumber(v)) return *n;
  return Fail(Failure(member, platform::Sprintf("is %s, not a whole number within the 64-bit range",
                                                v.is_string() ? v.get<std::string>() : v.dump())));
}

// An absent member gives a view of a shared empty object, so reads can be chained through missing
// levels and end in defaults.
Result<AnswerView> AnswerView::Object(std::string_view member) const {
  static const json* empty = new json(json::object());
  const json& v = Member(member);
  if (v.is_null()) return AnswerView(type_, Join(member), empty);
  if (!v.is_object()) return Fail(WrongKind(member, v, "an object"));
  return AnswerView(type_, Join(member), &v);
}

// One element that is no object, null included, fails the whole list. The index joins the path, so
// an error inside the second element of "pools" names "pools.1".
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

// Like Objects, but for an object used as a map: the views come in key order, and each key shows
// up only in its view's path.
Result<std::vector<AnswerView>> AnswerView::Values(std::string_view member) const {
  const json& v = Member(member);
  std::vector<AnswerView> out;
  if (v.is_null()) return out;
  if (!v.is_object()) return Fail(WrongKind(member, v, "an object"));
  for (auto it = v.begin(); it != v.end(); ++it) {
    std::string at = Join(member) + "." + it.key();
    if (!it->is_object())
      return Fail(Errorf("Error reading %s: member %q of the answer is %s, not an object", type_, at, KindOf(*it)));
    out.push_back(AnswerView(type_, std::move(at), &*it));
  }
  return out;
}

// Returns a copy and checks only that the member is a list; the elements may be of any kind.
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
    // A null element is refused here, though a null list counts as empty.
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

namespace {

// Takes one path segment per call. For "items[].name" the head is "items[]", the list read is
// "items", and "name" is then checked on each element. The suffix "{}" does the same for a map's
// values. Both are recognised only before a dot, so a final segment is taken literally.
platform::Status CheckOne(const AnswerView& at, std::string_view path, Want want) {
  const size_t dot = path.find('.');
  if (dot != std::string_view::npos) {
    std::string_view head = path.substr(0, dot);
    std::string_view rest = path.substr(dot + 1);
    if (head.ends_with("[]") || head.ends_with("{}")) {
      std::string_view name = head.substr(0, head.size() - 2);
      TV_TRY(std::vector<AnswerView> items, head.ends_with("[]") ? at.Objects(name) : at.Values(name));
      for (const AnswerView& item : items) TV_TRY_STATUS(CheckOne(item, rest, want));
      return platform::Ok();
    }
    // If the inner object is absent, the rest of the path is checked against an empty one and
    // passes: a check constrains kinds and does not require presence.
    TV_TRY(AnswerView inner, at.Object(head));
    return CheckOne(inner, rest, want);
  }
  switch (want) {
    case Want::kText: {
      TV_TRY_STATUS(at.Text(path));
      break;
    }
    case Want::kBool: {
      TV_TRY_STATUS(at.Bool(path));
      break;
    }
    case Want::kInt: {
      TV_TRY_STATUS(at.Int(path));
      break;
    }
    // An id may be any text or a whole number: "abc" and 7 pass, 7.5 and true do not.
    case Want::kId: {
      const json& v = at.Member(path);
      if (!v.is_null() && !v.is_string() && !WholeNumber(v))
        return Fail(at.Failure(path, platform::Sprintf("is %s, not an id", KindOf(v))));
      break;
    }
    case Want::kObject: {
      TV_TRY_STATUS(at.Object(path));
      break;
    }
    case Want::kList: {
      TV_TRY_STATUS(at.List(path));
      break;
    }
    case Want::kTexts: {
      TV_TRY_STATUS(at.Texts(path));
      break;
    }
    case Want::kTextMap: {
      TV_TRY_STATUS(at.TextMap(path));
      break;
    }
  }
  return platform::Ok();
}

}  // namespace

// Stops at the first failing check, in the order given, and returns that error.
platform::Status AnswerView::Check(std::span<const MemberCheck> checks) const {
  for (const MemberCheck& c : checks) TV_TRY_STATUS(CheckOne(*this, c.path, c.want));
  return platform::Ok();
}

platform::Status CheckAnswer(std::string_view type, const json& answer, std::span<const MemberCheck> checks) {
  TV_TRY(AnswerView view, AnswerView::Of(type, answer));
  return view.Check(checks);
}

}  // namespace provider::core
