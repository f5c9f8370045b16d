// The resource type zentara_resource_manager_lien: a lien on a project (or
// another object that takes liens) that blocks the listed operations until
// it is removed. A generated type: the service names the lien ("liens/123",
// the id is the last segment) and serves it only in the list of its parent's
// liens, which the read searches page by page.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::projects {

extern const core::ResourceDescriptor kResourceManagerLien;

}  // namespace provider::projects
