/*
 * Reads single objects from a Kubernetes API server over HTTP. DynamicClient::New checks a
 * RESTConfig and turns it into a host prefix, token, timeout and transport; Get builds the address
 * with ObjectURL, sends one request and decodes the answer. An answer that is not Ok becomes an
 * Error carrying a StatusError, which ReasonForError and IsNotFound later look up in the error
 * chain. Transport failures are passed on without that payload, so callers can tell the two apart.
 */
#include <utility>

#include "platform/http/curl_transport.h"
#include "platform/http/url.h"
#include "platform/kube/kube.h"

namespace platform::kube {
namespace {

// What an error answer without a Status document means.
std::pair<std::string, std::string> ReasonOfCode(int code) {
  switch (code) {
    case 400: return {"BadRequest", "the server rejected our request for an unknown reason"};
    case 401: return {"Unauthorized", "the server has asked for the client to provide credentials"};
    case 403: return {"Forbidden", "the server does not allow access to the requested resource"};
    case 404: return {"NotFound", "the server could not find the requested resource"};
    case 405: return {"MethodNotAllowed", "the server does not allow this method on the requested resource"};
    case 409: return {"Conflict", "the server reported a conflict"};
    case 410: return {"Expired", "the server reported the resource has expired"};
    case 429: return {"TooManyRequests", "the server has received too many requests and has asked us to try again later"};
    case 500: return {"InternalError", "an error on the server has prevented the request from succeeding"};
    case 503: return {"ServiceUnavailable", "the server is currently unable to handle the request"};
    case 504: return {"Timeout", "the server was unable to return a response in the time allotted"};
    // Codes without a case, such as 502, keep their number in the message because the reason
    // "Unknown" does not tell it.
    default: return {"Unknown", Sprintf("the server responded with the status code %d but did not return more information", code)};
  }
}

Error StatusErrorFrom(const http::Response& r) {
  StatusError st;
  st.Code = r.status;
  auto body = nlohmann::json::parse(r.body, nullptr, false);
  // A body that is no JSON is discarded rather than thrown on, fails is_object(), and leaves the
  // HTTP status as the only source.
  if (body.is_object() && body.value("kind", "") == "Status") {
    if (body.contains("reason") && body["reason"].is_string()) st.Reason = body["reason"].get<std::string>();
    if (body.contains("message") && body["message"].is_string()) st.Message = body["message"].get<std::string>();
    if (body.contains("code") && body["code"].is_number_integer()) st.Code = body["code"].get<int>();
  }
  // Must follow the read of the body's code, which replaces the HTTP status: an HTTP 500 whose
  // Status says code 404 without a reason yields "NotFound". Reason and message are filled in
  // separately, so a document with one of them keeps it.
  auto [reason, message] = ReasonOfCode(st.Code);
  if (st.Reason.empty()) st.Reason = reason;
  if (st.Message.empty()) st.Message = message;
  return Error(st.Message).WithPayload(st);
}

}  // namespace

std::string GroupVersionResource::String() const {
  // The core group's empty name leaves a leading slash: "/v1, Resource=namespaces".
  return Sprintf("%s/%s, Resource=%s", Group, Version, Resource);
}

std::string ReasonForError(const Error& err) {
  // An error without a StatusError, such as a timeout, gives "", so IsNotFound is false for it and
  // an unreachable server is not mistaken for a missing object.
  const StatusError* st = err.Find<StatusError>();
  return st ? st->Reason : "";
}

bool IsNotFound(const Error& err) { return ReasonForError(err) == "NotFound"; }

std::string RESTConfig::String() const {
  // An empty secret stays empty, so the text still shows whether one was set.
  auto mask = [](const std::string& s) { return s.empty() ? std::string() : std::string("--- REDACTED ---"); };
  return Sprintf("&RESTConfig{Host:%q, BearerToken:%q, CAData:%d bytes, CertData:%d bytes, KeyData:%q}", Host,
                 mask(BearerToken), CAData.size(), CertData.size(), mask(KeyData));
}

Result<DynamicClient> DynamicClient::New(const RESTConfig& config) {
  if (config.Host.empty()) return Fail("host must be a URL or a host:port pair");
  std::string host = config.Host;
  if (host.find("://") == std::string::npos) host = "https://" + host;
  auto url = http::ParseURL(host);
  if (!url) return Fail(Errorf("host must be a URL or a host:port pair: %w", url.error()));
  if (url->host.empty()) return Fail(NewError("host must be a URL or a host:port pair: %q", config.Host));
  // Both empty or both set pass; one alone is refused here, before any request.
  if (config.CertData.empty() != config.KeyData.empty())
    return Fail("client certificate and key must be given together");
  DynamicClient c;
  while (host.ends_with('/')) host.pop_back();
  c.host_ = host;
  c.token_ = config.BearerToken;
  c.timeout_ = config.Timeout;
  // A given transport makes the CA, certificate and key fields unused; token and timeout still
  // apply, as Get sets them on each request.
  if (config.Transport) {
    c.transport_ = config.Transport;
  } else {
    http::TransportOptions o;
    o.ca_pem = config.CAData;
    // The environment's CA file is asked for only when the config brings no CA of its own.
    o.ca_file_from_environment = config.CAData.empty();
    o.client_cert_pem = config.CertData;
    o.client_key_pem = config.KeyData;
    c.transport_ = http::NewCurlTransport(std::move(o));
  }
  return c;
}

std::string DynamicClient::ObjectURL(const GroupVersionResource& gvr, std::string_view ns,
                                     std::string_view name) const {
  // The core group lives under "/api/v1", named groups under "/apis/GROUP/VERSION".
  std::string url = host_ + (gvr.Group.empty() ? "/api/" : "/apis/" + gvr.Group + "/") + gvr.Version;
  if (!ns.empty()) url += "/namespaces/" + http::PathEscape(ns);
  url += "/" + gvr.Resource;
  if (!name.empty()) url += "/" + http::PathEscape(name);
  return url;
}

Result<nlohmann::json> DynamicClient::Get(const Context& ctx, const GroupVersionResource& gvr, std::string_view ns,
                                          std::string_view name) const {
  // Without a name ObjectURL yields the collection's address, and the answer would be a list
  // instead of one object.
  if (name.empty()) return Fail("resource name may not be empty");
  http::Request req;
  req.method = "GET";
  req.url = ObjectURL(gvr, ns, name);
  req.context = ctx;
  req.timeout = timeout_;
  req.header.Set("Accept", "application/json");
  req.header.Set("User-Agent", "torvanecli");
  if (!token_.empty()) req.header.Set("Authorization", "Bearer " + token_);
  TV_TRY(http::Response r, transport_->RoundTrip(req));
  if (!r.Ok()) return Fail(StatusErrorFrom(r));
  auto body = nlohmann::json::parse(r.body, nullptr, false);
  // Valid JSON of another type, such as "[]", is refused too, so callers can index the result by
  // key.
  if (body.is_discarded() || !body.is_object())
    return Fail(NewError("unable to decode the answer of %s %s as an object", req.method, req.url));
  return body;
}

}  // namespace platform::kube
