/*
 * Serves an in-memory IAM admin API over gRPC on a loopback port, for tests that script and
 * inspect it. Each handler first runs Begin, which records the call and may answer it with a
 * scripted failure, a hold or a refused project check; only then does it touch the stored accounts
 * and policies. Test-side methods and handlers run on different threads and share that state under
 * mu_. Writes follow an etag scheme: each one stores a fresh etag, and a request carrying an
 * outdated one is aborted.
 */
#include "testing/fakegrpc/fake_iam_server.h"

#include <grpcpp/grpcpp.h>

#include <chrono>

#include "cli/pkg/kesh/iamadmin/iam_admin.grpc.pb.h"
#include "platform/format.h"
#include "testing/fakegrpc/proto_text.h"
#include "testing/test_certificate.h"

namespace torvane_testing::fakegrpc {
namespace {

::grpc::Status NotFound(const std::string& name) {
  return {::grpc::StatusCode::NOT_FOUND, platform::Sprintf("Service account %s does not exist.", name)};
}

// The project of "projects/P" or "projects/P/..." ("" for anything else).
std::string ProjectOf(const std::string& name) {
  // The prefix is 9 characters long, so for "projects/p1/x" the next slash is at 11 and substr(9,
  // 2) gives "p1".
  if (!name.starts_with("projects/")) return "";
  const std::size_t end = name.find('/', 9);
  return name.substr(9, end == std::string::npos ? std::string::npos : end - 9);
}

}  // namespace

// Begin and CheckMembers lock mu_ themselves, so handlers call them before taking their own lock;
// the other way round would deadlock.
class FakeIamServer::Service final : public iampb::IamAdmin::Service {
 public:
  explicit Service(FakeIamServer& fake) : f_(fake) {}

  ::grpc::Status GetServiceAccount(::grpc::ServerContext* ctx, const iampb::GetServiceAccountRequest* req,
                                   iampb::ServiceAccount* resp) override {
    if (auto s = Begin(*ctx, "GetServiceAccount", *req, req->name())) return *s;
    std::lock_guard lock(f_.mu_);
    auto it = f_.accounts_.find(req->name());
    if (it == f_.accounts_.end()) return NotFound(req->name());
    *resp = it->second;
    return ::grpc::Status::OK;
  }

  ::grpc::Status CreateServiceAccount(::grpc::ServerContext* ctx, const iampb::CreateServiceAccountRequest* req,
                                      iampb::ServiceAccount* resp) override {
    if (auto s = Begin(*ctx, "CreateServiceAccount", *req, req->name())) return *s;
    const std::string& parent = req->name();
    // A size of 9 is the bare prefix with no project after it.
    if (!parent.starts_with("projects/") || parent.size() == 9 || req->account_id().empty())
      return {::grpc::StatusCode::INVALID_ARGUMENT, "a parent project and an account id are required"};
    std::string project = parent.substr(9);
    std::lock_guard lock(f_.mu_);
    iampb::ServiceAccount a;
    a.set_email(req->account_id() + "@" + project + "." + f_.email_domain_);
    a.set_name(parent + "/serviceAccounts/" + a.email());
    if (f_.accounts_.count(a.name()))
      return {::grpc::StatusCode::ALREADY_EXISTS, platform::Sprintf("Service account %s already exists.", a.email())};
    // Taken after the duplicate check, so a refused create uses no number. Account and policy
    // etags draw on the same counter: id 7 gives unique id "100007" and "account-etag-7".
    int id = f_.next_id_++;
    a.set_project_id(project);
    a.set_display_name(req->service_account().display_name());
    a.set_unique_id(platform::Sprintf("10000%d", id));
    a.set_oauth2_client_id(platform::Sprintf("20000%d", id));
    a.set_etag(platform::Sprintf("account-etag-%d", id));
    f_.accounts_[a.name()] = a;
    *resp = a;
    return ::grpc::Status::OK;
  }

  ::grpc::Status UpdateServiceAccount(::grpc::ServerContext* ctx, const iampb::ServiceAccount* req,
                                      iampb::ServiceAccount* resp) override {
    if (auto s = Begin(*ctx, "UpdateServiceAccount", *req, req->name())) return *s;
    std::lock_guard lock(f_.mu_);
    auto it = f_.accounts_.find(req->name());
    if (it == f_.accounts_.end()) return NotFound(req->name());
    // An empty etag skips the comparison, making the update unconditional.
    if (!req->etag().empty() && req->etag() != it->second.etag())
      return {::grpc::StatusCode::ABORTED, "The service account was changed concurrently."};
    // The display name is the only field taken from the request; the new etag makes copies read
    // earlier stale.
    it->second.set_display_name(req->display_name());
    it->second.set_etag(platform::Sprintf("account-etag-%d", f_.next_id_++));
    *resp = it->second;
    return ::grpc::Status::OK;
  }

