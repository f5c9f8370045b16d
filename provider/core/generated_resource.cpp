#include "provider/core/generated_resource.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "platform/json.h"
#include "platform/format.h"
#include "platform/http/dump.h"
#include "platform/http/url.h"
#include "platform/rest/api_error.h"
#include "platform/rest/pages.h"
#include "platform/vz/diff.h"
#include "platform/vz/validation.h"
#include "provider/core/api_clients.h"
#include "provider/core/common_operation.h"
#include "provider/core/common_polling.h"
#include "provider/core/config.h"
#include "provider/core/config_loading.h"
#include "provider/core/create_check.h"
#include "provider/core/datasource_helpers.h"
#include "provider/core/field_helpers.h"
#include "provider/core/http_client.h"
#include "provider/core/import.h"
#include "provider/core/logging.h"
#include "provider/core/mutexkv.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/service_operations.h"
#include "provider/core/text.h"
#include "provider/core/utils.h"
#include "provider/core/validation.h"

namespace provider::core {

using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::ResourceData;
using platform::vz::Schema;
using platform::vz::SchemaMap;
using platform::vz::ValueType;

namespace {

// ---- Compiled rows ----

struct CField {
  const Field* row = nullptr;
  std::string api;                 // the full API path, dotted
  std::vector<std::string> path;   // its members
  std::vector<std::string> masks;  // update-mask paths
  std::vector<std::string> answer; // Identity: the create answer's member, when not `path`
  std::vector<CField> nested;
  bool one_block = false;          // a list of at most one block: an object in the API

  std::string_view key() const { return row->key; }
  bool Has(std::uint32_t f) const { return (row->flags & f) != 0; }
  bool Settable() const { return Has(F::Required) || Has(F::Optional); }
  bool SentOnCreate() const {
    return !Has(F::UrlOnly | F::OutputOnly | F::StateOnly) && Settable();
  }
  // Update bodies: the updatable fields, or with `whole` every field a
  // create sends (a whole-object PUT replaces the object).
  bool SentOnUpdate(bool whole = false) const {
    if (Has(F::UrlOnly | F::StateOnly)) return false;
    if (Has(F::InUpdate)) return true;
    return SentOnCreate() && (whole || !Has(F::ForceNew));
  }
  bool Read() const { return !Has(F::UrlOnly | F::StateOnly | F::InputOnly); }
};

std::vector<std::string> SplitList(std::string_view text, char sep) {
  std::vector<std::string> out;
  for (std::string_view part : splitText(text, sep))
    if (!part.empty()) out.emplace_back(part);
  return out;
}

CField CompileField(const Field& row) {
  CField f;
  f.row = &row;
  f.api = row.api.empty() ? lowerCamel(row.key) : std::string(row.api);
  f.path = SplitList(f.api, '.');
  f.masks = row.mask.empty() ? std::vector<std::string>{f.api} : SplitList(row.mask, ',');
  f.answer = SplitList(row.answer, '.');
  f.one_block = row.kind == Kind::kList && !row.nested.empty() && row.max_items == 1;
  for (const Field& n : row.nested) f.nested.push_back(CompileField(n));
  return f;
}

std::vector<CField> CompileFields(std::span<const Field> rows) {
  std::vector<CField> out;
  out.reserve(rows.size());
  for (const Field& r : rows) out.push_back(CompileField(r));
  return out;
}

constexpr Field kProjectRow{.key = "project", .flags = F::Optional | F::Computed | F::ForceNew | F::UrlOnly};
constexpr Hooks kNoHooks{};

// ---- Schema ----

ValueType TypeOf(Kind k) {
  switch (k) {
    case Kind::kString: return ValueType::kString;
    case Kind::kBool: return ValueType::kBool;
    case Kind::kInt: return ValueType::kInt;
    case Kind::kFloat: return ValueType::kFloat;
    case Kind::kList: return ValueType::kList;
    case Kind::kSet: return ValueType::kSet;
    case Kind::kMap: return ValueType::kMap;
  }
  return ValueType::kInvalid;
}

std::vector<std::string> Strings(std::span<const std::string_view> v) { return {v.begin(), v.end()}; }

platform::vz::SchemaValidateFunc ValidatorOf(const Validation& v) {
  using T = Validation::Tag;
  switch (v.tag) {
    case T::kNone: return nullptr;
    case T::kOneOf: return platform::vz::StringInSlice(Strings(v.values), false);
    case T::kIntBetween: return platform::vz::IntBetween(v.lo, v.hi);
    case T::kIntAtLeast: return platform::vz::IntAtLeast(v.lo);
    case T::kLenBetween: return platform::vz::StringLenBetween(static_cast<int>(v.lo), static_cast<int>(v.hi));
    case T::kRegexp: return validateRegexp(std::string(v.pattern));
    case T::kCustom: return v.fn;
  }
  return nullptr;
}

json DefaultOf(const Default& d) {
  using T = Default::Tag;
  switch (d.tag) {
    case T::kNone: return nullptr;
    case T::kBool: return d.b;
    case T::kInt: return d.i;
    case T::kFloat: return d.f;
    case T::kString: return std::string(d.s);
  }
  return nullptr;
}

// A reference field's forms compare as the object they name: texts of
// another scope (project, region, zone) never, then the field's own
// suppressor, then the comparison of the forms its expander takes (a field
// with a reference expander, or a link-comparing suppressor). The engine's
// expanders complete a text that leaves a part out with the resource's
// project, region and zone, and so does a custom expander of a `reference`
// row; other texts compare the parts both give. A `region` or `zone` of no
// reference expander is a location, which the requests take by its last
// segment.
platform::vz::SchemaDiffSuppressFunc ReferenceSuppressor(const Field& r) {
  ReferenceForm form = ReferenceForm::kPath;
  std::string_view collection = r.expand.arg;
  bool scoped = true;
  switch (r.expand.tag) {
    case Expand::Tag::kGlobalRef: form = ReferenceForm::kGlobal; break;
    case Expand::Tag::kRegionalRef: form = ReferenceForm::kRegional; break;
    case Expand::Tag::kZonalRef: form = ReferenceForm::kZonal; break;
    case Expand::Tag::kLink: break;
    default:
      if (r.reference.tag == Reference::Tag::kProject) {
        form = ReferenceForm::kProject;
        collection = r.reference.collection;
        break;
      }
      // A set keyed by the links' relative paths holds one element for every
      // form of one path: their texts compare as paths too.
      if (r.suppress != compareSelfLinkOrResourceName && r.suppress != compareSelfLinkRelativePaths &&
          r.suppress != compareResourceNames && r.set_hash != selfLinkRelativePathHash)
        return nullptr;
      if (r.key == "region" || r.key == "zone") form = ReferenceForm::kLocation;
      scoped = false;
      break;
  }
  const bool texts = r.kind == Kind::kString ||
                     ((r.kind == Kind::kList || r.kind == Kind::kSet) && r.nested.empty() && r.elem == Kind::kString);
  if (!texts) return nullptr;
  return ReferenceForms{form, std::string(collection), r.suppress, scoped};
}

Schema SchemaOf(const Field& r) {
  Schema s = Schema::Of(TypeOf(r.kind));
  s.optional = (r.flags & F::Optional) != 0;
  s.required = (r.flags & F::Required) != 0;
  // A required field the operation reports back stays the configuration's.
  s.computed = (r.flags & (F::Computed | F::OutputOnly | F::Identity)) != 0 ||
               ((r.flags & F::FromOperation) != 0 && (r.flags & F::Required) == 0);
  if (r.flags & F::OutputOnly) s.optional = s.required = false;
  s.force_new = (r.flags & F::ForceNew) != 0;
  s.sensitive = (r.flags & F::Sensitive) != 0;
  s.default_value = DefaultOf(r.def);
  s.description = std::string(r.description);
  s.min_items = r.min_items;
  s.max_items = r.max_items;
  s.conflicts_with = Strings(r.conflicts);
  s.exactly_one_of = Strings(r.exactly_one_of);
  s.at_least_one_of = Strings(r.at_least_one_of);
  s.deprecated = std::string(r.deprecated);
  s.removed = std::string(r.removed);
  if (r.flags & F::AttrMode) s.config_mode = platform::vz::ConfigMode::kAttr;
  s.presence_is_setting = (r.flags & F::PresenceIsSetting) != 0;
  s.unordered = (r.flags & F::Unordered) != 0;
  s.never_read = (r.flags & (F::InputOnly | F::StateOnly)) != 0 && (s.optional || s.required);
  s.zero_is_sent = (r.flags & F::AlwaysSent) != 0;
  // The engine's requests leave out the zero of every other number.
  s.zero_left_out = !s.zero_is_sent && (r.kind == Kind::kInt || r.kind == Kind::kFloat);
  if (auto same = ReferenceSuppressor(r)) {
    s.diff_suppress = std::move(same);
  } else if (r.suppress) {
    s.diff_suppress = r.suppress;
  }
  if (r.state) s.state_func = r.state;
  if (r.set_hash) s.set_hash = r.set_hash;
  platform::vz::SchemaValidateFunc validate = ValidatorOf(r.validate);
  const bool collection = r.kind == Kind::kList || r.kind == Kind::kSet || r.kind == Kind::kMap;
  if (collection && !r.nested.empty()) {
    s.block = platform::vz::BlockOf(BuildSchema(r.nested));
    s.validate = validate;
  } else if (collection) {
    Schema elem = Schema::Of(TypeOf(r.elem));
    elem.validate = validate;
    s.elem = platform::vz::ElemOf(std::move(elem));
  } else {
    s.validate = validate;
  }
  return s;
}

// ---- Values ----

bool IsNull(const json* v) { return !v || v->is_null(); }

const json* GetPath(const json& obj, std::span<const std::string> path) {
  const json* at = &obj;
  for (const std::string& m : path) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(m);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

void PutPath(json& obj, std::span<const std::string> path, json v) {
  json* at = &obj;
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    json& next = (*at)[path[i]];
    if (!next.is_object()) next = json::object();
    at = &next;
  }
  (*at)[path.back()] = std::move(v);
}

// A decimal text (an optional sign, digits, nothing around them) that fits
// 64 bits gives its integer; a number its integer part. A number outside
// the 64-bit range, like any other value, is passed on as it is, for the
// store to refuse.
json IntegerFlatten(const json& v) {
  if (v.is_string()) {
    std::string_view s = v.get_ref<const std::string&>();
    if (s.starts_with('+') && s.size() > 1 && s[1] != '-') s.remove_prefix(1);
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n, 10);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return v;
    return json(n);
  }
  if (v.is_number_float()) {
    // A number that no 64-bit integer holds stays as it came, so that
    // storing it fails with the range named.
    if (const std::optional<std::int64_t> n = platform::Int64OfDouble(v.get<double>())) return json(*n);
    return v;
  }
  return v;
}

json Each(const json& v, std::string (*f)(const std::string&)) {
  if (v.is_string()) return f(v.get<std::string>());
  if (!v.is_array()) return v;
  json out = json::array();
  for (const json& e : v) out.push_back(e.is_string() ? json(f(e.get<std::string>())) : e);
  return out;
}

std::string NameOf(const std::string& link) { return std::string(lastPathSegment(link)); }

std::string TextOf(const json& v) { return v.is_string() ? v.get<std::string>() : valueText(v); }

// ---- Expanders ----

// The empty value a member is sent as once the change emptied it.
json EmptyOf(const CField& f) {
  if (f.one_block) return json::object();
  switch (f.row->kind) {
    case Kind::kString: return "";
    case Kind::kBool: return false;
    case Kind::kInt: return 0;
    case Kind::kFloat: return 0.0;
    case Kind::kList:
    case Kind::kSet: return json::array();
    case Kind::kMap: return json::object();
  }
  return nullptr;
}

// `emptied`: the flat key of the block item being expanded ("filter.0")
// when the request merges what it is sent into the object (a PATCH without
// a mask): a member that the change emptied there goes empty, or the
// object keeps its old value ("Emptied fields", at every depth of blocks of
// at most one item; a list's items go whole, so a list replaces the old one).
Result<json> ExpandCompiled(const CField& f, const json& v, ResourceData& d, const Config& c,
                            const std::string* emptied = nullptr);

// Whether the field at flat key `key` is one of an exactly-one group (its
// own row's, or a sibling row's that names it) whose other member the
// configuration now sets: the service takes the pair as one choice, so the
// member set replaces the emptied one, and sending that one empty beside it
// would ask for both.
bool OtherOfItsGroupSet(std::span<const CField> siblings, const CField& f, std::string_view key, ResourceData& d) {
  for (const CField& s : siblings) {
    const auto group = s.row->exactly_one_of;
    const bool holds = &s == &f || std::find(group.begin(), group.end(), key) != group.end();
    if (!holds) continue;
    for (std::string_view other : group)
      if (other != key && !isEmptyValue(d.Get(std::string(other)))) return true;
  }
  return false;
}

Result<json> BlockObject(const std::vector<CField>& nested, const json& item, ResourceData& d, const Config& c,
                         const std::string* emptied = nullptr) {
  json obj = json::object();
  for (const CField& sub : nested) {
    if (!sub.SentOnCreate() && !sub.Has(F::InUpdate)) continue;
    json value = nullptr;
    if (item.is_object())
      if (auto it = item.find(sub.row->key); it != item.end()) value = *it;
    const std::string at = emptied ? *emptied + "." + std::string(sub.row->key) : "";
    const bool sendEmptied =
        emptied && !sub.Has(F::OmitEmpty) && d.HasChange(at) && !OtherOfItsGroupSet(nested, sub, at, d);
    const std::string item_at = at + ".0";
    TV_TRY(json ev, ExpandCompiled(sub, value, d, c, sendEmptied && sub.one_block ? &item_at : nullptr));
    // A member the item no longer holds goes as its type's empty value, a
    // removed block as the empty object, as at the top level.
    if (ev.is_null() && sendEmptied && sub.row->expand.tag == Expand::Tag::kDefault) ev = EmptyOf(sub);
    if (ev.is_null()) continue;
    if (!sub.Has(F::AlwaysSent) && isEmptyValue(ev) && !sendEmptied) continue;
    PutPath(obj, sub.path, std::move(ev));
  }
  return obj;
}

Result<json> ExpandReference(const CField& f, const json& v, ResourceData& d, const Config& c) {
  const Field& r = *f.row;
  std::string collection(r.expand.arg);
  auto one = [&](const json& e) -> Result<json> {
    if (e.is_null()) return Fail(Errorf("Invalid value for %s: nil", r.key));
    std::string value = TextOf(e);
    std::string link;
    switch (r.expand.tag) {
      case Expand::Tag::kGlobalRef: {
        auto p = parseGlobalFieldValue(collection, value, "project", d, c, true);
        if (!p) return Fail(Errorf("Invalid value for %s: %w", r.key, p.error()));
        link = p->RelativeLink();
        break;
      }
      case Expand::Tag::kRegionalRef: {
        auto p = parseRegionalFieldValue(collection, value, "project", "region", "zone", d, c, true);
        if (!p) return Fail(Errorf("Invalid value for %s: %w", r.key, p.error()));
        link = p->RelativeLink();
        break;
      }
      default: {
        auto p = parseZonalFieldValue(collection, value, "project", "zone", d, c, true);
        if (!p) return Fail(Errorf("Invalid value for %s: %w", r.key, p.error()));
        link = p->RelativeLink();
        break;
      }
    }
    return json(link);
  };
  if (r.kind == Kind::kList || r.kind == Kind::kSet) {
    json out = json::array();
    if (v.is_array())
      for (const json& e : v) {
        TV_TRY(json l, one(e));
        out.push_back(std::move(l));
      }
    return out;
  }
  if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) {
    // An empty reference stays empty.
    return json("");
  }
  return one(v);
}

