// A custom disk image, made from a persistent disk or from a disk archive in
// object storage. Only the labels change in place. The description serves
// the image data source too (core::BuildGeneratedDataSource).
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::disks {

extern const core::ResourceDescriptor kComputeImage;

}  // namespace provider::disks
