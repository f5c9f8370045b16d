/*
 * Builds, for one resource entry of a service mapping, a small resource document with apiVersion,
 * kind, metadata and spec that carries little beyond what the provider schema demands.
 * MinimalDocumentFor drives a Builder in a fixed order: PickReference and ForceIdFields first mark
 * paths as forced, then Spec walks the schema recursively and emits required, forced and
 * hand-listed fields, one field of each unmet group, and a filler for an otherwise empty nested
 * block. Paths the entry handles elsewhere are skipped, and skipping wins over every reason to
 * include a field. Location and metadata are added after the spec is built. BuiltInMappings loads
 * the embedded mappings and FieldAt looks up a schema field by dotted path.
 */
#include "bridge/pkg/servicemapping/embed/minimal_documents_test_support.h"

#include <set>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "bridge/pkg/k8s/k8s.h"
#include "bridge/pkg/servicemapping/embed/assets.h"
#include "bridge/pkg/servicemapping/servicemappingloader/servicemappingloader.h"
#include "bridge/pkg/text/text.h"
#include "platform/constants.h"
#include "platform/vz/schema.h"

namespace bridge::minimaldocs {
namespace {

using nlohmann::json;
namespace vz = platform::vz;

// Values a field's check wants in a form of its own, in document form: the
// provider type and the field's dotted provider path.
struct HandValue {
  // A row naming a type does two things: it supplies the value and it forces the field into the
  // document even when optional. A "*" row only supplies the value once the field is included for
  // another reason.
  std::string_view type;
  std::string_view path;
  // Parsed at use and stored as the whole field value, so a list field needs a JSON array here, as
  // replica_zones has.
  const char* value;  // JSON text
};
// clang-format off
constexpr HandValue kHandValues[] = {
    {"zentara_compute_region_disk", "replica_zones", R"(["us-central1-a", "us-central1-b"])"},
    {"zentara_compute_router_nat", "nat_ip_allocate_option", R"("AUTO_ONLY")"},
    {"zentara_compute_router_nat", "source_subnetwork_ip_ranges_to_nat", R"("ALL_SUBNETWORKS_ALL_IP_RANGES")"},
    {"zentara_compute_subnetwork", "ip_cidr_range", R"("10.2.0.0/16")"},
    {"zentara_glimmet_index", "fields", R"([{"fieldPath": "a", "order": "ASCENDING"}, {"fieldPath": "b", "order": "DESCENDING"}])"},
    {"zentara_lorrix_instance", "cluster", R"([{"clusterId": "c-one", "zone": "us-central1-a"}])"},
    {"zentara_sourcerepo_repository", "pubsub_configs.message_format", R"("JSON")"},
    {"zentara_storage_default_object_access_control", "role", R"("READER")"},
    {"zentara_storage_default_object_access_control", "entity", R"("allUsers")"},
    {"zentara_storage_bucket_access_control", "role", R"("READER")"},
    {"zentara_storage_bucket_access_control", "entity", R"("allUsers")"},
    {"zentara_storage_notification", "payload_format", R"("JSON_API_V1")"},
    {"*", "region", R"("us-central1")"},
    {"*", "zone", R"("us-central1-a")"},
    {"*", "location", R"("us-central1")"},
};
// clang-format on

// Metadata names where the name field wants a form of its own.
struct HandName {
  std::string_view type;
  const char* name;
};
constexpr HandName kHandNames[] = {
    {"zentara_stavrum_dataset", "demo_one"},
    {"zentara_project_iam_custom_role", "demoOne"},
};

// External values of references, by the referenced kind and target field
// ("*" for any target field).
struct HandExternal {
  std::string_view kind;
  std::string_view target;
  const char* value;
};
// The first matching row wins. A kind without a row gets "ref-" plus its snake-case name.
constexpr HandExternal kHandExternals[] = {
    {"ComputeNetwork", "*", "projects/p-one/global/networks/net-a"},
    {"KMSKeyRing", "*", "projects/p-one/locations/us-central1/keyRings/ring-a"},
};

// An empty prefix means the top level, so paths there get no leading dot and match the dotted
// paths in the mapping entry.
std::string Join(std::string_view prefix, std::string_view name) {
  return prefix.empty() ? std::string(name) : std::string(prefix) + "." + std::string(name);
}

// The dotted path of a flat group key ("boot_disk.0.source" -> "boot_disk.source").
std::string GroupKeyPath(std::string_view key) {
  // Only segments made wholly of digits are list indexes and dropped; a name such as "disk2"
  // stays.
  std::vector<std::string> parts;
  for (const std::string& p : text::Split(key, '.'))
    if (p.empty() || p.find_first_not_of("0123456789") != std::string::npos) parts.push_back(p);
  return text::Join(parts, ".");
}

// Holds references to the entry and the schema, not copies, so both must outlive the builder.
class Builder {
 public:
  Builder(const v1alpha1::ResourceConfig& rc, const vz::Resource& type) : rc_(rc), type_(type) {
    // Empty names stand for mappings the entry leaves unset and are not recorded.
    auto skip = [&](const std::string& p) {
      if (!p.empty()) skipped_.insert(p);
    };
    skip(rc.metadataMapping.name);
    skip(rc.metadataMapping.labels);
    skip(rc.serverGeneratedIDField);
    for (const auto& c : v1alpha1::Items(rc.containers)) skip(c.vzField);
    for (const auto& d : v1alpha1::Items(rc.directives)) skip(d);
    for (const auto& i : v1alpha1::Items(rc.ignoredFields)) skip(i);
    // With these localities MinimalDocumentFor writes a single "location" into the spec, so the
    // separate fields must not appear too. Only the top-level paths are skipped; a nested
    // "x.region" is unaffected.
    if (rc.locationality == v1alpha1::LocationalityRegional || rc.locationality == v1alpha1::LocationalityZonal ||
        rc.locationality == v1alpha1::LocationalityGlobal) {
      skip("region");
      skip("zone");
    }
  }

