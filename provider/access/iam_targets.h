// The table of policy targets and the access-policy resource types the
// generators make from it.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/error.h"
#include "provider/access/iam_target.h"

namespace provider::core {
class Registry;
}

namespace provider::access {

// Every target, built once.
std::span<const IamTarget> IamTargets();
// The row with this stem, or null.
const IamTarget* FindIamTarget(std::string_view stem);

// One generated resource type.
struct IamResourceType {
  std::string name;  // "zentara_folder_iam_member"
  IamTypes kind;
  const IamTarget* target;
  bool batching;  // changes go through the IAM batcher
};
// Every type of every target, in table order.
const std::vector<IamResourceType>& IamResourceTypes();

// Adds the access-policy resource types to the provider's registry.
platform::Status RegisterResources(core::Registry& registry);

}  // namespace provider::access