Result<json> ExpandLink(const json& v, std::string_view collection, ResourceData& d, const Config& c) {
  std::string value = v.is_string() ? v.get<std::string>() : "";
  // A bare name of a known collection is the object of that name in the
  // project's region.
  if (!collection.empty() && !value.empty() && value.find('/') == std::string::npos)
    value = Sprintf("%s/%s", collection, value);
  if (value.empty()) return json("");
  if (value.starts_with("https://")) return json(value);
  std::string tmpl;
  if (value.starts_with("projects/")) {
    tmpl = "{{ComputeBasePath}}" + value;
  } else if (value.starts_with("regions/") || value.starts_with("zones/")) {
    TV_TRY(std::string prefix, replaceVars(d, &c, "{{ComputeBasePath}}projects/{{project}}/"));
    return json(prefix + value);
  } else {
    TV_TRY(std::string prefix, replaceVars(d, &c, "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/"));
    return json(prefix + value);
  }
  TV_TRY(std::string out, replaceVars(d, &c, tmpl));
  return json(out);
}

Result<json> ExpandCompiled(const CField& f, const json& v, ResourceData& d, const Config& c,
                            const std::string* emptied) {
  const Field& r = *f.row;
  switch (r.expand.tag) {
    case Expand::Tag::kCustom:
      return r.expand.fn(v, d, c);
    case Expand::Tag::kGlobalRef:
    case Expand::Tag::kRegionalRef:
    case Expand::Tag::kZonalRef:
      return ExpandReference(f, v, d, c);
    case Expand::Tag::kLink:
      return ExpandLink(v, r.expand.arg, d, c);
    case Expand::Tag::kTemplate: {
      TV_TRY(std::string out, replaceVars(d, &c, std::string(r.expand.arg)));
      return json(out);
    }
    case Expand::Tag::kDefault:
      break;
  }
  switch (r.kind) {
    case Kind::kString:
    case Kind::kBool:
    case Kind::kInt:
    case Kind::kFloat:
      return v;
    case Kind::kMap: {
      // A text map of the same entries (empty when nothing is set).
      json out = json::object();
      if (v.is_object())
        for (auto it = v.begin(); it != v.end(); ++it)
          if (!it->is_null()) out[it.key()] = r.elem == Kind::kString ? json(TextOf(*it)) : *it;
      return out;
    }
    case Kind::kList:
    case Kind::kSet: {
      if (f.nested.empty()) return v.is_array() ? v : json::array();
      if (f.one_block) {
        if (!v.is_array() || v.empty() || v[0].is_null()) return json(nullptr);
        return BlockObject(f.nested, v[0], d, c, emptied);
      }
      json out = json::array();
      if (v.is_array())
        for (const json& item : v) {
          if (item.is_null()) continue;
          TV_TRY(json o, BlockObject(f.nested, item, d, c));
          out.push_back(std::move(o));
        }
      return out;
    }
  }
  return v;
}

// ---- Flatteners ----

json FlattenCompiled(const CField& f, const json& v, ResourceData& d, const Config& c);

json BlockMap(const std::vector<CField>& nested, const json& obj, ResourceData& d, const Config& c) {
  json out = json::object();
  for (const CField& sub : nested) {
    if (!sub.Read()) continue;
    const json* member = GetPath(obj, sub.path);
    json value = FlattenCompiled(sub, member ? *member : json(nullptr), d, c);
    if (!value.is_null()) out[std::string(sub.key())] = std::move(value);
  }
  return out;
}

// Whether a block item sends nothing: each member empty, each block of at
// most one item empty in turn (a list of blocks with items goes out).
bool SendsNothing(const std::vector<CField>& nested, const json& item);

bool SendsNothing(const std::vector<CField>& nested, const json& item) {
  if (!item.is_object()) return item.is_null();
  for (const CField& sub : nested) {
    auto it = item.find(sub.key());
    if (it == item.end() || it->is_null()) continue;
    if (sub.one_block) {
      if (it->is_array())
        for (const json& e : *it)
          if (!SendsNothing(sub.nested, e)) return false;
      continue;
    }
    if (!isEmptyValue(*it)) return false;
  }
  return true;
}

// A list of blocks as the answer gives it (null when it lacks the list)
// with the items of `prior` (the list the state holds) that send nothing put
// back in their places: the service holds no such item, so without them a
// configured one would be planned again. The answer stays as it is when the
// prior holds no such item, or when its other items are not as many as the
// answered ones (they do not line up).
json KeepUnsent(const std::vector<CField>& nested, json answered, const json* prior) {
  if (!prior || !prior->is_array() || (!answered.is_null() && !answered.is_array())) return answered;
  size_t sent = 0;
  for (const json& item : *prior) sent += SendsNothing(nested, item) ? 0 : 1;
  // The answered items that hold a member line up with the sent ones; one
  // answered without members is such an unsent item, which the prior's
  // places.
  std::vector<const json*> given;
  if (answered.is_array())
    for (const json& item : answered)
      if (!item.is_object() || !item.empty()) given.push_back(&item);
  if (sent == prior->size() || sent != given.size()) return answered;
  json out = json::array();
  size_t next = 0;
  for (const json& item : *prior) out.push_back(SendsNothing(nested, item) ? item : *given[next++]);
  return out;
}

// The boolean and number members of block items that an answer lacks, at
// their zero values, in every block below; a list of blocks keeps the
// state's items that send nothing (every member false, 0 or empty) in their
// places (`KeepUnsent`), so that a configured item of such values reads
// back equal.
void ZeroFill(const std::vector<CField>& nested, json& item, const json* prior) {
  if (!item.is_object()) return;
  if (prior && !prior->is_object()) prior = nullptr;
  for (const CField& sub : nested) {
    if (!sub.Read()) continue;
    const std::string key(sub.key());
    auto it = item.find(key);
    const json* before = nullptr;
    if (prior)
      if (auto p = prior->find(key); p != prior->end() && p->is_array()) before = &*p;
    if (it == item.end() && sub.nested.empty()) {
      switch (sub.row->kind) {
        case Kind::kBool: item[key] = false; break;
        case Kind::kInt: item[key] = 0; break;
        case Kind::kFloat: item[key] = 0.0; break;
        default: break;
      }
      continue;
    }
    if (sub.nested.empty()) continue;
    json answered = it == item.end() ? json() : *it;
    if (!answered.is_null() && !answered.is_array()) continue;
    json kept = KeepUnsent(sub.nested, std::move(answered), before);
    if (!kept.is_array()) continue;
    const bool aligned = before && before->size() == kept.size();
    for (size_t i = 0; i < kept.size(); ++i) ZeroFill(sub.nested, kept[i], aligned ? &(*before)[i] : nullptr);
    if (!kept.empty() || it != item.end()) item[key] = std::move(kept);
  }
}

json FlattenByKind(const CField& f, const json& v, ResourceData& d, const Config& c);

json FlattenCompiled(const CField& f, const json& v, ResourceData& d, const Config& c) {
  const Field& r = *f.row;
  switch (r.flatten.tag) {
    case Flatten::Tag::kCustom:
      return r.flatten.fn(v, d, c);
    case Flatten::Tag::kSelfLink:
      return Each(v, [](const std::string& s) { return ConvertSelfLinkToV1(s); });
    case Flatten::Tag::kName:
      return Each(v, NameOf);
    case Flatten::Tag::kZeroFilled: {
      json out = FlattenByKind(f, v, d, c);
      if (f.nested.empty() && out.is_null()) {
        // A boolean or number of its own that the answer lacks.
        if (r.kind == Kind::kBool) return false;
        if (r.kind == Kind::kInt) return 0;
        if (r.kind == Kind::kFloat) return 0.0;
      }
      if (f.nested.empty()) return out;
      // The state's items that send nothing, and the state's items where
      // they line up with the answer's.
      const json prior = d.Get(f.key());
      out = KeepUnsent(f.nested, std::move(out), &prior);
      if (!out.is_array()) return out;
      const bool aligned = prior.is_array() && prior.size() == out.size();
      for (size_t i = 0; i < out.size(); ++i) ZeroFill(f.nested, out[i], aligned ? &prior[i] : nullptr);
      return out;
    }
    case Flatten::Tag::kDefault:
      break;
  }
  return FlattenByKind(f, v, d, c);
}

// Whether a block's item sends a member even when it is zero.
bool SendsZeros(const std::vector<CField>& nested) {
  for (const CField& sub : nested)
    if (sub.Has(F::AlwaysSent) && sub.nested.empty()) return true;
  return false;
}

json FlattenByKind(const CField& f, const json& v, ResourceData& d, const Config& c) {
  const Field& r = *f.row;
  switch (r.kind) {
    case Kind::kInt:
      return IntegerFlatten(v);
    case Kind::kList:
    case Kind::kSet: {
      // A block the cloud may fill in that the answer holds none of is
      // none (a count of 0), which a configured block of zeros reads as.
      if (f.one_block && f.Has(F::Computed) && (v.is_null() || (v.is_object() && v.empty()))) return json::array();
      if (v.is_null()) return v;
      if (f.nested.empty()) {
        if (r.elem != Kind::kInt || !v.is_array()) return v;
        json out = json::array();
        for (const json& e : v) out.push_back(IntegerFlatten(e));
        return out;
      }
      // A member of another type than the block's goes on as it is, so
      // that the store refuses it and the read reports it.
      if (f.one_block) {
        if (!v.is_object()) return v;
        if (v.empty()) return json(nullptr);
        return json::array({BlockMap(f.nested, v, d, c)});
      }
      if (!v.is_array()) return v;
      json out = json::array();
      // An item answered without members is left out, but where the type
      // sends a member's zero (always sent: an interface of number 0),
      // which the service leaves out of its answer: such an item is one
      // the object holds.
      const bool zeros_sent = SendsZeros(f.nested);
      for (const json& item : v) {
        if (item.is_null() || (item.is_object() && item.empty() && !zeros_sent)) continue;
        if (!item.is_object()) return v;
        out.push_back(BlockMap(f.nested, item, d, c));
      }
      return out;
    }
    default:
      return v;
  }
}

// ---- Bodies ----

bool RawEmpty(const json& raw, bool raw_is_set) {
  if (raw_is_set) return false;  // a set object is never empty as a raw value
  return isEmptyValue(raw);
}

bool IsUpdate(BodyRule rule) { return rule != BodyRule::kCreate; }

// Puts one field into a body by the rule (the inclusion rule, with the
// emptied-field rule of the update rules).
// `siblings`: the fields of the body's level, for the exactly-one groups.
Status IncludeCompiled(const CField& f, std::span<const CField> siblings, ResourceData& d, const Config& c,
                       BodyRule rule, json& body) {
  const bool changed = IsUpdate(rule) && d.HasChange(f.key());
  const bool otherChosen = rule == BodyRule::kMergingUpdate && changed && OtherOfItsGroupSet(siblings, f, f.key(), d);
  const bool omitEmpty = f.Has(F::OmitEmpty) || otherChosen;
  const bool sendEmptied = rule == BodyRule::kMergingUpdate && changed && !omitEmpty;
  const std::string item = std::string(f.key()) + ".0";
  TV_TRY(json expanded, ExpandCompiled(f, d.Get(f.key()), d, c, sendEmptied && f.one_block ? &item : nullptr));
  if (f.path.size() > 1) {
    // A member of an object made of top-level fields: sent when not empty
    // (or emptied, where the rule sends that); the object goes only when it
    // holds a member.
    const bool send = sendEmptied || (f.Has(F::AlwaysSent) ? !expanded.is_null() : !isEmptyValue(expanded));
    if (send) PutPath(body, f.path, std::move(expanded));
    return platform::Ok();
  }
  // A removed block, for which the block expander gives nothing, goes as
  // the empty object.
  if (sendEmptied && expanded.is_null() && f.one_block && f.row->expand.tag == Expand::Tag::kDefault)
    expanded = json::object();
  auto [raw, set] = d.GetOkExists(f.key());
  InclusionInput in{.expanded = &expanded,
                    .raw = &raw,
                    .set = set,
                    .changed = changed,
                    .raw_is_set = d.IsSetField(f.key()),
                    .always_sent = f.Has(F::AlwaysSent),
                    .omit_empty = omitEmpty};
  if (IncludeField(rule, in)) body[f.path.front()] = std::move(expanded);
  return platform::Ok();
}

Result<json> BuildBodyCompiled(std::span<const CField> fields, ResourceData& d, const Config& c, BodyRule rule,
                               bool whole = false) {
  json body = json::object();
  for (const CField& f : fields) {
    if (!IsUpdate(rule) ? !f.SentOnCreate() : !f.SentOnUpdate(whole)) continue;
    TV_TRY_STATUS(IncludeCompiled(f, fields, d, c, rule, body));
  }
  return body;
}

