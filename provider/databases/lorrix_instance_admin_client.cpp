/*
 * Reads and changes Lorrix instances and clusters over one gRPC connection. Requests carry full
 * resource names and go out through Impl::Call, which refuses them when the client is closed or
 * requests are withheld. Changes answered by a long-running operation go on to Impl::Wait, which
 * polls through Call until the operation ends or the deadline passes. UpdateInstance chains a
 * listing and several such changes under one deadline and records the finished steps for its
 * errors. Close drops the stubs, and their absence is what makes later calls fail.
 */
#include "provider/databases/lorrix_instance_admin_client.h"

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <chrono>

#include "platform/format.h"
#include "platform/grpc/status.h"
#include "platform/rest/pages.h"
#include "provider/core/http_client.h"
#include "provider/databases/lorrix_admin_messages.h"
#include "provider/databases/lorrix_instance_admin.grpc.pb.h"
#include "provider/databases/lorrix_operations.grpc.pb.h"

namespace provider::databases::lorrix {
namespace {

namespace pb = ::torvane::lorrix::admin::v2;
namespace lro = ::torvane::lorrix::longrunning;
using platform::Context;
using platform::Duration;
using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using namespace std::chrono_literals;

constexpr Duration kFirstPause = 1s;
constexpr Duration kLongestPause = 10s;

// Words the finished steps for an error message, as in "instance updated, resized [a], created [],
// deleted [b]".
std::string Progress(bool instanceUpdated, const std::vector<std::string>& resized,
                     const std::vector<std::string>& created, const std::vector<std::string>& deleted) {
  return Sprintf("instance %s, resized %v, created %v, deleted %v", instanceUpdated ? "updated" : "not updated",
                 resized, created, deleted);
}

}  // namespace

// conn is declared before the stubs, so it is destroyed after them, the same order Close follows.
struct InstanceAdminClient::Impl {
  platform::grpc::Connection conn;
  std::unique_ptr<pb::LorrixInstanceAdmin::Stub> admin;
  std::unique_ptr<lro::Operations::Stub> operations;
  std::string project;
  platform::Clock* clock = nullptr;

  std::string ProjectName() const { return "projects/" + project; }
  std::string InstanceName(const std::string& id) const { return ProjectName() + "/instances/" + id; }
  std::string ClusterName(const std::string& instance, const std::string& id) const {
    return InstanceName(instance) + "/clusters/" + id;
  }

  // The admin stub doubles as the open flag: New sets both stubs and Close resets both.
  Status Open() const {
    if (!admin) return Fail("the Lorrix instance administration client is closed");
    return platform::Ok();
  }

  // One unary call on the connection.
  // The stub is taken as its owner, so that a closed client's is never
  // dereferenced.
  template <class Req, class Resp, class Stub, class Method>
  Status Call(const Context& ctx, const std::unique_ptr<Stub>& stub, Method method, const Req& req,
              Resp& resp) const {
    TV_TRY_STATUS(Open());
    if (!stub) return Fail("the Lorrix instance administration client is closed");
    // A plan's run of a create sends no call of this client.
    if (core::RequestsWithheld()) return Fail(core::WithholdRequest("a Lorrix instance administration call"));
    // method points to a member of a generated stub, which lets this one path serve both the
    // administration and the operations service.
    return conn.Invoke(ctx, [&](::grpc::ClientContext& cc) { return ((*stub).*method)(&cc, req, &resp); });
  }

