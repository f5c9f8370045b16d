#include "provider/core/import.h"

#include <charconv>
#include <utility>

#include <re2/re2.h>

#include "platform/format.h"
#include "platform/http/url.h"
#include "provider/core/config.h"
#include "provider/core/logging.h"
#include "provider/core/regexp.h"
#include "provider/core/utils.h"

namespace provider::core {

using platform::Errorf;
using platform::Fail;
using platform::vz::Value;

namespace {

struct IdMatch {
  const re2::RE2* re;
  std::string pattern;
  std::vector<std::string> groups;  // [0] the whole match
};

// The "." or ".." element of an id's path (a dot also written "%2E"), or "".
// The forms are searched, not matched whole, and the text after a match is
// left aside: "b1/user/../../victim" would import "b1/user", which is not what
// such an id names; so an id with such an element names no object.
std::string dotElementOf(std::string_view id) {
  for (size_t b = 0; b <= id.size();) {
    size_t e = id.find('/', b);
    if (e == std::string_view::npos) e = id.size();
    std::string seg;
    for (size_t i = b; i < e; ++i) {
      if (e - i >= 3 && id[i] == '%' && id[i + 1] == '2' && (id[i + 2] == 'e' || id[i + 2] == 'E')) {
        seg += '.';
        i += 2;
      } else {
        seg += id[i];
      }
    }
    if (seg == "." || seg == "..") return seg;
    b = e + 1;
  }
  return "";
}

// The values a form takes are checked first (the refusal names the field);
// then the rest of the id.
Status checkIdElements(std::string_view id) {
  if (std::string dots = dotElementOf(id); !dots.empty())
    return Fail(Errorf("Import id %q has a %q path element", std::string(id), dots));
  return platform::Ok();
}

thread_local ImportFormsObserver importFormsObserver;

// The first pattern found in text (patterns after it are not compiled):
// its match, none when no pattern matches, or the first pattern that does
// not compile (re null).
std::optional<IdMatch> firstMatch(const std::vector<std::string>& idRegexes, const std::string& text) {
  for (const std::string& pattern : idRegexes) {
    const re2::RE2* re = cachedRegexp(pattern);
    if (!re) return IdMatch{nullptr, pattern, {}};
    auto groups = regexpFindSubmatch(*re, text);
    if (!groups.empty()) return IdMatch{re, pattern, std::move(groups)};
  }
  return std::nullopt;
}

Result<IdMatch> matchImportId(const std::vector<std::string>& idRegexes, const std::string& id) {
  NoteImportForms(idRegexes, id);
  std::optional<IdMatch> m = firstMatch(idRegexes, id);
  if (!m) return Fail(Errorf("Import id %q doesn't match any of the accepted formats: %v", id, idRegexes));
  if (!m->re) {
    logPrintf("[DEBUG] Could not compile %s.", m->pattern);
    return Fail(Errorf("Import is not supported. Invalid regex formats."));
  }
  logPrintf("[DEBUG] matching ID %s to regex %s.", id, m->pattern);
  return *std::move(m);
}

std::string groupName(const re2::RE2& re, int i) {
  const auto& names = re.CapturingGroupNames();
  auto it = names.find(i);
  return it == names.end() ? std::string() : it->second;
}

bool names(const std::string& idRegex, std::string_view field) {
  return idRegex.find(platform::Sprintf("?P<%s>", field)) != std::string::npos;
}

bool lacks(const ResourceDataAccess& d, const char* field) { return !d.GetOk(field).second; }

// A value an import id gives goes into request paths: one without "/" as a
// segment, one with "/" as a name that spans segments. An empty value is
// what its pattern allows (an endpoint's empty address): where it would
// fill a path, the URL templating refuses it before any request.
Status checkImportedValue(std::string_view field, std::string_view value) {
  using platform::http::PathPlacement;
  if (value.empty()) return platform::Ok();
  return platform::http::CheckPathValue(
      field, value, value.find('/') == std::string_view::npos ? PathPlacement::kSegment : PathPlacement::kSegments);
}

}  // namespace

ImportFormsObserver ObserveImportForms(ImportFormsObserver observer) {
  return std::exchange(importFormsObserver, std::move(observer));
}

void NoteImportForms(const std::vector<std::string>& patterns, const std::string& text) {
  if (importFormsObserver) importFormsObserver(patterns, text);
}

bool ObservingImportForms() { return static_cast<bool>(importFormsObserver); }

Status parseImportId(const std::vector<std::string>& idRegexes, ResourceDataAccess& d, const Config& config) {
  TV_TRY(IdMatch m, matchImportId(idRegexes, d.Id()));
  for (size_t i = 1; i < m.groups.size(); ++i) {
    const std::string fieldName = groupName(*m.re, static_cast<int>(i));
    const std::string& fieldValue = m.groups[i];
    TV_TRY_STATUS(checkImportedValue(fieldName, fieldValue));
  }
  TV_TRY_STATUS(checkIdElements(d.Id()));
  for (size_t i = 1; i < m.groups.size(); ++i) {
    const std::string fieldName = groupName(*m.re, static_cast<int>(i));
    const std::string& fieldValue = m.groups[i];
    logPrintf("[DEBUG] importing %s = %s", fieldName, fieldValue);
    Value val = d.GetOk(fieldName).first;
    if (val.is_null() || val.is_string()) {
      TV_TRY_STATUS(d.Set(fieldName, fieldValue));
    } else if (val.is_number_integer() || val.is_number_unsigned()) {
      int64_t n = 0;
      std::string_view t = fieldValue;
      if (!t.empty() && t[0] == '+') t.remove_prefix(1);
      auto r = std::from_chars(t.data(), t.data() + t.size(), n);
      if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size())
        return Fail(Errorf("%s appears to be an integer, but %v cannot be parsed as an int", fieldName, fieldValue));
      TV_TRY_STATUS(d.Set(fieldName, n));
    } else {
      return Fail(Errorf("cannot handle %s, which currently has value %v, and should be set to %#v, during import",
                         fieldName, val, fieldValue));
    }
  }
  return setDefaultValues(idRegexes.front(), d, config);
}

