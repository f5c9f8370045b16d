/*
 * Reads mapping documents from a file system, indexes them, and picks the mapping entry that
 * describes a resource document. Loading goes from the directory listing through YAML decoding to
 * two maps, and the first failure to open, list, read or decode ends it with an error naming the
 * step. Choosing an entry goes from the document's apiVersion group to a mapping, then from its
 * kind to candidate entries; only when several remain does it look into spec. Errors are wrapped
 * on the way up, so a message reads from the outermost step to the cause.
 */
#include "bridge/pkg/servicemapping/servicemappingloader/servicemappingloader.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "bridge/pkg/servicemapping/embed/assets.h"
#include "platform/format.h"

namespace bridge::servicemappingloader {

using platform::Errorf;
using platform::Fail;
using platform::Result;
using v1alpha1::ResourceConfig;
using v1alpha1::ServiceMapping;

namespace {

constexpr std::string_view kComputeInstanceKind = "ComputeInstance";
constexpr std::string_view kInstanceFromTemplateType = "zentara_compute_instance_from_template";
constexpr std::string_view kInstanceType = "zentara_compute_instance";

// Closes a handle on every way out; a failure to close is of no interest
// once the content is read.
struct CloseOnExit {
  // Borrowed, not owned: the unique_ptr that owns the handle has to outlive this guard.
  MappingFile* file;
  ~CloseOnExit() {
    if (file) (void)file->Close();
  }
};

// Leaves closing to the caller, which holds the guard, and so can return early on either failure.
Result<ServiceMapping> ReadServiceMapping(MappingFile& file) {
  auto text = file.ReadAll();
  if (!text) return Fail(Errorf("error reading file: %v", text.error()));
  auto sm = v1alpha1::DecodeServiceMappingYAML(*text);
  if (!sm) return Fail(Errorf("error unmarshaling byte to service mapping: %v", sm.error()));
  return std::move(*sm);
}

// The name of a generic value's type as the accessor errors give it.
std::string TypeNameOf(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::object: return "map[string]interface {}";
    case nlohmann::json::value_t::array: return "[]interface {}";
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::boolean: return "bool";
    // The parser stores 5 as unsigned and -5 as signed, so both cases have to give the same name.
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "int64";
    case nlohmann::json::value_t::number_float: return "float64";
    default: return "<nil>";
  }
}

// Strings go out bare and everything else as JSON text, so an error shows a string without its
// quotes.
std::string ValueText(const nlohmann::json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// spec.<field> of a document: null when absent; an accessor error when spec
// or the field is there with another type than `want` (is_type).
Result<const nlohmann::json*> SpecField(const nlohmann::json& document, const char* field,
                                        bool (nlohmann::json::*is_type)() const noexcept, std::string_view want) {
  if (!document.is_object()) return nullptr;
  auto spec = document.find("spec");
  // A null spec counts as absent, but a null field does not: it reaches the type check below and
  // fails there.
  if (spec == document.end() || spec->is_null()) return nullptr;
  if (!spec->is_object())
    return Fail(platform::NewError(".spec accessor error: %v is of the type %v, expected map[string]interface {}",
                                   ValueText(*spec), TypeNameOf(*spec)));
  auto value = spec->find(field);
  if (value == spec->end()) return nullptr;
  if (!((*value).*is_type)())
    return Fail(platform::NewError(".spec.%v accessor error: %v is of the type %v, expected %v", field,
                                   ValueText(*value), TypeNameOf(*value), want));
  // Points into the document, so the result is usable only while the document lives unchanged.
  return &*value;
}

// Decides by the presence of spec.instanceTemplateRef alone: even an empty map selects the
// template entry. The location is not consulted, and a reference that is not a map is an error,
// not a fall back to the plain instance.
Result<ResourceConfig> ComputeInstanceConfig(const std::vector<ResourceConfig>& candidates,
                                             const nlohmann::json& document, const std::string& kind) {
  auto ref = SpecField(document, "instanceTemplateRef", &nlohmann::json::is_object, "map[string]interface {}");
  if (!ref) return Fail(Errorf("instanceTemplateRef should be a map in Kind %v: %v", kind, ref.error()));
  const bool from_template = *ref != nullptr;
  for (const ResourceConfig& rc : candidates) {
    if ((from_template && rc.name == kInstanceFromTemplateType) || (!from_template && rc.name == kInstanceType))
      return rc;
  }
  return Fail(Errorf("couldn't find the right ResourceConfig for Kind %v: no entry fits the document", kind));
}

// Classifies by the number of hyphen-separated parts: us-central1 has 2 and is regional,
// us-central1-a has 3 and is zonal. Names are not checked against a list, so a-b counts as
// regional too.
Result<std::string> LocationalityOf(const nlohmann::json& document) {
  auto location = SpecField(document, "location", &nlohmann::json::is_string, "string");
  if (!location) return Fail(Errorf("couldn't find location field: %v", location.error()));
  if (*location == nullptr) return Fail(platform::Error("location field is missing"));
  const std::string& text = (*location)->get_ref<const std::string&>();
  // Has to come before the count, since global has one part and would be rejected below.
  if (text == v1alpha1::LocationalityGlobal) return std::string(v1alpha1::LocationalityGlobal);
  const auto parts = std::count(text.begin(), text.end(), '-') + 1;
  if (parts == 2) return std::string(v1alpha1::LocationalityRegional);
  if (parts == 3) return std::string(v1alpha1::LocationalityZonal);
  return Fail(platform::Error("location is neither global nor regional nor zonal"));
}

// The group of an apiVersion ("group/version"); empty for the core group or
// a malformed value.
std::string GroupOf(const nlohmann::json& document) {
  if (!document.is_object()) return "";
  auto it = document.find("apiVersion");
  if (it == document.end() || !it->is_string()) return "";
  const std::string& api_version = it->get_ref<const std::string&>();
  const auto slash = api_version.find('/');
  // A second slash makes the value malformed: a/b/c gives no group, and neither does v1, which has
  // no slash.
  if (slash == std::string::npos || api_version.find('/', slash + 1) != std::string::npos) return "";
  return api_version.substr(0, slash);
}

// The indexes use std::less<>, so find takes the string_view as it is; a string is built only for
// the error text.
Result<ServiceMapping> Lookup(const std::map<std::string, ServiceMapping, std::less<>>& index, std::string_view key,
                              std::string_view what) {
  auto it = index.find(key);
  if (it == index.end())
    return Fail(Errorf("unable to get service mapping: no mapping with %v '%v' found", what, std::string(key)));
  return it->second;
}

}  // namespace

Result<std::vector<ServiceMapping>> GetServiceMappings(const MappingFileSystem& files) {
  auto dir = files.Open("/");
  if (!dir) return Fail(Errorf("error reading files in ServiceMapping directory: %v", dir.error()));
  // Declared after dir, so it is destroyed first and closes the handle while it still exists.
  CloseOnExit close_dir{dir->get()};
  auto names = (*dir)->Readdir(0);
  if (!names) return Fail(Errorf("error reading files in ServiceMapping directory: %v", names.error()));
  std::vector<ServiceMapping> mappings;
  mappings.reserve(names->size());
  // One bad file fails the whole load; the mappings read so far are dropped with the vector.
  for (const std::string& name : *names) {
    const std::string path = "/" + name;
    auto file = files.Open(path);
    if (!file) return Fail(Errorf("error opening file '%v': %v", path, file.error()));
    // Runs at the end of each pass, so at most one document is open beside the directory.
    CloseOnExit close_file{file->get()};
    auto sm = ReadServiceMapping(**file);
    if (!sm) return Fail(Errorf("error reading file '%v' to service mapping: %v", path, sm.error()));
    mappings.push_back(std::move(*sm));
  }
  return mappings;
}

std::vector<ResourceConfig> GetResourceConfigsForKind(const ServiceMapping& sm, std::string_view kind) {
  std::vector<ResourceConfig> out;
  for (const ResourceConfig& rc : v1alpha1::Items(sm.spec.resources))
    if (rc.kind == kind) out.push_back(rc);
  return out;
}

Result<ResourceConfig> GetResourceConfig(const ServiceMapping& sm, const nlohmann::json& document) {
  std::string kind;
  if (document.is_object()) {
    auto it = document.find("kind");
    if (it != document.end() && it->is_string()) kind = it->get<std::string>();
  }
  std::vector<ResourceConfig> candidates = GetResourceConfigsForKind(sm, kind);
  if (candidates.empty()) return Fail(Errorf("couldn't find any ResourceConfig defined for kind %v", kind));
  // A sole candidate is taken without looking at spec, so its document needs no valid location.
  // This check has to precede the two rules below, which could reject such a document.
  if (candidates.size() == 1) return std::move(candidates.front());
  if (kind == kComputeInstanceKind) return ComputeInstanceConfig(candidates, document, kind);
  auto locationality = LocationalityOf(document);
  if (!locationality)
    return Fail(Errorf("couldn't find the right ResourceConfig for Kind %v: %v", kind, locationality.error()));
  // The first match wins, so of two entries with the same kind and locationality the later is
  // never returned.
  for (ResourceConfig& rc : candidates)
    if (rc.locationality == *locationality) return std::move(rc);
  return Fail(Errorf("couldn't find ResourceConfig with locationality %v for Kind %v", *locationality, kind));
}

Result<ServiceMappingLoader> ServiceMappingLoader::New() {
  // Initialized once, on the first call, and shared by later ones; the documents are still read
  // and decoded anew for each loader.
  static const FileSystemAdapter<embed::FileSystem> builtIn(embed::Assets());
  return New(builtIn);
}

Result<ServiceMappingLoader> ServiceMappingLoader::New(const MappingFileSystem& files) {
  // The qualifier is needed: inside the class the plain name finds the member, which hides the
  // free function.
  auto mappings = servicemappingloader::GetServiceMappings(files);
  if (!mappings) return Fail(Errorf("error loading service mappings: %v", mappings.error()));
  ServiceMappingLoader loader;
  for (ServiceMapping& sm : *mappings) {
    // The copy has to come first, because the next line moves sm away. A later mapping replaces an
    // earlier one under the same key, in each index separately: two mappings with different names
    // but one host name both stay reachable by name, while the host name gives the later one.
    loader.groupToSM_.insert_or_assign(sm.metadata.name, sm);
    loader.serviceHostNameToSM_.insert_or_assign(sm.spec.serviceHostName, std::move(sm));
  }
  return loader;
}

Result<ServiceMapping> ServiceMappingLoader::GetServiceMapping(std::string_view name) const {
  return Lookup(groupToSM_, name, "name");
}

Result<ServiceMapping> ServiceMappingLoader::GetServiceMappingForServiceHostName(std::string_view host_name) const {
  return Lookup(serviceHostNameToSM_, host_name, "service host name");
}

std::vector<ServiceMapping> ServiceMappingLoader::GetServiceMappings() const {
  std::vector<ServiceMapping> out;
  out.reserve(groupToSM_.size());
  // The map yields them sorted by name, but the header promises no order, so callers cannot count
  // on it.
  for (const auto& [group, sm] : groupToSM_) out.push_back(sm);
  return out;
}

Result<ResourceConfig> ServiceMappingLoader::GetResourceConfig(const nlohmann::json& document) const {
  auto sm = GetServiceMapping(GroupOf(document));
  if (!sm) return Fail(Errorf("error getting service mapping: %v", sm.error()));
  return servicemappingloader::GetResourceConfig(*sm, document);
}

Result<std::vector<ResourceConfig>> ServiceMappingLoader::GetResourceConfigs(
    const platform::kube::GroupVersionKind& gvk) const {
  auto sm = GetServiceMapping(gvk.Group);
  if (!sm) return Fail(Errorf("error getting service mapping for group '%v': %v", gvk.Group, sm.error()));
  // An unknown kind is a success here, unlike in the document lookup, where it is an error.
  return GetResourceConfigsForKind(*sm, gvk.Kind);
}

}  // namespace bridge::servicemappingloader
