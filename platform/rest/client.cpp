/*
 * Calls the JSON methods that a Service describes. Client::New folds the options into a base URL,
 * a user agent and a transport; Call then looks up the method, builds the URL, sends the request,
 * checks the status and parses the answer. Pages repeats Call with each page token, and ListAll
 * gathers the items of those pages into one list.
 */
#include "platform/rest/client.h"

#include <nlohmann/json.hpp>

#include "platform/http/curl_transport.h"
#include "platform/http/dump.h"
#include "platform/http/url.h"
#include "platform/json.h"
#include "platform/rest/pages.h"

namespace platform::rest {
namespace {

// Built on first use, once even with several threads, and shared by the clients that are given no
// transport.
http::TransportPtr SharedTransport() {
  static const http::TransportPtr t = http::NewCurlTransport(http::DefaultTransportOptions());
  return t;
}

}  // namespace

// Takes the two-digit year out of __cplusplus: 202002 / 100 is 2020, and 2020 % 100 is 20, giving
// "gl-cpp/20".
std::string ApiClientHeader() { return Sprintf("gl-cpp/%d torvane-rest/1", static_cast<int>(__cplusplus / 100 % 100)); }

ClientOption ClientOption::WithTokenSource(http::TokenSourcePtr source) {
  return ClientOption{.kind = Kind::kTokenSource, .token_source = std::move(source)};
}
ClientOption ClientOption::WithUserAgent(std::string user_agent) {
  return ClientOption{.kind = Kind::kUserAgent, .text = std::move(user_agent)};
}
ClientOption ClientOption::WithEndpoint(std::string endpoint) {
  return ClientOption{.kind = Kind::kEndpoint, .text = std::move(endpoint)};
}
ClientOption ClientOption::WithTransport(http::TransportPtr transport) {
  return ClientOption{.kind = Kind::kTransport, .transport = std::move(transport)};
}

Result<Client> Client::New(const Service& service, const ClientOptions& options) {
  Client c;
  // Only the address is kept, so the service must outlive the client.
  c.service_ = &service;
  c.base_url_ = std::string(service.base_url);
  http::TokenSourcePtr tokens;
  http::TransportPtr base;
  // Options apply in order, so a later one of the same kind replaces an earlier one.
  for (const ClientOption& o : options) {
    switch (o.kind) {
      case ClientOption::Kind::kTokenSource: tokens = o.token_source; break;
      case ClientOption::Kind::kUserAgent: c.user_agent_ = o.text; break;
      case ClientOption::Kind::kEndpoint: c.base_url_ = o.text; break;
      case ClientOption::Kind::kTransport: base = o.transport; break;
    }
  }
  // The transports are joined after the loop, so the token source and the transport may be given
  // in either order. The token layer wraps the base, whichever base was chosen.
  if (!base) base = SharedTransport();
  c.transport_ = tokens ? http::NewBearerTransport(tokens, base) : base;
  return c;
}

Result<std::string> Client::URLFor(const Method& m, const CallArgs& args) const {
  TV_TRY(std::string path, ExpandPath(m.path, args.path));
  std::string url = base_url_;
  if (!url.empty() && url.back() != '/') url += '/';
  url += path;
  // These two are fixed. A multimap would keep a caller's value beside them and send both, so the
  // loop leaves the caller's out; other keys may repeat.
  std::multimap<std::string, std::string> query = {{"alt", "json"}, {"prettyPrint", "false"}};
  for (const auto& [k, v] : args.query)
    if (k != "alt" && k != "prettyPrint") query.emplace(k, v);
  return url + "?" + http::EncodeQuery(query);
}

Result<nlohmann::json> Client::Call(const Context& ctx, std::string_view method, const CallArgs& args) const {
  const Method* m = service_->Find(method);
  // An unknown method fails here, before anything is sent.
  if (!m) return Fail(NewError("%s: no method %q", service_->name, std::string(method)));
  TV_TRY(std::string url, URLFor(*m, args));
  http::Request req;
  req.method = std::string(m->http_method);
  req.url = std::move(url);
  req.context = ctx;
  if (!user_agent_.empty()) req.header.Set("User-Agent", user_agent_);
  req.header.Set("x-zent-api-client", ApiClientHeader());
  req.header.Set("Accept", "application/json");
  std::vector<std::string> secrets;
  if (m->body == Body::kRequired) {
    req.header.Set("Content-Type", "application/json");
    // A method that requires a body gets an empty object when the caller gives none.
    req.body = args.body ? args.body->dump() : std::string("{}");
    // Collected from the request so that CheckResponse can redact them if the server echoes them
    // in an error.
    if (args.body) secrets = http::SecretValuesOf(*args.body);
  }
  TV_TRY(http::Response resp, transport_->RoundTrip(req));
  TV_TRY_STATUS(CheckResponse(resp, secrets));
  // A success without content gives a null JSON value; blank text would otherwise fail to parse.
  if (resp.status == 204 || resp.body.find_first_not_of(" \t\r\n") == std::string::npos) return nlohmann::json();
  auto out = ParseJSON(resp.body);
  if (!out)
    return Fail(NewError("%s %s: %s in the answer (status %d)", req.method, http::RedactURL(req.url), out.error(),
                         resp.status));
  return std::move(*out);
}

Status Client::Pages(const Context& ctx, std::string_view method, const CallArgs& args,
                     const std::function<Status(const nlohmann::json& page)>& fn) const {
  // A copy of our own, as the token changes from page to page while the caller's arguments must
  // not.
  CallArgs page_args = args;
  return FollowPages(method, [&](const std::string& token) -> Result<std::string> {
    // emplace on a multimap adds and does not replace, so the previous token has to go first. A
    // pageToken given by the caller is dropped as well.
    page_args.query.erase("pageToken");
    if (!token.empty()) page_args.query.emplace("pageToken", token);
    TV_TRY(nlohmann::json page, Call(ctx, method, page_args));
    TV_TRY_STATUS(fn(page));
    auto next = page.is_object() ? page.find("nextPageToken") : page.end();
    // A missing or non-string token, or a page that is not an object, gives the empty token.
    if (!page.is_object() || next == page.end() || !next->is_string()) return std::string();
    return next->get<std::string>();
  });
}

Result<std::vector<nlohmann::json>> Client::ListAll(const Context& ctx, std::string_view method,
                                                    const CallArgs& args) const {
  // Looked up here as well as in Call, because the method names the member that holds a page's
  // items.
  const Method* m = service_->Find(method);
  if (!m) return Fail(NewError("%s: no method %q", service_->name, std::string(method)));
  std::vector<nlohmann::json> items;
  std::string member(m->items);
  TV_TRY_STATUS(Pages(ctx, method, args, [&](const nlohmann::json& page) -> Status {
    // A page without that array adds nothing and is not an error. If a later page fails, the error
    // is returned and the items gathered so far are discarded.
    if (auto it = page.find(member); it != page.end() && it->is_array())
      for (const auto& item : *it) items.push_back(item);
    return Ok();
  }));
  return items;
}

}  // namespace platform::rest
