// The network peering controller: follows the route-export setting of the
// peering that the managed-Kubernetes service creates for a private
// cluster, and adds the peering when it is missing. Also the parser of
// compute links and the wait for a global compute operation.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "cli/pkg/poll/poll.h"
#include "cli/pkg/reconcile/registry.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/yaml/record.h"

namespace platform::rest {
class Client;
}

namespace cli::drellocal::peering {

// The compute API's network-peering record (beta). Encoded, false and empty
// fields are left out.
struct NetworkPeering {
  static constexpr const char* kGoType = "compute.NetworkPeering";
  bool autoCreateRoutes = false;
  bool exchangeSubnetRoutes = false;
  bool exportCustomRoutes = false;
  bool exportSubnetRoutesWithPublicIp = false;
  bool importCustomRoutes = false;
  bool importSubnetRoutesWithPublicIp = false;
  std::string name{};
  std::string network{};
  std::string state{};
  std::string stateDetails{};

  auto GoFields() const {
    using platform::Field;
    return std::tuple{Field("AutoCreateRoutes", autoCreateRoutes),
                      Field("ExchangeSubnetRoutes", exchangeSubnetRoutes),
                      Field("ExportCustomRoutes", exportCustomRoutes),
                      Field("ExportSubnetRoutesWithPublicIp", exportSubnetRoutesWithPublicIp),
                      Field("ImportCustomRoutes", importCustomRoutes),
                      Field("ImportSubnetRoutesWithPublicIp", importSubnetRoutesWithPublicIp),
                      Field("Name", name),
                      Field("Network", network),
                      Field("State", state),
                      Field("StateDetails", stateDetails)};
  }
  static auto JSONFields() {
    using platform::yaml::JSONField;
    using platform::yaml::kOmitEmpty;
    using R = NetworkPeering;
    return std::make_tuple(JSONField("autoCreateRoutes", &R::autoCreateRoutes, kOmitEmpty),
                           JSONField("exchangeSubnetRoutes", &R::exchangeSubnetRoutes, kOmitEmpty),
                           JSONField("exportCustomRoutes", &R::exportCustomRoutes, kOmitEmpty),
                           JSONField("exportSubnetRoutesWithPublicIp", &R::exportSubnetRoutesWithPublicIp, kOmitEmpty),
                           JSONField("importCustomRoutes", &R::importCustomRoutes, kOmitEmpty),
                           JSONField("importSubnetRoutesWithPublicIp", &R::importSubnetRoutesWithPublicIp, kOmitEmpty),
                           JSONField("name", &R::name, kOmitEmpty), JSONField("network", &R::network, kOmitEmpty),
                           JSONField("state", &R::state, kOmitEmpty),
                           JSONField("stateDetails", &R::stateDetails, kOmitEmpty));
  }
};

// The cloud record of a Peering document.
struct Peering {
  static constexpr const char* kGoType = "peering.Peering";
  std::string Project{};
  std::string Network{};  // the project's network that owns the peering
  std::shared_ptr<NetworkPeering> Peering{};

