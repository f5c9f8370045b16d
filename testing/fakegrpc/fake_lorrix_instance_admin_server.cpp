/*
 * Answers Lorrix instance, cluster and operation calls over gRPC from one in-memory State, which
 * both service classes and the test-facing methods share under a single mutex. A handler takes the
 * lock, passes through State::Begin, which records the call and may end it with a scripted
 * failure, and then checks its request. Creates and updates next go through StartOperation, which
 * decides whether the change may be written to the maps; reads and deletes answer directly.
 * GetOperation later counts the stored operation down until it reports done. Setters change the
 * script for later calls, while PutInstance and GetInstance translate between the plain test
 * structs and the protobuf objects.
 */
#include "testing/fakegrpc/fake_lorrix_instance_admin_server.h"

#include <grpcpp/grpcpp.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <set>

#include "platform/format.h"
#include "provider/databases/lorrix_instance_admin.grpc.pb.h"
#include "provider/databases/lorrix_operations.grpc.pb.h"
#include "testing/fakegrpc/proto_text.h"
#include "testing/test_certificate.h"

namespace torvane_testing::fakegrpc {
namespace {

namespace pb = ::torvane::lorrix::admin::v2;
namespace lro = ::torvane::lorrix::longrunning;
using ::grpc::Status;
using ::grpc::StatusCode;

Status Invalid(const std::string& why) { return {StatusCode::INVALID_ARGUMENT, why}; }

// The part of `name` after "projects/P/" + `kind` + "/", when it is one segment.
std::string ChildOf(const std::string& name, const std::string& parent, const std::string& kind) {
  // With parent "projects/p/instances/i" and kind "clusters", "projects/p/instances/i/clusters/c"
  // gives "c". The trailing slash in the prefix keeps instance "i" from claiming the clusters of
  // "i2".
  std::string prefix = parent + "/" + kind + "/";
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return {};
  std::string rest = name.substr(prefix.size());
  // A deeper name such as ".../clusters/c/x" gives the empty string, which callers read as "not a
  // child".
  return rest.find('/') == std::string::npos ? rest : std::string();
}

// Gives the bare id, "projects/p" to "p", or an empty string when the prefix, the id or the
// single-segment form is missing. The 9 is the length of "projects/".
std::string ProjectOf(const std::string& parent) {
  if (!parent.starts_with("projects/") || parent.size() == 9) return {};
  std::string p = parent.substr(9);
  return p.find('/') == std::string::npos ? p : std::string();
}

// The project name ("projects/P") of an instance or cluster name.
std::string ProjectNameOf(const std::string& name) {
  // The search starts after "projects/", so for "projects/p/instances/i" it finds the slash at 10
  // and the result is "projects/p". Without a further slash find gives npos and substr keeps the
  // whole name.
  size_t slash = name.find('/', 9);
  return name.starts_with("projects/") ? name.substr(0, slash) : std::string();
}

}  // namespace

// The data behind both services. None of its methods lock, so the caller must hold mu for as long
// as it uses them or any pointer they return.
struct FakeLorrixInstanceAdminServer::State {
  struct Operation {
    int polls_left = 0;  // kNever: never done
    // Set when the operation was scripted to fail; Fill then reports it in place of response, but
    // not before the operation is done.
    std::optional<Status> error;
    lro::Any response;  // the object as the change left it
  };

  mutable std::mutex mu;
  // Keyed by full name, "projects/P/instances/I". Clusters are kept apart in their own map, so
  // code that removes or replaces an instance has to clear its clusters too.
  std::map<std::string, pb::Instance> instances;
  std::map<std::string, pb::Cluster> clusters;  // by full name, so an instance's are in name order
  std::map<std::string, Operation> operations;
  // Queues by method name, spelled as the handlers pass it to Begin. These end the call itself,
  // while operation_failures let the call succeed and fail its operation.
  std::map<std::string, std::deque<Status>> failures;
  std::map<std::string, std::deque<Status>> operation_failures;
  // Copied into an operation when it starts, so a later change does not affect operations already
  // handed out.
  int polls = 0;
  int page_size = 0;
  std::set<std::string> unreachable_zones;
  int next_operation = 1;
  std::vector<LorrixCall> calls;
  std::function<void(const LorrixCall&)> observer;

