// A generic typed REST client: one service (its method table), the options it
// was built with, and calls by method id.
//
//   TV_TRY(Client c, Client::New(kServiceUsage, {WithTokenSource(ts),
//                                                WithUserAgent("torvanecli/beta")}));
//   TV_TRY(json svc, c.Call(ctx, "services.get", {{"name", full_name}}));
//
// Every request carries the user agent, the x-zent-api-client header and the
// query parameters alt=json and prettyPrint=false; a body goes out as JSON.
// Answers outside 200..299 fail with the API error (api_error.h) as payload.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/context.h"
#include "platform/error.h"
#include "platform/http/http.h"
#include "platform/http/token.h"
#include "platform/rest/api_error.h"
#include "platform/rest/service.h"

namespace platform::rest {

struct MediaUpload;

// The value of the x-zent-api-client header.
std::string ApiClientHeader();

// One setting for a client constructor, in the order given.
struct ClientOption {
  enum class Kind { kTokenSource, kUserAgent, kEndpoint, kTransport };
  Kind kind;
  http::TokenSourcePtr token_source = nullptr;
  std::string text = {};
  http::TransportPtr transport = nullptr;

  static ClientOption WithTokenSource(http::TokenSourcePtr source);
  static ClientOption WithUserAgent(std::string user_agent);
  // Replaces the service's base URL.
  static ClientOption WithEndpoint(std::string endpoint);
  // The transport under the token layer (default: libcurl with the default
  // options, built once per process).
  static ClientOption WithTransport(http::TransportPtr transport);
};
using ClientOptions = std::vector<ClientOption>;

struct CallArgs {
  // Path parameters.
  Params path;
  // Query parameters, added after alt and prettyPrint.
  std::multimap<std::string, std::string> query = {};
  std::optional<nlohmann::json> body = std::nullopt;
};

class Client {
 public:
  static Result<Client> New(const Service& service, const ClientOptions& options);

  const Service& service() const { return *service_; }
  const std::string& BaseURL() const { return base_url_; }
  const std::string& UserAgent() const { return user_agent_; }

  // Sends one request of the method and returns the decoded answer (null for
  // an empty answer).
  Result<nlohmann::json> Call(const Context& ctx, std::string_view method, const CallArgs& args) const;

  // Calls a list method page by page, following nextPageToken, and hands
  // each page to fn; stops at the first error of a call or of fn.
  Status Pages(const Context& ctx, std::string_view method, const CallArgs& args,
               const std::function<Status(const nlohmann::json& page)>& fn) const;
  // All items of every page of a list method, in order.
  Result<std::vector<nlohmann::json>> ListAll(const Context& ctx, std::string_view method,
                                              const CallArgs& args) const;

  // The full URL of a method call (base URL, expanded path, query).
  Result<std::string> URLFor(const Method& m, const CallArgs& args) const;

  // Sends the record (args.body) and the media of a method that takes media
  // (its table row names the upload path) and returns the decoded answer:
  // in one multipart request when the media fits one chunk, else in a
  // resumable session of chunks (media_upload.h).
  Result<nlohmann::json> Upload(const Context& ctx, std::string_view method, const CallArgs& args,
                                const MediaUpload& upload) const;

 private:
  Client() = default;
  const Service* service_ = nullptr;
  std::string base_url_;
  std::string user_agent_;
  http::TransportPtr transport_;
};

}  // namespace platform::rest