  // The reference the document carries: one the type requires, else the
  // first the entry lists.
  std::string PickReference() {
    const v1alpha1::ReferenceConfig* pick = nullptr;
    for (const auto& ref : v1alpha1::Items(rc_.resourceReferences)) {
      if (!pick) pick = &ref;
      // The first listed reference is only a fallback; the first one whose whole path is required
      // replaces it and ends the search.
      if (IsRequiredPath(ref.vzField)) {
        pick = &ref;
        break;
      }
    }
    if (!pick) return "";
    // Each ancestor is forced as well, because Block reaches a nested field only when its parent
    // is emitted. For "a.b.c" this adds "a", "a.b" and "a.b.c".
    std::string at;
    for (const std::string& part : text::Split(pick->vzField, '.')) {
      at = Join(at, part);
      forced_.insert(at);
    }
    return pick->vzField;
  }

  // The fields the id template names that the document must then carry
  // (a region or zone the provider would otherwise default).
  void ForceIdFields() {
    // Matches {{name}} and {{name?}}, so "x/{{region}}/{{name}}" yields region and then name.
    // Placeholders holding other characters are passed over.
    static const RE2 placeholder("{{([0-9A-Za-z_]+)\\??}}");
    re2::StringPiece in(rc_.idTemplate);
    std::string name;
    while (RE2::FindAndConsume(&in, placeholder, &name)) {
      auto it = type_.schema.find(name);
      // Names that are not top-level schema fields, or that a user cannot set, are ignored.
      if (it != type_.schema.end() && it->second.UserSettable() && !skipped_.contains(name)) forced_.insert(name);
    }
  }

  platform::Result<json> Spec() { return Block(type_.schema, ""); }

 private:
  // True only if every segment is required: a required field inside an optional block does not
  // count, since the block itself may be left out.
  bool IsRequiredPath(std::string_view path) const {
    const vz::SchemaMap* block = &type_.schema;
    for (const std::string& part : text::Split(path, '.')) {
      if (!block) return false;
      auto it = block->find(part);
      if (it == block->end() || !it->second.required) return false;
      // Null for a field without a nested block; the next segment, if there is one, then makes the
      // answer false.
      block = it->second.block.get();
    }
    return true;
  }

  const v1alpha1::ReferenceConfig* ReferenceAt(std::string_view path) const {
    for (const auto& ref : v1alpha1::Items(rc_.resourceReferences))
      if (ref.vzField == path) return &ref;
    return nullptr;
  }

  static std::string External(const v1alpha1::TypeConfig& t) {
    for (const HandExternal& h : kHandExternals)
      if (h.kind == t.kind && (h.target == "*" || h.target == t.targetField)) return h.value;
    return "ref-" + text::AsSnakeCase(t.kind);
  }

  // The document key and value of a reference at `path`.
  std::pair<std::string, json> Reference(const v1alpha1::ReferenceConfig& ref, const vz::Schema& s) const {
    std::string last = text::Split(ref.vzField, '.').back();
    std::string key = ref.typeConfig.key.empty() ? text::snakeCaseToUpperCamelCase(last) : ref.typeConfig.key;
    json one;
    // A reference that accepts several types nests the value of its first type under that type's
    // key, while the outer key comes from the field name. A single-type reference may override the
    // outer key through typeConfig.key.
    if (ref.types && !ref.types->empty()) {
      const v1alpha1::TypeConfig& t = ref.types->front();
      key = text::snakeCaseToUpperCamelCase(last);
      if (t.jsonSchemaType == "string") {
        one = {{t.key, "plain-" + last}};
      } else if (t.jsonSchemaType == "object") {
        one = {{t.key, json::object()}};
      } else {
        one = {{t.key, {{"external", External(t)}}}};
      }
    } else {
      one = {{"external", External(ref.typeConfig)}};
    }
    // The schema decides the shape: a list or set field holds an array with this one reference.
    bool list = s.type == vz::ValueType::kList || s.type == vz::ValueType::kSet;
    return {key, list ? json::array({one}) : one};
  }

