// The service-enabling controller: makes sure that one cloud service is
// enabled on one project. It serves kind Service of the serviceusage group
// and the older kind CloudService; it only ever enables.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cli/pkg/reconcile/registry.h"
#include "platform/clock.h"
#include "platform/context.h"
#include "platform/yaml/record.h"

namespace platform::rest {
class Client;
}

namespace cli::drellocal::cloudservice {

// The service record of the service-usage API (v1).
struct Service {
  std::string Name;    // "projects/P/services/S"
  std::string Parent;  // "projects/P"
  std::string State;   // "ENABLED", "DISABLED"
  // The service's configuration block as the API sent it (JSON text); never
  // compared.
  std::optional<std::string> Config;

  static constexpr const char* kGoType = "serviceusage.Service";
  auto GoFields() const {
    return std::make_tuple(platform::Field("Name", Name), platform::Field("Parent", Parent),
                           platform::Field("State", State), platform::Field("Config", Config));
  }
};
void to_json(nlohmann::json& j, const Service& s);
void from_json(const nlohmann::json& j, Service& s);

class EnableServiceOperation : public reconcile::OperationRecord<EnableServiceOperation> {
 public:
  std::string Name;
  // The enable-service request: no fields, always sent empty.
  nlohmann::json Request = nlohmann::json::object();

  platform::Status Run(reconcile::Context& ctx) override;
  static auto JSONFields() {
    using platform::yaml::JSONField;
    return std::make_tuple(JSONField("name", &EnableServiceOperation::Name),
                           JSONField("enableService", &EnableServiceOperation::Request));
  }
};

class Reconciler : public reconcile::Interface {
 public:
  bool IsDREL() const override { return true; }
  platform::Status Reconcile(reconcile::Context& ctx, generic::Object& obj) override;
  std::vector<reconcile::FieldError> Validate(reconcile::Context& ctx, generic::Object& obj) override;
  // Holds a Service.
  platform::Result<std::any> MapToCloud(reconcile::Context& ctx, generic::Object& obj) override;
  // expected holds a Service; actual a Service or nothing.
  platform::Result<reconcile::Operations> BuildOperations(const std::any& expected,
                                                               const std::any& actual) override;
};

// Registers the controller under CloudService and serviceusage/Service.
void Register();

// The live record of the expected service, with the expected Name and
// Parent; a disabled service comes back with its state.
platform::Result<Service> FindExisting(reconcile::Context& ctx, const Service& expected);

// Waits for a long-running operation of the service-usage API (the JSON
// record the API answered with), polling it once a second under `ctx` (its
// poll::Environment, when it carries one, gives the clock and the output). A
// finished operation that carries an error fails with the error's code and
// message. timeout zero: ten minutes.
platform::Status waitForServiceUsageOperation(const platform::Context& ctx, const platform::rest::Client& client,
                                              const nlohmann::json& op, const std::string& description,
                                              platform::Duration timeout);

}  // namespace cli::drellocal::cloudservice