  // Records the call; a scripted failure to answer with ends it.
  std::optional<Status> Begin(const ::grpc::ServerContext& ctx, const std::string& method,
                              const google::protobuf::MessageLite& req) {
    LorrixCall call{method, CallMetadata(ctx, "authorization"), CallMetadata(ctx, "user-agent"), ProtoText(req),
                    ctx.peer()};
    // Recorded before the scripted failure is looked up, so calls that are made to fail still show
    // up in Calls().
    calls.push_back(call);
    // Runs with mu held. The mutex is not recursive, so an observer must not call back into the
    // fake's locking methods, such as Calls() or FailNext(), or it would deadlock.
    if (observer) observer(call);
    if (auto it = failures.find(method); it != failures.end() && !it->second.empty()) {
      Status s = it->second.front();
      // Each scripted failure is used once; when the queue is empty the method runs normally
      // again.
      it->second.pop_front();
      return s;
    }
    return std::nullopt;
  }

  // A new operation of `method` whose change leaves `object`; false when it
  // is scripted to fail, and the change must then not be made.
  bool StartOperation(const std::string& method, const google::protobuf::MessageLite& object,
                      lro::Operation& out) {
    Operation op;
    op.polls_left = polls;
    op.response.set_type_url("types/" + object.GetTypeName());
    // Serialized now, so the operation keeps reporting the object as this change left it even if a
    // later call alters or deletes it.
    op.response.set_value(object.SerializeAsString());
    bool ok = true;
    if (auto it = operation_failures.find(method); it != operation_failures.end() && !it->second.empty()) {
      op.error = it->second.front();
      it->second.pop_front();
      ok = false;
    }
    // Numbers run on from "operations/1" and are used up by failing operations as well, so a name
    // is not reused within one server.
    std::string name = platform::Sprintf("operations/%d", next_operation++);
    operations[name] = op;
    Fill(name, operations[name], out);
    return ok;
  }

  // Writes the wire form of an operation. Until polls_left is 0 just the name and done=false are
  // set; after that exactly one of error and response is filled. A negative count never equals 0,
  // which is how kNever stays pending.
  static void Fill(const std::string& name, const Operation& op, lro::Operation& out) {
    out.set_name(name);
    out.set_done(op.polls_left == 0);
    if (!out.done()) return;
    if (op.error) {
      out.mutable_error()->set_code(static_cast<int>(op.error->error_code()));
      out.mutable_error()->set_message(op.error->error_message());
    } else {
      *out.mutable_response() = op.response;
    }
  }

  // Scans all clusters and returns pointers into the map, in name order. A pointer stays valid
  // until its own entry is erased, since erasing other entries of a std::map does not move it.
  std::vector<const pb::Cluster*> ClustersOf(const std::string& instance) const {
    std::vector<const pb::Cluster*> out;
    for (const auto& [name, c] : clusters)
      if (!ChildOf(name, instance, "clusters").empty()) out.push_back(&c);
    return out;
  }

  // A cluster to store under `instance`, or why it cannot be.
  std::optional<Status> CheckCluster(const pb::Cluster& c, const std::string& instance) const {
    // Also rejects ids containing a slash, because ChildOf accepts a single segment. CreateCluster
    // relies on this, as it does not look for slashes itself.
    if (ChildOf(c.name(), instance, "clusters").empty())
      return Invalid(platform::Sprintf("cluster %q is not named under %s", c.name(), instance));
    // The zone must belong to the instance's own project: for "projects/p/instances/i" a location
    // "projects/p/locations/z" passes and "projects/q/locations/z" does not.
    if (ChildOf(c.location(), ProjectNameOf(instance), "locations").empty())
      return Invalid(platform::Sprintf("cluster %q: location %q names no zone", c.name(), c.location()));
    if (c.serve_nodes() < 0) return Invalid(platform::Sprintf("cluster %q: negative serve nodes", c.name()));
    if (clusters.count(c.name()))
      return Status(StatusCode::ALREADY_EXISTS, platform::Sprintf("Cluster %s already exists.", c.name()));
    return std::nullopt;
  }

