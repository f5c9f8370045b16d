/*
 * Builds regular expressions from an IdForms description and uses them to take an id apart into
 * its location, names and project. The parser tries the full form, then the short form completed
 * with config.Project, then the link form, and otherwise fails with the caller's message. The
 * first two are matched whole and then split at slashes, while the link form takes its parts from
 * capture groups.
 */
#include "provider/core/id_forms.h"

#include <re2/re2.h>

#include "platform/format.h"
#include "provider/core/config.h"
#include "provider/core/import.h"
#include "provider/core/patterns.h"
#include "provider/core/regexp.h"
#include "provider/core/text.h"

namespace provider::core {

namespace {

constexpr std::string_view kLocation = "[a-z0-9-]+";

// Only the number of collections counts here, one name for each. namePattern goes in without a
// group around it, so a top-level "|" in it needs its own parentheses, or it would divide the
// whole anchored pattern.
std::string fullPattern(const IdForms& f, bool withProject) {
  std::string p = "^";
  if (withProject) {
    p.append(ProjectRegex);
    p.push_back('/');
  }
  p.append(kLocation);
  for (size_t i = 0; i < f.collections.size(); ++i) {
    p.push_back('/');
    p.append(f.namePattern);
  }
  p.push_back('$');
  return p;
}

std::string linkPattern(const IdForms& f) {
  std::string p = "^projects/";
  p.append(ProjectRegex);
  p.append("/locations/(");
  p.append(kLocation);
  p.push_back(')');
  for (const std::string& c : f.collections) {
    p.push_back('/');
    p.append(c);
    p.append("/(");
    p.append(f.namePattern);
    p.push_back(')');
  }
  p.push_back('$');
  return p;
}

// Runs on ids that have already matched, so the pattern fixes the number of parts, provided
// namePattern admits no slash.
std::vector<std::string> split(const std::string& id) {
  std::vector<std::string> parts;
  for (std::string_view p : splitText(id, '/')) parts.emplace_back(p);
  return parts;
}

bool find(const std::string& pattern, const std::string& id) { return regexpFind(*cachedRegexp(pattern), id); }

// The three forms as patterns with named groups, in the order they are
// tried: the project, the location, and each name under its collection's.
std::vector<std::string> namedForms(const IdForms& f) {
  const std::string project = "(?P<project>" + std::string(ProjectRegex) + ")";
  const std::string location = "(?P<location>" + std::string(kLocation) + ")";
  std::string names, link = "^projects/" + project + "/locations/" + location;
  for (const std::string& c : f.collections) {
    const std::string group = "(?P<" + c + ">" + f.namePattern + ")";
    names += "/" + group;
    link += "/" + c + "/" + group;
  }
  return {"^" + project + "/" + location + names + "$", "^" + location + names + "$", link + "$"};
}

}  // namespace

bool matchFullForm(const IdForms& forms, const std::string& id, std::vector<std::string>* parts) {
  if (!find(fullPattern(forms, true), id)) return false;
  *parts = split(id);
  return true;
}

bool matchLinkForm(const IdForms& forms, const std::string& id, std::vector<std::string>* parts) {
  auto m = regexpFindSubmatch(*cachedRegexp(linkPattern(forms)), id);
  if (m.empty()) return false;
  parts->assign(m.begin() + 1, m.end());
  return true;
}

platform::Result<std::vector<std::string>> parseIdForms(const IdForms& forms, const std::string& id,
                                                        const Config& config) {
  if (ObservingImportForms()) NoteImportForms(namedForms(forms), id);
  std::vector<std::string> parts;
  if (matchFullForm(forms, id, &parts)) return parts;
  // With one collection the full form has three segments, the short form two and the link form
  // six, so the anchored patterns cannot compete while no piece of them matches a slash.
  if (find(fullPattern(forms, false), id)) {
    if (config.Project.empty()) return platform::Fail(platform::Error(forms.noProjectMessage));
    parts = split(id);
    parts.insert(parts.begin(), config.Project);
    return parts;
  }
  if (matchLinkForm(forms, id, &parts)) return parts;
  // Only a message flagged as holding the id's placeholder goes through the formatter with the id.
  if (forms.formatMessageHasId) return platform::Fail(platform::Errorf(forms.formatMessage, id));
  return platform::Fail(platform::Error(forms.formatMessage));
}

}  // namespace provider::core
