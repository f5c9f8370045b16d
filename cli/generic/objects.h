// The resource document model: every document the program loads,
// reconciles, prints or sends is a tree of text-keyed maps, lists and
// scalars (a JSON value). Accessors never fail: a missing value yields the
// zero value, a value of another kind the zero value and a warning.
//
// Sharing: FindObject, FindList, MustMetadata and MustAnnotations return
// SubObjects over the document's own maps, so a change through them changes
// the document; they stay valid while the document lives and the map they
// wrap is not replaced through a path above it. FindMapStringString and
// FindStringList return copies; DeepCopy makes an independent document.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "platform/constants.h"
#include "platform/error.h"
#include "platform/format.h"
#include "platform/log.h"

namespace platform::yaml {
class CompactValue;
}

namespace cli::generic {

using Path = std::vector<std::string>;

// The domain of the cluster id annotation; the annotation key is this
// followed by "/cluster".
inline constexpr std::string_view kClusterAnnotationDomain = platform::constants::ClusterAnnotationDomain;
std::string ClusterAnnotationKey();

// The suffix of the managed-resource API groups: a service's group is its
// word, "." and this suffix (ManagedGroup("iam")); some kinds use the suffix
// itself as their group.
inline constexpr std::string_view kManagedResourceGroupSuffix = platform::constants::ManagedResourceGroupSuffix;
std::string ManagedGroup(std::string_view word);

// When true (the default), ClusterID falls back to metadata.clusterName.
// Strict mode turns it off at start-up.
extern bool LegacyClusterTargeting;

// Deprecation warnings (such as legacy cluster targeting) go through this
// function; by default to deprecation::Warn (one summary line per process,
// each message with TORVANECLI_SHOW_DEPRECATION_WARNINGS). Tests may
// install their own.
using DeprecationWarner = std::function<void(const std::string&)>;
void SetDeprecationWarner(DeprecationWarner warner);
void WarnDeprecated(const std::string& message);

// The Kubernetes group and kind of a document.
struct GroupKind {
  std::string Group;
  std::string Kind;
  // The Kubernetes text form: "Kind.group", or "Kind" for the core group.
  std::string String() const { return Group.empty() ? Kind : Kind + "." + Group; }
  auto operator<=>(const GroupKind&) const = default;
  static constexpr const char* kGoType = "schema.GroupKind";
  auto GoFields() const { return std::make_tuple(platform::Field("Group", Group), platform::Field("Kind", Kind)); }
};

// The name of a value's kind in warnings: "map", "list", "string", "number",
// "integer", "bool" or "null".
std::string KindOf(const nlohmann::json& v);

// A C++ type's readable name.
std::string TypeName(const std::type_info& type);

class SubObject {
 public:
  // A new, empty map.
  SubObject();
  // A SubObject over a map inside a document that `owner` keeps alive.
  SubObject(std::shared_ptr<nlohmann::json> owner, nlohmann::json* map) : owner_(std::move(owner)), m_(map) {}
  // A SubObject over the whole of `owner`.
  explicit SubObject(std::shared_ptr<nlohmann::json> owner) : owner_(std::move(owner)), m_(owner_.get()) {}

  // The map itself.
  nlohmann::json& Map() const { return *m_; }

  std::string FindString(const Path& path) const;
  // The same for a path written in place ({"metadata", "name"}), read
  // without building a Path.
  std::string FindString(std::initializer_list<std::string_view> path) const;
  std::int64_t FindInt(const Path& path) const { return FindInt64(path); }
  std::int64_t FindInt64(const Path& path) const;
  std::int32_t FindInt32(const Path& path) const;
  bool FindBool(const Path& path) const;
  std::vector<std::string> FindStringList(const Path& path) const;
  std::map<std::string, std::string> FindMapStringString(const Path& path) const;
  std::optional<SubObject> FindObject(const Path& path) const;
  std::vector<SubObject> FindList(const Path& path) const;
  bool Has(const Path& path) const;

  // Stores the value under the last key; every map on the way must exist.
  bool Set(nlohmann::json value, const Path& path);
  // Set that must succeed: failing is an internal error that ends the process.
  void MustSet(nlohmann::json value, const Path& path);

  // Block YAML with sorted keys; whole numbers have no fraction.
  platform::Result<std::string> ToYAML() const;
  // The YAML, or "?" (and a warning) when it cannot be made.
  std::string String() const;

 protected:
  // The value at the path, or null when the walk finds nothing. A value
  // before the last key that is not a map is warned about with the keys
  // before it ("unexpected type for KEYS in PATH: KIND"), or, for the
  // accessors that return maps and lists, with the whole path only.
  enum class WalkWarning { kKeysAndPath, kPath };
  const nlohmann::json* Walk(const Path& path, WalkWarning warning = WalkWarning::kKeysAndPath) const;
  template <class P>
  const nlohmann::json* WalkPath(const P& path, WalkWarning warning) const;
  // FindMapStringString(path)[key] (empty when absent), with the same
  // warnings, without copying the map.
  std::string FindMapStringStringValue(std::initializer_list<std::string_view> path, const std::string& key) const;

  std::shared_ptr<nlohmann::json> owner_;
  nlohmann::json* m_;
};

// The schemaless form of a document that the Kubernetes client helpers take:
// it shares the document's map.
struct Unstructured {
  std::shared_ptr<nlohmann::json> object;
  std::string GetAPIVersion() const;
  std::string GetKind() const;
  std::string GetName() const;
  std::string GetNamespace() const;
};

class Object : public SubObject {
 public:
  Object() = default;
  explicit Object(nlohmann::json map);