  // The cluster as it is kept. One that a create makes (in an instance of
  // type `created_in`) without a serve-node count gets the service's own:
  // one node in a development instance, three otherwise; one put by a test
  // is kept as it is given.
  static pb::Cluster Kept(pb::Cluster c, std::optional<pb::Instance::Type> created_in = std::nullopt) {
    // Fills defaults from the cluster and the instance type alone, so applying it twice gives the
    // same result. CreateCluster depends on that: it reports one Kept copy in the operation and
    // stores another.
    if (c.default_storage_type() == pb::STORAGE_TYPE_UNSPECIFIED) c.set_default_storage_type(pb::SSD);
    if (created_in && c.serve_nodes() == 0) c.set_serve_nodes(*created_in == pb::Instance::DEVELOPMENT ? 1 : 3);
    c.set_state(pb::Cluster::READY);
    return c;
  }
  void StoreCluster(pb::Cluster c, std::optional<pb::Instance::Type> created_in = std::nullopt) {
    c = Kept(std::move(c), created_in);
    // std::move is just a cast here; the name is read for the key before the assignment empties c.
    clusters[c.name()] = std::move(c);
  }
};

namespace {
Status InstanceNotFound(const std::string& what, const std::string& name) {
  return {StatusCode::NOT_FOUND, platform::Sprintf("%s %s not found.", what, name)};
}
}  // namespace

// Handlers may run on several gRPC threads at once. Each holds the state's lock from its first
// line to its return, so checking a request and applying it are one step to other callers.
class FakeLorrixInstanceAdminServer::AdminService final : public pb::LorrixInstanceAdmin::Service {
 public:
  explicit AdminService(State& s) : s_(s) {}

  Status CreateInstance(::grpc::ServerContext* ctx, const pb::CreateInstanceRequest* req,
                        lro::Operation* resp) override {
    std::lock_guard lock(s_.mu);
    if (auto st = s_.Begin(*ctx, "CreateInstance", *req)) return *st;
    if (ProjectOf(req->parent()).empty() || req->instance_id().empty())
      return Invalid("a parent project and an instance id are required");
    if (req->clusters().empty()) return Invalid("an instance needs at least one cluster");
    std::string name = req->parent() + "/instances/" + req->instance_id();
    if (s_.instances.count(name))
      return {StatusCode::ALREADY_EXISTS, platform::Sprintf("Instance %s already exists.", name)};
    // The map has no order: clusters are checked in id order, so the first
    // fault found is always the same one.
    std::map<std::string, pb::Cluster> clusters;
    // The full names are set on copies, which are then checked and stored; nothing in the state
    // changes until all clusters have passed.
    for (const auto& [id, c] : req->clusters()) {
      if (id.empty() || id.find('/') != std::string::npos)
        return Invalid(platform::Sprintf("cluster id %q is not a single name", id));
      std::string full = name + "/clusters/" + id;
      if (!c.name().empty() && c.name() != full)
        return Invalid(platform::Sprintf("cluster %q is given as %q, not %s", id, c.name(), full));
      clusters[id] = c;
      clusters[id].set_name(full);
    }
    for (const auto& [id, c] : clusters)
      if (auto st = s_.CheckCluster(c, name)) return *st;
    pb::Instance instance = req->instance();
    // Name and state are set by the server, so whatever the request's instance holds in those two
    // members is overwritten.
    instance.set_name(name);
    instance.set_state(pb::Instance::READY);
    // A scripted operation failure still answers OK, because the client learns of it from the
    // operation. Returning here leaves both the instance and its clusters unstored.
    if (!s_.StartOperation("CreateInstance", instance, *resp)) return Status::OK;
    s_.instances[name] = instance;
    for (auto& [id, c] : clusters) s_.StoreCluster(std::move(c), instance.type());
    return Status::OK;
  }

