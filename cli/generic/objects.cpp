/*
 * Turns YAML text into shared JSON trees and reads, edits, filters and prints those trees by key
 * path. Parse decodes and checks the whole text first, then makes an Object of each remaining
 * document through a ReadDocument. The Find accessors go through WalkPath, which gives a pointer
 * into the tree or null, and then check the kind of the value they got. Object adds the identity
 * fields on top, and ObjectList filters by them. ReadPlainIdentity is a second, silent route to
 * the same answers, so a change to Group, ClusterID or the warning rules has to be made in both.
 */
#include "cli/generic/objects.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "cli/pkg/deprecation/warning.h"
#include "platform/yaml/compact.h"
#include "platform/yaml/json.h"

namespace cli::generic {

using nlohmann::json;
namespace log = platform::log;

// Read by both ClusterID and ReadPlainIdentity at each call, so a change takes effect at once for
// documents already loaded.
bool LegacyClusterTargeting = true;

namespace {
// Built on first use, so it can be called or replaced even while other globals are still being
// initialised.
DeprecationWarner& Warner() {
  static DeprecationWarner w;
  return w;
}

// Joins at most the first n keys with dots: for the keys spec, template, name and n = 2 it gives
// "spec.template", and for n = 0 an empty string.
template <class P>
std::string Join(const P& path, std::size_t n) {
  std::string out;
  std::size_t i = 0;
  for (const auto& key : path) {
    if (i == n) break;
    if (i++) out += ".";
    out += key;
  }
  return out;
}
template <class P>
std::string Join(const P& path) {
  return Join(path, path.size());
}

// Converts towards zero and saturates: for 32 bits, -2.7 gives -2 and 3e9 gives 2147483647. The
// range tests must come before the cast, because casting an out-of-range double to an integer is
// undefined behaviour.
template <class T>
T Clamp(double d) {
  if (std::isnan(d)) return 0;
  d = std::trunc(d);
  if (d <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  // The largest int64 has no exact double and rounds up to 2^63, so the test has to be >=: a value
  // of exactly 2^63 would otherwise reach the cast.
  if (d >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(d);
}
}  // namespace

std::string ClusterAnnotationKey() {
  std::string key;
  // The 8 is the length of "/cluster"; keep the two in step so that the key is built with one
  // allocation.
  key.reserve(kClusterAnnotationDomain.size() + 8);
  key.append(kClusterAnnotationDomain);
  key.append("/cluster");
  return key;
}

std::string ManagedGroup(std::string_view word) {
  std::string group(word);
  group += '.';
  group.append(kManagedResourceGroupSuffix);
  return group;
}

void SetDeprecationWarner(DeprecationWarner warner) { Warner() = std::move(warner); }

void WarnDeprecated(const std::string& message) {
  // An empty function selects the default, so passing an empty one to SetDeprecationWarner
  // restores it. The source location passed on is this line, not the caller of WarnDeprecated.
  if (Warner()) Warner()(message);
  else deprecation::Warn(message, std::source_location::current());
}

std::string TypeName(const std::type_info& type) {
  int status = 0;
  // The demangler allocates the name with malloc, so it is copied into a string and then released
  // with free. On failure the raw type name is used, and free accepts the null pointer.
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name ? name : type.name();
  std::free(name);
  return out;
}

// Signed and unsigned numbers share one name because the JSON library stores them as separate
// types. The default branch takes what is left, such as binary values.
std::string KindOf(const json& v) {
  switch (v.type()) {
    case json::value_t::object: return "map";
    case json::value_t::array: return "list";
    case json::value_t::string: return "string";
    case json::value_t::boolean: return "bool";
    case json::value_t::number_float: return "number";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer";
    case json::value_t::null: return "null";
    default: return "unknown";
  }
}

SubObject::SubObject() : owner_(std::make_shared<json>(json::object())), m_(owner_.get()) {}

const json* SubObject::Walk(const Path& path, WalkWarning warning) const { return WalkPath(path, warning); }

// One body serves both Path and an initializer list; the latter has no operator[], hence
// path.begin()[i] below. A missing key ends the walk silently, while a value in the middle that is
// not a map, null included, gives a warning.
template <class P>
const json* SubObject::WalkPath(const P& path, WalkWarning warning) const {
  if (path.size() == 0 || !m_ || !m_->is_object()) return nullptr;
  const json* cur = m_;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // The map itself, searched by the key as it is (no JSON iterator).
    const auto& map = cur->get_ref<const json::object_t&>();
    // cur is a map on every pass: m_ was checked on entry and each later value before it became
    // cur. get_ref throws on any other kind.
    auto it = map.find(std::string_view(path.begin()[i]));
    if (it == map.end()) return nullptr;
    const json& v = it->second;
    // The last value is returned whatever its kind, even an explicit null, so each caller must
    // check the kind before reading it.
    if (i + 1 == path.size()) return &v;
    if (!v.is_object()) {
      if (warning == WalkWarning::kPath) log::Warningf("unexpected type for %s: %s", Join(path), KindOf(v));
      else log::Warningf("unexpected type for %s in %s: %s", Join(path, i), Join(path), KindOf(v));
      return nullptr;
    }
    cur = &v;
  }
  return nullptr;
}

namespace {

template <class P>
std::string StringAt(const json* v, const P& path) {
  if (!v) return "";
  if (!v->is_string()) {
    log::Warningf("unexpected type for %s: %s", Join(path), KindOf(*v));
    return "";
  }
  return v->get<std::string>();
}

}  // namespace

std::string SubObject::FindString(const Path& path) const { return StringAt(Walk(path), path); }

std::string SubObject::FindString(std::initializer_list<std::string_view> path) const {
  return StringAt(WalkPath(path, WalkWarning::kKeysAndPath), path);
}

std::int64_t SubObject::FindInt64(const Path& path) const {
  const json* v = Walk(path);
  if (!v) return 0;
  // is_number_integer is also true for unsigned values, so these are excluded here and get their
  // own range check below.
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
  if (v->is_number_unsigned()) {
    std::uint64_t u = v->get<std::uint64_t>();
    // Unsigned values above the int64 maximum saturate instead of wrapping to a negative number.
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(u);
  }
  if (v->is_number_float()) return Clamp<std::int64_t>(v->get<double>());
  log::Warningf("unexpected type for %s: %s", Join(path), KindOf(*v));
  return 0;
}

std::int32_t SubObject::FindInt32(const Path& path) const {
  const json* v = Walk(path);
  if (!v) return 0;
  // Integers keep their low 32 bits; other numbers are truncated and clamped.
  if (v->is_number_unsigned()) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v->get<std::uint64_t>()));
  if (v->is_number_integer()) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v->get<std::int64_t>()));
  if (v->is_number_float()) return Clamp<std::int32_t>(v->get<double>());
  log::Warningf("unexpected type for %s: %s", Join(path), KindOf(*v));
  return 0;
}

