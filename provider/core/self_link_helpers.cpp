#include "provider/core/self_link_helpers.h"

#include <algorithm>
#include <vector>

#include <re2/re2.h>

#include "platform/format.h"
#include "platform/vz/diff.h"
#include "platform/vz/resource.h"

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
// leaves to the resource. kPath gives the segments from "projects/" on; the
// others the scope parts and then the name. No parts: not a text of the form.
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
    case ReferenceForm::kLocation:
      return {std::string(lastPathSegment(text))};
    case ReferenceForm::kProject:
      // The full name, alone or at the end of a link; "{project}/{name}";
      // the name alone.
      if (auto m = parsed("(?:^|/)projects/([^/]+)/%s/([^/]+)$", 2); !m.empty()) return m;
      if (text.find("projects/") != std::string::npos) return {};
      if (std::vector<std::string_view> p = splitText(text, '/'); p.size() == 2 && !p[0].empty() && !p[1].empty())
        return {std::string(p[0]), std::string(p[1])};
      if (text.find('/') == std::string::npos) return {"", text};
      return {};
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

// The scope part of a form at position i ("" when it is none).
const std::string* ScopePart(ReferenceForm form, std::size_t i, const ReferenceScope& s) {
  switch (form) {
    case ReferenceForm::kGlobal:
    case ReferenceForm::kProject: return i == 0 ? &s.project : nullptr;
    case ReferenceForm::kRegional: return i == 0 ? &s.project : i == 1 ? &s.region : nullptr;
    case ReferenceForm::kZonal: return i == 0 ? &s.project : i == 1 ? &s.zone : nullptr;
    default: return nullptr;
  }
}

// The parts left to the resource, completed by its scope.
void Complete(ReferenceForm form, std::vector<std::string>& parts, const ReferenceScope& s) {
  for (std::size_t i = 0; i + 1 < parts.size(); ++i)
    if (const std::string* v = ScopePart(form, i, s); v && parts[i].empty()) parts[i] = *v;
}

// The project, region and zone that a path names ("projects/p", "regions/r",
// "zones/z"), each "" where it names none.
ReferenceScope PathScope(const std::vector<std::string>& parts, std::size_t end) {
  ReferenceScope out;
  for (std::size_t i = 0; i + 1 < end; ++i) {
    std::string* at = parts[i] == "projects" ? &out.project
                      : parts[i] == "regions"  ? &out.region
                      : parts[i] == "zones"    ? &out.zone
                                               : nullptr;
    if (at && at->empty()) *at = parts[i + 1];
  }
  return out;
}

bool Disagree(const std::string& a, const std::string& b) { return !a.empty() && !b.empty() && a != b; }

// Two paths name objects of other scopes: a project, region or zone that
// both name differs, or a project or region that a path names differs from
// the scope that completes the other, shorter one where that is its end (a
// path is completed below the project or region, never into a zone).
bool OtherPathScopes(const std::vector<std::string>& x, const std::vector<std::string>& y, const ReferenceScope& sx,
                     const ReferenceScope& sy) {
  ReferenceScope px = PathScope(x, x.size()), py = PathScope(y, y.size());
  if (Disagree(px.project, py.project) || Disagree(px.region, py.region) || Disagree(px.zone, py.zone)) return true;
  const bool xShorter = x.size() < y.size();
  const std::vector<std::string>& shorter = xShorter ? x : y;
  const std::vector<std::string>& longer = xShorter ? y : x;
  if (shorter.size() == longer.size() || !std::equal(shorter.rbegin(), shorter.rend(), longer.rbegin())) return false;
  // What the longer path names above the shorter one, the shorter one's
  // scope completes.
  const ReferenceScope above = PathScope(longer, longer.size() - shorter.size() + 1);
  const ReferenceScope& own = xShorter ? sx : sy;
  const ReferenceScope& named = xShorter ? px : py;
  auto differs = [](const std::string& path, const std::string& named, const std::string& scope) {
    return named.empty() && Disagree(path, scope);
  };
  return differs(above.project, named.project, own.project) || differs(above.region, named.region, own.region);
}

// The last segment of a scope field: as the prior state holds it, or as
// configured (what the configuration leaves out, the provider fills in,
// whatever the prior state holds).
std::string ScopeField(const ResourceDataAccess& d, std::string_view key, bool prior) {
  const auto* a = dynamic_cast<const platform::vz::Accessor*>(&d);
  if (a && !a->Fields().contains(std::string(key))) return "";
  const auto* diff = dynamic_cast<const platform::vz::ResourceDiff*>(&d);
  Value v;
  if (prior) {
    v = a ? a->GetChange(key).first : d.Get(key);
  } else if (diff && diff->Config()) {
    if (auto it = diff->Config()->find(key); it != diff->Config()->end()) v = *it;
  } else {
    v = d.Get(key);
  }
  return std::string(lastPathSegment(valueText(v)));
}

}  // namespace

