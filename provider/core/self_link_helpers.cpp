#include "provider/core/self_link_helpers.h"

#include <algorithm>
#include <vector>

#include <re2/re2.h>

#include "platform/format.h"

#include "provider/core/config.h"
#include "provider/core/regexp.h"
#include "provider/core/text.h"
#include "provider/core/utils.h"

namespace provider::core {

using platform::Errorf;
using platform::Fail;
using platform::Sprintf;

Result<std::string> getRelativePath(const std::string& selfLink) {
  size_t p = selfLink.find("projects/");
  if (p == std::string::npos) return Fail(Errorf("String was not a self link: %s", selfLink));
  return selfLink.substr(p);
}

bool compareSelfLinkRelativePaths(const std::string&, const std::string& old, const std::string& neu,
                                  const ResourceDataAccess*) {
  auto o = getRelativePath(old);
  if (!o) return false;
  auto n = getRelativePath(neu);
  if (!n) return false;
  return *o == *n;
}

bool compareSelfLinkOrResourceName(const std::string& k, const std::string& old, const std::string& neu,
                                   const ResourceDataAccess* d) {
  if (neu.find('/') == std::string::npos && neu == lastPathSegment(old)) return true;
  return compareSelfLinkRelativePaths(k, old, neu, d);
}

bool compareResourceNames(const std::string&, const std::string& old, const std::string& neu,
                          const ResourceDataAccess*) {
  return lastPathSegment(old) == lastPathSegment(neu);
}

namespace {

// A reference as the parts it names, outermost first: "" for a part it
// leaves to the resource.
std::vector<std::string> ReferenceParts(ReferenceForm form, std::string_view collection, const std::string& text) {
  auto parsed = [&](std::string_view pattern, std::size_t parts) -> std::vector<std::string> {
    const re2::RE2* re = cachedRegexp(Sprintf(pattern, collection));
    if (!re) return {};
    std::vector<std::string> m = regexpFindSubmatch(*re, text);
    if (m.empty()) return {};
    m.erase(m.begin());
    m.insert(m.begin(), parts - m.size(), "");
    return m;
  };
  switch (form) {
    case ReferenceForm::kGlobal:
      if (auto m = parsed("projects/(.+)/global/%s/(.+)", 2); !m.empty()) return m;
      return {"", std::string(lastPathSegment(text))};
    case ReferenceForm::kRegional:
    case ReferenceForm::kZonal: {
      const std::string_view scope = form == ReferenceForm::kRegional ? "regions" : "zones";
      if (auto m = parsed(Sprintf("projects/(.+)/%s/(.+)/%%s/(.+)", scope), 3); !m.empty()) return m;
      if (auto m = parsed(Sprintf("%s/(.+)/%%s/(.+)", scope), 3); !m.empty()) return m;
      return {"", "", std::string(lastPathSegment(text))};
    }
    case ReferenceForm::kPath:
      break;
  }
  std::string_view path = text;
  if (std::size_t p = path.find("projects/"); p != std::string_view::npos) path.remove_prefix(p);
  std::vector<std::string> parts;
  for (std::string_view segment : splitText(path, '/'))
    if (!segment.empty()) parts.emplace_back(segment);
  return parts;
}

}  // namespace

bool SameReference(ReferenceForm form, std::string_view collection, const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (a.empty() || b.empty()) return false;
  std::vector<std::string> x = ReferenceParts(form, collection, a), y = ReferenceParts(form, collection, b);
  if (x.empty() || y.empty()) return false;
  if (form == ReferenceForm::kPath) {
    // The shorter form is the end of the longer one.
    if (x.size() > y.size()) std::swap(x, y);
    return std::equal(x.rbegin(), x.rend(), y.rbegin());
  }
  for (std::size_t i = 0; i < x.size(); ++i)
    if (x[i] != y[i] && !x[i].empty() && !y[i].empty()) return false;
  return !x.back().empty() && x.back() == y.back();
}

bool ReferenceForms::operator()(const std::string& k, const std::string& old, const std::string& neu,
                                const ResourceDataAccess* d) const {
  if (own && own(k, old, neu, d)) return true;
  return SameReference(form, collection, old, neu);
}

platform::vz::SchemaDiffSuppressFunc CompareReferenceForms(platform::vz::SchemaDiffSuppressFunc own) {
  return ReferenceForms{.own = std::move(own)};
}

platform::vz::SchemaDiffSuppressFunc CompareReferenceForms(ReferenceForm form, std::string_view collection,
                                                           platform::vz::SchemaDiffSuppressFunc own) {
  return ReferenceForms{form, std::string(collection), std::move(own)};
}

// An element that is no link (a bare name) hashes as its own text: were
// every such element one code, a set of two names would keep the first and
// drop the second without a word.
int selfLinkRelativePathHash(const Value& v) {
  const std::string text = valueText(v);
  auto p = getRelativePath(text);
  return hashString(p ? *p : text);
}

int selfLinkNameHash(const Value& v) { return hashString(lastPathSegment(valueText(v))); }

std::string ConvertSelfLinkToV1(const std::string& link) {
  static const re2::RE2& re = mustCompile("/compute/[a-zA-Z0-9]*/projects/");
  std::string out = link;
  re2::RE2::GlobalReplace(&out, re, "/compute/v1/projects/");
  return out;
}

std::string GetResourceNameFromSelfLink(const std::string& link) { return std::string(lastPathSegment(link)); }

std::string NameFromSelfLinkStateFunc(const Value& v) { return GetResourceNameFromSelfLink(valueText(v)); }

std::string GetRegionFromRegionSelfLink(const std::string& selfLink) {
  static const re2::RE2& re = mustCompile("/compute/[a-zA-Z0-9]*/projects/[a-zA-Z0-9-]*/regions/([a-zA-Z0-9-]*)");
  auto m = regexpFindSubmatch(re, selfLink);
  if (!m.empty() && !m[1].empty()) return m[1];
  return selfLink;
}

Result<LocationalProperties> GetLocationalResourcePropertiesFromSelfLinkString(const std::string& selfLink) {
  // The path of an absolute URL ("scheme://host/path"); any other text is
  // taken as a path of its own.
  static const re2::RE2& url = mustCompile("^[A-Za-z][A-Za-z0-9+.-]*:(?://[^/?#]*)?([^?#]*)");
  static const re2::RE2& bad = mustCompile("[\\x00-\\x1f\\x7f ]");
  if (regexpFind(bad, selfLink))
    return Fail(Errorf("parse %q: net/url: invalid control character in URL", selfLink));
  auto m = regexpFindSubmatch(url, selfLink);
  std::string path = m.empty() ? selfLink.substr(0, selfLink.find_first_of("?#")) : m[1];
  std::vector<std::string_view> parts = splitText(path, '/');
  if (parts.size() > 8)
    return LocationalProperties{std::string(parts[4]), std::string(parts[6]), std::string(parts[8])};
  return Fail(Errorf("value %s was not a self link", selfLink));
}

Result<LocationalProperties> getResourcePropertiesFromSelfLinkOrSchema(const ResourceDataAccess& d,
                                                                       const Config& config,
                                                                       LocationType locationType) {
  if (auto [v, ok] = d.GetOk("self_link"); ok) return GetLocationalResourcePropertiesFromSelfLinkString(valueText(v));
  LocationalProperties out;
  TV_TRY(out.project, getProjectFromSchema("project", d, config));
  if (locationType == Regional) {
    TV_TRY(out.location, getRegionFromSchema("region", "zone", d, config));
  } else if (locationType == Zonal) {
    TV_TRY(out.location, getZone(d, config));
  }
  auto [n, ok] = d.GetOk("name");
  if (!ok) return Fail(Errorf("must provide either `self_link` or `name`"));
  out.name = valueText(n);
  return out;
}

Result<LocationalProperties> GetZonalResourcePropertiesFromSelfLinkOrSchema(const ResourceDataAccess& d,
                                                                            const Config& config) {
  return getResourcePropertiesFromSelfLinkOrSchema(d, config, Zonal);
}

Result<LocationalProperties> GetRegionalResourcePropertiesFromSelfLinkOrSchema(const ResourceDataAccess& d,
                                                                               const Config& config) {
  return getResourcePropertiesFromSelfLinkOrSchema(d, config, Regional);
}

}  // namespace provider::core
