/*
 * Builds image and repository URLs for a container registry and stores them as data source
 * results. Both reads begin with RegistryBase, which settles the project and the host part; the
 * image read then adds the image name and an optional tag or digest. The finished URL also serves
 * as the ID. Neither read asks the registry whether the image exists.
 */
#include "platform/constants.h"
#include "platform/format.h"
#include "provider/core/config.h"
#include "provider/core/generated_resource.h"
#include "provider/core/utils.h"
#include "provider/datasources/data_source_version_lookups.h"

namespace provider::datasources {

namespace {

// "[<region>.]<registry host>/<project path>", a scoped project's ":" made a
// "/" (org:p -> org/p); the project is stored.
platform::Result<std::string> RegistryBase(platform::vz::ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  (void)d.Set("project", project);
  // Works on a copy, so the project kept in state still has its colon.
  std::string path = project;
  for (char& c : path)
    if (c == ':') c = '/';
  const std::string region = core::Text(d, "region");
  if (!region.empty()) return platform::Sprintf("%s.%s/%s", region, platform::constants::RegistryTokenHost, path);
  return platform::Sprintf("%s/%s", platform::constants::RegistryTokenHost, path);
}

}  // namespace

platform::Status containerRegistryImageRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(std::string base, RegistryBase(d, meta));
  const std::string name = core::Text(d, "name"), tag = core::Text(d, "tag"), digest = core::Text(d, "digest");
  std::string url;
  // A tag wins over a digest when both are set: base/app with tag v1 gives base/app:v1 and the
  // digest is ignored.
  if (!tag.empty())
    url = platform::Sprintf("%s/%s:%s", base, name, tag);
  else if (!digest.empty())
    url = platform::Sprintf("%s/%s@%s", base, name, digest);
  else
    url = platform::Sprintf("%s/%s", base, name);
  (void)d.Set("image_url", url);
  d.SetId(url);
  return platform::Ok();
}

platform::Status containerRegistryRepoRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(std::string base, RegistryBase(d, meta));
  (void)d.Set("repository_url", base);
  d.SetId(base);
  return platform::Ok();
}

}  // namespace provider::datasources
