/*
 * Resolves the ways a disk image can be written (full link, project path, global path, "family/F",
 * "P/N", bare name) and decides whether a stored image link already satisfies a configured
 * reference. Both jobs rest on one set of compiled patterns, tried from the most explicit form to
 * the loosest, so the order of the tests is part of the meaning. resolveImage asks the compute API
 * only when the text alone leaves a question open, while resolveImageRefToRelativeURI never asks
 * it. On the comparison side, diskImageDiffSuppress compares names first and reads the stored
 * image's record only when the names settle nothing.
 */
#include "provider/disks/image.h"

#include <optional>
#include <utility>

#include <re2/re2.h>

#include "platform/constants.h"
#include "platform/format.h"
#include "platform/rest/api_error.h"
#include "platform/vz/diff.h"
#include "platform/vz/resource.h"
#include "provider/core/api_clients.h"
#include "provider/core/config.h"
#include "provider/core/patterns.h"
#include "provider/core/regexp.h"
#include "provider/core/self_link_helpers.h"

namespace provider::disks {

using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;

namespace {

// The public projects of the operating-system families, configuration of
// the cloud. "windows-sql" is searched before "windows", so that an SQL
// image is looked for where the SQL images are published.
constexpr PublicImageProject kImageMap[] = {
    {"centos", "centos-images"},       {"coreos", "coreos-images"}, {"debian", "debian-images"},
    {"opensuse", "opensuse-images"},   {"rhel", "rhel-images"},     {"sles", "sles-images"},
    {"ubuntu", "ubuntu-images"},       {"windows-sql", "windows-sql-images"},
    {"windows", "windows-images"},
};

// A template with two "%s" takes the project-id and the name pattern, one
// with one "%s" the name pattern.
std::string Fill(std::string_view tmpl) {
  // The count of "%s" picks the Sprintf call, so a template must list the project before the name.
  // With "^(%s)/(%s)$" the count is 2 and both patterns go in; with "^family/(%s)$" it is 1 and
  // only the name pattern does.
  const std::string p(core::ProjectIDPattern);
  const std::string n(core::ImageNamePattern);
  size_t count = 0;
  for (size_t at = tmpl.find("%s"); at != std::string_view::npos; at = tmpl.find("%s", at + 2)) ++count;
  return count == 2 ? Sprintf(tmpl, p, n) : Sprintf(tmpl, n);
}

// The two shorthand patterns are the same expression, and so are image and family: the text of
// "P/N" or of a bare name cannot tell an image from a family. Callers therefore take both readings
// in turn. projectImage and projectFamily are anchored only at their end, which lets them match a
// longer path or URL that ends in "projects/...".
struct Patterns {
  re2::RE2 link, projectImage, projectFamily, globalImage, globalFamily, familyFamily, projectImageShorthand,
      projectFamilyShorthand, image, family, canonicalUbuntuLts, windowsSql;

