// One step of change that a controller plans and runs.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/yaml/record.h"

namespace cli::reconcile {

class Context;

class Operation {
 public:
  virtual ~Operation() = default;
  virtual platform::Status Run(Context& ctx) = 0;
  // The operation's fields under their JSON names, for the verbose log.
  virtual nlohmann::json ToJSON() const = 0;
};

using Operations = std::vector<std::shared_ptr<Operation>>;

// An operation record whose fields are listed with JSONFields() (see
// platform/yaml/record.h) prints through them:
//   struct EnableServiceOperation : OperationRecord<EnableServiceOperation> {...};
template <class Derived>
class OperationRecord : public Operation {
 public:
  nlohmann::json ToJSON() const override { return platform::yaml::EncodeJSON(static_cast<const Derived&>(*this)); }
};

// The operation as YAML with sorted keys.
platform::Result<std::string> OperationToYAML(const Operation& op);

}  // namespace cli::reconcile
