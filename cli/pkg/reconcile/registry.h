// The controller contract and the process-wide registry of controllers,
// keyed by group and kind.
#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/generic/objects.h"
#include "cli/pkg/reconcile/operation.h"
#include "cli/pkg/reconcile/validate.h"
#include "platform/error.h"

namespace cli::reconcile {

class Context;

class Interface {
 public:
  virtual ~Interface() = default;
  // Whether the controller handles its kind itself (every controller does).
  virtual bool IsDREL() const = 0;
  virtual platform::Status Reconcile(Context& ctx, generic::Object& obj) = 0;
  virtual std::vector<FieldError> Validate(Context& ctx, generic::Object& obj) = 0;
  // The document as the cloud API's record of the kind.
  virtual platform::Result<std::any> MapToCloud(Context& ctx, generic::Object& obj) = 0;
  // The operations that turn `actual` into `expected` (both records of the
  // kind; an empty value stands for the zero record).
  virtual platform::Result<Operations> BuildOperations(const std::any& expected, const std::any& actual) = 0;
};

// Registers a controller; registering a group and kind twice is an internal
// error that ends the process.
void Register(const std::string& group, const std::string& kind, std::shared_ptr<Interface> controller);

// The controller of a group and kind, or null (logged at verbosity 2).
std::shared_ptr<Interface> FindReconciler(const generic::GroupKind& gk);
// Whether the group and kind has a controller (nothing logged).
bool HasReconciler(const generic::GroupKind& gk);

// For tests that drive the bootstrap order with stand-in controllers: puts
// `controller` in the place of the group and kind (null empties it) and
// returns what was there, so that the test can put it back. The program
// never calls it; Register keeps refusing a second registration.
std::shared_ptr<Interface> ReplaceReconcilerForTesting(const generic::GroupKind& gk,
                                                       std::shared_ptr<Interface> controller);

// The validation of a kind that has a controller, apart from the controller
// (cli/drellocal/checks.h): a program that links no controller (the
// launcher, which runs vet) validates with these. Registering a group and
// kind twice is an internal error that ends the process.
using Checks = std::vector<FieldError> (*)(Context& ctx, const generic::Object& obj);
void RegisterChecks(const std::string& group, const std::string& kind, Checks checks);
// The checks of a group and kind, or null (nothing logged).
Checks FindChecks(const generic::GroupKind& gk);

}  // namespace cli::reconcile