// As getProject, getRegion and getZone complete a reference.
ReferenceScope ScopeOf(const ResourceDataAccess* d, bool prior) {
  ReferenceScope out;
  if (!d) return out;
  const auto* diff = dynamic_cast<const platform::vz::ResourceDiff*>(d);
  const Config* c = diff && diff->ProviderMeta() ? platform::vz::MetaAs<Config>(*diff->ProviderMeta()) : nullptr;
  out.project = ScopeField(*d, "project", prior);
  out.zone = ScopeField(*d, "zone", prior);
  out.region = ScopeField(*d, "region", prior);
  const bool zoned = !out.zone.empty();
  if (out.region.empty() && zoned) out.region = getRegionFromZone(out.zone);
  if (c) {
    if (out.project.empty()) out.project = c->Project;
    if (out.region.empty() && !zoned)
      out.region = !c->Region.empty() ? c->Region : c->Zone.empty() ? "" : getRegionFromZone(c->Zone);
    if (out.zone.empty()) out.zone = c->Zone;
  }
  return out;
}

namespace {

using Parts = std::vector<std::string>;

// Whether the text of parts x leaves out a scope part that y gives, which
// only the resource's scope completes.
bool LeavesScopeOut(ReferenceForm form, const Parts& x, const Parts& y) {
  if (form == ReferenceForm::kPath) {
    if (x.size() >= y.size() || !std::equal(x.rbegin(), x.rend(), y.rbegin())) return false;
    const ReferenceScope above = PathScope(y, y.size() - x.size() + 1), named = PathScope(x, x.size());
    return (!above.project.empty() && named.project.empty()) || (!above.region.empty() && named.region.empty());
  }
  for (std::size_t i = 0; i + 1 < x.size() && i + 1 < y.size(); ++i)
    if (x[i].empty() && !y[i].empty()) return true;
  return false;
}

bool OtherScopesOf(ReferenceForm form, Parts x, Parts y, const ReferenceScope& sx, const ReferenceScope& sy) {
  if (form == ReferenceForm::kPath) return OtherPathScopes(x, y, sx, sy);
  Complete(form, x, sx);
  Complete(form, y, sy);
  for (std::size_t i = 0; i + 1 < x.size() && i + 1 < y.size(); ++i)
    if (Disagree(x[i], y[i])) return true;
  return false;
}

bool SameReferenceOf(ReferenceForm form, Parts x, Parts y, const ReferenceScope& sx, const ReferenceScope& sy) {
  if (form == ReferenceForm::kPath) {
    // The shorter form is the end of the longer one, in the scope that
    // completes it.
    if (OtherPathScopes(x, y, sx, sy)) return false;
    if (x.size() > y.size()) std::swap(x, y);
    return std::equal(x.rbegin(), x.rend(), y.rbegin());
  }
  Complete(form, x, sx);
  Complete(form, y, sy);
  for (std::size_t i = 0; i < x.size(); ++i)
    if (Disagree(x[i], y[i])) return false;
  return !x.back().empty() && x.back() == y.back();
}

// The path above a placed text (a URL's path from "projects/" on up to the
// text, `above`), word by word: a word of the URL as it is, a placeholder
// as the scope fills it ("" where it leaves it unknown).
struct PlacedWord {
  std::string_view word;
  std::string value;
  bool filled;
};
std::vector<PlacedWord> PlacedWords(std::string_view above, const ResourceDataAccess* d, bool prior) {
  static const re2::RE2& placeholder = mustCompile("^\\{\\{([a-z0-9_]+)\\}\\}$");
  std::optional<ReferenceScope> scope;
  std::vector<PlacedWord> out;
  for (std::string_view word : splitText(above, '/')) {
    if (word.empty()) continue;
    if (!word.starts_with("{{")) {
      out.push_back({word, std::string(word), false});
      continue;
    }
    std::vector<std::string> key = regexpFindSubmatch(placeholder, std::string(word));
    std::string value;
    if (key.size() == 2 && d) {
      if (key[1] == "project" || key[1] == "region" || key[1] == "zone") {
        if (!scope) scope = ScopeOf(d, prior);
        value = key[1] == "project" ? scope->project : key[1] == "region" ? scope->region : scope->zone;
      } else {
        value = ScopeField(*d, key[1], prior);
      }
    }
    out.push_back({word, std::move(value), true});
  }
  return out;
}

// The path that a placed text names below `words`: a text from "projects/"
// on names its own path; a shorter one fills the end of the path above,
// where its segments before its name stand where the URL's words or
// placeholders do. None for a text the path does not end in.
Parts PlacedPath(const std::vector<PlacedWord>& words, const std::string& text) {
  Parts parts = ReferenceParts(ReferenceForm::kPath, "", text);
  if (parts.empty() || text.find("projects/") != std::string::npos) return parts;
  if (parts.size() - 1 > words.size()) return {};
  const std::size_t from = words.size() - (parts.size() - 1);
  Parts out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i < from) {
      out.push_back(words[i].value);
      continue;
    }
    // The text gives this part: a word must be the URL's own.
    std::string& given = parts[i - from];
    if (!words[i].filled && words[i].word != given) return {};
    out.push_back(std::move(given));
  }
  out.push_back(std::move(parts.back()));
  return out;
}