  // A row for this exact type is looked for before the "*" rows, so it can override a general
  // value.
  const HandValue* Hand(std::string_view path) const {
    for (const HandValue& h : kHandValues)
      if (h.type == rc_.name && h.path == path) return &h;
    for (const HandValue& h : kHandValues)
      if (h.type == "*" && h.path == path) return &h;
    return nullptr;
  }

  // Leaves out the "*" rows on purpose: Block uses this to force fields, and a wildcard match
  // would put every optional region, zone or location into the document.
  bool HandOfType(std::string_view path) const {
    for (const HandValue& h : kHandValues)
      if (h.type == rc_.name && h.path == path) return true;
    return false;
  }

  json Primitive(const std::string& path, const vz::Schema& s) const {
    if (const HandValue* h = Hand(path)) return json::parse(h->value);
    switch (s.type) {
      case vz::ValueType::kBool:
        return true;
      case vz::ValueType::kInt:
        return 1;
      case vz::ValueType::kFloat:
        return 1.5;
      case vz::ValueType::kString: {
        // Uses the last path segment, so "boot_disk.device_name" becomes "demo-device_name".
        json v = "demo-" + text::Split(path, '.').back();
        // A sensitive string is written as an object with a "value" key rather than as a bare
        // string.
        if (s.sensitive) return json{{"value", v}};
        return v;
      }
      default:
        return nullptr;
    }
  }

  platform::Result<json> Field(const std::string& path, const vz::Schema& s) {
    // Comes before the type switch, so a hand value replaces lists and nested blocks whole and no
    // recursion happens below it.
    if (const HandValue* h = Hand(path)) return json::parse(h->value);
    switch (s.type) {
      case vz::ValueType::kList:
      case vz::ValueType::kSet: {
        if (s.block) {
          TV_TRY(json item, Block(*s.block, path));
          // A block list limited to one item is written as a plain object, not as an array of one.
          if (s.max_items == 1) return item;
          return json::array({item});
        }
        json items = json::array({Primitive(path, s.ElemSchema())});
        // Fills up to min_items with distinct strings, as a set would merge equal ones: three
        // items give "demo-x", "demo-x-1" and "demo-x-2". The elements must be strings for this.
        for (int i = 1; i < s.min_items; ++i) items.push_back(items[0].get<std::string>() + "-" + std::to_string(i));
        return items;
      }
      case vz::ValueType::kMap:
        return json{{"demo-key", "demo-value"}};
      default:
        return Primitive(path, s);
    }
  }

  // Emits one schema level in three passes, and Field calls back here for nested blocks with the
  // longer prefix. The order matters: group and filler choices depend on what earlier passes have
  // put in.
  platform::Result<json> Block(const vz::SchemaMap& block, const std::string& prefix) {
    json obj = json::object();
    std::set<std::string> chosen;
    auto put = [&](const std::string& name, const vz::Schema& s) -> platform::Status {
      std::string path = Join(prefix, name);
      // Makes put safe to repeat, and drops skipped paths even when they are required or forced.
      if (skipped_.contains(path) || chosen.contains(name)) return platform::Ok();
      chosen.insert(name);
      // Checked before Field, so a reference takes the place of any hand value or generated value
      // at the same path.
      if (const v1alpha1::ReferenceConfig* ref = ReferenceAt(path)) {
        auto [key, value] = Reference(*ref, s);
        obj[key] = std::move(value);
        return platform::Ok();
      }
      TV_TRY(json v, Field(path, s));
      obj[text::snakeCaseToUpperCamelCase(name)] = std::move(v);
      return platform::Ok();
    };
    for (const auto& [name, s] : block) {
      std::string path = Join(prefix, name);
      // A min_items above zero counts as required, even if the schema marks the field optional.
      if (s.required || s.min_items > 0 || forced_.contains(path) || HandOfType(path)) TV_TRY_STATUS(put(name, s));
    }
    // A group of which one field must be given: the first of the group.
    for (const auto& [name, s] : block) {
      for (const std::vector<std::string>* group : {&s.exactly_one_of, &s.at_least_one_of}) {
        if (group->empty()) continue;
        bool given = false;
        std::string first;
        // Group keys are absolute paths, so they are cut down to names in this block. Under prefix
        // "boot_disk", the key "boot_disk.0.source" becomes "source"; keys outside the block or
        // deeper in it are ignored.
        for (const std::string& key : *group) {
          std::string p = GroupKeyPath(key);
          std::string leaf;
          if (prefix.empty()) {
            leaf = p;
          } else if (p.starts_with(prefix + ".")) {
            leaf = p.substr(prefix.size() + 1);
          }
          if (leaf.empty() || leaf.find('.') != std::string::npos) continue;
          if (first.empty() && !skipped_.contains(Join(prefix, leaf))) first = leaf;
          if (chosen.contains(leaf)) given = true;
        }
        // The field added here enters chosen, so when the loop reaches another member of the same
        // group it sees the group as given and adds no second one, which exactly_one_of would
        // forbid.
        if (!given && !first.empty() && block.contains(first)) TV_TRY_STATUS(put(first, block.at(first)));
      }
    }
    // An item of a nested block needs a value to be an item at all: its
    // first configurable single value.
    if (obj.empty() && !prefix.empty()) {
      for (const auto& [name, s] : block) {
        if (!s.optional || !(s.IsPrimitive() || ReferenceAt(Join(prefix, name)))) continue;
        // Passes over fields that could clash with others or are deprecated. If nothing qualifies,
        // the object stays empty.
        if (skipped_.contains(Join(prefix, name)) || !s.conflicts_with.empty() || !s.deprecated.empty()) continue;
        TV_TRY_STATUS(put(name, s));
        break;
      }
    }
    return obj;
  }