bool SubObject::FindBool(const Path& path) const {
  const json* v = Walk(path);
  if (!v) return false;
  if (!v->is_boolean()) {
    log::Warningf("unexpected type for %s: %s", Join(path), KindOf(*v));
    return false;
  }
  return v->get<bool>();
}

std::vector<std::string> SubObject::FindStringList(const Path& path) const {
  const json* v = Walk(path);
  if (!v) return {};
  if (!v->is_array()) {
    log::Warningf("unexpected type for %s: %s", Join(path), KindOf(*v));
    return {};
  }
  std::vector<std::string> out;
  for (std::size_t i = 0; i < v->size(); ++i) {
    const json& e = (*v)[i];
    if (!e.is_string()) {
      log::Warningf("unexpected type for %s[%d]: %s", Join(path), i, KindOf(e));
      // All or nothing: one element that is not a string discards those already read, so a caller
      // never sees a partial list.
      return {};
    }
    out.push_back(e.get<std::string>());
  }
  return out;
}

std::map<std::string, std::string> SubObject::FindMapStringString(const Path& path) const {
  const json* v = Walk(path);
  if (!v) return {};
  if (!v->is_object()) {
    log::Warningf("unexpected type for %s: %s", Join(path), KindOf(*v));
    return {};
  }
  std::map<std::string, std::string> out;
  for (auto it = v->begin(); it != v->end(); ++it) {
    if (!it->is_string()) {
      log::Warningf("unexpected type for %s[%v]: %s", Join(path), it.key(), KindOf(*it));
      // As with lists, a single member that is not a string empties the whole result.
      // FindMapStringStringValue copies this rule and has to follow any change here.
      return {};
    }
    out[it.key()] = it->get<std::string>();
  }
  return out;
}