  auto GoFields() const {
    using platform::Field;
    return std::tuple{Field("Project", Project), Field("Network", Network), Field("Peering", Peering)};
  }
};

// The body of a peering call, of the peering record it sends.
template <class Record>
struct PeeringRequestOf {
  static constexpr const char* kGoType = "compute.PeeringRequest";
  std::optional<Record> networkPeering{};
  static auto JSONFields() {
    return std::make_tuple(platform::yaml::JSONField("networkPeering", &PeeringRequestOf::networkPeering,
                                                     platform::yaml::kOmitEmpty));
  }
};
// The body of an add-peering call.
using PeeringRequest = PeeringRequestOf<NetworkPeering>;

// The peering record of an update-peering call: the route-export switch
// goes out whatever its value, so that switching it off reaches the
// service (a false left out would change nothing).
struct PeeringUpdate {
  static constexpr const char* kGoType = "compute.NetworkPeering";
  bool exportCustomRoutes = false;
  std::string name{};
  std::string network{};
  static auto JSONFields() {
    using platform::yaml::JSONField;
    using platform::yaml::kOmitEmpty;
    using R = PeeringUpdate;
    return std::make_tuple(JSONField("exportCustomRoutes", &R::exportCustomRoutes), JSONField("name", &R::name, kOmitEmpty),
                           JSONField("network", &R::network, kOmitEmpty));
  }
};

// The body of an update-peering call.
using UpdatePeeringRequest = PeeringRequestOf<PeeringUpdate>;

// Where waits sleep and draw their progress line.
struct WaitSettings {
  platform::Clock* clock = &platform::SystemClock();
  poll::Output out = poll::WriteStdout;
};

// Sends the add- or update-peering call with the encoded request `body` and
// waits for its operation.
platform::Status RunPeeringCall(reconcile::Context& ctx, std::string_view method, const std::string& project,
                                const std::string& network, const nlohmann::json& body, const WaitSettings& wait);

// A peering call on a network; Derived names its method and its request's
// key in the operation's JSON.
template <class Derived, class Body = PeeringRequest>
struct PeeringCall : reconcile::OperationRecord<Derived> {
  std::string Project{}, Network{};
  Body Request{};
  WaitSettings Wait{};
  platform::Status Run(reconcile::Context& ctx) override {
    return RunPeeringCall(ctx, Derived::kMethod, Project, Network, platform::yaml::EncodeJSON(Request), Wait);
  }
  static auto JSONFields() {
    using platform::yaml::JSONField;
    return std::make_tuple(JSONField("project", &PeeringCall::Project), JSONField("network", &PeeringCall::Network),
                           JSONField(Derived::kRequestKey, &PeeringCall::Request));
  }
};

struct AddPeeringOperation : PeeringCall<AddPeeringOperation> {
  static constexpr const char* kMethod = "networks.addPeering";
  static constexpr const char* kRequestKey = "addPeering";
};

struct UpdatePeeringOperation : PeeringCall<UpdatePeeringOperation, UpdatePeeringRequest> {
  static constexpr const char* kMethod = "networks.updatePeering";
  static constexpr const char* kRequestKey = "updatePeering";
};

class Reconciler final : public reconcile::Interface {
 public:
  Reconciler() = default;
  explicit Reconciler(WaitSettings wait) : wait_(std::move(wait)) {}

  bool IsDREL() const override { return true; }
  platform::Status Reconcile(reconcile::Context& ctx, generic::Object& obj) override;
  std::vector<reconcile::FieldError> Validate(reconcile::Context& ctx, generic::Object& obj) override;
  // A Peering record.
  platform::Result<std::any> MapToCloud(reconcile::Context& ctx, generic::Object& obj) override;
  // Peering records; an empty `actual` is a peering that does not exist.
  platform::Result<reconcile::Operations> BuildOperations(const std::any& expected,
                                                          const std::any& actual) override;

  platform::Result<Peering> Map(reconcile::Context& ctx, generic::Object& obj);
  platform::Result<reconcile::Operations> Plan(const Peering& expected, const std::optional<Peering>& actual);

 private:
  WaitSettings wait_;
};

// The live peering of the expected one's network that matches its peer
// network and name (those that are set); none when there is no such peering.
platform::Result<std::optional<Peering>> FindExisting(reconcile::Context& ctx, const Peering& expected);

// A parsed compute link.
struct ZentaraCloudURL {
  static constexpr const char* kGoType = "peering.ZentaraCloudURL";
  std::string Version{}, Project{}, Type{}, Name{};
  bool Global = false;
  std::string Region{}, Zone{};
  bool operator==(const ZentaraCloudURL&) const = default;
  auto GoFields() const {
    using platform::Field;
    return std::tuple{Field("Version", Version), Field("Project", Project), Field("Type", Type),
                      Field("Name", Name),       Field("Global", Global),   Field("Region", Region),
                      Field("Zone", Zone)};
  }
};
platform::Result<ZentaraCloudURL> ParseZentaraCloudURL(std::string_view url);

// Reads an operation: the record, or null when none came back.
using PollFunc = std::function<platform::Result<nlohmann::json>()>;

// Polls once a second while the operation is PENDING or RUNNING, with the
// progress line "DESCRIPTION: running ..."; DONE ends the line with
// "DESCRIPTION: done" and succeeds unless the operation reports errors.
platform::Status WaitForOp(const platform::Context& ctx, const std::string& description, const PollFunc& read,
                           const WaitSettings& wait = {});
// Waits for the global operation that `op` (as returned by the call) names.
platform::Status WaitForGlobalOp(const platform::Context& ctx, const std::string& description,
                                 const platform::rest::Client& client, const nlohmann::json& op,
                                 const WaitSettings& wait = {});

}  // namespace cli::drellocal::peering