  std::string APIVersion() const { return FindString({"apiVersion"}); }
  void SetAPIVersion(const std::string& v) { (*m_)["apiVersion"] = v; }
  std::string Kind() const { return FindString({"kind"}); }
  void SetKind(const std::string& v) { (*m_)["kind"] = v; }
  std::string Group() const;
  GroupKind GetGroupKind() const { return GroupKind{Group(), Kind()}; }
  std::string Name() const { return FindString({"metadata", "name"}); }
  void SetName(const std::string& v);
  std::string Namespace() const { return FindString({"metadata", "namespace"}); }
  void SetNamespace(const std::string& v);
  std::string VRASKProjectName() const { return Namespace(); }
  void SetVRASKProjectName(const std::string& v) { SetNamespace(v); }
  SubObject MustMetadata();
  SubObject MustAnnotations();
  void SetAnnotation(const std::string& key, const std::string& value);
  std::string ClusterID() const;
  void SetClusterID(const std::string& v) { SetAnnotation(ClusterAnnotationKey(), v); }
  // kind, ":", namespace, "/", name
  std::string HumanIdentifier() const;

  // An independent copy.
  std::shared_ptr<Object> DeepCopy() const;
  Unstructured ToUnstructured() const { return Unstructured{owner_}; }
};

using ObjectPtr = std::shared_ptr<Object>;
std::shared_ptr<Object> NewObject();

// What the accessors read of a document's identity, read in one walk: the
// group and kind, the cluster id, the namespace and name, and the legacy
// cluster name (metadata.clusterName). Given where each of Group, Kind,
// ClusterID, Namespace, Name and FindString({"metadata", "clusterName"})
// would read the same without a warning or a deprecation notice; nullopt
// otherwise, and the caller then asks the accessors, which say what they
// say. The texts are the document's own: valid while it is unchanged.
struct PlainIdentity {
  std::string_view group, kind, cluster_id, ns, name, cluster_name;
};
std::optional<PlainIdentity> ReadPlainIdentity(const Object& obj);

// A document as its file reads, before it becomes an Object: what a loader
// looks at to make an Object of only the part of it that its run reads.
class ReadDocument {
 public:
  explicit ReadDocument(const platform::yaml::CompactValue& value) : value_(value) {}
  // The group and kind, when apiVersion and kind are both text.
  std::optional<GroupKind> TextGroupKind() const;
  // The whole document.
  ObjectPtr Whole() const;
  // Only what the document's key (reconcile::ToKey), its identifier and the
  // metadata checks read: apiVersion, kind, and of the metadata its name,
  // namespace, annotations and clusterName (the metadata as it is when it
  // is no map). Each of them reads there as in the whole document, with the
  // same warnings.
  ObjectPtr Identity() const;
  // The whole document's YAML, as its Object's ToYAML gives it; the second
  // appends it to `out`.
  std::string ToYAML() const;
  void AppendYAML(std::string& out) const;

 private:
  const platform::yaml::CompactValue& value_;
};
// Makes the Object of a document as read.
using DocumentReader = std::function<ObjectPtr(const ReadDocument&)>;

// Splits a file's text into documents. Separator lines ("---", also with
// trailing blanks, a comment or a carriage return) and every other part of
// YAML stream syntax are recognised; documents that are empty or only
// comments are skipped; a document that is not a mapping, or any YAML error,
// fails the whole file with "error parsing: %v". Every document that is not
// skipped becomes an Object whole, or what `read` makes of it, in order,
// once the whole file has read.
platform::Result<std::vector<ObjectPtr>> Parse(std::string_view text, const DocumentReader& read = nullptr);

class ObjectList {
 public:
  ObjectList() = default;
  ObjectList(std::vector<ObjectPtr> items) : items_(std::move(items)) {}

  const std::vector<ObjectPtr>& Items() const { return items_; }
  std::vector<ObjectPtr>& MutableItems() { return items_; }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void Append(ObjectPtr o) { items_.push_back(std::move(o)); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

  ObjectList Matching(const std::function<bool(const Object&)>& pred) const;
  std::pair<ObjectList, ObjectList> Split(const std::function<bool(const Object&)>& pred) const;
  ObjectList WithClusterID(const std::string& id) const;
  ObjectList WithVRASKProjectName(const std::string& name) const;
  ObjectList WithNamespace(const std::string& ns) const;
  ObjectList WithName(const std::string& name) const;
  ObjectList WithGroupKind(const GroupKind& gk) const;

  // Every document's YAML joined with "\n---\n".
  platform::Result<std::string> ToYAML() const;

 private:
  std::vector<ObjectPtr> items_;
};

// Copies a record into another through its JSON form (nlohmann to_json and
// from_json); a failure is an internal error that ends the process.
template <class S, class D>
void JSONClone(const S& source, D& destination) {
  try {
    nlohmann::json j = source;
    destination = j.template get<D>();
  } catch (const std::exception& e) {
    std::string type;
    if constexpr (requires { S::kGoType; }) type = S::kGoType;
    else type = TypeName(typeid(S));
    platform::log::Fatalf("failed to clone %s: %v", type, std::string(e.what()));
  }
}

}  // namespace cli::generic