std::optional<SubObject> SubObject::FindObject(const Path& path) const {
  const json* v = Walk(path, WalkWarning::kPath);
  if (!v) return std::nullopt;
  if (!v->is_object()) {
    log::Warningf("unexpected type for %s: %s", Join(path), KindOf(*v));
    return std::nullopt;
  }
  // The new handle points into the same tree and shares owner_, so the tree stays alive even if
  // the Object it came from is destroyed.
  return SubObject(owner_, const_cast<json*>(v));
}

// A missing list, an empty one and one with an element that is not a map all give an empty vector;
// only the log tells them apart. The handles point at array elements, so growing or shrinking that
// array through Map() can leave them dangling.
std::vector<SubObject> SubObject::FindList(const Path& path) const {
  const json* v = Walk(path, WalkWarning::kPath);
  if (!v) return {};
  if (!v->is_array()) {
    log::Warningf("unexpected type for %s: %s", Join(path), KindOf(*v));
    return {};
  }
  std::vector<SubObject> out;
  for (const json& e : *v) {
    if (!e.is_object()) {
      log::Warningf("unexpected type for %s: %s", Join(path), KindOf(e));
      return {};
    }
    out.emplace_back(owner_, const_cast<json*>(&e));
  }
  return out;
}

// A key that holds an explicit null counts as present, since WalkPath returns the null value
// itself.
bool SubObject::Has(const Path& path) const { return Walk(path) != nullptr; }

// Does not create maps on the way: setting spec.replicas fails if spec is missing. For a path of
// one key the loop does not run and the value goes straight into the wrapped map.
bool SubObject::Set(json value, const Path& path) {
  if (path.empty() || !m_ || !m_->is_object()) return false;
  json* cur = m_;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    auto it = cur->find(path[i]);
    // An explicit null on the way is treated as missing and fails without a warning, unlike in
    // WalkPath.
    if (it == cur->end() || it->is_null()) return false;
    if (!it->is_object()) {
      log::Warningf("unexpected type for %s in %s: %s", Join(path, i), Join(path), KindOf(*it));
      return false;
    }
    cur = &*it;
  }
  (*cur)[path.back()] = std::move(value);
  return true;
}

void SubObject::MustSet(json value, const Path& path) {
  if (!Set(std::move(value), path)) log::Fatalf("unable to set %s", Join(path));
}

platform::Result<std::string> SubObject::ToYAML() const {
  if (!m_) return platform::Fail(platform::Errorf("error marshaling object to yaml: %v", "no object"));
  return platform::yaml::JSONToYAML(*m_);
}

std::string SubObject::String() const {
  auto y = ToYAML();
  if (!y) {
    log::Warningf("error marshaling: %v", y.error());
    return "?";
  }
  return *y;
}

namespace {
// Follows the keys as FindString does but never logs: a null document, a missing key or a value of
// another kind simply gives an empty string.
std::string Member(const std::shared_ptr<json>& o, std::initializer_list<const char*> path) {
  const json* cur = o.get();
  for (const char* k : path) {
    if (!cur || !cur->is_object()) return "";
    auto it = cur->find(k);
    if (it == cur->end()) return "";
    cur = &*it;
  }
  return cur && cur->is_string() ? cur->get<std::string>() : "";
}
}  // namespace

std::string Unstructured::GetAPIVersion() const { return Member(object, {"apiVersion"}); }
std::string Unstructured::GetKind() const { return Member(object, {"kind"}); }
std::string Unstructured::GetName() const { return Member(object, {"metadata", "name"}); }
std::string Unstructured::GetNamespace() const { return Member(object, {"metadata", "namespace"}); }

