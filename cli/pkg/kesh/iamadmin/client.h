// The IAM administration client: service accounts of a project and the
// access policies on them, over gRPC (iam_admin.proto). Each call asks the
// connection's token source for a token, carries the run context's
// cancellation, and fails with the platform::grpc status error, so
// platform::grpc::CodeOf tells NotFound and the other codes apart.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/context.h"
#include "platform/error.h"
#include "platform/format.h"
#include "platform/grpc/channel.h"

namespace cli::kesh::iamadmin {

// The service's address when no endpoint override is given.
inline constexpr std::string_view kDefaultEndpoint = "iam.zentaraapis.com:443";

struct ServiceAccount {
  static constexpr const char* kGoType = "iamadmin.ServiceAccount";
  std::string name{};  // "projects/P/serviceAccounts/EMAIL"
  std::string project_id{};
  std::string unique_id{};
  std::string email{};
  std::string display_name{};
  std::string etag{};
  std::string oauth2_client_id{};

  bool operator==(const ServiceAccount&) const = default;
  auto GoFields() const {
    using platform::Field;
    return std::tuple{Field("Name", name),   Field("ProjectId", project_id),     Field("UniqueId", unique_id),
                      Field("Email", email), Field("DisplayName", display_name), Field("Etag", etag),
                      Field("Oauth2ClientId", oauth2_client_id)};
  }
};

// A binding's condition.
struct Expr {
  static constexpr const char* kGoType = "iamadmin.Expr";
  std::string expression{};
  std::string title{};
  std::string description{};
  std::string location{};

  bool operator==(const Expr&) const = default;
  auto GoFields() const {
    using platform::Field;
    return std::tuple{Field("Expression", expression), Field("Title", title), Field("Description", description),
                      Field("Location", location)};
  }
};

struct Binding {
  static constexpr const char* kGoType = "iamadmin.Binding";
  std::string role{};
  std::vector<std::string> members{};
  std::optional<Expr> condition{};

  bool operator==(const Binding&) const = default;
  auto GoFields() const {
    using platform::Field;
    return std::tuple{Field("Role", role), Field("Members", members), Field("Condition", condition)};
  }
};

struct Policy {
  static constexpr const char* kGoType = "iamadmin.Policy";
  int version = 0;
  std::vector<Binding> bindings{};
  std::string etag{};  // send back what was read

  bool operator==(const Policy&) const = default;
  auto GoFields() const {
    using platform::Field;
    return std::tuple{Field("Version", version), Field("Bindings", bindings), Field("Etag", etag)};
  }
};

class Client {
 public:
  // Connects to options.endpoint, or to kDefaultEndpoint when it is empty.
  static platform::Result<Client> New(platform::grpc::ChannelOptions options);
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  const std::string& Endpoint() const;

  // The account of a resource name; NotFound when there is none.
  platform::Result<ServiceAccount> GetServiceAccount(const platform::Context& ctx, const std::string& name) const;
  // Creates account `account_id` in the project `parent` ("projects/P")
  // with the fields of `account` that the service takes (the display name).
  platform::Result<ServiceAccount> CreateServiceAccount(const platform::Context& ctx, const std::string& parent,
                                                        const std::string& account_id,
                                                        const ServiceAccount& account) const;
  // Writes the account named by account.name.
  platform::Result<ServiceAccount> UpdateServiceAccount(const platform::Context& ctx,
                                                        const ServiceAccount& account) const;
  platform::Result<Policy> GetIamPolicy(const platform::Context& ctx, const std::string& resource) const;
  // Replaces the whole policy; the service refuses it (Aborted) when the
  // policy's etag is not that of the stored one.
  platform::Result<Policy> SetIamPolicy(const platform::Context& ctx, const std::string& resource,
                                        const Policy& policy) const;

 private:
  struct Impl;
  explicit Client(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace cli::kesh::iamadmin
