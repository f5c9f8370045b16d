// zentara_compute_attached_disk: one existing disk, zonal or regional,
// attached to one existing instance as a resource of its own. Creating it
// attaches the disk, deleting it detaches it, reading finds the disk among
// the instance's disks. Every field forces a new attachment.
#pragma once

#include <memory>

#include "platform/error.h"
#include "platform/vz/resource.h"

namespace provider::instances {

std::shared_ptr<platform::vz::Resource> resourceComputeAttachedDisk();

platform::Status resourceAttachedDiskCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
// The create's steps at plan, its instance read first.
platform::Status resourceAttachedDiskCheckCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceAttachedDiskRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceAttachedDiskDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceAttachedDiskImport(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

}  // namespace provider::instances
