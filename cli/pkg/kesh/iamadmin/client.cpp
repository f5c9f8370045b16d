/*
 * Turns calls on plain structs into unary gRPC calls. A public method fills a request message and
 * hands it with the matching stub method to Impl::Call, which runs it through the connection and
 * converts the response with a FromProto overload; ToProto does the reverse for accounts and
 * policies being written. New is where connection and stub are tied to one channel, so a usable
 * client starts there.
 */
#include "cli/pkg/kesh/iamadmin/client.h"

#include <grpcpp/grpcpp.h>

#include "cli/pkg/kesh/iamadmin/iam_admin.grpc.pb.h"

namespace cli::kesh::iamadmin {
namespace {

namespace pb = ::torvane::iam::admin::v1;
using platform::Context;
using platform::Result;

// Initialisation is by position, in the order the struct declares its fields. All seven are
// strings, so a swapped pair would still compile.
ServiceAccount FromProto(const pb::ServiceAccount& p) {
  return ServiceAccount{p.name(),         p.project_id(), p.unique_id(),       p.email(),
                        p.display_name(), p.etag(),       p.oauth2_client_id()};
}

pb::ServiceAccount ToProto(const ServiceAccount& a) {
  pb::ServiceAccount p;
  p.set_name(a.name);
  p.set_project_id(a.project_id);
  p.set_unique_id(a.unique_id);
  p.set_email(a.email);
  p.set_display_name(a.display_name);
  p.set_etag(a.etag);
  p.set_oauth2_client_id(a.oauth2_client_id);
  return p;
}

Policy FromProto(const pb::Policy& p) {
  Policy out;
  out.version = p.version();
  out.etag = p.etag();
  for (const pb::Binding& b : p.bindings()) {
    // Binding and member order is kept, so a policy that is read and sent back compares equal.
    Binding binding{b.role(), {b.members().begin(), b.members().end()}, std::nullopt};
    // Presence is tested, not content: a condition with four empty strings stays a condition, and
    // an absent one becomes nullopt.
    if (b.has_condition()) {
      const pb::Expr& c = b.condition();
      binding.condition = Expr{c.expression(), c.title(), c.description(), c.location()};
    }
    out.bindings.push_back(std::move(binding));
  }
  return out;
}

pb::Policy ToProto(const Policy& policy) {
  pb::Policy p;
  p.set_version(policy.version);
  p.set_etag(policy.etag);
  for (const Binding& b : policy.bindings) {
    pb::Binding* out = p.add_bindings();
    out->set_role(b.role);
    for (const std::string& m : b.members) out->add_members(m);
    if (b.condition) {
      // mutable_condition() creates the submessage, so it stays inside the `if`; calling it for an
      // unconditional binding would make has_condition() true.
      pb::Expr* c = out->mutable_condition();
      c->set_expression(b.condition->expression);
      c->set_title(b.condition->title);
      c->set_description(b.condition->description);
      c->set_location(b.condition->location);
    }
  }
  return p;
}

}  // namespace

struct Client::Impl {
  platform::grpc::Connection conn;
  std::unique_ptr<pb::IamAdmin::Stub> stub;

  // One unary call: the request goes out, the response comes back converted.
  template <class Req, class Resp, class Method>
  auto Call(const Context& ctx, Method method, const Req& req) const -> Result<decltype(FromProto(Resp()))> {
    // Resp picks the FromProto overload and with it the result type: pb::Policy gives
    // Result<Policy>.
    Resp resp;
    TV_TRY_STATUS(conn.Invoke(ctx, [&](::grpc::ClientContext& cc) { return (stub.get()->*method)(&cc, req, &resp); }));
    return FromProto(resp);
  }
};

Client::Client(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defaulted here because unique_ptr needs the complete Impl to
// delete it. A moved-from client has a null impl_, which the methods dereference, so it can only
// be assigned to or destroyed.
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Result<Client> Client::New(platform::grpc::ChannelOptions options) {
  if (options.endpoint.empty()) options.endpoint = std::string(kDefaultEndpoint);
  TV_TRY(platform::grpc::Connection conn, platform::grpc::Dial(options));
  auto impl = std::make_unique<Impl>();
  // The stub takes its channel from conn before the next line moves conn away; the order matters.
  impl->stub = pb::IamAdmin::NewStub(conn.channel());
  impl->conn = std::move(conn);
  return Client(std::move(impl));
}

const std::string& Client::Endpoint() const { return impl_->conn.endpoint(); }

Result<ServiceAccount> Client::GetServiceAccount(const Context& ctx, const std::string& name) const {
  pb::GetServiceAccountRequest req;
  req.set_name(name);
  return impl_->Call<pb::GetServiceAccountRequest, pb::ServiceAccount>(ctx, &pb::IamAdmin::Stub::GetServiceAccount,
                                                                        req);
}

Result<ServiceAccount> Client::CreateServiceAccount(const Context& ctx, const std::string& parent,
                                                    const std::string& account_id,
                                                    const ServiceAccount& account) const {
  pb::CreateServiceAccountRequest req;
  // The parent travels in the request's `name` field; the new account's short id has its own
  // field.
  req.set_name(parent);
  req.set_account_id(account_id);
  *req.mutable_service_account() = ToProto(account);
  return impl_->Call<pb::CreateServiceAccountRequest, pb::ServiceAccount>(
      ctx, &pb::IamAdmin::Stub::CreateServiceAccount, req);
}

Result<ServiceAccount> Client::UpdateServiceAccount(const Context& ctx, const ServiceAccount& account) const {
  // The account message is itself the request, without a wrapper. The temporary lives until Call
  // returns.
  return impl_->Call<pb::ServiceAccount, pb::ServiceAccount>(ctx, &pb::IamAdmin::Stub::UpdateServiceAccount,
                                                             ToProto(account));
}

Result<Policy> Client::GetIamPolicy(const Context& ctx, const std::string& resource) const {
  pb::GetIamPolicyRequest req;
  req.set_resource(resource);
  return impl_->Call<pb::GetIamPolicyRequest, pb::Policy>(ctx, &pb::IamAdmin::Stub::GetIamPolicy, req);
}

Result<Policy> Client::SetIamPolicy(const Context& ctx, const std::string& resource, const Policy& policy) const {
  pb::SetIamPolicyRequest req;
  req.set_resource(resource);
  *req.mutable_policy() = ToProto(policy);
  // The result carries the etag after the write, which a following write has to send.
  return impl_->Call<pb::SetIamPolicyRequest, pb::Policy>(ctx, &pb::IamAdmin::Stub::SetIamPolicy, req);
}

}  // namespace cli::kesh::iamadmin
