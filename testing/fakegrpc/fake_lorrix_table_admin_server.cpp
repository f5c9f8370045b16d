/*
 * Answers the table administration RPCs over TLS on a loopback port from an in-memory map, and
 * lets the owning test seed, read and break that map directly. Both sides meet in one State: the
 * handlers of AdminService and the public methods take the same mutex, so each handler runs alone
 * from start to end. A handler first calls State::Begin, which records the call and may end it
 * with a scripted failure; it then validates the request, and only after that changes a stored
 * table. Rules cross the public interface as protobuf text and are kept as messages.
 */
#include "testing/fakegrpc/fake_lorrix_table_admin_server.h"

#include <grpcpp/grpcpp.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>

#include "platform/format.h"
#include "provider/databases/lorrix_table_admin.grpc.pb.h"
#include "testing/fakegrpc/proto_text.h"
#include "testing/test_certificate.h"

namespace torvane_testing::fakegrpc {
namespace {

namespace pb = ::torvane::lorrix::admin::v2;
using ::grpc::Status;
using ::grpc::StatusCode;

Status TableInvalid(const std::string& why) { return {StatusCode::INVALID_ARGUMENT, why}; }

// One path segment. Ids are joined into table paths with slashes, so an id such as "a/b" would
// otherwise name another path.
bool Segment(const std::string& s) { return !s.empty() && s.find('/') == std::string::npos; }

// "projects/P/instances/I" with both names of one segment.
bool InstanceName(const std::string& name) {
  // Splits at the first "/instances/" after the prefix: "projects/p/instances/i" gives "p" and
  // "i", "projects//instances/i" fails on the empty project, and "projects/p/instances/i/tables/t"
  // fails because the rest, "i/tables/t", holds slashes.
  const std::string projects = "projects/", instances = "/instances/";
  if (!name.starts_with(projects)) return false;
  size_t at = name.find(instances, projects.size());
  if (at == std::string::npos) return false;
  return Segment(name.substr(projects.size(), at - projects.size())) &&
         Segment(name.substr(at + instances.size()));
}

// Has to give the same string that CreateTable joins from the parent and the table id, since both
// are keys of one map.
std::string TableName(const std::string& project, const std::string& instance, const std::string& id) {
  return "projects/" + project + "/instances/" + instance + "/tables/" + id;
}

// Why the rule cannot be kept, if it cannot.
std::optional<std::string> BadRule(const pb::GcRule& rule) {
  // Unions and intersections recurse, and the first bad member gives the reason: a union of
  // max_num_versions 2 and max_num_versions -1 is refused with "a negative version count". Zero
  // passes for ages and versions alike.
  switch (rule.rule_case()) {
    case pb::GcRule::kMaxAge:
      if (rule.max_age().seconds() < 0 || rule.max_age().nanos() < 0) return "a negative maximum age";
      return std::nullopt;
    case pb::GcRule::kMaxNumVersions:
      if (rule.max_num_versions() < 0) return "a negative version count";
      return std::nullopt;
    case pb::GcRule::kUnion:
      for (const pb::GcRule& m : rule.union_().rules())
        if (auto bad = BadRule(m)) return bad;
      return std::nullopt;
    case pb::GcRule::kIntersection:
      for (const pb::GcRule& m : rule.intersection().rules())
        if (auto bad = BadRule(m)) return bad;
      return std::nullopt;
    case pb::GcRule::RULE_NOT_SET:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Status> CheckFamily(const std::string& id, const pb::ColumnFamily& family) {
  if (!Segment(id)) return TableInvalid(platform::Sprintf("column family name %q is not a single name", id));
  if (family.has_gc_rule())
    if (auto bad = BadRule(family.gc_rule()))
      return TableInvalid(platform::Sprintf("column family %q: the rule has %s", id, *bad));
  return std::nullopt;
}

}  // namespace

// Shared by every service object made over it and by the fake's public methods; its members are
// read and written under mu.
struct FakeLorrixTableAdminServer::State {
  struct Stored {
    pb::Table table;
    std::vector<std::string> split_keys;
  };
  mutable std::mutex mu;
  std::map<std::string, Stored> tables;  // by full name
  struct Failure {
    Status status;
    // Counts down only while this failure is at the front of its queue. Two failures with after =
    // 1 for one method let call 1 run, fail call 2, let call 3 run and fail call 4.
    int after = 0;  // calls of the method that run first
  };
  std::map<std::string, std::deque<Failure>> failures;
  std::vector<LorrixCall> calls;
  std::function<void(const LorrixCall&)> observer;

  // Records the call; a scripted failure to answer with ends it.
  std::optional<Status> Begin(const ::grpc::ServerContext& ctx, const std::string& method,
                              const google::protobuf::MessageLite& req) {
    // Needs mu held, and comes before the handler looks at the request, so that refused and
    // failing calls are recorded too.
    LorrixCall call{method, CallMetadata(ctx, "authorization"), CallMetadata(ctx, "user-agent"), ProtoText(req),
                    ctx.peer()};
    calls.push_back(call);
    // Runs under mu: an observer that calls a method of the fake which locks mu, such as Calls,
    // would deadlock.
    if (observer) observer(call);
    if (auto it = failures.find(method); it != failures.end() && !it->second.empty()) {
      Failure& next = it->second.front();
      if (next.after > 0) {
        --next.after;
        return std::nullopt;
      }
      Status s = next.status;
      it->second.pop_front();
      return s;
    }
    return std::nullopt;
  }
};

namespace {
Status TableNotFound(const std::string& name) {
  return {StatusCode::NOT_FOUND, platform::Sprintf("Table %s not found.", name)};
}
}  // namespace

// Holding mu for the whole of a handler makes lookup, check and store one step to other calls. The
// object has no data of its own beyond a reference to the State, so several can serve the same
// tables.
class FakeLorrixTableAdminServer::AdminService final : public pb::LorrixTableAdmin::Service {
 public:
  explicit AdminService(State& s) : s_(s) {}

  Status CreateTable(::grpc::ServerContext* ctx, const pb::CreateTableRequest* req, pb::Table* resp) override {
    std::lock_guard lock(s_.mu);
    if (auto st = s_.Begin(*ctx, "CreateTable", *req)) return *st;
    if (!InstanceName(req->parent()) || !Segment(req->table_id()))
      return TableInvalid("a parent instance and a table id of one segment are required");
    std::string name = req->parent() + "/tables/" + req->table_id();
    if (s_.tables.count(name))
      return {StatusCode::ALREADY_EXISTS, platform::Sprintf("Table %s already exists.", name)};
    for (const auto& [id, family] : req->table().column_families())
      if (auto st = CheckFamily(id, family)) return *st;
    if (req->table().granularity() != pb::Table::TIMESTAMP_GRANULARITY_UNSPECIFIED &&
        req->table().granularity() != pb::Table::MILLIS)
      return TableInvalid(platform::Sprintf("timestamp granularity %d is not one the service keeps",
                                            static_cast<int>(req->table().granularity())));
    State::Stored stored;
    // The name and granularity of the request's table are overwritten after the copy, so a name
    // the client put there has no effect.
    stored.table = req->table();
    stored.table.set_name(name);
    stored.table.set_granularity(pb::Table::MILLIS);
    for (const auto& split : req->initial_splits()) {
      // Returning here leaves nothing behind, since the table enters the map only after every
      // split is checked.
      if (split.key().empty()) return TableInvalid("a split key is empty");
      stored.split_keys.push_back(split.key());
    }
    *resp = stored.table;
    s_.tables[name] = std::move(stored);
    return Status::OK;
  }

  Status ModifyColumnFamilies(::grpc::ServerContext* ctx, const pb::ModifyColumnFamiliesRequest* req,
                              pb::Table* resp) override {
    std::lock_guard lock(s_.mu);
    if (auto st = s_.Begin(*ctx, "ModifyColumnFamilies", *req)) return *st;
    auto it = s_.tables.find(req->name());
    if (it == s_.tables.end()) return TableNotFound(req->name());
    if (req->modifications().empty()) return TableInvalid("no modification is given");
    // Made on a copy, kept only when every one of them can be made.
    pb::Table table = it->second.table;
    auto& families = *table.mutable_column_families();
    for (const auto& m : req->modifications()) {
      // Looked up in the working copy, so a modification sees those before it: creating "f" and
      // then dropping "f" in one request succeeds and leaves no "f".
      const bool exists = families.count(m.id()) > 0;
      switch (m.mod_case()) {
        case pb::ModifyColumnFamiliesRequest::Modification::kCreate:
          // The record is checked before the family's existence: creating a taken family with a
          // negative rule answers INVALID_ARGUMENT, not ALREADY_EXISTS.
          if (auto st = CheckFamily(m.id(), m.create())) return *st;
          if (exists)
            return {StatusCode::ALREADY_EXISTS,
                    platform::Sprintf("Column family %s already exists in table %s.", m.id(), req->name())};
          families[m.id()] = m.create();
          break;
        case pb::ModifyColumnFamiliesRequest::Modification::kUpdate:
          if (auto st = CheckFamily(m.id(), m.update())) return *st;
          if (!exists)
            return {StatusCode::NOT_FOUND,
                    platform::Sprintf("Column family %s not found in table %s.", m.id(), req->name())};
          families[m.id()] = m.update();
          break;
        case pb::ModifyColumnFamiliesRequest::Modification::kDrop:
          if (!exists)
            return {StatusCode::NOT_FOUND,
                    platform::Sprintf("Column family %s not found in table %s.", m.id(), req->name())};
          families.erase(m.id());
          break;
        case pb::ModifyColumnFamiliesRequest::Modification::MOD_NOT_SET:
          return TableInvalid(platform::Sprintf("the modification of column family %q changes nothing", m.id()));
      }
    }
    // Copied, not moved, because the response still needs the table. The error returns all lie
    // above this line, so a refused request leaves the stored table as it was.
    it->second.table = table;
    *resp = std::move(table);
    return Status::OK;
  }

  Status GetTable(::grpc::ServerContext* ctx, const pb::GetTableRequest* req, pb::Table* resp) override {
    std::lock_guard lock(s_.mu);
    if (auto st = s_.Begin(*ctx, "GetTable", *req)) return *st;
    auto it = s_.tables.find(req->name());
    if (it == s_.tables.end()) return TableNotFound(req->name());
    switch (req->view()) {
      case pb::Table::NAME_ONLY:
        resp->set_name(it->second.table.name());
        return Status::OK;
      case pb::Table::VIEW_UNSPECIFIED:
      case pb::Table::SCHEMA_VIEW:
        *resp = it->second.table;
        return Status::OK;
      default:
        return TableInvalid(platform::Sprintf("view %d is not served here", static_cast<int>(req->view())));
    }
  }

  Status DeleteTable(::grpc::ServerContext* ctx, const pb::DeleteTableRequest* req, pb::Empty*) override {
    std::lock_guard lock(s_.mu);
    if (auto st = s_.Begin(*ctx, "DeleteTable", *req)) return *st;
    // erase gives the number of entries removed, so one lookup both deletes the table and detects
    // an unknown one.
    if (!s_.tables.erase(req->name())) return TableNotFound(req->name());
    return Status::OK;
  }

 private:
  State& s_;
};

FakeLorrixTableAdminServer::FakeLorrixTableAdminServer()
    : state_(std::make_unique<State>()), admin_(std::make_unique<AdminService>(*state_)) {
  const TestCertificate& cert = LoopbackCertificate();
  ::grpc::SslServerCredentialsOptions ssl;
  ssl.pem_key_cert_pairs.push_back({cert.private_key_pem, cert.certificate_pem});
  ::grpc::ServerBuilder builder;
  // Port 0 asks the system for a free port. The chosen one is written to port_ when the server
  // starts; a 0 left there means that nothing was bound.
  builder.AddListeningPort("127.0.0.1:0", ::grpc::SslServerCredentials(ssl), &port_);
  builder.RegisterService(admin_.get());
  server_ = builder.BuildAndStart();
  if (!server_ || port_ == 0) {
    std::fprintf(stderr, "fake Lorrix table administration server: cannot listen on 127.0.0.1\n");
    std::abort();
  }
}

FakeLorrixTableAdminServer::~FakeLorrixTableAdminServer() {
  // Shutdown waits for running handlers. They use state_ and admin_, so this has to happen before
  // those members are destroyed.
  server_->Shutdown();
  server_->Wait();
}

std::string FakeLorrixTableAdminServer::Endpoint() const { return platform::Sprintf("127.0.0.1:%d", port_); }

std::string FakeLorrixTableAdminServer::RootCertificates() const { return LoopbackCertificate().certificate_pem; }

std::unique_ptr<::grpc::Service> FakeLorrixTableAdminServer::NewService() {
  // The new object shares all of State: its calls join the same record and use up the same
  // scripted failures.
  return std::make_unique<AdminService>(*state_);
}

void FakeLorrixTableAdminServer::FailNext(const std::string& method, platform::grpc::Code code, std::string message,
                                          int after) {
  std::lock_guard lock(state_->mu);
  // The cast carries the number over, so platform::grpc::Code has to number its codes as gRPC
  // does. The key must be the bare name a handler passes to Begin, such as "GetTable".
  state_->failures[method].push_back({Status(static_cast<StatusCode>(code), std::move(message)), after});
}

void FakeLorrixTableAdminServer::OnCall(std::function<void(const LorrixCall&)> observer) {
  std::lock_guard lock(state_->mu);
  state_->observer = std::move(observer);
}

bool FakeLorrixTableAdminServer::PutTable(const Table& table) {
  // Built before the lock is taken and stored last, so a rule that does not parse leaves an
  // existing table of that name untouched.
  State::Stored stored;
  stored.table.set_name(TableName(table.project, table.instance, table.id));
  stored.table.set_granularity(pb::Table::MILLIS);
  stored.split_keys = table.split_keys;
  for (const Family& f : table.families) {
    // The lookup itself creates the record, so a family without a rule is still listed.
    // mutable_gc_rule is reached only when a rule is given, and it marks the rule as present even
    // when the text is empty.
    pb::ColumnFamily& family = (*stored.table.mutable_column_families())[f.name];
    if (f.rule && !ParseProtoText(*f.rule, family.mutable_gc_rule())) return false;
  }
  std::lock_guard lock(state_->mu);
  // std::move is only a cast: the key is looked up while the name is still in place, and the
  // contents move in the assignment after it.
  state_->tables[stored.table.name()] = std::move(stored);
  return true;
}

std::optional<FakeLorrixTableAdminServer::Table> FakeLorrixTableAdminServer::GetTable(
    const std::string& project, const std::string& instance, const std::string& id) const {
  std::lock_guard lock(state_->mu);
  auto it = state_->tables.find(TableName(project, instance, id));
  if (it == state_->tables.end()) return std::nullopt;
  Table out{project, instance, id, {}, it->second.split_keys};
  // The map's order is unspecified: families are given in name order.
  std::map<std::string, std::optional<std::string>> byName;
  for (const auto& [name, family] : it->second.table.column_families())
    byName[name] = family.has_gc_rule() ? std::optional(ProtoText(family.gc_rule())) : std::nullopt;
  for (auto& [name, rule] : byName) out.families.push_back({name, std::move(rule)});
  return out;
}

std::vector<LorrixCall> FakeLorrixTableAdminServer::Calls() const {
  std::lock_guard lock(state_->mu);
  return state_->calls;
}

std::vector<std::string> FakeLorrixTableAdminServer::Methods() const {
  std::lock_guard lock(state_->mu);
  std::vector<std::string> out;
  for (const LorrixCall& c : state_->calls) out.push_back(c.method);
  return out;
}

void FakeLorrixTableAdminServer::ClearCalls() {
  std::lock_guard lock(state_->mu);
  // Tables, the observer and scripted failures not yet used stay.
  state_->calls.clear();
}

}  // namespace torvane_testing::fakegrpc