  Status GetInstance(::grpc::ServerContext* ctx, const pb::GetInstanceRequest* req, pb::Instance* resp) override {
    std::lock_guard lock(s_.mu);
    if (auto st = s_.Begin(*ctx, "GetInstance", *req)) return *st;
    auto it = s_.instances.find(req->name());
    if (it == s_.instances.end()) return InstanceNotFound("Instance", req->name());
    *resp = it->second;
    return Status::OK;
  }

  Status PartialUpdateInstance(::grpc::ServerContext* ctx, const pb::PartialUpdateInstanceRequest* req,
                               lro::Operation* resp) override {
    std::lock_guard lock(s_.mu);
    if (auto st = s_.Begin(*ctx, "PartialUpdateInstance", *req)) return *st;
    auto it = s_.instances.find(req->instance().name());
    if (it == s_.instances.end()) return InstanceNotFound("Instance", req->instance().name());
    if (req->update_mask().paths().empty()) return Invalid("the update mask names no member");
    // All paths are checked before any is applied, so a mask of "type" plus an unknown path
    // changes nothing.
    for (const std::string& path : req->update_mask().paths())
      if (path != "display_name" && path != "type")
        return Invalid(platform::Sprintf("the update mask names %q, which cannot be changed", path));
    // Works on a copy, because the operation needs the finished object while the stored one must
    // stay as it was if the operation is scripted to fail.
    pb::Instance updated = it->second;
    for (const std::string& path : req->update_mask().paths()) {
      if (path == "display_name") updated.set_display_name(req->instance().display_name());
      if (path == "type") updated.set_type(req->instance().type());
    }
    if (!s_.StartOperation("PartialUpdateInstance", updated, *resp)) return Status::OK;
    it->second = std::move(updated);
    return Status::OK;
  }

  Status DeleteInstance(::grpc::ServerContext* ctx, const pb::DeleteInstanceRequest* req,
                        pb::Empty*) override {
    std::lock_guard lock(s_.mu);
    if (auto st = s_.Begin(*ctx, "DeleteInstance", *req)) return *st;
    if (!s_.instances.erase(req->name())) return InstanceNotFound("Instance", req->name());
    // The key is copied out first, since c points into the very entry being erased. The remaining
    // pointers in the list stay valid.
    for (const pb::Cluster* c : s_.ClustersOf(req->name())) s_.clusters.erase(std::string(c->name()));
    return Status::OK;
  }

  Status ListClusters(::grpc::ServerContext* ctx, const pb::ListClustersRequest* req,
                      pb::ListClustersResponse* resp) override {
    std::lock_guard lock(s_.mu);
    if (auto st = s_.Begin(*ctx, "ListClusters", *req)) return *st;
    if (!s_.instances.count(req->parent())) return InstanceNotFound("Instance", req->parent());
    std::vector<const pb::Cluster*> all;
    // A set, so a location shared by several left-out clusters is reported once.
    std::set<std::string> failed;
    for (const pb::Cluster* c : s_.ClustersOf(req->parent())) {
      // "projects/p/locations/z1" gives "z1". Zones are compared by this last segment, so
      // SetUnreachableZones expects bare zone names.
      const std::string zone = c->location().substr(c->location().rfind('/') + 1);
      if (s_.unreachable_zones.count(zone)) {
        failed.insert(c->location());
      } else {
        // Filtering comes before paging, so left-out clusters take up no room on a page and do not
        // count in token positions.
        all.push_back(c);
      }
    }
    size_t first = 0;
    if (!req->page_token().empty()) {
      const std::string prefix = "page-";
      std::string digits = req->page_token().starts_with(prefix) ? req->page_token().substr(prefix.size()) : "";
      // Limiting the token to six digits keeps std::stoul from throwing on an overlong number.
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 6)
        return Invalid(platform::Sprintf("page token %q was not given by this service", req->page_token()));
      first = std::stoul(digits);
      // Position 0 is the first page, which is asked for without a token, and a token is given out
      // only when clusters remain after it. The position is an index into the list as it stands
      // now, so a token can become invalid if clusters are removed between pages.
      if (first == 0 || first >= all.size())
        return Invalid(platform::Sprintf("page token %q was not given by this service", req->page_token()));
    }
    // With 5 clusters and a page size of 2, the calls cover 0-1 (token "page-2"), 2-3 (token
    // "page-4") and 4, which has no token because end equals the size.
    size_t end = s_.page_size > 0 ? std::min(all.size(), first + static_cast<size_t>(s_.page_size)) : all.size();
    for (size_t i = first; i < end; ++i) *resp->add_clusters() = *all[i];
    for (const std::string& location : failed) resp->add_failed_locations(location);
    if (end < all.size()) resp->set_next_page_token(platform::Sprintf("page-%d", end));
    return Status::OK;
  }