// A flattener, decoder or hook over an answer's member of an unexpected type
// that did not check it: an error naming the type and the member, not the
// end of the program.
template <class F>
auto Checked(std::string_view thing, std::string_view member, F&& f) -> Result<decltype(f())> {
  try {
    return f();
  } catch (const std::exception& e) {
    if (member.empty()) return Fail(Errorf("Error reading %s: unexpected value in the answer: %s", thing, e.what()));
    return Fail(Errorf("Error reading %s: member %q of the answer: unexpected value: %s", thing, member, e.what()));
  }
}

Status FlattenCompiledInto(std::span<const CField> fields, const json& response, ResourceData& d, const Config& c,
                           std::string_view thing) {
  for (const CField& f : fields) {
    if (!f.Read()) continue;
    const json* member = GetPath(response, f.path);
    auto flat = [&] { return FlattenCompiled(f, member ? *member : json(nullptr), d, c); };
    if (f.path.size() > 1) {
      const json* parent = GetPath(response, std::span<const std::string>(f.path.data(), f.path.size() - 1));
      if (!parent || !parent->is_object() || parent->empty()) continue;  // the stored value stays
      TV_TRY(json value, Checked(thing, f.api, flat));
      if (Status st = d.Set(f.key(), value); !st) return Fail(Errorf("Error reading %s: %w", thing, st.error()));
      continue;
    }
    if (!member && f.Has(F::KeepIfAbsent)) continue;
    TV_TRY(json value, Checked(thing, f.api, flat));
    if (Status st = d.Set(f.key(), value); !st) return Fail(Errorf("Error reading %s: %w", thing, st.error()));
  }
  return platform::Ok();
}

void CollectSecretNames(std::span<const CField> fields, std::set<std::string>& out) {
  for (const CField& f : fields) {
    if (f.Has(F::Sensitive | F::Secret) && !f.path.empty()) out.insert(f.path.back());
    CollectSecretNames(f.nested, out);
  }
}

void MaskNamed(json& v, const std::set<std::string, std::less<>>& names) {
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (names.contains(it.key())) {
        *it = std::string(platform::http::kMasked);
      } else {
        MaskNamed(*it, names);
      }
    }
  } else if (v.is_array()) {
    for (json& e : v) MaskNamed(e, names);
  }
}

}  // namespace

// ---- The compiled type ----

// A configurable field of the URLs alone (never sent, never read) that no
// import pattern names is one an import cannot fill in either: the read
// never returns it (a create-only choice, the policy a write takes). The
// project, region or zone that the id names an import takes from the
// provider when the id leaves it out; an importer of its own (or the read,
// after a passthrough) may fill in anything.
void MarkUnimportedUrlFields(SchemaMap& schema, const ResourceDescriptor& d) {
  if (d.import_form != ImportForm::kRebuildId && d.import_form != ImportForm::kKeepId) return;
  for (const Field& r : d.fields) {
    if (!(r.flags & F::UrlOnly)) continue;
    const bool located = r.key == "project" || r.key == "region" || r.key == "zone";
    if (located && d.id.find("{{" + std::string(r.key) + "}}") != std::string_view::npos) continue;
    auto it = schema.find(r.key);
    if (it == schema.end() || !it->second.UserSettable()) continue;
    const std::string group = "(?P<" + std::string(r.key) + ">";
    bool named = false;
    for (std::string_view p : d.import_patterns) named = named || p.find(group) != std::string_view::npos;
    if (!named) it->second.never_read = true;
  }
}

// The `region` and `zone` rows that the URLs name by their own placeholder,
// which the requests fill with the last segment (getRegion, getZone): a
// name, a path and a link of the location are one place.
std::vector<std::string_view> UrlLocations(const ResourceDescriptor& desc) {
  std::vector<std::string_view> out;
  const std::vector<std::string> urls = UrlTemplatesOf(desc);
  for (std::string_view key : {std::string_view("region"), std::string_view("zone")}) {
    const std::string own = "{{" + std::string(key) + "}}";
    bool named = key == "region" && desc.read_sets_region;
    for (const std::string& url : urls) named = named || url.find(own) != std::string::npos;
    if (!named) continue;
    for (const Field& r : desc.fields)
      if (r.key == key && r.kind == Kind::kString) out.push_back(key);
  }
  return out;
}

void CompareUrlLocations(SchemaMap& schema, const ResourceDescriptor& desc) {
  for (std::string_view key : UrlLocations(desc)) {
    auto it = schema.find(std::string(key));
    if (it == schema.end() || !it->second.UserSettable() || it->second.diff_suppress.target<ReferenceForms>()) continue;
    it->second.diff_suppress = ReferenceForms{ReferenceForm::kLocation, "", std::move(it->second.diff_suppress), true};
  }
}

class GeneratedType {
 public:
  explicit GeneratedType(const ResourceDescriptor& d) : desc(&d), hooks(d.hooks ? d.hooks : &kNoHooks) {
    words = {std::string(d.service), std::string(d.thing)};
    bool has_project = false;
    for (const Field& r : d.fields) has_project = has_project || r.key == "project";
    if (d.project && !has_project) fields.push_back(CompileField(kProjectRow));
    for (const Field& r : d.fields) fields.push_back(CompileField(r));
    schema = BuildSchema(d.fields);
    if (d.project && !has_project) schema.emplace("project", SchemaOf(kProjectRow));
    MarkUnimportedUrlFields(schema, d);
    CompareUrlLocations(schema, d);
    for (std::string_view key : UrlLocations(d))
      if (const CField* f = Find(key); f && f->Has(F::Optional) && f->Has(F::Computed) && !f->Read())
        provider_locations.emplace_back(key);
    if (hooks->adjust_schema) hooks->adjust_schema(schema);
    RefuseEmptyPathValues(schema, UrlTemplatesOf(d));
    FindPathReferences();
    for (RetryPredicateFn p : d.retry) retry.emplace_back(p);
    std::set<std::string> names;
    CollectSecretNames(fields, names);
    for (std::string_view m : d.secret_members) names.insert(std::string(m));
    secret_names.insert(names.begin(), names.end());
    if (!names.empty()) AddSecretMembers({names.begin(), names.end()});
    auto resolve = [&](const Wait& w) { return w.kind == WaitKind::kSame ? d.wait : w; };
    create_wait = resolve(d.create_wait);
    update_wait = resolve(d.update_wait);
    delete_wait = resolve(d.delete_wait);
  }

  void FindPathReferences() {
    const std::vector<std::string> urls = UrlTemplatesOf(*desc);
    for (const CField& f : fields) {
      const std::string key(f.key());
      // The provider's own values read their last segment already.
      if (key == "project" || key == "region" || key == "zone" || f.Has(F::TemplateRef) || !f.Settable()) continue;
      if (f.row->kind != Kind::kString || !ReferenceSuppressor(*f.row)) continue;
      const std::string own = "/{{" + key + "}}";
      for (const std::string& url : urls) {
        const size_t at = url.find(own);
        if (at == std::string::npos) continue;
        const size_t end = at + own.size();
        if (end < url.size() && url[end] != '/' && url[end] != ':' && url[end] != '?') continue;
        path_refs.push_back({key, url, at + 1});
        // The URL names the object below the resource's project: a text of
        // another project is another object, and a path names what the URL
        // places there.
        if (const size_t projects = url.substr(0, at).find("projects/{{project}}/"); projects != std::string::npos)
          if (auto it = schema.find(key); it != schema.end())
            if (auto* forms = it->second.diff_suppress.target<ReferenceForms>()) {
              forms->resource_scope = true;
              if (forms->form == ReferenceForm::kPath) {
                forms->placed_below = url.substr(projects, at + 1 - projects);
                path_refs.back().placed = true;
              }
              // An object of a project the URL takes by its name alone: one
              // of another project is out of the requests' reach.
              if (forms->form == ReferenceForm::kProject)
                in_resource_project.push_back({key, forms->collection});
            }
        break;
      }
    }
  }

  const CField* Find(std::string_view key) const {
    for (const CField& f : fields)
      if (f.key() == key) return &f;
    return nullptr;
  }
  // The rule of the one-request update forms: the mask forms clear what
  // their mask names, the others follow their method.
  BodyRule UpdateRule() const {
    const bool masked = desc->update == UpdateForm::kMaskFromChanges || desc->update == UpdateForm::kFixedMask ||
                        desc->update == UpdateForm::kMaskInBody;
    return UpdateRuleFor(desc->update_method, UpdateURL(), masked);
  }
  std::string UpdateURL() const { return std::string(desc->update_url.empty() ? desc->read_url : desc->update_url); }
  std::string DeleteURL() const { return std::string(desc->delete_url.empty() ? desc->read_url : desc->delete_url); }
  json Masked(const json& body) const {
    json out = body;
    if (!secret_names.empty()) MaskNamed(out, secret_names);
    return out;
  }
  Result<json> Send(const Config& c, std::string_view method, const std::string& project, const std::string& url,
                    const std::optional<json>& body, platform::Duration timeout) const {
    const std::string billed = desc->billing_project_from_url ? BillingProjectFromUrl(url) : project;
    return sendRequestWithTimeout(c, std::string(method), billed, url, body, timeout, retry);
  }
  Result<std::string> Project(const ResourceData& d, const Config& c) const {
    if (!desc->project) return std::string();
    return getProject(d, c);
  }

  // A reference field that the type's URLs take as one segment, and whose
  // comparison takes its link, its path and its name for one object: the
  // URL template that places it, from which the name it needs is read.
  struct PathReference {
    std::string key;
    std::string url;
    size_t at;  // where its placeholder starts in `url`
    // Below the resource's project, compared as what the path names
    // (`ReferenceForms::placed_below`): a text of another path is refused.
    bool placed = false;
  };

  const ResourceDescriptor* desc;
  const Hooks* hooks;
  Vocabulary words;
  std::vector<PathReference> path_refs;
  // The references of a project's object that the URLs place by its name
  // below the resource's project (field, collection).
  std::vector<std::pair<std::string, std::string>> in_resource_project;
  // The `region` or `zone` that the URLs name and no answer gives: where the
  // configuration leaves it to the provider, the read stores the one the
  // URLs took, so that writing it out later changes nothing.
  std::vector<std::string> provider_locations;
  std::vector<CField> fields;
  SchemaMap schema;
  std::vector<RetryErrorPredicateFunc> retry;
  std::set<std::string, std::less<>> secret_names;
  Wait create_wait, update_wait, delete_wait;
};

std::shared_ptr<const GeneratedType> CompileDescriptor(const ResourceDescriptor& desc) {
  return std::make_shared<const GeneratedType>(desc);
}

const ResourceDescriptor& DescriptorOf(const GeneratedType& type) { return *type.desc; }


// Fills a URL, id or lock template. A template naming a field marked
// TemplateRef takes that reference as parsed: the field's placeholder is
// the referenced name and {{project}} the referenced project, so a link
// into another project reaches that project's object. The rest goes
// through replaceVars.
// The value a reference field gives the type's URLs: its name, where the
// configuration writes the object's link or path ("https://.../projects/p/
// regions/r/routers/rt", "regions/r/routers/rt") and that names the object
// the URL places there (the URL up to the placeholder, from "projects/" on,
// followed by the name). Another text with a "/" (a path of another
// project, location or collection, "p/rt") names no object the requests
// reach: a placed one is refused now, as the path rule refuses it (an
// encoder that takes the name alone would reach the one of its name
// there); any other stays as written, and the path rule refuses it.
Result<std::optional<std::string>> PathReferenceName(const GeneratedType::PathReference& ref, const ResourceData& d,
                                                     const Config& c) {
  auto [v, ok] = d.GetOkExists(ref.key);
  if (!ok || !v.is_string()) return std::optional<std::string>();
  const std::string& value = v.get_ref<const std::string&>();
  if (value.find('/') == std::string::npos) return std::optional<std::string>();
  TV_TRY(std::string before, replaceVars(d, &c, ref.url.substr(0, ref.at)));
  const size_t projects = before.find("projects/");
  if (projects == std::string::npos) return std::optional<std::string>();
  const std::string name(lastPathSegment(value));
  const std::string named = before.substr(projects) + name;
  auto relative = getRelativePath(value);
  const bool same = !name.empty() && (relative ? *relative == named : named.ends_with("/" + value));
  if (!same && !ref.placed) return std::optional<std::string>();
  // Refused as the path rule refuses the text the URL would take.
  if (!same) TV_TRY_STATUS(platform::http::CheckPathValue(ref.key, value, platform::http::PathPlacement::kSegment));
  return std::optional<std::string>(name);
}

Result<std::string> FillTemplateAs(const GeneratedType& t, const ResourceData& d, const Config& c,
                                   const std::string& tmpl);

Result<std::string> FillTemplate(const GeneratedType& t, const ResourceData& d, const Config& c,
                                 const std::string& tmpl) {
  std::optional<ResourceData> named;
  for (const GeneratedType::PathReference& ref : t.path_refs) {
    if (tmpl.find("{{" + ref.key + "}}") == std::string::npos) continue;
    TV_TRY(std::optional<std::string> name, PathReferenceName(ref, named ? *named : d, c));
    if (!name) continue;
    if (!named) named.emplace(d);
    TV_TRY_STATUS(named->Set(ref.key, *name));
  }
  return FillTemplateAs(t, named ? *named : d, c, tmpl);
}