// The value need not be a map: WalkPath and Set check for that, so the Find accessors then return
// their zero values.
Object::Object(json map) : SubObject(std::make_shared<json>(std::move(map))) {
  m_ = owner_.get();
}

std::shared_ptr<Object> NewObject() { return std::make_shared<Object>(); }

// The text before the first slash: "apps/v1" gives "apps", while "v1" has no slash and gives the
// empty core group.
std::string Object::Group() const {
  std::string v = APIVersion();
  auto slash = v.find('/');
  if (slash == std::string::npos) return "";
  v.resize(slash);
  return v;
}

// Metadata that is missing or not a map is replaced by a new empty map, so a value of another kind
// is lost after FindObject has warned about it. The handle stays valid when sibling keys are
// added, because the JSON map does not move its members.
SubObject Object::MustMetadata() {
  if (auto m = FindObject({"metadata"})) return *m;
  (*m_)["metadata"] = json::object();
  return SubObject(owner_, &(*m_)["metadata"]);
}

SubObject Object::MustAnnotations() {
  SubObject md = MustMetadata();
  // The same replacement applies to annotations: anything but a map is overwritten, which lets
  // SetAnnotation always have a map to write to.
  if (auto a = md.FindObject({"annotations"})) return *a;
  md.Map()["annotations"] = json::object();
  return SubObject(owner_, &md.Map()["annotations"]);
}

void Object::SetName(const std::string& v) { MustMetadata().Map()["name"] = v; }
void Object::SetNamespace(const std::string& v) { MustMetadata().Map()["namespace"] = v; }
void Object::SetAnnotation(const std::string& key, const std::string& value) { MustAnnotations().Map()[key] = value; }

std::string SubObject::FindMapStringStringValue(std::initializer_list<std::string_view> path,
                                                const std::string& key) const {
  const json* v = WalkPath(path, WalkWarning::kKeysAndPath);
  if (!v) return "";
  if (!v->is_object()) {
    log::Warningf("unexpected type for %s: %s", Join(path), KindOf(*v));
    return "";
  }
  const json* found = nullptr;
  // The loop goes on after a match because a later member that is not a string must still empty
  // the result. With the wanted key set to "a" and another member set to 3, the answer is "" and a
  // warning.
  for (const auto& [k, member] : v->get_ref<const json::object_t&>()) {
    if (!member.is_string()) {
      log::Warningf("unexpected type for %s[%v]: %s", Join(path), k, KindOf(member));
      return "";
    }
    if (k == key) found = &member;
  }
  return found ? found->get_ref<const std::string&>() : "";
}

namespace {

// The member under `key` of a map (a document's and its metadata's are a
// few members: searched one by one, the sizes compared first).
const json* Member(const json::object_t& map, std::string_view key) {
  if (map.size() > 8) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
  }
  for (const auto& [k, v] : map)
    if (k.size() == key.size() && std::memcmp(k.data(), key.data(), key.size()) == 0) return &v;
  return nullptr;
}

// The text under `key`: true with `out` set (empty when absent) where the
// member is absent or a string, false where reading it would warn.
bool PlainText(const json::object_t& map, std::string_view key, std::string_view& out) {
  const json* v = Member(map, key);
  if (!v) {
    out = {};
    return true;
  }
  if (!v->is_string()) return false;
  out = v->get_ref<const std::string&>();
  return true;
}

}  // namespace

