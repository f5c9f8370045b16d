/*
 * Expands templates against a record in two stages: "{{value}}" is replaced as plain text, then
 * the field placeholders that remain are found by one pattern and looked up one at a time.
 * expandFieldTemplate and templateFieldValues share ResolvePlaceholder for that lookup, so a field
 * resolves alike in both. They differ on failure: the first goes on and keeps the last error, the
 * second stops at once. The lookup of the name field calls back into resolveValueTemplate, so the
 * functions are mutually recursive.
 */
#include "bridge/pkg/krmtovz/templating.h"

#include <re2/re2.h>

#include "bridge/pkg/k8s/client.h"
#include "bridge/pkg/krmtovz/references.h"
#include "bridge/pkg/krmtovz/resource.h"
#include "bridge/pkg/text/text.h"
#include "bridge/pkg/util/util.h"
#include "platform/format.h"

namespace bridge::krmtovz {
namespace {

using platform::Errorf;
using platform::Fail;

// Compiled once, on first use. A name with any other character, such as the dash in {{zone-name}},
// does not match and stays in the text as written.
const RE2& fieldRegex() {
  static const RE2 re("{{([0-9A-Za-z_.?]+)}}");
  return re;
}

// Also matches fieldRegex, so it has to be replaced before fields are expanded, or it would be
// looked up as a field called value.
constexpr std::string_view kValuePlaceholder = "{{value}}";

// A missing annotation gives an empty text and no error, so "{{project}}/x" becomes "/x".
std::string AnnotationOr(const Resource& r, const std::string& key) {
  auto it = r.GetAnnotations().find(key);
  return it == r.GetAnnotations().end() ? std::string() : it->second;
}

// nameValueTemplate may itself hold field placeholders, which are resolved against the same
// record. It must not use the mapped name field, whose lookup leads back here.
platform::Result<std::string> resolveNameMetadataMapping(const Resource& r, k8s::Client& client) {
  return resolveValueTemplate(r.ResourceConfig.metadataMapping.nameValueTemplate, r.GetName(), r, client);
}

// The value of one placeholder; `optional` when it ended in "?".
platform::Result<std::string> ResolvePlaceholder(const std::string& field, bool optional, const Resource& r,
                                                 k8s::Client& client) {
  const v1alpha1::ResourceConfig& rc = r.ResourceConfig;
  // References come first, so a reference setting for a field overrides the name mapping and any
  // value in the spec.
  for (const v1alpha1::ReferenceConfig& ref : v1alpha1::Items(rc.resourceReferences)) {
    if (ref.vzField != field) continue;
    auto v = getValueFromReference(ref, r, client);
    if (!v) return Fail(Errorf("error getting value from reference: %w", v.error()));
    return std::move(*v);
  }
  if (field == rc.metadataMapping.name) {
    auto v = resolveNameMetadataMapping(r, client);
    if (!v) return Fail(Errorf("error resolving metadata name mapping value: %w", v.error()));
    return std::move(*v);
  }
  // Fails for an optional placeholder too, since the "?" excuses a missing value and not a map.
  if (field == rc.metadataMapping.labels)
    return Fail(Errorf("cannot map labels (map[string]string) to string field '%v'", field));
  // Both names read spec.location, depending on the locality. If that is not a text, the lookup
  // falls through to the later sources.
  if ((field == "region" && rc.locationality == v1alpha1::LocationalityRegional) ||
      (field == "zone" && rc.locationality == v1alpha1::LocationalityZonal)) {
    if (const std::string* loc = util::NestedString(r.Spec, {"location"})) return *loc;
  }
  // The first container with this field decides, and an absent annotation gives an empty result
  // without trying later containers or the spec.
  for (const v1alpha1::Container& c : v1alpha1::Items(rc.containers)) {
    if (c.vzField != field) continue;
    if (c.type == v1alpha1::ContainerTypeProject) return AnnotationOr(r, k8s::ProjectIDAnnotation);
    if (c.type == v1alpha1::ContainerTypeFolder) return AnnotationOr(r, k8s::FolderIDAnnotation);
    if (c.type == v1alpha1::ContainerTypeOrganization) return AnnotationOr(r, k8s::OrgIDAnnotation);
    return Fail(Errorf("unrecognized container type %v", c.type));
  }
  for (const std::string& d : v1alpha1::Items(rc.directives))
    if (d == field) return AnnotationOr(r, k8s::DirectiveAnnotation(field));
  // Converts the name to the document's spelling, so settings.tier_name reads settings.tierName. A
  // value that is not a text, such as the number 10, counts as missing.
  std::vector<std::string> path = text::SnakeCasePathToDocumentPath(field);
  if (const std::string* v = util::NestedString(r.Spec, path)) return *v;
  if (const std::string* v = util::NestedString(r.Status, path)) return *v;
  if (optional) return std::string();
  return Fail(Errorf("unable to resolve missing value: %v", field));
}

}  // namespace

TemplateExpansion expandFieldTemplate(std::string_view tmpl, const Resource& r, k8s::Client& client) {
  TemplateExpansion out;
  re2::StringPiece input(tmpl.data(), tmpl.size());
  re2::StringPiece groups[2];
  std::size_t pos = 0;
  while (pos <= tmpl.size() &&
         fieldRegex().Match(input, pos, tmpl.size(), RE2::UNANCHORED, groups, 2)) {
    // The match points into tmpl, so the pointer difference is its offset: in "a/{{b}}/c" start is
    // 2, the match is 5 long and pos becomes 7.
    std::size_t start = static_cast<std::size_t>(groups[0].data() - tmpl.data());
    out.Text.append(tmpl.substr(pos, start - pos));
    std::string name(groups[1].data(), groups[1].size());
    bool optional = name.ends_with('?');
    if (optional) name.pop_back();
    auto v = ResolvePlaceholder(name, optional, r, client);
    if (v) {
      // Goes straight to the output and is not scanned again, so placeholders inside a resolved
      // value stay as they are.
      out.Text += *v;
    } else {
      out.Err = Fail(v.error());
    }
    pos = start + groups[0].size();
  }
  if (pos < tmpl.size()) out.Text.append(tmpl.substr(pos));
  return out;
}

platform::Result<std::map<std::string, std::string>> templateFieldValues(std::string_view tmpl, const Resource& r,
                                                                         k8s::Client& client) {
  std::map<std::string, std::string> out;
  re2::StringPiece input(tmpl.data(), tmpl.size());
  std::string name;
  while (RE2::FindAndConsume(&input, fieldRegex(), &name)) {
    const bool optional = name.ends_with('?');
    if (optional) name.pop_back();
    // Repeats are resolved once, under the name without "?". The first occurrence decides whether
    // the field is optional: "{{host?}}/{{host}}" without a host gives an empty value, the reverse
    // order fails.
    if (out.contains(name)) continue;
    TV_TRY(std::string v, ResolvePlaceholder(name, optional, r, client));
    out.emplace(name, std::move(v));
  }
  return out;
}

platform::Result<std::string> resolveValueTemplate(std::string_view tmpl, std::string_view value, const Resource& r,
                                                   k8s::Client& client) {
  if (tmpl.empty()) return std::string(value);
  std::string s;
  std::size_t pos = 0;
  while (true) {
    std::size_t at = tmpl.find(kValuePlaceholder, pos);
    s.append(tmpl.substr(pos, at == std::string_view::npos ? std::string_view::npos : at - pos));
    if (at == std::string_view::npos) break;
    // Inserted before fields are expanded, so placeholders in the value are expanded as well:
    // "projects/{{value}}" with "{{name}}" becomes "projects/{{name}}" and then the mapped name.
    s.append(value);
    pos = at + kValuePlaceholder.size();
  }
  if (!RE2::PartialMatch(s, fieldRegex())) return s;
  TemplateExpansion e = expandFieldTemplate(s, r, client);
  // A Status is true on success. On failure the partly expanded text is dropped and the error
  // returned alone.
  if (!e.Err) return Fail(e.Err.error());
  return std::move(e.Text);
}

platform::Result<nlohmann::json> resolveValueTemplateFromInterface(std::string_view tmpl, const nlohmann::json& value,
                                                                   const Resource& r, k8s::Client& client) {
  // Has to precede the type check, so that numbers and maps pass through when there is no
  // template.
  if (tmpl.empty()) return value;
  if (!value.is_string()) return Fail(platform::Error("cannot resolve value template for non-string type"));
  TV_TRY(std::string s, resolveValueTemplate(tmpl, value.get_ref<const std::string&>(), r, client));
  return nlohmann::json(std::move(s));
}

}  // namespace bridge::krmtovz