  Status CreateCluster(::grpc::ServerContext* ctx, const pb::CreateClusterRequest* req,
                       lro::Operation* resp) override {
    std::lock_guard lock(s_.mu);
    if (auto st = s_.Begin(*ctx, "CreateCluster", *req)) return *st;
    if (!s_.instances.count(req->parent())) return InstanceNotFound("Instance", req->parent());
    if (req->cluster_id().empty()) return Invalid("a cluster id is required");
    pb::Cluster c = req->cluster();
    std::string name = req->parent() + "/clusters/" + req->cluster_id();
    if (!c.name().empty() && c.name() != name)
      return Invalid(platform::Sprintf("cluster %q is not named %s", c.name(), name));
    // Must come before CheckCluster, which tests the name under the parent and looks for an
    // existing cluster by it.
    c.set_name(name);
    if (auto st = s_.CheckCluster(c, req->parent())) return *st;
    // The parent was found above, so operator[] does not insert an empty instance here.
    const pb::Instance::Type type = s_.instances[req->parent()].type();
    if (!s_.StartOperation("CreateCluster", State::Kept(c, type), *resp)) return Status::OK;
    s_.StoreCluster(std::move(c), type);
    return Status::OK;
  }

  Status UpdateCluster(::grpc::ServerContext* ctx, const pb::Cluster* req, lro::Operation* resp) override {
    std::lock_guard lock(s_.mu);
    if (auto st = s_.Begin(*ctx, "UpdateCluster", *req)) return *st;
    auto it = s_.clusters.find(req->name());
    if (it == s_.clusters.end()) return InstanceNotFound("Cluster", req->name());
    // Zero is refused here, unlike in a create, where it asks for the default count.
    if (req->serve_nodes() <= 0) return Invalid("a cluster needs at least one serve node");
    pb::Cluster updated = it->second;
    // The request is itself a cluster, but its serve-node count is the one member copied; a
    // different location or storage type in it is ignored without an error.
    updated.set_serve_nodes(req->serve_nodes());
    if (!s_.StartOperation("UpdateCluster", updated, *resp)) return Status::OK;
    it->second = std::move(updated);
    return Status::OK;
  }

  Status DeleteCluster(::grpc::ServerContext* ctx, const pb::DeleteClusterRequest* req,
                       pb::Empty*) override {
    std::lock_guard lock(s_.mu);
    if (auto st = s_.Begin(*ctx, "DeleteCluster", *req)) return *st;
    auto it = s_.clusters.find(req->name());
    if (it == s_.clusters.end()) return InstanceNotFound("Cluster", req->name());
    // Cutting "projects/p/instances/i/clusters/c" at "/clusters/" gives the owning instance's
    // name.
    std::string instance = req->name().substr(0, req->name().rfind("/clusters/"));
    // The cluster is known to exist, so a count of one means it is the last.
    if (s_.ClustersOf(instance).size() == 1)
      return {StatusCode::FAILED_PRECONDITION, "The last cluster of an instance cannot be deleted."};
    s_.clusters.erase(it);
    return Status::OK;
  }

 private:
  State& s_;
};

// Shares the State with AdminService, so it finds the operations that service started.
class FakeLorrixInstanceAdminServer::OperationsService final : public lro::Operations::Service {
 public:
  explicit OperationsService(State& s) : s_(s) {}