// Two placed texts name one object: their paths agree in every part both
// know, and they name it.
bool SamePlacedPath(const Parts& x, const Parts& y) {
  if (x.empty() || x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (Disagree(x[i], y[i])) return false;
  return !x.back().empty() && x.back() == y.back();
}

}  // namespace

std::optional<ProjectObject> ProjectReferenceOf(std::string_view collection, const std::string& text) {
  if (text.empty()) return std::nullopt;
  Parts p = ReferenceParts(ReferenceForm::kProject, collection, text);
  if (p.size() != 2) return std::nullopt;
  return ProjectObject{std::move(p[0]), std::move(p[1])};
}

std::string ProjectObjectName(std::string_view collection, const std::string& text) {
  std::optional<ProjectObject> object = ProjectReferenceOf(collection, text);
  return object ? object->name : text;
}

platform::vz::CustomizeDiffFunc InResourceProject(std::string field, std::string collection) {
  return [field = std::move(field), collection = std::move(collection)](platform::vz::ResourceDiff& d,
                                                                          const platform::vz::Meta&) -> platform::Status {
    // A project the configuration leaves out is the provider's, a new
    // object's too; one it gives is read once it is known.
    const bool given = d.Config() && d.Config()->is_object() && d.Config()->contains("project");
    if (!d.NewValueKnown(field) || (given && !d.NewValueKnown("project"))) return platform::Ok();
    const std::string text = valueText(d.Get(field));
    std::optional<ProjectObject> object = ProjectReferenceOf(collection, text);
    if (!object || object->project.empty()) return platform::Ok();
    const std::string project = ScopeOf(&d, false).project;
    if (project.empty() || project == object->project) return platform::Ok();
    return Fail(Sprintf("%s %q names an object of project %q, not of the resource's project %q", field, text,
                        object->project, project));
  };
}

bool OtherScopes(ReferenceForm form, std::string_view collection, const std::string& a, const std::string& b,
                 const ReferenceScope& sa, const ReferenceScope& sb) {
  if (a.empty() || b.empty() || a == b || form == ReferenceForm::kLocation) return false;
  Parts x = ReferenceParts(form, collection, a), y = ReferenceParts(form, collection, b);
  return !x.empty() && !y.empty() && OtherScopesOf(form, std::move(x), std::move(y), sa, sb);
}

bool SameReference(ReferenceForm form, std::string_view collection, const std::string& a, const std::string& b,
                   const ReferenceScope& sa, const ReferenceScope& sb) {
  if (a == b) return true;
  if (a.empty() || b.empty()) return false;
  Parts x = ReferenceParts(form, collection, a), y = ReferenceParts(form, collection, b);
  return !x.empty() && !y.empty() && SameReferenceOf(form, std::move(x), std::move(y), sa, sb);
}

bool ReferenceForms::operator()(const std::string& k, const std::string& old, const std::string& neu,
                                const ResourceDataAccess* d) const {
  if (old == neu) return true;
  // A placed text names what its path names, and nothing else: the
  // requests take no other form, whatever the field's own suppressor finds.
  if (form == ReferenceForm::kPath && !placed_below.empty() && !old.empty() && !neu.empty())
    return SamePlacedPath(PlacedPath(PlacedWords(placed_below, d, true), old),
                          PlacedPath(PlacedWords(placed_below, d, false), neu));
  Parts x, y;
  if (!old.empty() && !neu.empty()) {
    x = ReferenceParts(form, collection, old);
    y = ReferenceParts(form, collection, neu);
  }
  const bool parsed = !x.empty() && !y.empty();
  // The resource's scope is read only for a text that leaves out a part the
  // other gives.
  ReferenceScope prior, planned;
  if (parsed && resource_scope && form != ReferenceForm::kLocation) {
    if (LeavesScopeOut(form, x, y)) prior = ScopeOf(d, true);
    if (LeavesScopeOut(form, y, x)) planned = ScopeOf(d, false);
  }
  if (parsed && form != ReferenceForm::kLocation && OtherScopesOf(form, x, y, prior, planned)) return false;
  if (own && own(k, old, neu, d)) return true;
  return parsed && SameReferenceOf(form, std::move(x), std::move(y), prior, planned);
}

