// The apply driver: loads a directory, reconciles its bootstrap documents
// and applies every other document to the cluster it targets with kubectl.
#pragma once

#include <functional>
#include <string>

#include "cli/generic/objects.h"
#include "cli/pkg/commands/apply/apply.h"
#include "cli/pkg/poll/poll.h"
#include "platform/clock.h"
#include "platform/context.h"
#include "platform/error.h"

namespace platform::fs {
class Writer;
}

namespace cli::drellocal {

// Where a run writes and how it waits (tests replace them).
struct RunEnvironment {
  platform::fs::Writer* out = nullptr;  // null: the process's standard output
  // null: the clock and the output of the poll::Environment that the run's
  // context carries, else the system clock and standard output.
  platform::Clock* clock = nullptr;
  poll::Output progress = nullptr;
};

// The body of the apply command.
platform::Status run(const platform::Context& ctx, const commands::apply::ApplyOptions& options);
platform::Status run(const platform::Context& ctx, const commands::apply::ApplyOptions& options,
                     const RunEnvironment& env);

// Orders documents by the priority of their kind (custom resource
// definitions, webhooks, namespaces, accounts and roles, services, config,
// workloads), then of their namespace (cluster-wide, kube-system, the
// system namespaces); the order among equals is not kept.
void simpleSort(std::vector<generic::ObjectPtr>& objects);

// A custom resource definition document.
bool IsCRD(const generic::Object& obj);

}  // namespace cli::drellocal