  ::grpc::Status GetIamPolicy(::grpc::ServerContext* ctx, const iampb::GetIamPolicyRequest* req,
                              iampb::Policy* resp) override {
    if (auto s = Begin(*ctx, "GetIamPolicy", *req, req->resource())) return *s;
    std::lock_guard lock(f_.mu_);
    // The account must exist, but its policy need not: StoredPolicy adds one, so even a read can
    // make a new entry appear in Policies.
    if (!f_.accounts_.count(req->resource())) return NotFound(req->resource());
    *resp = StoredPolicy(req->resource());
    return ::grpc::Status::OK;
  }

  ::grpc::Status SetIamPolicy(::grpc::ServerContext* ctx, const iampb::SetIamPolicyRequest* req,
                              iampb::Policy* resp) override {
    if (auto s = Begin(*ctx, "SetIamPolicy", *req, req->resource())) return *s;
    if (auto s = CheckMembers(req->policy())) return *s;
    std::lock_guard lock(f_.mu_);
    if (!f_.accounts_.count(req->resource())) return NotFound(req->resource());
    iampb::Policy& stored = StoredPolicy(req->resource());
    // With "policy-etag-3" stored, a write carrying "policy-etag-2" is aborted, while one without
    // an etag goes through.
    if (!req->policy().etag().empty() && req->policy().etag() != stored.etag())
      return {::grpc::StatusCode::ABORTED,
              "There were concurrent policy changes. Please retry the whole read-modify-write with exponential "
              "backoff."};
    // This replaces the whole policy, so bindings left out of the request are gone. The copy also
    // brings the request's etag, which is why the fresh one is set afterwards.
    stored = req->policy();
    stored.set_etag(platform::Sprintf("policy-etag-%d", f_.next_id_++));
    *resp = stored;
    return ::grpc::Status::OK;
  }

 private:
  // Records the call and plays any scripted failure or hold, then the
  // project check of the resource it names; a status to answer with ends the
  // call.
  std::optional<::grpc::Status> Begin(::grpc::ServerContext& ctx, const std::string& method,
                                      const google::protobuf::MessageLite& req, const std::string& resource) {
    RecordedCall call{method, CallMetadata(ctx, "authorization"), CallMetadata(ctx, "user-agent"), ProtoText(req)};
    std::function<void(const RecordedCall&)> hook;
    std::function<std::optional<::grpc::Status>(const std::string&)> project_check;
    {
      std::lock_guard lock(f_.mu_);
      f_.calls_.push_back(call);
      // Copied under the lock but run after it is released, so the hook and the check can call the
      // fake's own locking methods.
      hook = f_.on_call_;
      project_check = f_.checks_.project;
    }
    if (hook) hook(call);
    // Scripted answers come before the project check, and the call is already recorded, so failed
    // calls show up in Calls too.
    if (auto s = Scripted(ctx, method)) return s;
    if (project_check)
      if (auto s = project_check(ProjectOf(resource))) return s;
    return std::nullopt;
  }

  // The member check of every member of a policy to write.
  std::optional<::grpc::Status> CheckMembers(const iampb::Policy& policy) {
    std::function<std::optional<::grpc::Status>(const std::string&)> check;
    {
      std::lock_guard lock(f_.mu_);
      check = f_.checks_.member;
    }
    if (!check) return std::nullopt;
    // The first refused member ends the whole write before anything is stored.
    for (const auto& binding : policy.bindings())
      for (const std::string& member : binding.members())
        if (auto s = check(member)) return s;
    return std::nullopt;
  }

  // A scripted failure or hold of the method.
  std::optional<::grpc::Status> Scripted(::grpc::ServerContext& ctx, const std::string& method) {
    std::unique_lock lock(f_.mu_);
    // Each call uses up one queued failure, oldest first; holds apply only once the method's queue
    // is empty.
    if (auto it = f_.failures_.find(method); it != f_.failures_.end() && !it->second.empty()) {
      ::grpc::Status s = it->second.front();
      it->second.pop_front();
      return s;
    }
    if (auto it = f_.holds_.find(method); it != f_.holds_.end() && it->second > 0) {
      // One hold is spent per call. held_ counts the calls waiting right now, and the notify wakes
      // WaitHeld; wait_for gives up mu_ while it sleeps, so Release and other calls can proceed.
      --it->second;
      ++f_.held_;
      f_.cv_.notify_all();
      // The client's cancellation is seen by polling; bounded at 10s.
      for (int i = 0; i < 2000 && !f_.released_ && !ctx.IsCancelled(); ++i)
        f_.cv_.wait_for(lock, std::chrono::milliseconds(5));
      --f_.held_;
      return ::grpc::Status(::grpc::StatusCode::CANCELLED, "held call ended");
    }
    return std::nullopt;
  }