// Each nullopt below stands for a case where an accessor would log something or the root is no
// map; the caller then goes through the accessors so that the message still appears.
std::optional<PlainIdentity> ReadPlainIdentity(const Object& obj) {
  const json& doc = obj.Map();
  if (!doc.is_object()) return std::nullopt;
  const auto& root = doc.get_ref<const json::object_t&>();
  PlainIdentity id;
  std::string_view api_version;
  if (!PlainText(root, "apiVersion", api_version) || !PlainText(root, "kind", id.kind)) return std::nullopt;
  if (std::size_t slash = api_version.find('/'); slash != std::string_view::npos) id.group = api_version.substr(0, slash);
  const json* metadata = Member(root, "metadata");
  // Without metadata the remaining fields stay empty, which is what the accessors would return
  // silently.
  if (!metadata) return id;
  if (!metadata->is_object()) return std::nullopt;
  const auto& meta = metadata->get_ref<const json::object_t&>();
  if (!PlainText(meta, "namespace", id.ns) || !PlainText(meta, "name", id.name) ||
      !PlainText(meta, "clusterName", id.cluster_name))
    return std::nullopt;
  if (const json* annotations = Member(meta, "annotations")) {
    if (!annotations->is_object()) return std::nullopt;
    static const std::string key = ClusterAnnotationKey();
    // Every annotation is checked, not just the cluster one, because ClusterID warns and ignores
    // the whole map if any of them is not a string.
    for (const auto& [k, v] : annotations->get_ref<const json::object_t&>()) {
      if (!v.is_string()) return std::nullopt;
      if (k == key) id.cluster_id = v.get_ref<const std::string&>();
    }
  }
  // ClusterID takes the legacy name then, with a deprecation notice.
  if (id.cluster_id.empty() && LegacyClusterTargeting && !id.cluster_name.empty()) return std::nullopt;
  return id;
}

std::string Object::ClusterID() const {
  static const std::string key = ClusterAnnotationKey();
  std::string id = FindMapStringStringValue({"metadata", "annotations"}, key);
  // An annotation that is present but empty counts as absent and also falls back. The notice is
  // raised on every call that falls back, so filtering a list by cluster can raise it once per
  // document.
  if (id.empty() && LegacyClusterTargeting) {
    std::string legacy = FindString({"metadata", "clusterName"});
    if (!legacy.empty()) {
      WarnDeprecated(platform::Sprintf(
          "using legacy cluster targeting (metadata.clusterName) for %s; please switch to the new %s annotation",
          HumanIdentifier(), key));
      return legacy;
    }
  }
  return id;
}

std::string Object::HumanIdentifier() const { return Kind() + ":" + Namespace() + "/" + Name(); }

// Copies the JSON tree into a new owner, so handles taken from this object keep pointing at the
// original.
std::shared_ptr<Object> Object::DeepCopy() const { return std::make_shared<Object>(*m_); }

// Returns nothing unless both fields are text, and logs nothing, whereas GetGroupKind would give
// empty strings and warnings.
std::optional<GroupKind> ReadDocument::TextGroupKind() const {
  const platform::yaml::CompactValue* api = value_.Find("apiVersion");
  const platform::yaml::CompactValue* kind = value_.Find("kind");
  if (!api || !kind || !api->is_string() || !kind->is_string()) return std::nullopt;
  std::string_view v = api->text();
  std::size_t slash = v.find('/');
  return GroupKind{slash == std::string_view::npos ? std::string() : std::string(v.substr(0, slash)),
                   std::string(kind->text())};
}

ObjectPtr ReadDocument::Whole() const { return std::make_shared<Object>(platform::yaml::ToJSON(value_)); }

ObjectPtr ReadDocument::Identity() const {
  json identity = json::object();
  auto& map = identity.get_ref<json::object_t&>();
  // Members in key order go in at the map's end.
  auto keep = [](json::object_t& into, std::string_view key, const platform::yaml::CompactValue* v) {
    // Absent members are left out instead of stored as null, since the accessors treat a missing
    // key silently but warn about a null.
    if (v) into.emplace_hint(into.end(), std::string(key), platform::yaml::ToJSON(*v));
  };
  // The calls here follow the sorted order apiVersion, kind, metadata, and the key list below is
  // sorted too. That makes the end the right hint; a member added out of order would lose the
  // benefit of it.
  keep(map, "apiVersion", value_.Find("apiVersion"));
  keep(map, "kind", value_.Find("kind"));
  if (const platform::yaml::CompactValue* metadata = value_.Find("metadata")) {
    if (!metadata->is_object()) {
      keep(map, "metadata", metadata);
    } else {
      json& m = map.emplace_hint(map.end(), "metadata", json::object())->second;
      auto& members = m.get_ref<json::object_t&>();
      for (std::string_view key : {"annotations", "clusterName", "name", "namespace"})
        keep(members, key, metadata->Find(key));
    }
  }
  return std::make_shared<Object>(std::move(identity));
}