Result<std::string> FillTemplateAs(const GeneratedType& t, const ResourceData& d, const Config& c,
                                   const std::string& tmpl) {
  for (const CField& f : t.fields) {
    if (!f.Has(F::TemplateRef)) continue;
    const std::string own = "{{" + std::string(f.key()) + "}}";
    if (tmpl.find(own) == std::string::npos) continue;
    // A reference expander only reads the resource data.
    // The configured project goes into the link whole, and the link is read
    // back by its segments: a "/" in it would name another project (the
    // project read back is checked below).
    if (auto [pv, ok] = d.GetOk("project"); ok && pv.is_string() && pv.get_ref<const std::string&>().contains('/'))
      TV_TRY_STATUS(platform::http::CheckPathValue("project", pv.get<std::string>(),
                                                   platform::http::PathPlacement::kSegment));
    TV_TRY(json ev, ExpandCompiled(f, d.Get(f.key()), const_cast<ResourceData&>(d), c));
    const std::string link = ev.is_string() ? ev.get<std::string>() : std::string();
    std::vector<std::string> parts;
    for (size_t at = 0;;) {
      size_t slash = link.find('/', at);
      parts.push_back(link.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
      if (slash == std::string::npos) break;
      at = slash + 1;
    }
    if (parts.size() < 3 || parts[0] != "projects") break;
    const std::string& project = parts[1];
    const std::string& name = parts.back();
    // The parts go into paths as single segments.
    if (project.empty() || name.empty())
      return Fail(Errorf("Invalid value for %s: %q cannot be part of a path", f.key(), link));
    TV_TRY_STATUS(platform::http::CheckPathValue(f.key(), project, platform::http::PathPlacement::kSegment));
    TV_TRY_STATUS(platform::http::CheckPathValue(f.key(), name, platform::http::PathPlacement::kSegment));
    const std::string project_ph = "{{project}}";
    std::string out;
    size_t at = 0;
    while (true) {
      size_t a = tmpl.find(own, at), b = tmpl.find(project_ph, at);
      size_t next = std::min(a, b);
      TV_TRY(std::string piece, replaceVars(d, &c, tmpl.substr(at, next == std::string::npos ? std::string::npos
                                                                                               : next - at)));
      out += piece;
      if (next == std::string::npos) break;
      out += next == a ? name : project;
      at = next + (next == a ? own.size() : project_ph.size());
    }
    return out;
  }
  return replaceVars(d, &c, tmpl);
}


// ---- Public steps ----

SchemaMap BuildSchema(std::span<const Field> fields) {
  SchemaMap out;
  for (const Field& r : fields) out.emplace(std::string(r.key), SchemaOf(r));
  return out;
}

std::vector<std::string> UrlTemplatesOf(const ResourceDescriptor& desc) {
  std::vector<std::string> out;
  auto add = [&](std::string_view t) {
    if (!t.empty()) out.emplace_back(t);
  };
  add(desc.create_url);
  add(desc.read_url);
  add(desc.update_url);
  add(desc.delete_url);
  for (const UpdateGroup& g : desc.groups) add(g.url);
  add(desc.nested.parent_url);
  add(desc.nested.write_url);
  return out;
}

void RefuseEmptyPathValues(SchemaMap& schema, std::span<const std::string> templates) {
  std::set<std::string> keys;
  for (const std::string& t : templates)
    for (std::string& name : urlPathPlaceholders(t)) keys.insert(std::move(name));
  for (const std::string& key : keys) {
    // These fall back to the provider's values when empty.
    if (key == "project" || key == "region" || key == "zone") continue;
    auto it = schema.find(key);
    if (it == schema.end() || it->second.type != platform::vz::ValueType::kString || !it->second.UserSettable())
      continue;
    platform::vz::SchemaValidateFunc own = it->second.validate;
    it->second.validate = [own](const json& v, const std::string& k) {
      platform::vz::Diagnostics out = own ? own(v, k) : platform::vz::Diagnostics{};
      if (v.is_string() && v.get_ref<const std::string&>().empty())
        if (Status st = platform::http::CheckPathValue(k, "", platform::http::PathPlacement::kSegment); !st)
          out.errors.push_back(st.error());
      return out;
    };
  }
}

BodyRule UpdateRuleFor(std::string_view method, std::string_view url, bool masked) {
  const bool merges = method == "PATCH" && !masked && url.find("updateMask=") == std::string_view::npos;
  return merges ? BodyRule::kMergingUpdate : BodyRule::kUpdate;
}

bool IncludeField(BodyRule rule, const InclusionInput& in) {
  const json& expanded = *in.expanded;
  const json& raw = *in.raw;
  // A set as a raw value is a set object, never equal to the list its
  // expander gives: an unset set on update goes out as an empty list.
  const bool converted = in.raw_is_set || raw != expanded;
  if (rule == BodyRule::kMergingUpdate && in.changed && !in.omit_empty) return true;
  if (in.always_sent) return in.set || converted;
  const bool empty = rule == BodyRule::kCreate ? isEmptyValue(expanded) : RawEmpty(raw, in.raw_is_set);
  return !empty && (in.set || converted);
}

Result<json> BuildRequestBody(std::span<const Field> fields, ResourceData& d, const Config& config, BodyRule rule) {
  std::vector<CField> compiled = CompileFields(fields);
  return BuildBodyCompiled(compiled, d, config, rule);
}

Result<json> ExpandField(const Field& field, const json& value, ResourceData& d, const Config& config) {
  return ExpandCompiled(CompileField(field), value, d, config);
}

Status FlattenIntoState(std::span<const Field> fields, const json& response, ResourceData& d, const Config& config,
                        std::string_view thing) {
  std::vector<CField> compiled = CompileFields(fields);
  return FlattenCompiledInto(compiled, response, d, config, thing);
}

json FlattenField(const Field& field, const json& value, ResourceData& d, const Config& config) {
  return FlattenCompiled(CompileField(field), value, d, config);
}

bool BlockSendsNothing(std::span<const Field> rows, const json& item) {
  return SendsNothing(CompileFields(rows), item);
}

json KeepUnsentBlocks(std::span<const Field> rows, json answered, const json& prior) {
  return KeepUnsent(CompileFields(rows), std::move(answered), &prior);
}

namespace {

// The mask of the changed fields; with `only`, of those among them alone.
std::string UpdateMaskCompiled(std::span<const CField> fields, std::span<const MaskRow> table,
                               const platform::vz::ResourceDataAccess& d,
                               std::span<const std::string_view> only = {}) {
  auto wanted = [&only](std::string_view key) {
    return only.empty() || std::find(only.begin(), only.end(), key) != only.end();
  };
  std::vector<std::string> paths;
  if (!table.empty()) {
    for (const MaskRow& row : table)
      if (wanted(row.key) && d.HasChange(row.key))
        for (std::string& p : SplitList(row.paths, ',')) paths.push_back(std::move(p));
  } else {
    for (const CField& f : fields)
      if (wanted(f.key()) && f.SentOnUpdate() && d.HasChange(f.key()))
        paths.insert(paths.end(), f.masks.begin(), f.masks.end());
  }
  std::string out;
  for (const std::string& p : paths) {
    if (!out.empty()) out += ',';
    out += p;
  }
  return out;
}

}  // namespace

std::string CreateParentUrl(std::string_view url) {
  url = url.substr(0, url.find('?'));
  const size_t slash = url.rfind('/');
  const size_t colon = url.rfind(':');
  if (colon != std::string_view::npos && (slash == std::string_view::npos || colon > slash))
    return std::string(url.substr(0, colon));
  return std::string(url.substr(0, slash == std::string_view::npos ? 0 : slash));
}

std::string BillingProjectFromUrl(std::string_view url) {
  constexpr std::string_view kProjects = "projects/";
  const size_t at = url.find(kProjects);
  if (at == std::string_view::npos) return "";
  const size_t start = at + kProjects.size();
  const size_t end = url.find('/', start);
  if (end == std::string_view::npos || end == start) return "";
  return std::string(url.substr(start, end - start));
}

std::string UpdateMask(std::span<const Field> fields, std::span<const MaskRow> table,
                       const platform::vz::ResourceDataAccess& d) {
  return UpdateMaskCompiled(CompileFields(fields), table, d);
}

json MaskedBody(const json& body, std::span<const Field> fields, std::span<const std::string_view> secret_members) {
  std::set<std::string> names;
  CollectSecretNames(CompileFields(fields), names);
  for (std::string_view m : secret_members) names.insert(std::string(m));
  json out = body;
  MaskNamed(out, std::set<std::string, std::less<>>(names.begin(), names.end()));
  return out;
}

void LogRequestBody(std::string_view format, const json& body, std::span<const Field> fields,
                    std::span<const std::string_view> secret_members) {
  if (!LogLevelEnabled(format)) return;
  WriteLogLine(Sprintf(format, MaskedBody(body, fields, secret_members)));
}

Result<const Config*> ConfigOf(const platform::vz::Meta& meta) {
  const Config* c = platform::vz::MetaAs<Config>(meta);
  if (!c) return Fail("the provider's configuration is not available to this operation");
  return c;
}

void ClearIdIfOperationFailed(ResourceData& d, const platform::Error& waitError) {
  if (isOperationFinishedWithError(waitError)) d.SetId("");
}

namespace {

// An answer that names an operation (a non-empty "name"): only such an
// answer is waited for.
bool IsOperation(const json& answer) {
  if (!answer.is_object()) return false;
  auto it = answer.find("name");
  return it != answer.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

}  // namespace

Status WaitForOperation(const WaitCall& call) {
  const Config& c = *call.config;
  // Every kind of wait gets the same limit: the time-out in whole minutes,
  // never less than one.
  const platform::Duration limit = WaitLimit(call.timeout);
  const int minutes = WaitMinutes(limit);
  auto isOperation = [&] { return IsOperation(call.response); };
  switch (call.wait.kind) {
    case WaitKind::kSame:
    case WaitKind::kNone:
      return platform::Ok();
    case WaitKind::kCompute: {
      if (!isOperation()) return platform::Ok();
      if (!c.clientCompute) return Fail("the compute client is not configured");
      OperationEnv env = RequestOperationEnvFor(c);
      return computeOperationWaitTime(env, c.clientCompute->rest(), call.response, call.project, call.activity,
                                      minutes);
    }
    case WaitKind::kRest:
    case WaitKind::kRestWithResponse: {
      if (!call.wait.service) return Fail("the operation's service is not named");
      OperationEnv env = RequestOperationEnvFor(c);
      if (call.wait.kind == WaitKind::kRestWithResponse && call.operation_response)
        return RestOperationWaitTimeWithResponse(*call.wait.service, env, call.response, call.operation_response,
                                                 call.project, call.activity, minutes);
      return RestOperationWaitTime(*call.wait.service, env, call.response, call.project, call.activity, minutes);
    }
    case WaitKind::kExistence:
    case WaitKind::kKnative: {
      std::vector<RetryErrorPredicateFunc> retry(call.retry.begin(), call.retry.end());
      PollReadFunc read = [&]() -> Result<json> {
        auto got = sendRequestWithTimeout(c, "GET", call.project, call.read_url, std::nullopt, DefaultRequestTimeout,
                                          retry);
        // Each poll read goes through the type's decoder (an existence poll
        // too: a decoder that keeps a computed field current, or that finds
        // nothing, which keeps the poll going).
        if (!got || !call.decoder || !call.d) return got;
        TV_TRY(std::optional<json> decoded, call.decoder(*call.d, c, std::move(*got)));
        if (!decoded) {
          platform::rest::ApiError api;
          api.code = 404;
          api.message = "could not find object " + call.long_label;
          return std::unexpected(platform::rest::NewApiError(std::move(api)));
        }
        return std::move(*decoded);
      };
      platform::Clock& clock = c.client ? c.client->clock() : platform::SystemClock();
      PollCheckResponseFunc check = call.wait.kind == WaitKind::kExistence ? PollCheckResponseFunc(PollCheckForExistence)
                                                                           : PollCheckResponseFunc(PollCheckKnativeStatus);
      return PollingWaitTime(read, check, call.activity, limit, clock);
    }
    case WaitKind::kCustom:
      if (!call.wait.fn) return Fail("the operation's wait is not given");
      return call.wait.fn(call);
  }
  return platform::Ok();
}

// ---- The operations ----

namespace {

struct Lock {
  std::optional<MutexKVLock> held;
};

Status TakeLock(const GeneratedType& t, const ResourceData& d, const Config& c, Lock& lock, bool deleting = false) {
  const std::string_view tmpl = deleting && !t.desc->delete_lock.empty() ? t.desc->delete_lock : t.desc->lock;
  if (tmpl.empty()) return platform::Ok();
  TV_TRY(std::string key, FillTemplate(t, d, c, std::string(tmpl)));
  lock.held.emplace(mutexKV, key);
  return platform::Ok();
}

void LogBody(const GeneratedType& t, std::string_view format, const json& body) {
  if (!LogLevelEnabled(format)) return;
  WriteLogLine(Sprintf(format, t.words.thing, t.Masked(body)));
}

// `secrets`: the values the request sent in secret members, hidden where an
// answer echoes them.
void LogIdBody(const GeneratedType& t, std::string_view format, const std::string& id, const json& body,
               const std::vector<std::string>& secrets = {}) {
  if (!LogLevelEnabled(format)) return;
  WriteLogLine(platform::http::RedactValues(Sprintf(format, t.words.thing, id, t.Masked(body)), secrets));
}

// The values of a body's secret members: the type's secret rows and the
// names every dump masks.
std::vector<std::string> SecretValues(const json& body) { return platform::http::SecretValuesOf(body); }

Result<std::string> IdOf(const GeneratedType& t, const ResourceData& d, const Config& c) {
  auto id = FillTemplate(t, d, c, std::string(t.desc->id));
  if (!id) return Fail(Errorf("Error constructing id: %w", id.error()));
  return *id;
}

// Whether the id template names a field that the finished operation is to
// give and that is still empty: such an id names no object yet (an index id
// still to come leaves "projects/p/indexes/", the collection).
bool IdAwaitsOperation(const GeneratedType& t, const ResourceData& d) {
  const std::string_view tmpl = t.desc->id;
  for (const CField& f : t.fields) {
    if (!f.Has(F::FromOperation)) continue;
    const std::string key(f.key());
    if (tmpl.find("{{" + key + "}}") == std::string_view::npos && tmpl.find("{{%" + key + "}}") == std::string_view::npos &&
        tmpl.find("{{~" + key + "}}") == std::string_view::npos)
      continue;
    if (isEmptyValue(d.Get(key))) return true;
  }
  return false;
}

WaitCall MakeWait(const GeneratedType& t, ResourceData& d, const Config& c, const Wait& w, json response,
                  std::string project, std::string activity, platform::Duration timeout) {
  WaitCall call;
  call.d = &d;
  call.config = &c;
  call.wait = w;
  call.response = std::move(response);
  call.project = std::move(project);
  call.activity = std::move(activity);
  call.timeout = timeout;
  call.retry = t.desc->retry;
  if (t.desc->hooks) call.decoder = t.desc->hooks->decoder;
  call.long_label = t.words.Long();
  if (w.kind == WaitKind::kExistence || w.kind == WaitKind::kKnative) {
    auto url = FillTemplate(t, d, c, std::string(t.desc->read_url));
    if (url) call.read_url = *url;
  }
  return call;
}

Status SetFromResponse(const GeneratedType& t, std::uint32_t flag, const json& response, ResourceData& d,
                       const Config& c, bool identityText) {
  for (const CField& f : t.fields) {
    if (!f.Has(flag)) continue;
    // An identity field the answer gives under a member of its own: without
    // it the create cannot know the object it made.
    const bool own = flag == F::Identity && !f.answer.empty();
    const json* member = GetPath(response, own ? f.answer : f.path);
    if (own && IsNull(member))
      return Fail(platform::Error(Sprintf("Error setting computed identity field \"%s\": the create answer has no %q",
                                          f.key(), f.row->answer)));
    // A configured value the finished operation does not report back (a
    // response without the member) stays as configured.
    if (flag == F::FromOperation && f.Has(F::Required) && IsNull(member)) continue;
    json value = FlattenCompiled(f, member ? *member : json(nullptr), d, c);
    if (Status st = d.Set(f.key(), value); !st) {
      if (identityText) return Fail(Errorf("Error setting computed identity field \"%s\": %w", f.key(), st.error()));
      return st;
    }
  }
  return platform::Ok();
}

// The parent's list for a write of an object kept in it.
std::vector<std::string> ListKeyPath(std::string_view key) {
  std::vector<std::string> out;
  for (size_t at = 0;;) {
    size_t dot = key.find('.', at);
    out.emplace_back(key.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
    if (dot == std::string_view::npos) return out;
    at = dot + 1;
  }
}

// A parent's list under its (possibly dotted) list key.
json ListHolder(std::string_view key, json list) {
  json out = json::object();
  PutPath(out, ListKeyPath(key), std::move(list));
  return out;
}

Result<json> ParentList(const GeneratedType& t, const Config& c, const std::string& project, const std::string& url) {
  TV_TRY(json parent, t.Send(c, "GET", project, url, std::nullopt, DefaultRequestTimeout));
  const std::string key(t.desc->nested.list_key);
  const json* list = parent.is_object() ? GetPath(parent, ListKeyPath(key)) : nullptr;
  if (IsNull(list)) return json::array();
  if (!list->is_array()) return Fail(Errorf("expected list for nested field %q", ListKeyPath(key).back()));
  return *list;
}

// An update of an entry kept in a parent's list: the body's members replace
// the entry's; members the body lacks keep the parent's values, unknown ones
// included. A field whose change emptied it (a removed block, an unset
// number) drops its member, so the service falls back to its own default
// instead of keeping the old value (also one never sent empty); always-sent
// fields keep their empty value, which is how the service learns of an
// emptied list.
void MergeIntoEntry(const GeneratedType& t, ResourceData& d, const json& entry, json& item) {
  for (const auto& [member, value] : entry.items()) item[member] = value;
  for (const CField& f : t.fields) {
    if (f.path.size() != 1 || !f.SentOnUpdate() || f.Has(F::AlwaysSent) || !d.HasChange(f.key())) continue;
    auto it = entry.find(f.path.front());
    const bool emptied = it == entry.end() ? isEmptyValue(d.Get(f.key())) : isEmptyValue(*it);
    if (emptied) item.erase(f.path.front());
  }
}

// Where an object kept in a parent's list writes the list: the write
// template with its method, else a PATCH of the parent.
struct ListWrite {
  std::string method, url;
};
Result<ListWrite> ListWriteOf(const GeneratedType& t, const ResourceData& d, const Config& c,
                              const std::string& parentUrl) {
  const NestedList& n = t.desc->nested;
  std::string method(n.write_method.empty() ? std::string_view("PATCH") : n.write_method);
  if (n.write_url.empty()) return ListWrite{std::move(method), parentUrl};
  TV_TRY(std::string url, FillTemplate(t, d, c, std::string(n.write_url)));
  return ListWrite{std::move(method), std::move(url)};
}

// A create's request as the type makes it before sending anything: the body
// (or a listed object's entry) through the encoder, the lock key, the URL (a
// listed object's parent and where its list is written), the project. The
// id is made here too, where the answer gives none of its parts, so that an
// id the engine would refuse (a "." element, a "?") stops the create before
// its request: the object would be made and never tracked. The plan runs
// this same step (`check_create`) for every new object.
struct CreateRequest {
  json body;
  std::string lock_key;
  std::string url;
  ListWrite write;
  std::string project;
};

// The object's own URL as the requests after the create fill it, when the
// configuration gives every part of it: a value that URL cannot hold (a "/"
// in a name that is one segment there, a name left unset) is refused before
// the create makes an object that no later request could reach. A URL with
// a part the answer, the operation or the service's choice gives is left to
// the requests that fill it once that part is known.
Status CheckObjectUrl(const GeneratedType& t, const ResourceData& d, const Config& c) {
  const std::string tmpl(t.desc->read_url);
  if (tmpl.empty()) return platform::Ok();
  const ServerName& sn = t.desc->server_name;
  const std::string_view named = sn.field.empty() ? sn.member : sn.field;
  std::vector<std::string> unset;
  for (std::string& key : urlPathPlaceholders(tmpl)) {
    // These fall back to the provider's values.
    if (key == "project" || key == "region" || key == "zone") continue;
    const CField* f = t.Find(key);
    if (!f || !f->Settable() || f->Has(F::Identity | F::FromOperation | F::OutputOnly) || key == named)
      return platform::Ok();
    if (!isEmptyValue(d.Get(key))) continue;
    // The service names an object left unnamed.
    if (f->Has(F::Computed)) return platform::Ok();
    unset.push_back(std::move(key));
  }
  // An unset value fills nothing: the URL would name the collection.
  for (const std::string& key : unset)
    TV_TRY_STATUS(platform::http::CheckPathValue(key, "", platform::http::PathPlacement::kSegment));
  TV_TRY(std::string url, FillTemplate(t, d, c, tmpl));
  (void)url;
  return platform::Ok();
}

Result<CreateRequest> PrepareCreate(const GeneratedType& t, ResourceData& d, const Config& c) {
  const ResourceDescriptor& desc = *t.desc;
  // Before an encoder takes a placed text's name alone.
  for (const GeneratedType::PathReference& ref : t.path_refs) TV_TRY_STATUS(PathReferenceName(ref, d, c));
  CreateRequest out;
  if (desc.nested.patch_parent) {
    TV_TRY(out.body, BuildBodyCompiled(t.fields, d, c, BodyRule::kCreate));
    if (t.hooks->encoder) {
      TV_TRY(out.body, t.hooks->encoder(d, c, std::move(out.body)));
    }
  } else {
    TV_TRY(out.body, CreateBody(t, d, c));
  }
  if (!desc.lock.empty()) {
    TV_TRY(out.lock_key, FillTemplate(t, d, c, std::string(desc.lock)));
  }
  if (desc.nested.patch_parent) {
    TV_TRY(out.url, FillTemplate(t, d, c, std::string(desc.nested.parent_url)));
    TV_TRY(out.write, ListWriteOf(t, d, c, out.url));
  } else {
    std::string create_url(desc.create_url);
    if (t.hooks->create_url) {
      TV_TRY(create_url, t.hooks->create_url(d, c));
    }
    TV_TRY(out.url, FillTemplate(t, d, c, create_url));
  }
  TV_TRY(out.project, t.Project(d, c));
  // A part the answer or the operation gives is not known yet: it is left
  // out here (an unset value fills nothing) and checked once it is.
  TV_TRY_STATUS(IdOf(t, d, c));
  TV_TRY_STATUS(CheckObjectUrl(t, d, c));
  return out;
}

// The reads at plan of the objects the create needs: its parent (with
// `create_reads_parent`) and each object a set `source` field names, each
// read as that object's own read is.
Status ReadNeededObjects(const GeneratedType& t, ResourceData& d, const Config& c, const CreateRequest& made) {
  const std::string refusal = "Error creating " + t.words.thing;
  if (t.desc->create_reads_parent) {
    const std::string parent = CreateParentUrl(made.url);
    TV_TRY_STATUS(RefuseMissing(t.Send(c, "GET", made.project, parent, std::nullopt, DefaultRequestTimeout),
                                refusal, "its parent", parent));
  }
  for (const CField& f : t.fields) {
    if (f.row->source.empty() || !f.SentOnCreate()) continue;
    auto [v, set] = d.GetOk(f.key());
    if (!set || isEmptyValue(v)) continue;
    TV_TRY(json sent, ExpandCompiled(f, v, d, c));
    // Only a relative name is read; what the create sends in another form
    // (a link, a text no name has) is the service's to judge.
    if (!sent.is_string() || !sent.get_ref<const std::string&>().starts_with("projects/")) continue;
    const std::string& name = sent.get_ref<const std::string&>();
    // A name no path can carry is not read either (nor sent in a path).
    if (!platform::http::CheckPathValue(f.key(), name, platform::http::PathPlacement::kSegments)) continue;
    TV_TRY(std::string base, replaceVars(d, &c, std::string(f.row->source)));
    const std::string url = base + name;
    TV_TRY_STATUS(RefuseMissing(t.Send(c, "GET", made.project, url, std::nullopt, DefaultRequestTimeout), refusal,
                                "its " + std::string(f.key()), name));
  }
  return platform::Ok();
}

// The plan's part of a create: PrepareCreate with its writes withheld.
// What it reads first (an expander resolving a name, a `create_url` hook
// looking an object up, a listed object's parent) is read as the create
// reads it, so a name that resolves to nothing is refused here too. An
// object made on a parent that its read reads (a policy added to a disk;
// not a list asked with a query, which any query answers) reads that parent
// too: a parent that is not there is refused here, not after a replacement
// has taken the object off the old one.
Status CheckCreateRequest(const GeneratedType& t, ResourceData& d, const Config& c) {
  return CheckBeforeFirstWrite([&]() -> Status {
    TV_TRY(CreateRequest made, PrepareCreate(t, d, c));
    // A URL the request layer would refuse (a link put into its path) is
    // refused now, before a replacement deletes the object it replaces.
    TV_TRY_STATUS(platform::http::CheckRequestURL(made.url));
    const auto& nested = t.desc->nested;
    if (nested.patch_parent) {
      TV_TRY(json list, ParentList(t, c, made.project, made.url));
      (void)list;
    } else if (!nested.parent_url.empty() && nested.list_method == "GET" &&
               nested.parent_url.find('?') == std::string_view::npos) {
      TV_TRY(std::string parent, FillTemplate(t, d, c, std::string(nested.parent_url)));
      TV_TRY(json got, t.Send(c, "GET", made.project, parent, std::nullopt, DefaultRequestTimeout));
      (void)got;
    }
    return ReadNeededObjects(t, d, c, made);
  });
}

Status NestedCreate(const GeneratedType& t, ResourceData& d, const Config& c) {
  const ResourceDescriptor& desc = *t.desc;
  TV_TRY(CreateRequest made, PrepareCreate(t, d, c));
  json& entry = made.body;
  const std::string& url = made.url;
  const ListWrite& write = made.write;
  const std::string& project = made.project;
  Lock lock;
  if (!made.lock_key.empty()) lock.held.emplace(mutexKV, made.lock_key);
  LogBody(t, "[DEBUG] Creating new %s: %#v", entry);
  TV_TRY(json list, ParentList(t, c, project, url));
  TV_TRY(auto found, FindNestedObject(t, d, c, ListHolder(desc.nested.list_key, list)));
  if (found.first >= 0)
    return Fail(platform::Error(platform::http::RedactValues(
        Sprintf("Unable to create %s, existing object already found: %+v", t.words.thing, t.Masked(found.second)),
        SecretValues(entry))));
  // A list of bare values takes the entry's one member; earlier items, nulls
  // included, keep their places.
  const std::string scalar(desc.nested.scalar_member);
  list.push_back(scalar.empty() ? entry : entry.value(scalar, json(nullptr)));
  auto res = t.Send(c, write.method, project, write.url, ListHolder(desc.nested.list_key, list), d.Timeout("create"));
  if (!res) return Fail(Errorf("Error creating %s: %w", t.words.thing, res.error()));
  TV_TRY(std::string id, IdOf(t, d, c));
  d.SetId(id);
  WaitCall call = MakeWait(t, d, c, t.create_wait, *res, project, t.words.Creating(), d.Timeout("create"));
  json opResponse = json::object();
  call.operation_response = &opResponse;
  if (Status st = WaitForOperation(call); !st) {
    ClearIdIfOperationFailed(d, st.error());
    return Fail(Errorf("Error waiting to create %s: %w", t.words.thing, st.error()));
  }
  // A finished operation that gives the parent back must hold the entry:
  // one that lacks it was not written as the configuration names it.
  const std::string holder = ListKeyPath(desc.nested.list_key).front();
  if (t.create_wait.kind == WaitKind::kRestWithResponse && IsOperation(*res) && opResponse.is_object() &&
      opResponse.contains(holder)) {
    auto found = FindNestedObject(t, d, c, opResponse);
    if (!found) return Fail(Errorf("Error getting nested object from operation response: %w", found.error()));
    if (found->first < 0) return Fail("Error decoding response from operation, could not find nested object");
  }
  LogIdBody(t, "[DEBUG] Finished creating %s %q: %#v", d.Id(), *res, SecretValues(entry));
  if (t.hooks->post_create) TV_TRY_STATUS(t.hooks->post_create(d, c));
  if (t.hooks->post_write) TV_TRY_STATUS(t.hooks->post_write(d, c));
  return GeneratedRead(t, d, c);
}

Status NestedUpdate(const GeneratedType& t, ResourceData& d, const Config& c) {
  const ResourceDescriptor& desc = *t.desc;
  TV_TRY(std::string project, t.Project(d, c));
  // The engine merges the entry into the parent's one itself, so the entry
  // is built as for a merging request and MergeIntoEntry drops the members
  // the change emptied.
  TV_TRY(json entry, BuildBodyCompiled(t.fields, d, c, BodyRule::kMergingUpdate));
  EncoderFn enc = t.hooks->update_encoder ? t.hooks->update_encoder : desc.update_uses_encoder ? t.hooks->encoder : nullptr;
  if (enc) {
    TV_TRY(entry, enc(d, c, std::move(entry)));
  }
  Lock lock;
  TV_TRY_STATUS(TakeLock(t, d, c, lock));
  TV_TRY(std::string url, FillTemplate(t, d, c, std::string(desc.nested.parent_url)));
  TV_TRY(ListWrite write, ListWriteOf(t, d, c, url));
  LogIdBody(t, "[DEBUG] Updating %s %q: %#v", d.Id(), entry);
  TV_TRY(json list, ParentList(t, c, project, url));
  TV_TRY(auto found, FindNestedObject(t, d, c, ListHolder(desc.nested.list_key, list)));
  if (found.first < 0) return Fail(Errorf("Unable to update %s %q - not found in list", t.words.thing, d.Id()));
  json& item = list[static_cast<size_t>(found.first)];
  if (!desc.nested.wrapper.empty() && item.contains(desc.nested.wrapper)) {
    MergeIntoEntry(t, d, entry, item[std::string(desc.nested.wrapper)]);
  } else {
    MergeIntoEntry(t, d, entry, item);
  }
  auto res = t.Send(c, write.method, project, write.url, ListHolder(desc.nested.list_key, list), d.Timeout("update"));
  if (!res) return Fail(Errorf("Error updating %s %q: %w", t.words.thing, d.Id(), res.error()));
  WaitCall call = MakeWait(t, d, c, t.update_wait, *res, project, t.words.Updating(), d.Timeout("update"));
  TV_TRY_STATUS(WaitForOperation(call));
  if (t.hooks->post_write) TV_TRY_STATUS(t.hooks->post_write(d, c));
  return GeneratedRead(t, d, c);
}

Status NestedDelete(const GeneratedType& t, ResourceData& d, const Config& c) {
  const ResourceDescriptor& desc = *t.desc;
  TV_TRY(std::string project, t.Project(d, c));
  Lock lock;
  TV_TRY_STATUS(TakeLock(t, d, c, lock, true));
  TV_TRY(std::string url, FillTemplate(t, d, c, std::string(desc.nested.parent_url)));
  TV_TRY(ListWrite write, ListWriteOf(t, d, c, url));
  auto list = ParentList(t, c, project, url);
  Result<std::pair<int, json>> found = list ? FindNestedObject(t, d, c, ListHolder(desc.nested.list_key, *list))
                                            : Result<std::pair<int, json>>(std::unexpected(list.error()));
  if (found && found->first < 0) {
    platform::rest::ApiError api;
    api.code = 404;
    api.message = Sprintf("%s not found in list", t.words.thing);
    found = std::unexpected(platform::rest::NewApiError(api));
  }
  if (!found) return handleNotFoundError(found.error(), d, t.words.thing);
  list->erase(list->begin() + found->first);
  logPrintf("[DEBUG] Deleting %s %q", t.words.thing, d.Id());
  auto res = t.Send(c, write.method, project, write.url, ListHolder(desc.nested.list_key, *list), d.Timeout("delete"));
  if (!res) return handleNotFoundError(res.error(), d, t.words.thing);
  WaitCall call = MakeWait(t, d, c, t.delete_wait, *res, project, t.words.Deleting(), d.Timeout("delete"));
  TV_TRY_STATUS(WaitForOperation(call));
  LogIdBody(t, "[DEBUG] Finished deleting %s %q: %#v", d.Id(), *res);
  return platform::Ok();
}

Status LabelsAfterCreate(const GeneratedType& t, ResourceData& d, const Config& c, const std::string& project) {
  const CField* labels = t.Find("labels");
  if (!labels) return platform::Ok();
  auto [raw, set] = d.GetOkExists("labels");
  TV_TRY(json expanded, ExpandCompiled(*labels, d.Get("labels"), d, c));
  if (isEmptyValue(raw) || !(set || raw != expanded)) return platform::Ok();
  // The read learns the object's label fingerprint.
  TV_TRY_STATUS(GeneratedRead(t, d, c));
  if (d.Id().empty()) return platform::Ok();
  TV_TRY(std::string url, FillTemplate(t, d, c, std::string(t.desc->read_url)));
  json body = {{"labels", expanded}, {"labelFingerprint", d.Get("label_fingerprint")}};
  auto res = t.Send(c, "POST", project, url + "/setLabels", body, DefaultRequestTimeout);
  if (!res) return Fail(Errorf("Error adding labels to %s %q: %w", t.words.Long(), d.Id(), res.error()));
  WaitCall call = MakeWait(t, d, c, t.update_wait, *res, project, Sprintf("Updating %s Labels", t.words.Long()),
                           d.Timeout("update"));
  return WaitForOperation(call);
}

Status ServerAssignedName(const GeneratedType& t, ResourceData& d, const Config& c, const json& response) {
  const ServerName& sn = t.desc->server_name;
  const json* v = response.is_object() ? GetPath(response, std::vector<std::string>{std::string(sn.member)}) : nullptr;
  std::string field(sn.field.empty() ? sn.member : sn.field);
  const CField* f = t.Find(field);
  if (!v || !v->is_string() || v->get_ref<const std::string&>().empty()) {
    // A name only the server gives: without it the object cannot be found
    // again, and the id set so far (from a template still lacking it) names
    // none. A configured name keeps the id it built.
    const bool configured = f && (f->Has(F::Required) || (f->Has(F::Optional) && !f->Has(F::Computed)));
    if (!configured) d.SetId("");
    if (!sn.missing.empty()) return Fail(std::string(sn.missing));
    return Fail("Create response didn't contain critical fields. Create may not have succeeded.");
  }
  (void)d.Set(field, f ? FlattenCompiled(*f, *v, d, c) : *v);
  if (sn.id_from_template) {
    TV_TRY(std::string id, IdOf(t, d, c));
    d.SetId(id);
  } else {
    d.SetId(v->get<std::string>());
  }
  return platform::Ok();
}

Status GroupsUpdate(const GeneratedType& t, ResourceData& d, const Config& c) {
  const ResourceDescriptor& desc = *t.desc;
  TV_TRY(std::string project, t.Project(d, c));
  Lock lock;
  TV_TRY_STATUS(TakeLock(t, d, c, lock));
  d.Partial(true);
  for (const UpdateGroup& g : desc.groups) {
    std::vector<const CField*> fields;
    bool changed = false;
    for (std::string_view key : g.fields)
      if (const CField* f = t.Find(key)) {
        fields.push_back(f);
        changed = changed || d.HasChange(key);
      }
    if (!changed) continue;
    // A group's fields are sent by the group's update rule, force-new or
    // not.
    const BodyRule rule = g.omit_emptied ? BodyRule::kUpdate : UpdateRuleFor(g.method, g.url, false);
    json body = json::object();
    for (const CField* f : fields)
      if (!f->Has(F::UrlOnly | F::StateOnly)) TV_TRY_STATUS(IncludeCompiled(*f, t.fields, d, c, rule, body));
    if (g.fingerprint) {
      TV_TRY(std::string objectUrl, FillTemplate(t, d, c, std::string(desc.read_url)));
      auto current = t.Send(c, "GET", project, objectUrl, std::nullopt, DefaultRequestTimeout);
      if (!current) return handleNotFoundError(current.error(), d, Sprintf("%s %q", t.words.Long(), d.Id()));
      const std::string member(g.fingerprint_member);
      if (current->is_object() && current->contains(member)) body[member] = (*current)[member];
    }
    if (g.encoder) {
      TV_TRY(body, g.encoder(d, c, std::move(body)));
    }
    TV_TRY(std::string url, FillTemplate(t, d, c, g.url.empty() ? std::string(desc.read_url) : std::string(g.url)));
    auto res = t.Send(c, g.method, project, url, body, d.Timeout("update"));
    if (!res) return Fail(Errorf("Error updating %s %q: %w", t.words.thing, d.Id(), res.error()));
    WaitCall call = MakeWait(t, d, c, t.update_wait, *res, project, t.words.Updating(), d.Timeout("update"));
    TV_TRY_STATUS(WaitForOperation(call));
    for (std::string_view key : g.fields) d.SetPartial(key);
  }
  d.Partial(false);
  if (t.hooks->post_write) TV_TRY_STATUS(t.hooks->post_write(d, c));
  return GeneratedRead(t, d, c);
}

// "Saw %s when the name is expected to have shape %s, %s or %s".
std::string ShapesText(std::span<const std::string_view> shapes) {
  std::string out;
  for (size_t i = 0; i < shapes.size(); ++i) {
    if (i > 0) out += i + 1 == shapes.size() ? " or " : ", ";
    out += shapes[i];
  }
  return out;
}

Status SplitNameImport(const GeneratedType& t, ResourceData& d, const Config& c) {
  const ResourceDescriptor& desc = *t.desc;
  TV_TRY_STATUS(parseImportId({"(?P<name>.+)"}, d, c));
  std::string name = TextOf(d.Get("name"));
  std::vector<std::string_view> parts = splitText(name, '/');
  for (size_t s = 0; s < desc.name_shapes.size(); ++s) {
    std::vector<std::string_view> shape = splitText(desc.name_shapes[s], '/');
    if (shape.size() != parts.size()) continue;
    bool has_project = false;
    for (size_t i = 0; i < shape.size(); ++i) {
      std::string_view p = shape[i];
      if (p.starts_with("{{") && p.ends_with("}}")) {
        std::string field(p.substr(2, p.size() - 4));
        has_project = has_project || field == "project";
        (void)d.Set(field, std::string(parts[i]));
      }
    }
    if (s == 0) return platform::Ok();  // the full name: it stays the id
    if (!has_project) {
      TV_TRY(std::string project, getProject(d, c));
      (void)d.Set("project", project);
    }
    TV_TRY(std::string full, replaceVars(d, &c, std::string(desc.name_shapes[0])));
    (void)d.Set("name", full);
    d.SetId(full);
    return platform::Ok();
  }
  if (desc.name_shapes.size() == 1)
    return Fail(platform::Error(Sprintf("Saw %s when the name is expected to have shape %s", name, desc.name_shapes[0])));
  return Fail(platform::Error(
      Sprintf("Saw %s when the name is expected to have shape %s", name, ShapesText(desc.name_shapes))));
}

}  // namespace

namespace {

// The entry of the list in `parent` whose identity fields match. With
// `known_only` an identity field whose configured value is still empty is
// not compared: the entry is what the create is to learn it from.
Result<std::pair<int, json>> FindInList(const GeneratedType& t, ResourceData& d, const Config& c, const json& parent,
                                        bool known_only) {
  const NestedList& n = t.desc->nested;
  const std::string key(n.list_key);
  const std::vector<std::string> path = ListKeyPath(key);
  // The object that holds the list: the parent itself, or the object a
  // dotted key names in it (none there: no entry).
  const json* holder = &parent;
  if (path.size() > 1) {
    holder = GetPath(parent, std::span<const std::string>(path.data(), path.size() - 1));
    if (IsNull(holder)) return std::pair<int, json>(-1, nullptr);
  }
  json items;
  const json* v = holder->is_object() ? GetPath(*holder, std::span<const std::string>(&path.back(), 1)) : nullptr;
  if (IsNull(v)) {
    if (n.scalar_member.empty()) items = json::array({*holder});
  } else if (v->is_array()) {
    items = *v;
  } else if (v->is_object()) {
    items = json::array({*v});
  } else {
    return Fail(Errorf("expected list or map for value %s. Actual value: %v", key, *v));
  }
  // Links compare in their v1 form (or by their last segment), numbers as
  // integers.
  auto normalise = [&n](json x) {
    if (x.is_string() && n.match_last_segment) return json(NameOf(x.get<std::string>()));
    if (x.is_string()) return json(ConvertSelfLinkToV1(x.get<std::string>()));
    return IntegerFlatten(x);
  };
  std::vector<std::pair<const CField*, json>> expected;
  for (std::string_view id : n.identity) {
    const CField* f = t.Find(id);
    if (!f) return Fail(Errorf("identity field %q is not a field of %s", id, t.desc->type));
    TV_TRY(json ev, ExpandCompiled(*f, d.Get(id), d, c));
    json want = normalise(std::move(ev));
    if (known_only && isEmptyValue(want)) continue;
    expected.emplace_back(f, std::move(want));
  }
  if (!items.is_array()) items = json::array();
  for (size_t i = 0; i < items.size(); ++i) {
    const json& item = items[i];
    if (item.is_null()) continue;
    const json* entry = &item;
    json wrapped;
    if (!n.scalar_member.empty()) {
      wrapped = json{{std::string(n.scalar_member), item}};
      if (t.hooks->decoder) {
        TV_TRY(std::optional<json> decoded, t.hooks->decoder(d, c, std::move(wrapped)));
        if (!decoded) continue;
        wrapped = std::move(*decoded);
      }
      entry = &wrapped;
    }
    if (!n.wrapper.empty() && item.is_object())
      if (auto it = item.find(n.wrapper); it != item.end() && it->is_object()) entry = &*it;
    bool match = true;
    for (const auto& [f, want] : expected) {
      const json* got = GetPath(*entry, f->path);
      json g = normalise(got ? *got : json(nullptr));
      if ((isEmptyValue(g) && isEmptyValue(want)) || g == want) continue;
      if (f->Has(F::Sensitive | F::Secret)) {
        logPrintf("[DEBUG] Skipping item with %s= %#v, looking for %#v)", f->api, platform::http::kMasked,
                  platform::http::kMasked);
      } else {
        logPrintf("[DEBUG] Skipping item with %s= %#v, looking for %#v)", f->api, g, want);
      }
      match = false;
      break;
    }
    if (!match) continue;
    logPrintf("[DEBUG] Found item for resource %q: %#v)", d.Id(), t.Masked(*entry));
    return std::pair<int, json>(static_cast<int>(i), *entry);
  }
  return std::pair<int, json>(-1, nullptr);
}

}  // namespace

Result<std::pair<int, json>> FindNestedObject(const GeneratedType& t, ResourceData& d, const Config& c,
                                               const json& parent) {
  return FindInList(t, d, c, parent, false);
}

void KeepPlannedValues(ResourceData& d) {
  for (const auto& [key, schema] : d.Fields()) {
    auto [v, set] = d.GetOkExists(key);
    if (set) (void)d.Set(key, v);
  }
}

bool IsPendingCreate(std::string_view id) { return id.starts_with(kPendingCreateId); }

namespace {

// Whether the type's create waits for an operation of a REST service, the
// only ones the engine can look at again later.
bool RestCreateWait(const GeneratedType& t) {
  return (t.create_wait.kind == WaitKind::kRest || t.create_wait.kind == WaitKind::kRestWithResponse) &&
         t.create_wait.service;
}

// The fields a finished create operation's response gives (through the
// type's decoder), and the id they make.
Status TakeOperationResult(const GeneratedType& t, ResourceData& d, const Config& c, json decoded) {
  if (t.hooks->decoder) {
    auto dec = t.hooks->decoder(d, c, std::move(decoded));
    if (!dec) return Fail(Errorf("Error decoding response from operation: %w", dec.error()));
    if (!*dec) return Fail("Error decoding response from operation, could not find object");
    decoded = std::move(**dec);
  }
  TV_TRY_STATUS(SetFromResponse(t, F::FromOperation, decoded, d, c, false));
  TV_TRY(std::string id, IdOf(t, d, c));
  d.SetId(id);
  return platform::Ok();
}

// The object's name and id from a finished create operation's response: the
// fields the operation gives, then the name the server assigned.
Status TakeNameFromOperation(const GeneratedType& t, ResourceData& d, const Config& c, json response) {
  const ResourceDescriptor& desc = *t.desc;
  TV_TRY_STATUS(TakeOperationResult(t, d, c, response));
  if (!desc.server_name.member.empty() && desc.server_name.from_operation)
    TV_TRY_STATUS(ServerAssignedName(t, d, c, response));
  return platform::Ok();
}

// kUnreadable: nothing names the object. The create's operation had a name
// no path may hold (or the state keeps none): the object may exist, and
// only an import can name it.
enum class Pending { kStillRunning, kGone, kNamed, kUnreadable };

// A create kept only by its operation (its wait ran out before the service
// named the object): the operation is read once. Still running, the state
// stays as it is; finished with an error, nothing was made; finished, it
// names the object, which the state then holds.
Result<Pending> ResolvePendingCreate(const GeneratedType& t, ResourceData& d, const Config& c) {
  const std::string op(std::string_view(d.Id()).substr(kPendingCreateId.size()));
  if (!RestCreateWait(t))
    return Fail(Errorf("the state of %s holds the operation %q, which it cannot read", t.words.thing, op));
  // The name goes into the poll's URL as it is: one no path may hold is
  // never polled, and names nothing.
  if (Status named = op.empty() ? Status(platform::Ok()) : CheckOperationName(op); op.empty() || !named) {
    logPrintf("[WARN] %s may have been made by a create whose operation cannot be read%s: the state keeps it as "
              "configured, and only an import names it",
              t.words.Long(), op.empty() ? std::string() : Sprintf(" (%s)", named.error().Message()));
    return Pending::kUnreadable;
  }
  TV_TRY(std::string project, t.Project(d, c));
  OperationEnv env = RequestOperationEnvFor(c);
  TV_TRY(std::unique_ptr<RestOperationWaiter> w,
         createRestOperationWaiter(*t.create_wait.service, env, json{{"name", op}}, project));
  if (!w) return Fail(Errorf("the state of %s holds the operation %q, which it cannot read", t.words.thing, op));
  Result<std::any> got = w->QueryOp();
  if (!got) {
    // An operation the service no longer knows says nothing more: the
    // object, if it was made, is adopted by an import.
    if (isZentaraApiErrorWithCode(got.error(), 404)) {
      logPrintf("[WARN] Removing %s because its create operation %q is gone", t.words.Long(), op);
      d.SetId("");
      return Pending::kGone;
    }
    return Fail(Errorf("Error reading the create operation %q of %s: %w", op, t.words.thing, got.error()));
  }
  TV_TRY_STATUS(w->SetOp(*got));
  if (!OperationDone(*w)) {
    logPrintf("[DEBUG] %s is still being created by the operation %q", t.words.Long(), op);
    return Pending::kStillRunning;
  }
  if (w->Error()) {
    logPrintf("[WARN] Removing %s because its create operation %q failed: %s", t.words.Long(), op, *w->Error());
    d.SetId("");
    return Pending::kGone;
  }
  json response = json::object();
  TV_TRY_STATUS(StoreOperationResponse(w->Op, &response));
  d.SetId("");
  TV_TRY_STATUS(TakeNameFromOperation(t, d, c, std::move(response)));
  return d.Id().empty() ? Pending::kGone : Pending::kNamed;
}

// The operations that need the object's name: it must be known first.
Status NeedNamedObject(const GeneratedType& t, ResourceData& d, const Config& c, std::string_view doing,
                       bool* gone) {
  *gone = false;
  if (!IsPendingCreate(d.Id())) return platform::Ok();
  const std::string op(std::string_view(d.Id()).substr(kPendingCreateId.size()));
  TV_TRY(Pending p, ResolvePendingCreate(t, d, c));
  if (p == Pending::kGone) *gone = true;
  if (p == Pending::kStillRunning)
    return Fail(Errorf("%s is still being created by the operation %q: it can be %s once that has finished",
                       t.words.thing, op, doing));
  if (p == Pending::kUnreadable)
    return Fail(Errorf("%s may have been made by a create whose operation cannot be read: nothing names it, so it "
                       "can be %s once it is imported",
                       t.words.thing, doing));
  return platform::Ok();
}

}  // namespace

namespace {

Status CreateSteps(const GeneratedType& t, ResourceData& d, const Config& c);
Status UpdateSteps(const GeneratedType& t, ResourceData& d, const Config& c, std::span<const std::string_view> only);

}  // namespace

Result<json> CreateBody(const GeneratedType& t, ResourceData& d, const Config& c) {
  TV_TRY(json body, BuildBodyCompiled(t.fields, d, c, BodyRule::kCreate));
  if (t.hooks->encoder) {
    TV_TRY(body, t.hooks->encoder(d, c, std::move(body)));
  }
  return body;
}

Status GeneratedCreate(const GeneratedType& t, ResourceData& d, const Config& c) {
  Status st = t.desc->nested.patch_parent ? NestedCreate(t, d, c) : CreateSteps(t, d, c);
  // A create that fails with the object made (or possibly made) keeps what
  // identifies it, so that the next read adopts or removes it.
  if (!st && !d.Id().empty()) KeepPlannedValues(d);
  return st;
}

namespace {

Status CreateSteps(const GeneratedType& t, ResourceData& d, const Config& c) {
  const ResourceDescriptor& desc = *t.desc;
  TV_TRY(CreateRequest made, PrepareCreate(t, d, c));
  json& body = made.body;
  const std::string& url = made.url;
  const std::string& project = made.project;
  Lock lock;
  if (!made.lock_key.empty()) lock.held.emplace(mutexKV, made.lock_key);
  LogBody(t, "[DEBUG] Creating new %s: %#v", body);
  std::optional<json> sent;
  if (!body.is_null()) sent = body;
  auto res = t.Send(c, desc.create_method, project, url, sent, d.Timeout("create"));
  if (!res) return Fail(Errorf("Error creating %s: %w", t.words.thing, res.error()));
  json response = res->is_null() ? json::object() : *res;
  TV_TRY_STATUS(SetFromResponse(t, F::Identity, response, d, c, true));
  TV_TRY(std::string id, IdOf(t, d, c));
  d.SetId(id);
  const bool incompleteId = IdAwaitsOperation(t, d);

  const Wait& w = t.create_wait;
  WaitCall call = MakeWait(t, d, c, w, response, project, t.words.Creating(), d.Timeout("create"));
  // The finished operation's response (empty when nothing was waited for).
  json opResponse = json::object();
  if (w.kind == WaitKind::kExistence) {
    if (Status st = WaitForOperation(call); !st)
      logPrintf("[ERROR] Unable to confirm eventually consistent %s %q finished updating: %q", t.words.thing, d.Id(),
                st.error());
  } else {
    call.operation_response = &opResponse;
    if (Status st = WaitForOperation(call); !st) {
      if (t.hooks->create_failed && isOperationFinishedWithError(st.error())) {
        lock.held.reset();
        t.hooks->create_failed(d, c);
      }
      // An id still waiting for the operation's part names no object: a
      // read would reach the collection. Kept only when complete. Where
      // only the operation's result names the object and the operation
      // has not finished (the wait ran out), the state keeps the operation
      // instead, so that the next refresh takes the name from it rather
      // than the next apply creating a second object.
      const bool unnamed = incompleteId || (d.Id().empty() && desc.server_name.from_operation);
      // An operation the wait refused to poll (its name is no path value,
      // its link lies elsewhere) says nothing of the object, which may
      // exist: it stays in the state as after a wait that ran out.
      const bool refused = isOperationRefused(st.error());
      if (unnamed && !isOperationFinishedWithError(st.error()) && RestCreateWait(t) && IsOperation(response)) {
        const std::string op = response["name"].get<std::string>();
        // A refused operation (a name no path may hold) is never polled:
        // the state keeps the object as the create configured it, without
        // that name, so that no second one is made and an import names it.
        d.SetId(std::string(kPendingCreateId) + (refused ? std::string() : op));
        if (refused)
          return Fail(Errorf("Error waiting to create %s: %w; the %s may have been made, and only the operation's "
                             "result names it: the state keeps the %s as configured, without the operation, so "
                             "that no second %s is made, and an import names it",
                             t.words.thing, st.error(), t.words.thing, t.words.thing, t.words.thing));
        return Fail(Errorf("Error waiting to create %s: %w; only the operation's result names the %s: the state "
                           "keeps the operation %q, and the next refresh takes the name from it",
                           t.words.thing, st.error(), t.words.thing, op));
      }
      if (unnamed) {
        d.SetId("");
      } else {
        ClearIdIfOperationFailed(d, st.error());
      }
      if (refused && !d.Id().empty())
        return Fail(Errorf("Error waiting to create %s: %w; the %s may have been made: the state keeps its id %q",
                           t.words.thing, st.error(), t.words.thing, d.Id()));
      return Fail(Errorf("Error waiting to create %s: %w", t.words.thing, st.error()));
    }
    // A create answered without an operation has no finished response: the
    // fields it would give keep their configured values, and the id stays.
    // A custom wait gives a response only where its service's does (it
    // leaves the object it was handed empty otherwise).
    const bool withResponse =
        w.kind == WaitKind::kRestWithResponse || (w.kind == WaitKind::kCustom && !opResponse.empty());
    if (withResponse && IsOperation(response)) {
      json decoded = opResponse;
      // An object kept in a list may come back inside its list: the entry
      // is the created object. Its name is what the create learns here, so
      // only the identity fields already known are compared.
      if (!desc.nested.parent_url.empty() && decoded.is_object() &&
          decoded.contains(std::string(desc.nested.list_key))) {
        auto found = FindInList(t, d, c, decoded, true);
        if (!found) return Fail(Errorf("Error getting nested object from operation response: %w", found.error()));
        if (found->first < 0) return Fail("Error decoding response from operation, could not find nested object");
        decoded = std::move(found->second);
      }
      TV_TRY_STATUS(TakeOperationResult(t, d, c, std::move(decoded)));
    }
  }
  LogIdBody(t, "[DEBUG] Finished creating %s %q: %#v", d.Id(), response, SecretValues(body));
  if (t.hooks->create_answer) TV_TRY_STATUS(t.hooks->create_answer(d, c, response));
  if (!desc.server_name.member.empty()) {
    const bool fromOperation = desc.server_name.from_operation;
    TV_TRY_STATUS(ServerAssignedName(t, d, c, fromOperation ? opResponse : response));
  }
  if (desc.labels_after_create) TV_TRY_STATUS(LabelsAfterCreate(t, d, c, project));
  if (t.hooks->post_create) TV_TRY_STATUS(t.hooks->post_create(d, c));
  if (t.hooks->post_write) TV_TRY_STATUS(t.hooks->post_write(d, c));
  std::string later;
  for (std::string_view key : desc.update_after_create) {
    const CField* f = t.Find(key);
    if (!f) continue;
    TV_TRY(json expanded, ExpandCompiled(*f, d.Get(key), d, c));
    auto [raw, set] = d.GetOkExists(key);
    InclusionInput in{.expanded = &expanded, .raw = &raw, .set = set, .always_sent = f->Has(F::AlwaysSent)};
    if (!IncludeField(BodyRule::kCreate, in)) continue;
    if (!later.empty()) later += ", ";
    later += key;
  }
  if (!later.empty()) {
    logPrintf("[DEBUG] Calling update after create to patch in %s", later);
    lock.held.reset();
    return UpdateSteps(t, d, c, desc.update_after_create);
  }
  return GeneratedRead(t, d, c);
}

// Whether a read's error is one the type takes to mean the object is gone.
bool ReadMeansGone(const ResourceDescriptor& desc, const platform::Error& err) {
  for (const GoneError& g : desc.read_gone)
    if (isZentaraApiErrorWithCode(err, g.code) && err.Message().find(g.text) != std::string::npos) return true;
  return false;
}

}  // namespace

Status GeneratedRead(const GeneratedType& t, ResourceData& d, const Config& c) {
  const ResourceDescriptor& desc = *t.desc;
  if (IsPendingCreate(d.Id())) {
    TV_TRY(Pending p, ResolvePendingCreate(t, d, c));
    if (p != Pending::kNamed) return platform::Ok();
  }
  const bool nested = !desc.nested.parent_url.empty();
  TV_TRY(std::string url, FillTemplate(t, d, c, std::string(nested ? desc.nested.parent_url : desc.read_url)));
  TV_TRY(std::string project, t.Project(d, c));
  std::optional<json> body;
  if (nested && desc.nested.list_method != "GET") body = json::object();
  json obj;
  // A list comes in pages: each is searched in turn, following
  // "nextPageToken" until the entry is found or no page is left.
  enum class Outcome { kFound, kGone, kUnmatched } outcome = Outcome::kFound;
  std::optional<Status> ended;
  Status paged = platform::rest::FollowPages(
      Sprintf("the list of %s at %s", t.words.Long(), platform::http::RedactURL(url)),
      [&](const std::string& token) -> Result<std::string> {
        std::string pageUrl = url;
        if (!token.empty()) {
          TV_TRY(pageUrl, addQueryParams(url, {{"pageToken", token}}));
        }
        auto res = t.Send(c, nested ? desc.nested.list_method : "GET", project, pageUrl, body, DefaultRequestTimeout);
        if (!res && t.hooks->read_error) res = std::unexpected(t.hooks->read_error(res.error()));
        if (!res && ReadMeansGone(desc, res.error())) {
          outcome = Outcome::kGone;
          return std::string();
        }
        if (!res) {
          ended = handleNotFoundError(res.error(), d, Sprintf("%s %q", t.words.Long(), d.Id()));
          return std::string();
        }
        if (res->is_null() && !nested && desc.empty_read_is_gone) {
          logPrintf("[DEBUG] Removing %s because it no longer exists.", t.words.Long());
          outcome = Outcome::kGone;
          return std::string();
        }
        obj = res->is_null() ? json::object() : std::move(*res);
        if (!nested) return std::string();
        TV_TRY(auto found, FindNestedObject(t, d, c, obj));
        if (found.first >= 0) {
          obj = std::move(found.second);
          return std::string();
        }
        std::string next = nextPageToken(obj);
        if (next.empty()) outcome = Outcome::kUnmatched;
        return next;
      });
  if (!paged) return paged;
  if (ended) return *ended;
  if (outcome == Outcome::kUnmatched) logPrintf("[DEBUG] Removing %s because it couldn't be matched.", t.words.Long());
  if (outcome != Outcome::kFound) {
    d.SetId("");
    return platform::Ok();
  }
  return ReadAnswerIntoState(t, d, c, project, std::move(obj));
}

Status ReadAnswerIntoState(const GeneratedType& t, ResourceData& d, const Config& c, const std::string& project,
                           json obj) {
  const ResourceDescriptor& desc = *t.desc;
  if (!obj.is_object())
    return Fail(Errorf("Error reading %s: the answer is a JSON %s, not an object", t.words.thing, obj.type_name()));
  if (t.hooks->decoder) {
    TV_TRY(Result<std::optional<json>> decoding,
           Checked(t.words.thing, "", [&] { return t.hooks->decoder(d, c, std::move(obj)); }));
    TV_TRY(std::optional<json> decoded, std::move(decoding));
    if (!decoded) {
      logPrintf("[DEBUG] Removing %s because it no longer exists.", t.words.Long());
      d.SetId("");
      return platform::Ok();
    }
    obj = std::move(*decoded);
    if (!obj.is_object())
      return Fail(Errorf("Error reading %s: the decoded answer is a JSON %s, not an object", t.words.thing,
                         obj.type_name()));
  }
  if (desc.project)
    if (Status st = d.Set("project", project); !st)
      return Fail(Errorf("Error reading %s: %w", t.words.thing, st.error()));
  for (const std::string& key : t.provider_locations) {
    if (d.GetOk(key).second) continue;
    Result<std::string> at = key == "region" ? getRegionFromSchema("region", "zone", d, c) : getZone(d, c);
    if (at && !at->empty())
      if (Status st = d.Set(key, *at); !st) return Fail(Errorf("Error reading %s: %w", t.words.thing, st.error()));
  }
  if (desc.read_sets_region) {
    TV_TRY(std::string region, getRegionFromSchema("region", "zone", d, c));
    if (Status st = d.Set("region", region); !st)
      return Fail(Errorf("Error reading %s: %w", t.words.thing, st.error()));
  }
  TV_TRY_STATUS(FlattenCompiledInto(t.fields, obj, d, c, t.words.thing));
  // A state-only field that nothing set (an imported object) holds its
  // default, so that the next plan does not see it appear.
  for (const CField& f : t.fields) {
    if (desc.import_leaves_state_only_unset) break;
    if (!f.Has(F::StateOnly) || f.row->def.tag == Default::Tag::kNone) continue;
    if (auto [v, set] = d.GetOkExists(f.key()); !set) (void)d.Set(f.key(), DefaultOf(f.row->def));
  }
  return platform::Ok();
}

namespace {

// Whether the planned change touches state-only fields and nothing else.
bool OnlyStateChanged(const GeneratedType& t, const ResourceData& d) {
  bool any = false;
  for (const CField& f : t.fields) {
    if (!d.HasChange(f.key())) continue;
    if (!f.Has(F::StateOnly)) return false;
    any = true;
  }
  return any;
}

// The update; `only` (the update after a create) limits its mask to the
// fields the create could not set.
Status UpdateSteps(const GeneratedType& t, ResourceData& d, const Config& c, std::span<const std::string_view> only) {
  const ResourceDescriptor& desc = *t.desc;
  // A change of the type's local switches alone reaches no service: the
  // framework stores the new values.
  if (desc.local_state_updates && only.empty() && OnlyStateChanged(t, d)) return platform::Ok();
  if (desc.nested.patch_parent) return NestedUpdate(t, d, c);
  if (desc.update == UpdateForm::kGroups) return GroupsUpdate(t, d, c);
  TV_TRY(std::string project, t.Project(d, c));
  // The lock comes first: an update encoder that reads the object (to carry
  // what others wrote into it) reads it under the lock they write it under.
  Lock lock;
  TV_TRY_STATUS(TakeLock(t, d, c, lock));
  // A PUT replaces the object, so it carries every field a create sends; a
  // PATCH of the whole object carries the updatable ones.
  const bool replaces = desc.update == UpdateForm::kWholeObject && desc.update_method == "PUT";
  TV_TRY(json body, BuildBodyCompiled(t.fields, d, c, t.UpdateRule(), replaces));
  EncoderFn enc = t.hooks->update_encoder ? t.hooks->update_encoder : desc.update_uses_encoder ? t.hooks->encoder : nullptr;
  if (enc) {
    TV_TRY(body, enc(d, c, std::move(body)));
  }
  TV_TRY(std::string url, FillTemplate(t, d, c, t.UpdateURL()));
  LogIdBody(t, "[DEBUG] Updating %s %q: %#v", d.Id(), body);
  if (desc.update == UpdateForm::kMaskFromChanges) {
    TV_TRY(url, addQueryParams(url, {{"updateMask", UpdateMaskCompiled(t.fields, desc.mask_table, d, only)}}));
  } else if (desc.update == UpdateForm::kFixedMask && url.find("updateMask=") == std::string::npos) {
    TV_TRY(url, addQueryParams(url, {{"updateMask", std::string(desc.update_mask)}}));
  }
  std::optional<json> sent;
  if (!body.is_null()) sent = body;
  auto res = t.Send(c, desc.update_method, project, url, sent, d.Timeout("update"));
  if (!res) return Fail(Errorf("Error updating %s %q: %w", t.words.thing, d.Id(), res.error()));
  WaitCall call = MakeWait(t, d, c, t.update_wait, res->is_null() ? json::object() : *res, project,
                           t.words.Updating(), d.Timeout("update"));
  TV_TRY_STATUS(WaitForOperation(call));
  if (t.hooks->post_write) TV_TRY_STATUS(t.hooks->post_write(d, c));
  return GeneratedRead(t, d, c);
}

}  // namespace

Status GeneratedUpdate(const GeneratedType& t, ResourceData& d, const Config& c) {
  bool gone = false;
  TV_TRY_STATUS(NeedNamedObject(t, d, c, "changed", &gone));
  if (gone) return Fail(Errorf("%s was not created: its create operation failed", t.words.thing));
  return UpdateSteps(t, d, c, {});
}

Status GeneratedDelete(const GeneratedType& t, ResourceData& d, const Config& c) {
  const ResourceDescriptor& desc = *t.desc;
  if (desc.undeletable) {
    logPrintf(
        "[WARNING] %s %s resources cannot be deleted from VELT. The resource %s will be removed from Varozudaz "
        "state, but will still be present on the server.",
        t.words.service, t.words.thing, d.Id());
    d.SetId("");
    return platform::Ok();
  }
  bool gone = false;
  TV_TRY_STATUS(NeedNamedObject(t, d, c, "deleted", &gone));
  if (gone) return platform::Ok();
  if (desc.nested.patch_parent) return NestedDelete(t, d, c);
  TV_TRY(std::string project, t.Project(d, c));
  Lock lock;
  TV_TRY_STATUS(TakeLock(t, d, c, lock, true));
  if (!desc.delete_url.empty()) {
    const bool nested = !desc.nested.parent_url.empty();
    TV_TRY(std::string readUrl, FillTemplate(t, d, c, std::string(nested ? desc.nested.parent_url : desc.read_url)));
    logPrintf("[DEBUG] replacing URL %q with a custom delete URL", readUrl);
  }
  TV_TRY(std::string url, FillTemplate(t, d, c, t.DeleteURL()));
  if (t.hooks->pre_delete) {
    TV_TRY_STATUS(t.hooks->pre_delete(d, c));
    // A step that found the object gone cleared the id: nothing is left to
    // delete.
    if (d.Id().empty()) return platform::Ok();
  }
  logPrintf("[DEBUG] Deleting %s %q", t.words.thing, d.Id());
  std::optional<json> body;
  if (t.hooks->delete_body) {
    TV_TRY(body, t.hooks->delete_body(d, c));
  }
  auto res = t.Send(c, desc.delete_method, project, url, body, d.Timeout("delete"));
  if (!res) return handleNotFoundError(res.error(), d, t.words.thing);
  json response = res->is_null() ? json::object() : *res;
  WaitCall call = MakeWait(t, d, c, t.delete_wait, response, project, t.words.Deleting(), d.Timeout("delete"));
  TV_TRY_STATUS(WaitForOperation(call));
  LogIdBody(t, "[DEBUG] Finished deleting %s %q: %#v", d.Id(), response);
  return platform::Ok();
}

Result<std::string> GeneratedId(const GeneratedType& t, const ResourceData& d, const Config& c) { return IdOf(t, d, c); }

Status GeneratedImport(const GeneratedType& t, ResourceData& d, const Config& c) {
  const ResourceDescriptor& desc = *t.desc;
  switch (desc.import_form) {
    case ImportForm::kPassthrough:
      return platform::Ok();
    case ImportForm::kNone:
      return Fail(Errorf("resource %s doesn't support import", desc.type));
    case ImportForm::kCustom:
      if (!t.hooks->import) return Fail(Errorf("resource %s doesn't support import", desc.type));
      return t.hooks->import(d, c);
    case ImportForm::kSplitName:
      return SplitNameImport(t, d, c);
    case ImportForm::kKeepId:
    case ImportForm::kRebuildId:
      break;
  }
  std::vector<std::string> patterns(desc.import_patterns.begin(), desc.import_patterns.end());
  TV_TRY_STATUS(parseImportId(patterns, d, c));
  if (desc.import_form == ImportForm::kKeepId) return platform::Ok();
  TV_TRY(std::string id, IdOf(t, d, c));
  d.SetId(id);
  return platform::Ok();
}

// ---- Records ----

namespace {

platform::vz::CrudFunc Op(std::shared_ptr<const GeneratedType> t,
                          Status (*step)(const GeneratedType&, ResourceData&, const Config&)) {
  return [t = std::move(t), step](ResourceData& d, const platform::vz::Meta& meta) -> Status {
    TV_TRY(const Config* c, ConfigOf(meta));
    return step(*t, d, *c);
  };
}

}  // namespace

std::shared_ptr<platform::vz::Resource> BuildGeneratedResource(const ResourceDescriptor& desc) {
  std::shared_ptr<const GeneratedType> t = CompileDescriptor(desc);
  auto r = std::make_shared<platform::vz::Resource>();
  r->schema = t->schema;
  r->schema_version = desc.schema_version;
  r->deprecation_message = std::string(desc.deprecation);
  r->create = Op(t, GeneratedCreate);
  r->read = Op(t, GeneratedRead);
  const bool updates = desc.update != UpdateForm::kNone;
  if (updates) r->update = Op(t, GeneratedUpdate);
  r->delete_ = Op(t, GeneratedDelete);
  if (desc.import_form != ImportForm::kNone) r->importer = Op(t, GeneratedImport);
  // Without the provider's configuration (a plan of the schema alone) there
  // is nothing to fill the templates with.
  r->check_create = CreateCheck([t](ResourceData& d, const Config& c) { return CheckCreateRequest(*t, d, c); });
  std::vector<platform::vz::CustomizeDiffFunc> diff_steps;
  for (const auto& [field, collection] : t->in_resource_project) diff_steps.push_back(InResourceProject(field, collection));
  if (desc.hooks && desc.hooks->custom_diff) {
    CustomDiffFn f = desc.hooks->custom_diff;
    diff_steps.push_back([f](platform::vz::ResourceDiff& d, const platform::vz::Meta& meta) {
      return f(d, platform::vz::MetaAs<Config>(meta));
    });
  }
  if (diff_steps.size() == 1) r->customize_diff = std::move(diff_steps.front());
  if (diff_steps.size() > 1) r->customize_diff = platform::vz::All(std::move(diff_steps));
  if (desc.hooks && desc.hooks->migrate_state) {
    MigrateStateFn f = desc.hooks->migrate_state;
    r->migrate_state = [f](int version, platform::vz::InstanceState state, const platform::vz::Meta& meta) {
      return f(version, std::move(state), platform::vz::MetaAs<Config>(meta));
    };
  }
  if (desc.timeouts.create > 0) r->timeouts.create = std::chrono::minutes(desc.timeouts.create);
  if (updates && desc.timeouts.update > 0) r->timeouts.update = std::chrono::minutes(desc.timeouts.update);
  if (desc.timeouts.delete_ > 0) r->timeouts.delete_ = std::chrono::minutes(desc.timeouts.delete_);
  return r;
}

std::shared_ptr<platform::vz::Resource> BuildGeneratedDataSource(const ResourceDescriptor& desc,
                                                                 const DataSourceOptions& options) {
  std::shared_ptr<const GeneratedType> t = CompileDescriptor(desc);
  auto r = std::make_shared<platform::vz::Resource>();
  r->schema = datasourceSchemaFromResourceSchema(t->schema);
  addRequiredFieldsToSchema(r->schema, Strings(options.required));
  addOptionalFieldsToSchema(r->schema, Strings(options.optional));
  std::string id(options.id);
  StepFn before = options.before_read;
  r->read = [t, id, before](ResourceData& d, const platform::vz::Meta& meta) -> Status {
    TV_TRY(const Config* c, ConfigOf(meta));
    if (before) {
      TV_TRY_STATUS(before(d, *c));
    } else {
      TV_TRY(std::string made, replaceVars(d, c, id));
      d.SetId(made);
    }
    return GeneratedRead(*t, d, *c);
  };
  return r;
}

Status NameNamesTheObject(platform::vz::ResourceDiff& d, const Config*) {
  auto [name, set] = d.GetOk("name");
  if (set) return platform::Ok();
  return Fail(Errorf("%q: required field is not set", "name"));
}

}  // namespace provider::core
