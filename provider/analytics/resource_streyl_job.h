// The resource type zentara_streyl_job: one job of the pipeline service,
// run from a template in object storage, over the v1b3 client. A batch job
// is replaced by every change; a streaming job is updated by launching its
// template again as the job's replacement. Destroying it drains or cancels
// the job and waits until it has stopped. It has no importer.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/resource.h"

namespace provider::analytics {

std::shared_ptr<platform::vz::Resource> resourceStreylJob();

platform::Status resourceStreylJobCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceStreylJobRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceStreylJobUpdateByReplacement(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceStreylJobDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

// A subnetwork as the service takes it: from "regions/" on.
platform::Result<std::string> toValidSubnetworkFormat(const std::string& subnetwork);
// "drain" and "cancel" to the job state the stop request asks for.
platform::Result<std::string> resourceStreylJobMapRequestedState(const std::string& policy);

bool resourceStreylJobLabelDiffSuppress(const std::string& key, const std::string& old_value,
                                        const std::string& new_value, const platform::vz::ResourceDataAccess* d);
bool resourceStreylJobSubnetworkDiffSuppress(const std::string& key, const std::string& old_value,
                                             const std::string& new_value, const platform::vz::ResourceDataAccess* d);

}  // namespace provider::analytics
