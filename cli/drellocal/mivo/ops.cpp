/*
 * Sends one request of the cluster API per operation object and blocks until the cloud's
 * long-running operation has ended. A Run method picks a Call, which names the API method and its
 * texts, and hands it with the request to Send. Send builds a client, makes the call, decodes the
 * answer as an Operation and passes it to waitForOp. That polls under a name rebuilt from the
 * answer's self link, location and name, and turns the final record into a status through
 * OperationFailure. ToJSON is a separate path for printing: it wraps a request under one key and
 * sends nothing.
 */
#include "cli/drellocal/mivo/ops.h"

#include <chrono>
#include <functional>

#include "cli/pkg/kesh/clients.h"
#include "cli/pkg/reconcile/context.h"
#include "platform/http/url.h"
#include "platform/log.h"
#include "platform/rest/client.h"
#include "platform/rest/operation_failure.h"

namespace cli::drellocal::mivo {

namespace log = platform::log;
using platform::Errorf;
using platform::Fail;

namespace {

// What differs between the calls: the method, the texts of its failures and
// the description its wait shows.
struct Call {
  // The texts are borrowed, not copied, so they must stay alive until Send returns. Both error
  // texts are formats that receive one error: they need one %v, and any other "%" in them must be
  // doubled.
  const char* method;
  const char* path_param;   // "name" or "parent"
  const char* call_error;   // with the call's error
  const char* description;  // of the wait
  const char* wait_error;   // with the wait's error; null: returned unchanged
};

// Builds the client, sends the request, waits for its operation. `after`
// runs once the call has succeeded.
template <class Request>
platform::Status Send(reconcile::Context& ctx, const Call& call, const std::string& path, const Request& request,
                      const std::function<void()>& after = nullptr) {
  const platform::Context& run = ctx.RunContext();
  if (!ctx.Sync().Clients) return Fail(Errorf("error building mivo client: no cloud client options"));
  TV_TRY(platform::rest::Client client, ctx.Sync().Clients->MIVOClient(run));
  auto answer = client.Call(run, call.method, {.path = {{call.path_param, path}}, .body = ToWire(request)});
  if (!answer) return Fail(Errorf(call.call_error, answer.error()));
  auto op = FromWire<Operation>(*answer);
  // An answer that cannot be decoded counts as a failed call, although the cloud may already have
  // started the work; `after` is then skipped and nothing is polled.
  if (!op) return Fail(Errorf(call.call_error, op.error()));
  if (after) after();
  // The call's own context and client serve the polls too, so Send returns only once the operation
  // has ended or the wait has failed.
  platform::Status waited = waitForOp(run, client, call.description, *op);
  // With a null wait_error the caller gets the wait's bare message: a cluster update that ends
  // with "no" fails with "no", a label change with "error waiting for labels to be applied to
  // cluster: no".
  if (!waited && call.wait_error) return Fail(Errorf(call.wait_error, waited.error()));
  return waited;
}

// The YAML form: the request under its one key.
template <class Request>
nlohmann::json Keyed(const char* key, const Request& request) {
  return nlohmann::json{{key, ToWire(request)}};
}

}  // namespace

platform::Result<std::string> projectFromSelfLink(std::string_view self_link) {
  constexpr std::string_view kProjects = "projects/";
  std::size_t start = self_link.find(kProjects);
  if (start == std::string_view::npos)
    return Fail(Errorf("cannot find project in operation self link %q", std::string(self_link)));
  start += kProjects.size();
  std::size_t end = self_link.find('/', start);
  if (end == std::string_view::npos)
    return Fail(Errorf("cannot find project in operation self link %q", std::string(self_link)));
  return std::string(self_link.substr(start, end - start));
}

// A record without Error passes an empty message and code 0, which leaves the status message as
// the only sign of failure.
platform::Status OperationFailure(const Operation& op) {
  return platform::rest::OperationFailure(op.StatusMessage, op.Error ? op.Error->Message : "",
                                          op.Error ? op.Error->Code : 0);
}

platform::Status waitForOp(const platform::Context& ctx, const platform::rest::Client& client,
                           const std::string& description, const Operation& op) {
  using namespace std::chrono_literals;
  const WaitEnvironment* env = ctx.Value<WaitEnvironment>();
  // Clock and output fall back separately, so an environment may set one and leave the other out.
  // The clock is held by reference and must outlive the wait.
  platform::Clock& clock = env && env->clock ? *env->clock : platform::SystemClock();
  poll::StatusLine line(env && env->out ? env->out : poll::Output(poll::WriteStdout));

  // The poll's name needs a location, so a record that has only a zone is asked for under
  // locations/ZONE.
  std::string location = op.Location.empty() ? op.Zone : op.Location;
  TV_TRY(std::string project, projectFromSelfLink(op.SelfLink));
  // Each part of the answer is one segment of the operation's full name.
  for (const auto& [what, part] : {std::pair<const char*, const std::string&>{"operation project", project},
                                   {"operation location", location}, {"operation name", op.Name}})
    TV_TRY_STATUS(platform::http::CheckPathValue(what, part, platform::http::PathPlacement::kSegment));
  std::string name = platform::Sprintf("projects/%s/locations/%s/operations/%s", project, location, op.Name);
  std::string dots;
  for (;;) {
    // The dots grow on every poll, not only on those that show them. The fifth poll has five; the
    // sixth makes six, which the test below cuts back to one. A first RUNNING after one PENDING
    // therefore shows two.
    dots += ".";
    auto answer = client.Call(ctx, "projects.locations.operations.get", {.path = {{"name", name}}});
    if (!answer) return Fail(Errorf("error polling for operation: %v", answer.error()));
    auto current = FromWire<Operation>(*answer);
    if (!current) return Fail(Errorf("error polling for operation: %v", current.error()));
    if (dots.size() > 5) dots = ".";
    const std::string& status = current->Status;
    // The line is finished before the record is judged, so a failed operation also shows "done",
    // and its failure comes back as the returned status.
    if (status == "DONE") {
      line.Show(description + ": done");
      line.End();
      return OperationFailure(*current);
    }
    if (status == "PENDING") line.Show(description + ": pending");
    else if (status == "RUNNING") line.Show(description + ": running " + dots);
    else if (status == "ABORTING") line.Show(description + ": aborting");
    else return Fail(Errorf("unknown operation status %v", *current));
    // Reached only by the three statuses still in progress, so an operation that is done at the
    // first poll never sleeps.
    clock.Sleep(1s);
  }
}

platform::Status UpdateClusterOperation::Run(reconcile::Context& ctx) {
  static constexpr Call kCall{"projects.locations.clusters.update", "name", "error updating cluster: %v",
                              "updating mivo cluster", nullptr};
  return Send(ctx, kCall, Request.Name, Request);
}
nlohmann::json UpdateClusterOperation::ToJSON() const { return Keyed("updateCluster", Request); }
std::string UpdateClusterOperation::String() const {
  // The JSON library's dump throws on text that is not valid UTF-8; the caller then gets the error
  // as text instead of an exception.
  try {
    return ToJSON().dump();
  } catch (const std::exception& e) {
    return platform::Sprintf("{err:%v}", std::string(e.what()));
  }
}

platform::Status CreateClusterOperation::Run(reconcile::Context& ctx) {
  std::string name = Request.Cluster ? Request.Cluster->Name : "";
  // The name goes into the failure's format, so its own "%" are escaped.
  std::string escaped;
  // A cluster called "odd%sname" becomes "odd%%sname" here, and Errorf turns it back. Left single,
  // the "%s" would take the error meant for the "%v".
  for (char c : name) escaped += c == '%' ? std::string("%%") : std::string(1, c);
  const std::string call_error = "error creating MIVO cluster " + escaped + ": %v";
  // The Call points into call_error and the lambda refers to name. Both locals outlive Send, which
  // runs the lambda before it returns.
  const Call call{"projects.locations.clusters.create", "parent", call_error.c_str(), "creating mivo cluster", nullptr};
  return Send(ctx, call, Request.Parent, Request, [&] { log::V(2).Infof("started MIVO cluster %s", name); });
}
nlohmann::json CreateClusterOperation::ToJSON() const {
  // The masking works on a copy: Request keeps the real values, and Run sends those. An empty
  // secret stays empty, so a mask means that a value was set.
  CreateClusterRequest shown = Request;
  if (shown.Cluster && shown.Cluster->MasterAuth) {
    MasterAuth& auth = *shown.Cluster->MasterAuth;
    if (!auth.Password.empty()) auth.Password = kSecretMask;
    if (!auth.ClientKey.empty()) auth.ClientKey = kSecretMask;
  }
  return Keyed("createCluster", shown);
}

platform::Status SetMasterAuthOperation::Run(reconcile::Context& ctx) {
  log::V(2).Infof("SetMasterAuthOperation %v", *this);
  static constexpr Call kCall{"projects.locations.clusters.setMasterAuth", "name",
                              "error updating master authentication on cluster: %v", "updating master authentication",
                              "error updating master authentication on cluster: %v"};
  return Send(ctx, kCall, Request.Name, Request);
}
nlohmann::json SetMasterAuthOperation::ToJSON() const { return Keyed("setMasterAuth", Request); }

platform::Status SetLabelsCall::Run(reconcile::Context& ctx) {
  log::V(2).Infof("SetResourceLabels %v", *this);
  static constexpr Call kCall{"projects.locations.clusters.setResourceLabels", "name",
                              "error setting mivo cluster resource labels: %v", "setting mivo cluster resource labels",
                              "error waiting for labels to be applied to cluster: %v"};
  return Send(ctx, kCall, Request.Name, Request);
}
nlohmann::json SetLabelsCall::ToJSON() const { return Keyed("setLabels", Request); }

platform::Status CreateNodePoolOperation::Run(reconcile::Context& ctx) {
  log::V(2).Infof("CreateNodePool: %+v", Request);
  static constexpr Call kCall{"projects.locations.clusters.nodePools.create", "parent", "error creating nodePool: %v",
                              "creating mivo NodePool", "error waiting for nodePool creation: %v"};
  return Send(ctx, kCall, Request.Parent, Request);
}
nlohmann::json CreateNodePoolOperation::ToJSON() const { return Keyed("createNodePool", Request); }

platform::Status UpdateNodePoolOperation::Run(reconcile::Context& ctx) {
  log::V(2).Infof("UpdateNodePool: %+v", Request);
  static constexpr Call kCall{"projects.locations.clusters.nodePools.update", "name", "error updating nodePool: %v",
                              "updating MIVO NodePool", "error waiting for nodePool update: %v"};
  return Send(ctx, kCall, Request.Name, Request);
}
nlohmann::json UpdateNodePoolOperation::ToJSON() const { return Keyed("updateNodePool", Request); }

platform::Status SetNodePoolAutoscalingOperation::Run(reconcile::Context& ctx) {
  log::V(2).Infof("updating nodePool autoscaling: %v", Request);
  static constexpr Call kCall{"projects.locations.clusters.nodePools.setAutoscaling", "name",
                              "error updating nodePool autoscaling: %v", "updating MIVO NodePool autoscaling",
                              "error waiting for nodePool autoscaling update: %v"};
  return Send(ctx, kCall, Request.Name, Request);
}
nlohmann::json SetNodePoolAutoscalingOperation::ToJSON() const { return Keyed("setNodePoolAutoscaling", Request); }

platform::Status SetNodePoolManagementOperation::Run(reconcile::Context& ctx) {
  log::V(2).Infof("updating nodePool management: %v", Request);
  static constexpr Call kCall{"projects.locations.clusters.nodePools.setManagement", "name",
                              "error updating nodePool management: %v", "updating MIVO NodePool management",
                              "error waiting for nodePool management: %v"};
  return Send(ctx, kCall, Request.Name, Request);
}
nlohmann::json SetNodePoolManagementOperation::ToJSON() const { return Keyed("setNodePoolManagement", Request); }

}  // namespace cli::drellocal::mivo
