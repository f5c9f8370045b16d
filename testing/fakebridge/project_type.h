// A project resource type for bridge tests: the fields that the built-in
// Project mapping entry names (name and label fields, the billing reference,
// the folder and organization containers, the network directive, the ignored
// field) and one field that only the cloud sets.
#pragma once

#include "platform/vz/resource.h"

namespace torvane_testing::fakebridge {

inline platform::vz::Resource ProjectType() {
  namespace vz = platform::vz;
  vz::Resource project;
  project.schema = {{"project_id", vz::String().Required()},
                    {"name", vz::String().Required()},
                    {"billing_account", vz::String().Optional()},
                    {"folder_id", vz::String().Optional()},
                    {"org_id", vz::String().Optional()},
                    {"labels", vz::MapOf(vz::String()).Optional()},
                    {"auto_create_network", vz::Bool().Optional()},
                    {"skip_delete", vz::Bool().Optional()},
                    {"number", vz::String().Computed()}};
  return project;
}

}  // namespace torvane_testing::fakebridge