  Patterns()
      // The self-link host is quoted: its dots are dots, not any character.
      : link(Fill("^https://" + re2::RE2::QuoteMeta(platform::constants::ComputeSelfLinkHost) +
                  "/compute/[a-z0-9]+/projects/(%s)/global/images/(%s)")),
        projectImage(Fill("projects/(%s)/global/images/(%s)$")),
        projectFamily(Fill("projects/(%s)/global/images/family/(%s)$")),
        globalImage(Fill("^global/images/(%s)$")),
        globalFamily(Fill("^global/images/family/(%s)$")),
        familyFamily(Fill("^family/(%s)$")),
        projectImageShorthand(Fill("^(%s)/(%s)$")),
        projectFamilyShorthand(Fill("^(%s)/(%s)$")),
        image(Fill("^(%s)$")),
        family(Fill("^(%s)$")),
        canonicalUbuntuLts("^ubuntu-(minimal-)?([0-9]+)-"),
        windowsSql("^sql-(?:server-)?([0-9]{4})-([a-z]+)-windows-(?:server-)?([0-9]{4})(?:-r([0-9]+))?-dc-v[0-9]+$") {}
};

// Compiled once, on the first call, and never deleted, so the reference stays valid for as long as
// the process runs, static destruction included.
const Patterns& P() {
  static const Patterns* patterns = new Patterns();
  return *patterns;
}

// Callers here take an empty vector to mean no match; otherwise element 0 is the whole match and
// the groups start at 1.
std::vector<std::string> Submatch(const re2::RE2& re, const std::string& text) {
  return core::regexpFindSubmatch(re, text);
}

// The groups of a reference that has just matched `re`, checked.
Result<std::vector<std::string>> Groups(const re2::RE2& re, int expected, std::string_view label,
                                        const std::string& name) {
  std::vector<std::string> m = Submatch(re, name);
  // The count is checked before the caller indexes m[1] or m[2], so a pattern edited to hold a
  // different number of groups ends in an error and not in a read past the vector.
  TV_TRY_STATUS(sanityTestRegexMatches(expected, m, label, name));
  return m;
}

// The key may stand anywhere in the name, and the first table entry found wins: "family/debian-11"
// gives "debian-images". An empty result means no public project, and resolveImage then skips its
// second lookup.
std::string_view PublicProjectOf(const std::string& name) {
  for (const PublicImageProject& e : kImageMap)
    if (name.find(e.key) != std::string::npos) return e.project;
  return {};
}

// Has three outcomes: true when the call succeeds, false on a 404, and an error for anything else.
// `param` is the name of the path parameter that `method` expects, "image" or "family".
Result<bool> Exists(const core::Config& config, std::string_view method, std::string_view param,
                    std::string_view what, const std::string& project, const std::string& name) {
  if (!config.clientCompute) return Fail("the compute client is not configured");
  auto got = config.clientCompute->Call(config.context, method, {.path = {{"project", project}, {std::string(param), name}}});
  if (got) return true;
  // Only a 404 counts as absence. If other failures did too, a refused or broken request would
  // send resolveImage on to the next candidate, and it could settle on a different image.
  if (platform::rest::IsApiErrorWithCode(got.error(), 404)) return false;
  return Fail(Errorf("Error checking if %s %s exists: %w", what, name, got.error()));
}

platform::Error NotFound(const std::string& name) {
  return platform::Error(Sprintf("Could not find image or family %s", name));
}

}  // namespace

std::span<const PublicImageProject> imageMap() { return kImageMap; }

Result<bool> resolveImageImageExists(const core::Config& config, const std::string& project, const std::string& name) {
  return Exists(config, "images.get", "image", "image", project, name);
}

Result<bool> resolveImageFamilyExists(const core::Config& config, const std::string& project,
                                      const std::string& name) {
  return Exists(config, "images.getFromFamily", "family", "family", project, name);
}

Status sanityTestRegexMatches(int expected, const std::vector<std::string>& matches, std::string_view label,
                              const std::string& reference) {
  // matches[0] is the whole match and is not counted: three elements make two groups. An empty
  // vector gives -1, which differs from any real group count and so is reported as an error.
  const int found = static_cast<int>(matches.size()) - 1;
  if (found != expected)
    return Fail(platform::Error(Sprintf("Expected %d %s regex matches, got %d for %s", expected, label, found, reference)));
  return platform::Ok();
}

// Forms that spell out a path are answered from the text alone, without checking that the image
// exists. The rest are probed, the object's own project before the public one. For a bare
// "debian-11" in project "p" the order is image in "p", image in "debian-images", family in "p",
// family in "debian-images"; a hit only on the last gives
// "projects/debian-images/global/images/family/debian-11".
Result<std::string> resolveImage(const core::Config& config, const std::string& project, const std::string& name) {
  const Patterns& p = P();
  const std::string builtInProject(PublicProjectOf(name));
  auto has = [&](const re2::RE2& re) { return core::regexpFind(re, name); };

  if (has(p.link)) return name;
  if (has(p.projectImage)) {
    // Rebuilding the path from its groups drops whatever stood before "projects/", since the
    // pattern is not anchored at the start.
    TV_TRY(auto m, Groups(p.projectImage, 2, "project image", name));
    return Sprintf("projects/%s/global/images/%s", m[1], m[2]);
  }
  if (has(p.projectFamily)) {
    TV_TRY(auto m, Groups(p.projectFamily, 2, "project family", name));
    return Sprintf("projects/%s/global/images/family/%s", m[1], m[2]);
  }
  if (has(p.globalImage)) {
    TV_TRY(auto m, Groups(p.globalImage, 1, "global image", name));
    // The result stays without a project, to be read in the object's own one;
    // resolveImageRefToRelativeURI writes the project in instead.
    return Sprintf("global/images/%s", m[1]);
  }
  if (has(p.globalFamily)) {
    TV_TRY(auto m, Groups(p.globalFamily, 1, "global family", name));
    return Sprintf("global/images/family/%s", m[1]);
  }
  // Tested before the shorthand, so that "family/x" can never be taken for image x of a project
  // called "family".
  if (has(p.familyFamily)) {
    TV_TRY(auto m, Groups(p.familyFamily, 1, "family family", name));
    const std::string& family = m[1];
    TV_TRY(bool own, resolveImageFamilyExists(config, project, family));
    // The own project is asked first, so a family there hides a public family of the same name.
    if (own) return Sprintf("global/images/family/%s", family);
    if (!builtInProject.empty()) {
      TV_TRY(bool published, resolveImageFamilyExists(config, builtInProject, family));
      if (published) return Sprintf("projects/%s/global/images/family/%s", builtInProject, family);
    }
    return Fail(NotFound(name));
  }
  if (has(p.projectImageShorthand)) {
    TV_TRY(auto m, Groups(p.projectImageShorthand, 2, "project image shorthand", name));
    // An image wins over a family of the same name. The project is taken as written: "debian/x" is
    // looked up in project "debian", as the public project table is not used for this form.
    TV_TRY(bool image, resolveImageImageExists(config, m[1], m[2]));
    if (image) return Sprintf("projects/%s/global/images/%s", m[1], m[2]);
    TV_TRY(auto f, Groups(p.projectFamilyShorthand, 2, "project family shorthand", name));
    TV_TRY(bool family, resolveImageFamilyExists(config, f[1], f[2]));
    if (family) return Sprintf("projects/%s/global/images/family/%s", f[1], f[2]);
    return Fail(NotFound(name));
  }
  if (has(p.image)) {
    TV_TRY(auto m, Groups(p.image, 1, "image", name));
    const std::string& image = m[1];
    // A failed lookup ends the whole resolution here; only a clear "not found" leads on to the
    // next candidate.
    TV_TRY(bool own, resolveImageImageExists(config, project, image));
    if (own) return Sprintf("global/images/%s", image);
    if (!builtInProject.empty()) {
      TV_TRY(bool published, resolveImageImageExists(config, builtInProject, image));
      if (published) return Sprintf("projects/%s/global/images/%s", builtInProject, image);
    }
    TV_TRY(auto f, Groups(p.family, 1, "family", name));
    const std::string& family = f[1];
    // "global/images/family/X" is resolved in the resource's project, so the
    // family is looked for there.
    TV_TRY(bool ownFamily, resolveImageFamilyExists(config, project, family));
    if (ownFamily) return Sprintf("global/images/family/%s", family);
    if (!builtInProject.empty()) {
      TV_TRY(bool published, resolveImageFamilyExists(config, builtInProject, family));
      if (published) return Sprintf("projects/%s/global/images/family/%s", builtInProject, family);
    }
    return Fail(NotFound(name));
  }
  // Reached when the text fits none of the forms; no request has been sent by then.
  return Fail(NotFound(name));
}

// Works on the text alone, so "family/F", "P/N" and bare names, which resolveImage would have to
// look up, are errors here. A global path gains the provider's project: "global/images/i" with
// project "p" becomes "projects/p/global/images/i".
Result<std::string> resolveImageRefToRelativeURI(const std::string& providerProject, const std::string& name) {
  const Patterns& p = P();
  if (core::regexpFind(p.link, name)) return core::getRelativePath(name);
  if (core::regexpFind(p.projectImage, name)) return name;
  if (core::regexpFind(p.projectFamily, name)) {
    TV_TRY(auto m, Groups(p.projectFamily, 2, "project family", name));
    return Sprintf("projects/%s/global/images/family/%s", m[1], m[2]);
  }
  if (core::regexpFind(p.globalImage, name)) {
    TV_TRY(auto m, Groups(p.globalImage, 1, "global image", name));
    return Sprintf("projects/%s/global/images/%s", providerProject, m[1]);
  }
  if (core::regexpFind(p.globalFamily, name)) {
    TV_TRY(auto m, Groups(p.globalFamily, 1, "global family", name));
    return Sprintf("projects/%s/global/images/family/%s", providerProject, m[1]);
  }
  return Fail(platform::Error(Sprintf("Could not expand image or family %q into a relative URI", name)));
}

// The arguments are not interchangeable: project1 is the stored project, project2 the configured
// one, which may be a short key from the table. ("debian-images", "debian") is equal, ("debian",
// "debian-images") is not.
bool diskImageProjectNameEquals(const std::string& project1, const std::string& project2) {
  for (const PublicImageProject& e : kImageMap)
    if (e.key == project2) return project1 == e.project;
  return project1 == project2;
}

bool diskImageEquals(const std::string& image1, const std::string& image2) { return image1 == image2; }

// "ubuntu-minimal-1804-bionic-v1" yields the groups "minimal-" and "1804", hence the family
// "ubuntu-minimal-1804-lts". Without "minimal-" the first group is empty and the same format still
// works.
bool suppressCanonicalFamilyDiff(const std::string& imageName, const std::string& familyName) {
  std::vector<std::string> m = Submatch(P().canonicalUbuntuLts, imageName);
  if (m.size() != 3) return false;
  return Sprintf("ubuntu-%s%s-lts", m[1], m[2]) == familyName;
}

// Rebuilds the family from the image name, with the edition shortened and moved before the year:
// "sql-2014-enterprise-windows-2012-r2-dc-v1" becomes "sql-ent-2014-win-2012-r2". An edition other
// than the three below is kept as it is.
bool suppressWindowsSqlFamilyDiff(const std::string& imageName, const std::string& familyName) {
  std::vector<std::string> m = Submatch(P().windowsSql, imageName);
  if (m.size() != 5) return false;
  std::string edition = m[2];
  if (edition == "standard") edition = "std";
  else if (edition == "enterprise") edition = "ent";
  else if (edition == "express") edition = "exp";
  // Group 4, the release number, is optional; when it is empty the "-r" must go too, or the name
  // would end in a bare "-r".
  const std::string family = m[4].empty() ? Sprintf("sql-%s-%s-win-%s", edition, m[1], m[3])
                                          : Sprintf("sql-%s-%s-win-%s-r%s", edition, m[1], m[3], m[4]);
  return family == familyName;
}

// Brings both names to one spelling before searching. Family "windows-2016-core" becomes
// "windows-server-2016-core", and image "windows-server-2016-dc-core-v1" becomes
// "windows-server-2016-core-v1", which contains it.
bool suppressWindowsFamilyDiff(const std::string& imageName, const std::string& familyName) {
  auto replaceFirst = [](std::string text, std::string_view from, std::string_view to) {
    if (size_t at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  const std::string family = replaceFirst(familyName, "windows-", "windows-server-");
  const std::string image = replaceFirst(imageName, "-dc-", "-");
  return image.find(family) != std::string::npos;
}

// The plain test is containment: "debian-11-bullseye-v1" is in family "debian-11". An empty
// familyName is found in any image name and so counts as equal. The other three tests cover
// families whose names are not part of their images' names.
bool diskImageFamilyEquals(const std::string& imageName, const std::string& familyName) {
  return imageName.find(familyName) != std::string::npos || suppressCanonicalFamilyDiff(imageName, familyName) ||
         suppressWindowsSqlFamilyDiff(imageName, familyName) || suppressWindowsFamilyDiff(imageName, familyName);
}

namespace {

// The family a configured reference names, if it may name one, with the
// project it names ("" for the object's own): "projects/P/global/images/family/F",
// "global/images/family/F", "family/F", "P/F" and a bare "F".
std::optional<std::pair<std::string, std::string>> FamilyOf(const std::string& neu) {
  const Patterns& p = P();
  if (auto m = Submatch(p.projectFamily, neu); !m.empty()) return std::pair(m[1], m[2]);
  // An explicit image path can name no family, so it stops here and costs the caller no request.
  if (core::regexpFind(p.projectImage, neu) || core::regexpFind(p.globalImage, neu)) return std::nullopt;
  if (auto m = Submatch(p.globalFamily, neu); !m.empty()) return std::pair(std::string(), m[1]);
  if (auto m = Submatch(p.familyFamily, neu); !m.empty()) return std::pair(std::string(), m[1]);
  // "P/N" may just as well be an image; it is offered as a family, and the service's record
  // decides.
  if (auto m = Submatch(p.projectImageShorthand, neu); !m.empty()) return std::pair(m[1], m[2]);
  if (auto m = Submatch(p.family, neu); !m.empty()) return std::pair(std::string(), m[1]);
  return std::nullopt;
}

// Whether the service's record of the stored image names `family` as its
// family: an image the family resolved to, whatever its name. Read only in a
// plan, where the provider's configuration is at hand; a record that cannot
// be read tells nothing.
bool StoredImageInFamily(const platform::vz::ResourceDataAccess* d, const std::string& project,
                         const std::string& image, const std::string& family) {
  // The cast gives null for a null `d` and for any access that is not a plan's diff, so outside a
  // plan no request is made.
  const auto* diff = dynamic_cast<const platform::vz::ResourceDiff*>(d);
  if (!diff || !diff->ProviderMeta()) return false;
  const core::Config* config = platform::vz::MetaAs<core::Config>(*diff->ProviderMeta());
  if (!config || !config->clientCompute) return false;
  auto got = config->clientCompute->Call(config->context, "images.get", {.path = {{"project", project}, {"image", image}}});
  // A failed read answers false, which leaves the difference in the plan and does not hide it.
  if (!got || !got->is_object()) return false;
  auto it = got->find("family");
  return it != got->end() && it->is_string() && it->get<std::string>() == family;
}

// `old` must be a full link, since its project and name are what `neu` is measured against;
// anything else is unequal. Take a stored link to "debian-11-v1" in "debian-images" and a
// configured "debian/debian-11": the project matches through the table and the name by
// containment, so they are equal.
bool DiskImageNamesEqual(const std::string& old, const std::string& neu) {
  const Patterns& p = P();
  std::vector<std::string> stored = Submatch(p.link, old);
  if (stored.size() != 3) return false;
  const std::string& oldProject = stored[1];
  const std::string& oldName = stored[2];
  if (auto m = Submatch(p.projectFamily, neu); !m.empty())
    return diskImageProjectNameEquals(oldProject, m[1]) && diskImageFamilyEquals(oldName, m[2]);
  if (auto m = Submatch(p.projectImage, neu); !m.empty())
    return diskImageProjectNameEquals(oldProject, m[1]) && diskImageEquals(oldName, m[2]);
  // Forms that name no project are compared by name only; the stored project plays no part, as
  // resolveImage may have found the image in a public one.
  if (auto m = Submatch(p.globalFamily, neu); !m.empty()) return diskImageFamilyEquals(oldName, m[1]);
  if (auto m = Submatch(p.globalImage, neu); !m.empty()) return diskImageEquals(oldName, m[1]);
  if (auto m = Submatch(p.familyFamily, neu); !m.empty()) return diskImageFamilyEquals(oldName, m[1]);
  if (auto m = Submatch(p.projectImageShorthand, neu); !m.empty())
    return diskImageProjectNameEquals(oldProject, m[1]) &&
           (diskImageEquals(oldName, m[2]) || diskImageFamilyEquals(oldName, m[2]));
  return diskImageEquals(oldName, neu) || diskImageFamilyEquals(oldName, neu);
}

}  // namespace

// Returning true hides the difference between `old` and `neu`. The name comparison runs first
// because it needs no request.
bool diskImageDiffSuppress(const std::string&, const std::string& old, const std::string& neu,
                           const platform::vz::ResourceDataAccess* d) {
  if (DiskImageNamesEqual(old, neu)) return true;
  // A family whose images' names do not hold its own: the stored image is
  // the family's when the service says so.
  std::vector<std::string> stored = Submatch(P().link, old);
  if (stored.size() != 3) return false;
  auto family = FamilyOf(neu);
  // An empty project in the pair means the reference named none, so any stored project is
  // accepted; a named one must match before the service is asked.
  if (!family || (!family->first.empty() && !diskImageProjectNameEquals(stored[1], family->first))) return false;
  return StoredImageInFamily(d, stored[1], stored[2], family->second);
}

}  // namespace provider::disks
