/*
 * Serializes an operation to YAML by way of its JSON form, turning a std::exception thrown
 * underway into an error result.
 */
#include "cli/pkg/reconcile/operation.h"

#include "platform/yaml/json.h"

namespace cli::reconcile {

platform::Result<std::string> OperationToYAML(const Operation& op) {
  try {
    return platform::yaml::JSONToYAML(op.ToJSON());
  } catch (const std::exception& e) {
    return platform::Fail(platform::Errorf("error serializing operation: %v", std::string(e.what())));
  }
}

}  // namespace cli::reconcile