  const v1alpha1::ResourceConfig& rc_;
  const vz::Resource& type_;
  // Full dotted paths that put refuses.
  std::set<std::string> skipped_;
  // Full dotted paths to emit although optional; filled before Spec runs, since Block only reads
  // it.
  std::set<std::string> forced_;
};

// Any type other than folder or organization gets the project annotation.
std::string ContainerAnnotation(std::string_view type) {
  if (type == v1alpha1::ContainerTypeFolder) return std::string(k8s::FolderIDAnnotation);
  if (type == v1alpha1::ContainerTypeOrganization) return std::string(k8s::OrgIDAnnotation);
  return std::string(k8s::ProjectIDAnnotation);
}

}  // namespace

platform::Result<std::vector<v1alpha1::ServiceMapping>> BuiltInMappings() {
  // Built once, on the first call, and kept for the life of the process; the mappings themselves
  // are loaded again on each call.
  static const servicemappingloader::FileSystemAdapter<embed::FileSystem> files(embed::Assets());
  return servicemappingloader::GetServiceMappings(files);
}

// Returns a pointer into the given schema, valid only as long as that schema is. Null means a
// segment is unknown or the path goes on below a field with no nested block.
const vz::Schema* FieldAt(const vz::SchemaMap& schema, std::string_view path) {
  const vz::SchemaMap* block = &schema;
  const vz::Schema* field = nullptr;
  for (const std::string& part : text::Split(path, '.')) {
    if (!block) return nullptr;
    auto it = block->find(part);
    if (it == block->end()) return nullptr;
    field = &it->second;
    block = field->block.get();
  }
  return field;
}

platform::Result<MinimalDocument> MinimalDocumentFor(const v1alpha1::ServiceMapping& sm,
                                                     const v1alpha1::ResourceConfig& rc,
                                                     const vz::Resource& type) {
  Builder b(rc, type);
  MinimalDocument out;
  // Both marking steps must run before Spec, or the reference and the id fields would be missing
  // unless required anyway.
  out.reference = b.PickReference();
  b.ForceIdFields();
  TV_TRY(json spec, b.Spec());
  // Set after Spec, so it replaces a "location" value that the schema walk may have produced.
  if (rc.locationality == v1alpha1::LocationalityRegional) spec["location"] = kRegion;
  if (rc.locationality == v1alpha1::LocationalityZonal) spec["location"] = kZone;
  if (rc.locationality == v1alpha1::LocationalityGlobal) spec["location"] = "global";

  std::string name = "demo-one";
  for (const HandName& h : kHandNames)
    if (h.type == rc.name) name = h.name;
  json metadata = {{"name", name}, {"namespace", "demo"}};
  // Only the first listed container is used, and its type picks both the annotation key and the
  // id. An entry without containers gets no annotations.
  if (rc.containers && !rc.containers->empty()) {
    const v1alpha1::Container& c = rc.containers->front();
    std::string id = c.type == v1alpha1::ContainerTypeProject ? kProject
                     : c.type == v1alpha1::ContainerTypeFolder ? "1234"
                                                               : "5678";
    metadata["annotations"] = {{ContainerAnnotation(c.type), id}};
  }
  out.document = {{"apiVersion", sm.metadata.name + "/" + sm.spec.version},
                  {"kind", rc.kind},
                  {"metadata", metadata},
                  {"spec", spec}};
  return out;
}

}  // namespace bridge::minimaldocs