Status setDefaultValues(const std::string& idRegex, ResourceDataAccess& d, const Config& config) {
  if (lacks(d, "project") && names(idRegex, "project")) {
    TV_TRY(std::string project, getProject(d, config));
    (void)d.Set("project", project);
  }
  if (lacks(d, "region") && names(idRegex, "region")) {
    TV_TRY(std::string region, getRegion(d, config));
    (void)d.Set("region", region);
  }
  if (lacks(d, "zone") && names(idRegex, "zone")) {
    TV_TRY(std::string zone, getZone(d, config));
    (void)d.Set("zone", zone);
  }
  return platform::Ok();
}

Result<std::map<std::string, std::string>> getImportIdQualifiers(const std::vector<std::string>& idRegexes,
                                                                 const ResourceDataAccess& d, const Config& config,
                                                                 const std::string& id) {
  TV_TRY(IdMatch m, matchImportId(idRegexes, id));
  std::map<std::string, std::string> result;
  for (size_t i = 1; i < m.groups.size(); ++i) {
    const std::string name = groupName(*m.re, static_cast<int>(i));
    TV_TRY_STATUS(checkImportedValue(name, m.groups[i]));
    result[name] = m.groups[i];
  }
  TV_TRY_STATUS(checkIdElements(id));
  TV_TRY(auto defaults, getDefaultValues(idRegexes.front(), d, config));
  for (const auto& [k, v] : defaults) {
    if (result.count(k)) continue;
    if (v.empty()) return Fail(Errorf("No value was found for %s during import", k));
    result[k] = v;
  }
  return result;
}

std::optional<std::map<std::string, std::string>> findImportIdGroups(const std::vector<std::string>& idRegexes,
                                                                     const std::string& text) {
  std::optional<IdMatch> m = firstMatch(idRegexes, text);
  if (!m || !m->re) return std::nullopt;
  std::map<std::string, std::string> out;
  for (std::size_t i = 1; i < m->groups.size(); ++i)
    if (std::string name = groupName(*m->re, static_cast<int>(i)); !name.empty()) out[name] = m->groups[i];
  return out;
}

Result<std::map<std::string, std::string>> getDefaultValues(const std::string& idRegex, const ResourceDataAccess& d,
                                                            const Config& config) {
  std::map<std::string, std::string> result;
  if (lacks(d, "project") && names(idRegex, "project")) result["project"] = getProject(d, config).value_or("");
  if (lacks(d, "region") && names(idRegex, "region")) result["region"] = getRegion(d, config).value_or("");
  if (lacks(d, "zone") && names(idRegex, "zone")) result["zone"] = getZone(d, config).value_or("");
  return result;
}

}  // namespace provider::core