  // The policy of a resource, made empty with a first etag when there is none.
  iampb::Policy& StoredPolicy(const std::string& resource) {
    // The caller must hold mu_ for as long as it uses the returned reference. An existing policy
    // is left untouched.
    auto [it, added] = f_.policies_.try_emplace(resource);
    if (added) it->second.set_etag(platform::Sprintf("policy-etag-%d", f_.next_id_++));
    return it->second;
  }

  FakeIamServer& f_;
};

FakeIamServer::FakeIamServer(Transport transport, std::string email_domain)
    : email_domain_(std::move(email_domain)), transport_(transport), service_(std::make_unique<Service>(*this)) {
  std::shared_ptr<::grpc::ServerCredentials> creds;
  if (transport_ == Transport::kTls) {
    const TestCertificate& cert = LoopbackCertificate();
    ::grpc::SslServerCredentialsOptions ssl;
    ssl.pem_key_cert_pairs.push_back({cert.private_key_pem, cert.certificate_pem});
    creds = ::grpc::SslServerCredentials(ssl);
  } else {
    creds = ::grpc::InsecureServerCredentials();
  }
  ::grpc::ServerBuilder builder;
  // BuildAndStart fills port_ with the port chosen, so it can be checked only after that call.
  builder.AddListeningPort("127.0.0.1:0", creds, &port_);
  builder.RegisterService(service_.get());
  server_ = builder.BuildAndStart();
  if (!server_ || port_ == 0) {
    std::fprintf(stderr, "fake IAM server: cannot listen on 127.0.0.1\n");
    std::abort();
  }
}

FakeIamServer::~FakeIamServer() {
  // Shutdown waits for running calls to finish, so held ones are let go first.
  Release();
  server_->Shutdown();
  server_->Wait();
}

std::string FakeIamServer::Endpoint() const { return platform::Sprintf("127.0.0.1:%d", port_); }

// The certificate is its own root, so clients trust it directly; without TLS there is nothing to
// trust and the result is empty.
std::string FakeIamServer::RootCertificates() const {
  return transport_ == Transport::kTls ? LoopbackCertificate().certificate_pem : std::string();
}

void FakeIamServer::FailNext(const std::string& method, ::grpc::StatusCode code, std::string message) {
  std::lock_guard lock(mu_);
  failures_[method].emplace_back(code, std::move(message));
}

void FakeIamServer::HoldNext(const std::string& method) {
  std::lock_guard lock(mu_);
  // Holds add up: two calls to HoldNext hold the next two calls of that method.
  ++holds_[method];
}

bool FakeIamServer::WaitHeld() {
  std::unique_lock lock(mu_);
  // Returns at once if a call is already held, and false if none is within 10 seconds.
  return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return held_ > 0; });
}

void FakeIamServer::Release() {
  std::lock_guard lock(mu_);
  // The flag stays set, so a hold reached after this ends immediately with CANCELLED.
  released_ = true;
  cv_.notify_all();
}

void FakeIamServer::PutServiceAccount(const iampb::ServiceAccount& account) {
  std::lock_guard lock(mu_);
  // Stored as given, etag included, replacing any account of that name without a check.
  accounts_[account.name()] = account;
}

std::optional<iampb::ServiceAccount> FakeIamServer::ServiceAccount(const std::string& name) const {
  std::lock_guard lock(mu_);
  auto it = accounts_.find(name);
  if (it == accounts_.end()) return std::nullopt;
  return it->second;
}

void FakeIamServer::PutPolicy(const std::string& resource, const iampb::Policy& policy) {
  std::lock_guard lock(mu_);
  // Needs no matching account, but the policy calls answer NOT_FOUND until there is one.
  policies_[resource] = policy;
}

std::optional<iampb::Policy> FakeIamServer::Policy(const std::string& resource) const {
  std::lock_guard lock(mu_);
  // Unlike GetIamPolicy, this lookup creates nothing, so a test can tell whether a policy was ever
  // stored.
  auto it = policies_.find(resource);
  if (it == policies_.end()) return std::nullopt;
  return it->second;
}

std::map<std::string, iampb::ServiceAccount> FakeIamServer::ServiceAccounts() const {
  std::lock_guard lock(mu_);
  return accounts_;
}

std::map<std::string, iampb::Policy> FakeIamServer::Policies() const {
  std::lock_guard lock(mu_);
  return policies_;
}

void FakeIamServer::SetChecks(Checks checks) {
  // Replaces both checks together; one left empty is skipped.
  std::lock_guard lock(mu_);
  checks_ = std::move(checks);
}

void FakeIamServer::OnCall(std::function<void(const RecordedCall&)> hook) {
  std::lock_guard lock(mu_);
  // A call that has already copied the previous hook may still run it after this returns.
  on_call_ = std::move(hook);
}

std::vector<RecordedCall> FakeIamServer::Calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

std::vector<std::string> FakeIamServer::Methods() const {
  // The order is that in which Begin recorded the calls, not that in which they finished.
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const RecordedCall& c : calls_) out.push_back(c.method);
  return out;
}

}  // namespace torvane_testing::fakegrpc