  // Polls `op` until it is done or the steady clock reaches `deadline`.
  Status Wait(const Context& ctx, lro::Operation op, std::chrono::steady_clock::time_point deadline,
              Duration limit) const {
    // The pauses run 1, 2, 4, 8, 10, 10 s and so on. An operation that arrives done skips the loop
    // and is not polled at all.
    Duration pause = kFirstPause;
    while (!op.done()) {
      // Polling goes by name, so an unfinished operation without one could not be asked about
      // again.
      if (op.name().empty()) return Fail("the service answered with an operation without a name");
      auto now = clock->Steady();
      if (now >= deadline) return Fail(Errorf("operation %s did not finish within %v", op.name(), limit));
      // The last pause is cut to end at the deadline, and one more poll is made there before
      // giving up: with a limit of 5 s and instant calls, the polls come at 1, 3 and 5 s.
      clock->Sleep(std::min<Duration>(pause, deadline - now));
      pause = std::min(pause * 2, kLongestPause);
      lro::GetOperationRequest req;
      req.set_name(op.name());
      lro::Operation polled;
      Status st = Call(ctx, operations, &lro::Operations::Stub::GetOperation, req, polled);
      if (!st) {
        // An unreachable service is asked again at the next pause, as the
        // REST operation waits do.
        if (platform::grpc::HasCode(st.error(), platform::grpc::Code::kUnavailable)) continue;
        return Fail(Errorf("error polling operation %s: %w", op.name(), st.error()));
      }
      if (polled.name() != op.name())
        return Fail(Errorf("polling operation %s answered operation %q", op.name(), polled.name()));
      // op is replaced only by an answer that passed the checks, so after an unavailable poll it
      // still carries the name for the next one.
      op = std::move(polled);
    }
    // Done says only that the operation ended; whether it succeeded is read from its outcome.
    return messages::OperationOutcome(op);
  }
};

InstanceAdminClient::InstanceAdminClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
InstanceAdminClient::~InstanceAdminClient() = default;

Result<std::unique_ptr<InstanceAdminClient>> InstanceAdminClient::New(Options options) {
  if (options.project.empty()) return Fail("the Lorrix instance administration client needs a project");
  // Asks for a connection shared with no other client, so closing one client leaves the others
  // connected.
  options.channel.private_connection = true;
  TV_TRY(platform::grpc::Connection conn, platform::grpc::Dial(options.channel));
  auto impl = std::make_unique<Impl>();
  // Both stubs take their channel before conn is moved into impl.
  impl->admin = pb::LorrixInstanceAdmin::NewStub(conn.channel());
  impl->operations = lro::Operations::NewStub(conn.channel());
  impl->conn = std::move(conn);
  impl->project = std::move(options.project);
  // A null clock in the options means the system clock.
  impl->clock = options.clock ? options.clock : &platform::SystemClock();
  // The constructor is private, so make_unique could not call it.
  return std::unique_ptr<InstanceAdminClient>(new InstanceAdminClient(std::move(impl)));
}

const std::string& InstanceAdminClient::Project() const { return impl_->project; }

// impl_ itself stays, so Project still answers and later calls find empty stubs instead of a null
// impl_.
void InstanceAdminClient::Close() {
  impl_->admin.reset();
  impl_->operations.reset();
  impl_->conn = platform::grpc::Connection();
}

Status InstanceAdminClient::CreateInstance(const Context& ctx, const InstanceConfig& config, Duration timeout,
                                           const std::function<void()>& accepted) const {
  const Impl& m = *impl_;
  // The deadline is set before the request goes out, so the time the create call takes counts
  // against timeout.
  auto deadline = m.clock->Steady() + timeout;
  TV_TRY(pb::CreateInstanceRequest req, messages::CreateInstanceRequestOf(m.project, config));
  lro::Operation op;
  TV_TRY_STATUS(m.Call(ctx, m.admin, &pb::LorrixInstanceAdmin::Stub::CreateInstance, req, op));
  // Runs even if the operation fails later; a refused request has already returned above without
  // it.
  if (accepted) accepted();
  return m.Wait(ctx, std::move(op), deadline, timeout);
}

Result<InstanceInfo> InstanceAdminClient::GetInstance(const Context& ctx, const std::string& instanceId) const {
  const Impl& m = *impl_;
  pb::GetInstanceRequest req;
  req.set_name(m.InstanceName(instanceId));
  pb::Instance resp;
  TV_TRY_STATUS(m.Call(ctx, m.admin, &pb::LorrixInstanceAdmin::Stub::GetInstance, req, resp));
  return messages::InstanceInfoOf(resp, m.project);
}

Result<std::vector<ClusterInfo>> InstanceAdminClient::Clusters(const Context& ctx,
                                                               const std::string& instanceId) const {
  const Impl& m = *impl_;
  // Collects across pages and is returned only when the whole listing succeeds, so a failure on a
  // later page does not yield a partial list.
  std::vector<ClusterInfo> out;
  pb::ListClustersRequest req;
  req.set_parent(m.InstanceName(instanceId));
  TV_TRY_STATUS(platform::rest::FollowPages(
      "listing the clusters of " + req.parent(), [&](const std::string& token) -> Result<std::string> {
        // The request is reused for each page: the parent stays and only the token changes.
        req.set_page_token(token);
        pb::ListClustersResponse resp;
        TV_TRY_STATUS(m.Call(ctx, m.admin, &pb::LorrixInstanceAdmin::Stub::ListClusters, req, resp));
        // A page without the clusters of some location is no list of the
        // instance's clusters: one missing would read as gone.
        if (!resp.failed_locations().empty())
          return Fail(Errorf("listing the clusters of %s: the service could not reach the locations %v", req.parent(),
                             std::vector<std::string>(resp.failed_locations().begin(), resp.failed_locations().end())));
        for (const pb::Cluster& c : resp.clusters()) {
          TV_TRY(ClusterInfo info, messages::ClusterInfoOf(c, m.project, instanceId));
          out.push_back(std::move(info));
        }
        return resp.next_page_token();
      }));
  return out;
}

Status InstanceAdminClient::UpdateInstance(const Context& ctx, const InstanceConfig& config,
                                           Duration timeout) const {
  const Impl& m = *impl_;
  auto deadline = m.clock->Steady() + timeout;
  const std::string& instance = config.instance_id;

  // Listing comes first, so a failure here ends the update before anything is changed. The later
  // steps work from this snapshot and do not list again.
  Result<std::vector<ClusterInfo>> listed = Clusters(ctx, instance);
  if (!listed) return Fail(Errorf("failed to list the clusters of instance %q: %w", instance, listed.error()));
  const std::vector<ClusterInfo>& existing = *listed;

  bool instanceUpdated = false;
  std::vector<std::string> resized, created, deleted;
  // Captures the records by reference, so the error shows the progress at the moment of the
  // failure and not as it stood here.
  auto failed = [&](std::string_view step, const std::string& cluster, const platform::Error& err) {
    return Fail(Errorf("failed to %s cluster %q (done so far: %s): %w", step, cluster,
                       Progress(instanceUpdated, resized, created, deleted), err));
  };

  {
    pb::PartialUpdateInstanceRequest req;
    req.mutable_instance()->set_name(m.InstanceName(instance));
    req.mutable_instance()->set_display_name(config.display_name);
    req.mutable_instance()->set_type(messages::TypeMessage(config.instance_type));
    // The mask limits the change to these two fields. They are sent even when they already hold
    // the configured values.
    req.mutable_update_mask()->add_paths("display_name");
    req.mutable_update_mask()->add_paths("type");
    lro::Operation op;
    Status st = m.Call(ctx, m.admin, &pb::LorrixInstanceAdmin::Stub::PartialUpdateInstance, req, op);
    // deadline is the one computed at the start and shared by every step; timeout is passed along
    // for the wording of the error.
    if (st) st = m.Wait(ctx, std::move(op), deadline, timeout);
    if (!st) return Fail(Errorf("failed to update instance %q: %w", instance, st.error()));
    instanceUpdated = true;
  }

  auto find = [&](const std::string& id) -> const ClusterInfo* {
    for (const ClusterInfo& c : existing)
      if (c.name == id) return &c;
    return nullptr;
  };
  // The pointers refer to elements of config.clusters, which must stay in place until the last
  // creation below.
  std::vector<const ClusterConfig*> toCreate;
  for (const ClusterConfig& c : config.clusters) {
    const ClusterInfo* have = find(c.cluster_id);
    if (!have) {
      toCreate.push_back(&c);
      continue;
    }
    // Zero or less asks for no particular size, and an equal size needs no call: with 3 nodes
    // serving, 0 and 3 send nothing while 5 sends an update.
    if (c.num_nodes <= 0 || c.num_nodes == have->serve_nodes) continue;
    pb::Cluster req;
    req.set_name(m.ClusterName(instance, c.cluster_id));
    req.set_serve_nodes(c.num_nodes);
    lro::Operation op;
    Status st = m.Call(ctx, m.admin, &pb::LorrixInstanceAdmin::Stub::UpdateCluster, req, op);
    if (st) st = m.Wait(ctx, std::move(op), deadline, timeout);
    if (!st) return failed("update", c.cluster_id, st.error());
    resized.push_back(c.cluster_id);
  }
  std::vector<std::string> toDelete;
  for (const ClusterInfo& c : existing) {
    bool configured = false;
    for (const ClusterConfig& want : config.clusters) configured = configured || want.cluster_id == c.name;
    if (!configured) toDelete.push_back(c.name);
  }

  // Deleting first frees a place for the new clusters, but never takes the
  // instance's last cluster.
  size_t count = existing.size();
  auto nextCreate = toCreate.begin();
  auto nextDelete = toDelete.begin();
  while (nextCreate != toCreate.end() || nextDelete != toDelete.end()) {
    // With a single cluster left and a creation pending, the creation goes first: replacing a by b
    // creates b, then deletes a.
    if (nextDelete != toDelete.end() && (count > 1 || nextCreate == toCreate.end())) {
      pb::DeleteClusterRequest req;
      req.set_name(m.ClusterName(instance, *nextDelete));
      // The answer is an empty message and not an operation, so there is nothing to wait for.
      pb::Empty resp;
      Status st = m.Call(ctx, m.admin, &pb::LorrixInstanceAdmin::Stub::DeleteCluster, req, resp);
      if (!st) return failed("delete", *nextDelete, st.error());
      deleted.push_back(*nextDelete++);
      --count;
      continue;
    }
    // A creation is pending whenever this is reached: either no deletion is left, and the loop
    // condition then requires a creation, or the test above failed because one is still waiting.
    const ClusterConfig& c = **nextCreate;
    pb::CreateClusterRequest req;
    req.set_parent(m.InstanceName(instance));
    req.set_cluster_id(c.cluster_id);
    *req.mutable_cluster() = messages::ClusterMessage(m.project, c);
    // Must follow the assignment above, which replaces the whole cluster message.
    req.mutable_cluster()->set_name(m.ClusterName(instance, c.cluster_id));
    lro::Operation op;
    Status st = m.Call(ctx, m.admin, &pb::LorrixInstanceAdmin::Stub::CreateCluster, req, op);
    if (st) st = m.Wait(ctx, std::move(op), deadline, timeout);
    if (!st) return failed("create", c.cluster_id, st.error());
    created.push_back(c.cluster_id);
    ++nextCreate;
    ++count;
  }
  return platform::Ok();
}

Status InstanceAdminClient::DeleteInstance(const Context& ctx, const std::string& instanceId) const {
  const Impl& m = *impl_;
  pb::DeleteInstanceRequest req;
  req.set_name(m.InstanceName(instanceId));
  pb::Empty resp;
  // No operation comes back, so the status of the call is the result.
  return m.Call(ctx, m.admin, &pb::LorrixInstanceAdmin::Stub::DeleteInstance, req, resp);
}

}  // namespace provider::databases::lorrix
