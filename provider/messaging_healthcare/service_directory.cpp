/*
 * Validates service-directory ids and turns an import text into a resource's fields. The import
 * splits the text at its slashes, picks a shape by the number of parts, gathers the placeholder
 * values in order, and walks the full shape once to rebuild the name, the parent's name and the
 * own id. The caller has to pass three shapes with different part counts, the full one first.
 */
#include "provider/messaging_healthcare/service_directory.h"

#include <vector>

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/core/import.h"
#include "provider/core/utils.h"
#include "provider/core/validation.h"

namespace provider::messaging_healthcare {

namespace {

// Empty parts are kept, so "a//b" counts as three and a trailing slash adds one; an empty text
// gives a single empty part.
std::vector<std::string> SplitServiceDirectoryName(std::string_view text) {
  std::vector<std::string> out;
  for (size_t at = 0;;) {
    const size_t slash = text.find('/', at);
    out.emplace_back(text.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at));
    if (slash == std::string_view::npos) return out;
    at = slash + 1;
  }
}

// The length test leaves out a bare "{{}}", so the name inside the braces has at least one
// character.
bool IsServiceDirectoryPlaceholder(std::string_view part) {
  return part.size() > 4 && part.starts_with("{{") && part.ends_with("}}");
}

}  // namespace

platform::vz::Diagnostics validateServiceDirectoryId(const core::DescValue& value, const std::string& key) {
  // Built on the first call and reused by later ones.
  static const platform::vz::SchemaValidateFunc check = core::validateRFC1035Name(2, 63);
  return check(value, key);
}

platform::Status importServiceDirectoryName(platform::vz::ResourceData& d, const core::Config& config,
                                            std::span<const std::string_view> shapes, std::string_view parent) {
  TV_TRY_STATUS(core::parseImportId({"(?P<name>.+)"}, d, config));
  const std::string name = core::Text(d, "name");
  const std::vector<std::string> parts = SplitServiceDirectoryName(name);
  const std::vector<std::string> full = SplitServiceDirectoryName(shapes[0]);
  // The values in the order of the full shape's placeholders.
  std::vector<std::string> values;
  if (parts.size() == full.size()) {
    for (size_t i = 0; i < full.size(); ++i)
      if (IsServiceDirectoryPlaceholder(full[i])) values.push_back(parts[i]);
  } else if (parts.size() == SplitServiceDirectoryName(shapes[1]).size()) {
    values = parts;
  } else if (parts.size() == SplitServiceDirectoryName(shapes[2]).size()) {
    TV_TRY(std::string project, core::getProject(d, config));
    values.push_back(std::move(project));
    values.insert(values.end(), parts.begin(), parts.end());
  } else {
    return platform::Fail(platform::Error(platform::Sprintf(
        "Saw %s when the name is expected to have shape %s, %s or %s", name, shapes[0], shapes[1], shapes[2])));
  }
  // The full name with its collection words; the parent is all of it but
  // the object's own collection and id.
  std::string rebuilt, parentName, ownField;
  // For "l/n/s" with project "dflt" the values are dflt, l, n and s. At i = 6 of the service's
  // eight parts, `rebuilt` holds "projects/dflt/locations/l/namespaces/n", which becomes the
  // parent; the last two parts then add "/services/s".
  for (size_t i = 0, v = 0; i < full.size(); ++i) {
    std::string part = full[i];
    if (IsServiceDirectoryPlaceholder(part)) {
      // Taken before `part` is replaced by its value. Each placeholder overwrites the one before,
      // so the last one's name remains.
      ownField = part.substr(2, part.size() - 4);
      part = v < values.size() ? values[v++] : "";
    }
    if (i + 2 == full.size()) parentName = rebuilt;
    rebuilt += (i == 0 ? "" : "/") + part;
  }
  (void)d.Set(parent, parentName);
  (void)d.Set(ownField, values.empty() ? std::string() : values.back());
  if (parts.size() == full.size()) return platform::Ok();  // the full name stays the id
  (void)d.Set("name", rebuilt);
  d.SetId(rebuilt);
  return platform::Ok();
}

}  // namespace provider::messaging_healthcare