std::string ReadDocument::ToYAML() const { return platform::yaml::JSONToYAML(value_); }

void ReadDocument::AppendYAML(std::string& out) const { platform::yaml::AppendYAML(value_, out); }

platform::Result<std::vector<ObjectPtr>> Parse(std::string_view text, const DocumentReader& read) {
  auto stream = platform::yaml::DecodeCompact(text, platform::yaml::Schema::kYAML11);
  if (!stream) return platform::Fail(platform::Errorf("error parsing: %v", stream.error()));
  const auto docs = (*stream)->documents();
  // Every document is checked before any is converted, so `read` is not called at all when one
  // document has the wrong kind.
  for (const platform::yaml::CompactStream::Document& d : docs) {
    if (d.value->is_null() || d.value->is_object()) continue;
    return platform::Fail(platform::Errorf(
        "error parsing: %v", platform::Sprintf("yaml: line %d: expected a mapping, found %s", d.line,
                                               KindOf(platform::yaml::ToJSON(*d.value)))));
  }
  std::vector<ObjectPtr> out;
  out.reserve(docs.size());
  for (const platform::yaml::CompactStream::Document& d : docs) {
    // Besides null documents this skips an explicit empty mapping, so the result can be shorter
    // than the number of documents in the stream.
    if (d.value->is_null() || d.value->empty()) continue;
    // This only refers to a value inside the decoded stream, which ends with Parse, so `read` must
    // not keep it beyond its call.
    ReadDocument doc(*d.value);
    // Whatever `read` returns is stored as it is; it must not be null, because the filters and
    // ToYAML dereference every item.
    out.push_back(read ? read(doc) : doc.Whole());
  }
  return out;
}

// The result keeps the order and shares the documents, so a change made through the filtered list
// shows in the original too.
ObjectList ObjectList::Matching(const std::function<bool(const Object&)>& pred) const {
  ObjectList out;
  for (const ObjectPtr& o : items_)
    if (pred(*o)) out.items_.push_back(o);
  return out;
}

// Calls the predicate once per document: matches go to the first list and the rest to the second,
// both in their original order.
std::pair<ObjectList, ObjectList> ObjectList::Split(const std::function<bool(const Object&)>& pred) const {
  std::pair<ObjectList, ObjectList> out;
  for (const ObjectPtr& o : items_) (pred(*o) ? out.first : out.second).items_.push_back(o);
  return out;
}

// An empty id selects the documents for which ClusterID finds no cluster.
ObjectList ObjectList::WithClusterID(const std::string& id) const {
  return Matching([&](const Object& o) { return o.ClusterID() == id; });
}
// The project name is the namespace, so this selects the same documents as WithNamespace.
ObjectList ObjectList::WithVRASKProjectName(const std::string& name) const {
  return Matching([&](const Object& o) { return o.VRASKProjectName() == name; });
}
ObjectList ObjectList::WithNamespace(const std::string& ns) const {
  return Matching([&](const Object& o) { return o.Namespace() == ns; });
}
ObjectList ObjectList::WithName(const std::string& name) const {
  return Matching([&](const Object& o) { return o.Name() == name; });
}
// The version plays no part: apps/v1 and apps/v1beta1 documents of one kind both match.
ObjectList ObjectList::WithGroupKind(const GroupKind& gk) const {
  return Matching([&](const Object& o) { return o.Group() == gk.Group && o.Kind() == gk.Kind; });
}

platform::Result<std::string> ObjectList::ToYAML() const {
  std::string out;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    TV_TRY(std::string y, items_[i]->ToYAML());
    // The separator goes before every document but the first, so a single document has none and an
    // empty list gives an empty string.
    if (i) out += "\n---\n";
    out += y;
  }
  return out;
}

}  // namespace cli::generic
