// The operations of zentara_project_usage_export_bucket, whose record the
// provider core writes out: the bucket (and report-name prefix) into which
// the compute service of a project exports its usage reports. There is one
// such setting per project, so the id is the project id; deleting the
// resource switches the export off.
#pragma once

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"
#include "provider/core/written_out_resources.h"

namespace provider::projects {

platform::Status resourceProjectUsageBucketCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
// An export that is off reads as gone.
platform::Status resourceProjectUsageBucketRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceProjectUsageBucketDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceProjectUsageBucketImportState(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

core::WrittenOutOperations projectUsageBucketOperations();

}  // namespace provider::projects
