// zentara_ozra_brand: a project's OAuth consent-screen brand (the title and
// support address users see when they consent). The server names it
// "projects/{project_number}/brands/{brand_id}", which is its id; the create
// polls that name until it can be read, and a poll that fails fails the
// create (the id stays). Brands cannot be deleted: a destroy forgets it.
// Every field forces a new brand.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::security {

extern const core::ResourceDescriptor kOzraBrand;

}  // namespace provider::security
