// What the network group's field tables share.
#pragma once

#include <cstdint>
#include <string_view>

#include "provider/core/resource_descriptor.h"

namespace provider::network {

// The flags of most rows: configurable, and a change makes a new object.
inline constexpr std::uint32_t kOptionalNew = core::F::Optional | core::F::ForceNew;

// The update group of a labelled compute object: its labels with the
// fingerprint that guards them.
inline constexpr std::string_view kLabelsGroup[] = {"labels", "label_fingerprint"};

}  // namespace provider::network
