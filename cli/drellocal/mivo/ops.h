// The operations that the cluster and node-pool planners produce. Each holds
// one request of the managed-Kubernetes API; Run sends it and waits for the
// long-running operation the API answers with, keeping one progress line up
// to date on standard output.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "cli/drellocal/mivo/types.h"
#include "cli/pkg/poll/poll.h"
#include "cli/pkg/reconcile/operation.h"
#include "platform/clock.h"
#include "platform/context.h"
#include "platform/error.h"

namespace platform::rest {
class Client;
}

namespace cli::drellocal::mivo {

// How a wait sleeps and where its progress line goes. A run context may
// carry one (tests do); without it the wait uses the system clock and the
// process's standard output.
using WaitEnvironment = poll::Environment;

// The project of an operation: the text between the first "projects/" of
// its self link and the next "/".
platform::Result<std::string> projectFromSelfLink(std::string_view self_link);

// The failure that a finished operation reports, by the rule the provider's
// container operation wait shares (platform/rest/operation_failure.h).
platform::Status OperationFailure(const Operation& op);

// Polls the operation once a second, with no time limit, until it is DONE,
// shows "DESCRIPTION: pending", "DESCRIPTION: running ..." (one to five
// dots, advancing on every poll) or "DESCRIPTION: aborting" meanwhile, and
// ends the line with "DESCRIPTION: done" and a line feed. A finished
// operation that reports a failure fails with it; an unknown status fails
// with "unknown operation status %v"; a failed poll with "error polling for
// operation: %v".
platform::Status waitForOp(const platform::Context& ctx, const platform::rest::Client& client,
                           const std::string& description, const Operation& op);

// What stands in for a secret (the master password, the client key) in every
// printed form of a request.
inline constexpr const char* kSecretMask = "<redacted>";

class UpdateClusterOperation : public reconcile::Operation {
 public:
  UpdateClusterRequest Request;
  platform::Status Run(reconcile::Context& ctx) override;
  nlohmann::json ToJSON() const override;
  // The JSON text on one line, or "{err:%v}" when it cannot be encoded.
  std::string String() const;
};

// Its printed forms show the master password and client key masked; the
// request sent holds them.
class CreateClusterOperation : public reconcile::Operation {
 public:
  CreateClusterRequest Request;
  platform::Status Run(reconcile::Context& ctx) override;
  nlohmann::json ToJSON() const override;
};

class SetMasterAuthOperation : public reconcile::Operation {
 public:
  SetMasterAuthRequest Request;
  platform::Status Run(reconcile::Context& ctx) override;
  nlohmann::json ToJSON() const override;
  auto GoFields() const { return std::make_tuple(platform::Field("Request", Request)); }
};

// Unlike the others, a failed request is an error of its own, and the
// labels are applied before the run goes on.
class SetLabelsCall : public reconcile::Operation {
 public:
  SetLabelsRequest Request;
  platform::Status Run(reconcile::Context& ctx) override;
  nlohmann::json ToJSON() const override;
  auto GoFields() const { return std::make_tuple(platform::Field("Request", Request)); }
};

class CreateNodePoolOperation : public reconcile::Operation {
 public:
  CreateNodePoolRequest Request;
  platform::Status Run(reconcile::Context& ctx) override;
  nlohmann::json ToJSON() const override;
};

class UpdateNodePoolOperation : public reconcile::Operation {
 public:
  UpdateNodePoolRequest Request;
  platform::Status Run(reconcile::Context& ctx) override;
  nlohmann::json ToJSON() const override;
};

class SetNodePoolAutoscalingOperation : public reconcile::Operation {
 public:
  SetNodePoolAutoscalingRequest Request;
  platform::Status Run(reconcile::Context& ctx) override;
  nlohmann::json ToJSON() const override;
};

class SetNodePoolManagementOperation : public reconcile::Operation {
 public:
  SetNodePoolManagementRequest Request;
  platform::Status Run(reconcile::Context& ctx) override;
  nlohmann::json ToJSON() const override;
};

}  // namespace cli::drellocal::mivo