  Status GetOperation(::grpc::ServerContext* ctx, const lro::GetOperationRequest* req,
                      lro::Operation* resp) override {
    std::lock_guard lock(s_.mu);
    if (auto st = s_.Begin(*ctx, "GetOperation", *req)) return *st;
    auto it = s_.operations.find(req->name());
    if (it == s_.operations.end()) return InstanceNotFound("Operation", req->name());
    // Counted before the answer is filled: with a count of 2 the first poll reports pending and
    // the second done. Zero and kNever are left alone. A poll ended by a scripted failure returns
    // above and does not count.
    if (it->second.polls_left > 0) --it->second.polls_left;
    State::Fill(it->first, it->second, *resp);
    return Status::OK;
  }

 private:
  State& s_;
};

FakeLorrixInstanceAdminServer::FakeLorrixInstanceAdminServer()
    : FakeLorrixInstanceAdminServer(std::vector<::grpc::Service*>{}) {}

// state_ is declared first in the class, so it exists when the two services take their references
// to it.
FakeLorrixInstanceAdminServer::FakeLorrixInstanceAdminServer(const std::vector<::grpc::Service*>& alsoServe)
    : state_(std::make_unique<State>()),
      admin_(std::make_unique<AdminService>(*state_)),
      operations_(std::make_unique<OperationsService>(*state_)) {
  const TestCertificate& cert = LoopbackCertificate();
  ::grpc::SslServerCredentialsOptions ssl;
  ssl.pem_key_cert_pairs.push_back({cert.private_key_pem, cert.certificate_pem});
  ::grpc::ServerBuilder builder;
  // Port 0 lets the system choose a free port. port_ is written through the pointer when the
  // server starts, so it has no use before BuildAndStart returns.
  builder.AddListeningPort("127.0.0.1:0", ::grpc::SslServerCredentials(ssl), &port_);
  builder.RegisterService(admin_.get());
  builder.RegisterService(operations_.get());
  for (::grpc::Service* service : alsoServe) builder.RegisterService(service);
  server_ = builder.BuildAndStart();
  // A port still at 0 means the address could not be bound. Aborting stops the test program at
  // once, before a client is pointed at an endpoint nobody serves.
  if (!server_ || port_ == 0) {
    std::fprintf(stderr, "fake Lorrix instance administration server: cannot listen on 127.0.0.1\n");
    std::abort();
  }
}

FakeLorrixInstanceAdminServer::~FakeLorrixInstanceAdminServer() {
  // Shutdown without a deadline lets running calls finish, and Wait returns once the server has
  // stopped. Both come before the members are destroyed, because handlers still use the state and
  // the services.
  server_->Shutdown();
  server_->Wait();
}

std::string FakeLorrixInstanceAdminServer::Endpoint() const { return platform::Sprintf("127.0.0.1:%d", port_); }

std::string FakeLorrixInstanceAdminServer::RootCertificates() const { return LoopbackCertificate().certificate_pem; }

void FakeLorrixInstanceAdminServer::SetOperationPolls(int polls) {
  std::lock_guard lock(state_->mu);
  // Any negative count is folded into kNever.
  state_->polls = polls < 0 ? kNever : polls;
}

void FakeLorrixInstanceAdminServer::SetPageSize(int clusters) {
  std::lock_guard lock(state_->mu);
  // Zero or a negative size puts all clusters on one page.
  state_->page_size = clusters;
}

void FakeLorrixInstanceAdminServer::SetUnreachableZones(std::vector<std::string> zones) {
  std::lock_guard lock(state_->mu);
  // Replaces the earlier set, so an empty list makes all zones reachable again.
  state_->unreachable_zones = {zones.begin(), zones.end()};
}

void FakeLorrixInstanceAdminServer::FailNext(const std::string& method, platform::grpc::Code code,
                                             std::string message) {
  std::lock_guard lock(state_->mu);
  // The cast needs both enums to number their codes alike. The method name is not checked; a
  // misspelt one stays queued and fails nothing.
  state_->failures[method].emplace_back(static_cast<StatusCode>(code), std::move(message));
}