platform::vz::SchemaDiffSuppressFunc CompareReferenceForms(platform::vz::SchemaDiffSuppressFunc own) {
  return ReferenceForms{.own = std::move(own)};
}

platform::vz::SchemaDiffSuppressFunc CompareReferenceForms(ReferenceForm form, std::string_view collection,
                                                           platform::vz::SchemaDiffSuppressFunc own) {
  return ReferenceForms{form, std::string(collection), std::move(own)};
}

platform::vz::SchemaDiffSuppressFunc CompareLocationForms(platform::vz::SchemaDiffSuppressFunc own) {
  return ReferenceForms{ReferenceForm::kLocation, "", std::move(own)};
}

std::string ParentIdOf(std::string_view collection, const std::string& text) {
  std::string_view id = text;
  const std::string word = Sprintf("%s/", collection);
  if (id.find("://") != std::string_view::npos) {
    const std::size_t at = id.find(Sprintf("/%s", word));
    if (at == std::string_view::npos) return text;
    id.remove_prefix(at + 1);
  }
  if (id.starts_with(word)) id.remove_prefix(word.size());
  // A path or link names the parent only when nothing follows its id.
  if (id.size() != text.size() && (id.empty() || id.find('/') != std::string_view::npos)) return text;
  return std::string(id);
}

platform::vz::SchemaDiffSuppressFunc CompareParentForms(std::string_view collection) {
  return [collection = std::string(collection)](const std::string&, const std::string& old, const std::string& neu,
                                                const platform::vz::ResourceDataAccess*) {
    return !old.empty() && ParentIdOf(collection, old) == ParentIdOf(collection, neu);
  };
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

namespace {

// The link's path split at "/" (the empty text before its leading "/" is
// part 0).
Result<std::vector<std::string>> SelfLinkPathParts(const std::string& selfLink) {
  // The path of an absolute URL ("scheme://host/path"); any other text is
  // taken as a path of its own.
  static const re2::RE2& url = mustCompile("^[A-Za-z][A-Za-z0-9+.-]*:(?://[^/?#]*)?([^?#]*)");
  static const re2::RE2& bad = mustCompile("[\\x00-\\x1f\\x7f ]");
  if (regexpFind(bad, selfLink))
    return Fail(Errorf("parse %q: net/url: invalid control character in URL", selfLink));
  auto m = regexpFindSubmatch(url, selfLink);
  std::string path = m.empty() ? selfLink.substr(0, selfLink.find_first_of("?#")) : m[1];
  std::vector<std::string> out;
  for (std::string_view part : splitText(path, '/')) out.emplace_back(part);
  if (out.size() > 8) return out;
  return Fail(Errorf("value %s was not a self link", selfLink));
}

}  // namespace

Result<LocationalProperties> GetLocationalResourcePropertiesFromSelfLinkString(const std::string& selfLink) {
  TV_TRY(std::vector<std::string> parts, SelfLinkPathParts(selfLink));
  return LocationalProperties{parts[4], parts[6], parts[8]};
}

Result<LocationalProperties> GetLocationalResourcePropertiesFromSelfLinkString(const std::string& selfLink,
                                                                               LocationType locationType,
                                                                               std::string_view collection) {
  TV_TRY(std::vector<std::string> parts, SelfLinkPathParts(selfLink));
  const std::string_view where = locationType == Zonal ? "zones" : locationType == Regional ? "regions" : "";
  if (parts[5] != where || parts[7] != collection) return Fail(Errorf("value %s was not a self link", selfLink));
  return LocationalProperties{parts[4], parts[6], parts[8]};
}

Result<LocationalProperties> getResourcePropertiesFromSelfLinkOrSchema(const ResourceDataAccess& d,
                                                                       const Config& config,
                                                                       LocationType locationType,
                                                                       std::string_view collection) {
  if (auto [v, ok] = d.GetOk("self_link"); ok) {
    if (collection.empty()) return GetLocationalResourcePropertiesFromSelfLinkString(valueText(v));
    return GetLocationalResourcePropertiesFromSelfLinkString(valueText(v), locationType, collection);
  }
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
                                                                            const Config& config,
                                                                            std::string_view collection) {
  return getResourcePropertiesFromSelfLinkOrSchema(d, config, Zonal, collection);
}

Result<LocationalProperties> GetRegionalResourcePropertiesFromSelfLinkOrSchema(const ResourceDataAccess& d,
                                                                               const Config& config,
                                                                               std::string_view collection) {
  return getResourcePropertiesFromSelfLinkOrSchema(d, config, Regional, collection);
}

}  // namespace provider::core
