// The resource type zentara_project_service: one enabled service of one
// project. Its id is "{{project}}/{{service}}" after a create and
// "projects/{{project}}/services/{{service}}" after an import; reads and
// deletes work from the two fields, never from the id.
#pragma once

#include <memory>

#include "platform/error.h"
#include "platform/vz/resource.h"

namespace provider::projects {

std::shared_ptr<platform::vz::Resource> resourceZentaraProjectService();

platform::Status resourceZentaraProjectServiceCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceZentaraProjectServiceRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceZentaraProjectServiceUpdate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceZentaraProjectServiceDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceZentaraProjectServiceImport(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

}  // namespace provider::projects
