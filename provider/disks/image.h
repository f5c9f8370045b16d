// Image references: the forms in which a disk's source image can be named
// (a full or partial link, a family with or without a project, the
// project/name shorthand, a bare image or family name), their resolution into
// a reference the compute API takes, and the comparison of a stored image
// link with a configured form.
//
//   TV_TRY(std::string image, resolveImage(config, project, "family/debian-11"));
//   // "global/images/family/debian-11", or the public project's family
//
// The patterns are compiled once, on first use; every function here keeps no
// state and may run on any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/vz/types.h"

namespace provider::core {
struct Config;
}

namespace provider::disks {

// The public project that publishes the images of an operating-system
// family, by a fragment of the image's name.
struct PublicImageProject {
  std::string_view key;      // "debian"
  std::string_view project;  // the project id
};
// The table, searched in order: the first key found in a reference names its
// public project ("windows-sql" comes before "windows").
std::span<const PublicImageProject> imageMap();

// Turns any accepted form into a reference the compute API takes as a disk's
// `sourceImage`, asking the API (the v1 compute client) whether an image or
// a family exists where the form leaves the choice open: at most four
// requests, in the order image in `project`, image in the public project,
// family in `project`, family in the public project.
platform::Result<std::string> resolveImage(const core::Config& config, const std::string& project,
                                           const std::string& name);

// Whether the image or family exists: a 404 is no; another failure is
// "Error checking if image %s exists: %s" ("... family ...").
platform::Result<bool> resolveImageImageExists(const core::Config& config, const std::string& project,
                                               const std::string& name);
platform::Result<bool> resolveImageFamilyExists(const core::Config& config, const std::string& project,
                                                const std::string& name);

// An error unless `matches` (the whole match first) holds exactly `expected`
// groups.
platform::Status sanityTestRegexMatches(int expected, const std::vector<std::string>& matches, std::string_view label,
                                        const std::string& reference);

// A link or partial link as a relative URI beginning with "projects/",
// without requests; shorthands and bare names are refused.
platform::Result<std::string> resolveImageRefToRelativeURI(const std::string& providerProject,
                                                           const std::string& name);

// True when the stored image link (`old`, as the API returns it) and the
// configured reference (`neu`) name the same image or its family.
bool diskImageDiffSuppress(const std::string& key, const std::string& old, const std::string& neu,
                           const platform::vz::ResourceDataAccess* d);

bool diskImageProjectNameEquals(const std::string& project1, const std::string& project2);
bool diskImageEquals(const std::string& image1, const std::string& image2);
// Whether the image belongs to the family: the family's name occurs in the
// image's, or one of the LTS, SQL and server naming rules matches.
bool diskImageFamilyEquals(const std::string& imageName, const std::string& familyName);
bool suppressCanonicalFamilyDiff(const std::string& imageName, const std::string& familyName);
bool suppressWindowsSqlFamilyDiff(const std::string& imageName, const std::string& familyName);
bool suppressWindowsFamilyDiff(const std::string& imageName, const std::string& familyName);

}  // namespace provider::disks