void FakeLorrixInstanceAdminServer::FailNextOperation(const std::string& method, platform::grpc::Code code,
                                                      std::string message) {
  std::lock_guard lock(state_->mu);
  // Has an effect for CreateInstance, PartialUpdateInstance, CreateCluster and UpdateCluster, the
  // methods that start an operation; the deletes do not look at this queue.
  state_->operation_failures[method].emplace_back(static_cast<StatusCode>(code), std::move(message));
}

void FakeLorrixInstanceAdminServer::OnCall(std::function<void(const LorrixCall&)> observer) {
  std::lock_guard lock(state_->mu);
  // Replaces the previous observer; an empty function turns observing off.
  state_->observer = std::move(observer);
}

// Writes straight to the state: no call is recorded, no operation starts and the checks made on
// requests are skipped.
void FakeLorrixInstanceAdminServer::PutInstance(const Instance& instance) {
  std::lock_guard lock(state_->mu);
  std::string name = "projects/" + instance.project + "/instances/" + instance.id;
  pb::Instance i;
  i.set_name(name);
  i.set_display_name(instance.display_name);
  i.set_state(pb::Instance::READY);
  pb::Instance::Type type = pb::Instance::TYPE_UNSPECIFIED;
  // Parse leaves its output untouched for an unknown name, so the type stays TYPE_UNSPECIFIED; the
  // storage type below falls back to SSD in the same way.
  pb::Instance::Type_Parse(instance.type, &type);
  i.set_type(type);
  state_->instances[name] = i;
  // Clears the clusters of an earlier instance of this name, so those absent from the new list do
  // not linger.
  for (const pb::Cluster* c : state_->ClustersOf(name)) state_->clusters.erase(std::string(c->name()));
  for (const Cluster& c : instance.clusters) {
    pb::Cluster pc;
    pc.set_name(name + "/clusters/" + c.id);
    pc.set_location("projects/" + instance.project + "/locations/" + c.zone);
    pc.set_serve_nodes(c.serve_nodes);
    pb::StorageType storage = pb::SSD;
    pb::StorageType_Parse(c.storage_type, &storage);
    pc.set_default_storage_type(storage);
    // No instance type is passed, so a serve-node count of 0 is kept as 0 instead of becoming 1 or
    // 3.
    state_->StoreCluster(std::move(pc));
  }
}

// The reverse of PutInstance: it reads without recording a call and cuts full names back to their
// last segment, so ".../clusters/c" becomes "c" and ".../locations/z" becomes "z".
std::optional<FakeLorrixInstanceAdminServer::Instance> FakeLorrixInstanceAdminServer::GetInstance(
    const std::string& project, const std::string& id) const {
  std::lock_guard lock(state_->mu);
  std::string name = "projects/" + project + "/instances/" + id;
  auto it = state_->instances.find(name);
  if (it == state_->instances.end()) return std::nullopt;
  Instance out{project, id, it->second.display_name(), pb::Instance::Type_Name(it->second.type()), {}};
  for (const pb::Cluster* c : state_->ClustersOf(name)) {
    std::string location = c->location();
    out.clusters.push_back({c->name().substr(c->name().rfind('/') + 1), location.substr(location.rfind('/') + 1),
                            c->serve_nodes(), pb::StorageType_Name(c->default_storage_type())});
  }
  return out;
}

std::vector<LorrixCall> FakeLorrixInstanceAdminServer::Calls() const {
  std::lock_guard lock(state_->mu);
  // Returns a copy made under the lock, so the caller can go through it while the server records
  // further calls.
  return state_->calls;
}

std::vector<std::string> FakeLorrixInstanceAdminServer::Methods() const {
  std::lock_guard lock(state_->mu);
  std::vector<std::string> out;
  for (const LorrixCall& c : state_->calls) out.push_back(c.method);
  return out;
}

void FakeLorrixInstanceAdminServer::ClearCalls() {
  std::lock_guard lock(state_->mu);
  // Forgets the record alone; instances, operations and scripted failures stay as they are.
  state_->calls.clear();
}

}  // namespace torvane_testing::fakegrpc
