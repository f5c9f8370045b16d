#include "provider/core/request.h"

#include <set>

#include <re2/re2.h>

#include "platform/http/url.h"
#include "platform/rest/api_error.h"
#include "provider/core/api_clients.h"
#include "provider/core/config.h"
#include "provider/core/http_client.h"
#include "provider/core/logging.h"
#include "provider/core/mutexkv.h"
#include "provider/core/text.h"
#include "provider/core/utils.h"

namespace provider::core {

using nlohmann::json;
using platform::Error;
using platform::Result;
using platform::Status;

std::string encodeRequestBody(const json& body) {
  std::string text = body.dump();
  std::string out;
  out.reserve(text.size() + 1);
  for (char c : text) {
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else out += c;
  }
  out += '\n';
  return out;
}

Result<std::string> addQueryParams(const std::string& rawurl, const std::map<std::string, std::string>& params) {
  return platform::http::SetQueryParams(rawurl, params);
}

Result<json> sendRequestWithTimeout(const Config& config, const std::string& method, const std::string& project,
                                    const std::string& rawurl, const std::optional<json>& body,
                                    platform::Duration timeout,
                                    const std::vector<RetryErrorPredicateFunc>& errorRetryPredicates) {
  if (!config.client) return platform::Fail("the provider's HTTP client is not configured");
  platform::http::Header header;
  header.Set("User-Agent", config.userAgent);
  header.Set("Content-Type", "application/json");
  if (config.UserProjectOverride && !project.empty()) header.Set("X-Zent-User-Project", project);

  std::optional<platform::http::Response> res;
  Status st = retryTimeDuration(
      [&]() -> Status {
        platform::http::Request req;
        req.method = method;
        if (body) req.body = encodeRequestBody(*body);
        TV_TRY(req.url, addQueryParams(rawurl, {{"alt", "json"}}));
        req.header = header;
        req.context = config.context;
        auto r = config.client->Do(std::move(req));
        if (!r) {
          res.reset();
          return platform::Fail(r.error());
        }
        res = std::move(*r);
        return platform::rest::CheckResponse(*res);
      },
      timeout == platform::Duration::zero() ? std::chrono::hours(1) : timeout, errorRetryPredicates,
      config.client->clock());
  if (!st) return platform::Fail(st.error());
  if (!res)
    return platform::Fail(
        "Unable to parse server response. This is most likely a varozudaz problem, please file a bug at "
        "https://torvane.dev/issues.");
  if (res->status == 204) return json(nullptr);
  json doc = json::parse(res->body, nullptr, false);
  if (doc.is_discarded()) return platform::Fail(platform::NewError("invalid character in response body of %s %s", method, platform::http::RedactURL(rawurl)));
  // Callers read members of the answer: anything but an object is an error.
  if (!doc.is_object())
    return platform::Fail(platform::NewError("the response body of %s %s is a JSON %s, not an object", method,
                                             platform::http::RedactURL(rawurl), doc.type_name()));
  return doc;
}

Result<json> sendRequest(const Config& config, const std::string& method, const std::string& project,
                         const std::string& rawurl, const std::optional<json>& body,
                         const std::vector<RetryErrorPredicateFunc>& errorRetryPredicates) {
  return sendRequestWithTimeout(config, method, project, rawurl, body, DefaultRequestTimeout, errorRetryPredicates);
}

namespace {

const re2::RE2& placeholderPattern() {
  static const re2::RE2* re = new re2::RE2("{{([%[:word:]]+)}}");
  return *re;
}

bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

using ReplaceFunc = std::function<std::string(const std::string& name)>;

Result<ReplaceFunc> buildReplacementFunc(const platform::vz::ResourceDataAccess& d, const Config* config,
                                         const std::string& linkTmpl) {
  std::string project, projectIdOrProject, region, zone;
  auto needConfig = [&]() -> Status {
    if (!config) return platform::Fail("the provider's configuration is not available");
    return platform::Ok();
  };
  if (contains(linkTmpl, "{{project}}")) {
    TV_TRY_STATUS(needConfig());
    TV_TRY(project, getProjectFromSchema("project", d, *config));
  }
  if (contains(linkTmpl, "{{project_id_or_project}}")) {
    auto [v, ok] = d.GetOkExists("project_id");
    if (ok && v.is_string() && !v.get<std::string>().empty()) {
      projectIdOrProject = v.get<std::string>();
    } else {
      TV_TRY_STATUS(needConfig());
      TV_TRY(projectIdOrProject, getProjectFromSchema("project", d, *config));
    }
  }
  if (contains(linkTmpl, "{{region}}")) {
    TV_TRY_STATUS(needConfig());
    TV_TRY(region, getRegionFromSchema("region", "zone", d, *config));
  }
  if (contains(linkTmpl, "{{zone}}")) {
    TV_TRY_STATUS(needConfig());
    TV_TRY(zone, getZone(d, *config));
  }
  return ReplaceFunc([=, &d](const std::string& name) -> std::string {
    if (name == "project") return project;
    if (name == "project_id_or_project") return projectIdOrProject;
    if (name == "region") return region;
    if (name == "zone") return zone;
    if (name.starts_with("%")) {
      auto [v, ok] = d.GetOkExists(name.substr(1));
      if (ok) return platform::http::PathSegmentEscape(valueText(v));
    } else {
      auto [v, ok] = d.GetOkExists(name);
      if (ok) return valueText(v);
    }
    // Only the base-path fields of the configuration can be named, so no
    // template can put a credential into a URL.
    if (config)
      if (const std::string* p = config->BasePathByName(name)) return *p;
    return "";
  });
}

}  // namespace

Result<std::string> replaceVarsRecursive(const platform::vz::ResourceDataAccess& d, const Config* config,
                                         const std::string& linkTmpl, int depth) {
  if (depth > 10) return platform::Fail("Recursive substitution detcted");
  TV_TRY(ReplaceFunc f, buildReplacementFunc(d, config, linkTmpl));
  const re2::RE2& re = placeholderPattern();
  std::string out;
  re2::StringPiece rest(linkTmpl);
  re2::StringPiece match[2];
  while (!rest.empty() && re.Match(rest, 0, rest.size(), re2::RE2::UNANCHORED, match, 2)) {
    size_t before = static_cast<size_t>(match[0].data() - rest.data());
    out.append(rest.data(), before);
    out += f(std::string(match[1].data(), match[1].size()));
    rest.remove_prefix(before + match[0].size());
  }
  out.append(rest.data(), rest.size());
  if (re2::RE2::PartialMatch(out, re)) return replaceVarsRecursive(d, config, out, depth + 1);
  return out;
}

Result<std::string> replaceVars(const platform::vz::ResourceDataAccess& d, const Config* config,
                                const std::string& linkTmpl) {
  return replaceVarsRecursive(d, config, linkTmpl, 0);
}

bool isEmptyValue(const platform::vz::Value& v) {
  switch (v.type()) {
    case json::value_t::null:
    case json::value_t::discarded: return true;
    case json::value_t::boolean: return !v.get<bool>();
    case json::value_t::number_integer: return v.get<std::int64_t>() == 0;
    case json::value_t::number_unsigned: return v.get<std::uint64_t>() == 0;
    case json::value_t::number_float: return v.get<double>() == 0;
    case json::value_t::string: return v.get_ref<const std::string&>().empty();
    case json::value_t::array:
    case json::value_t::object:
    case json::value_t::binary: return v.empty();
  }
  return false;
}

Result<std::string> getProjectFromDiff(const platform::vz::ResourceDataAccess& d, const Config& config) {
  auto [v, ok] = d.GetOk("project");
  if (ok && v.is_string() && !v.get<std::string>().empty()) return v.get<std::string>();
  if (!config.Project.empty()) return config.Project;
  return platform::Fail(platform::NewError("%s: required field is not set", "project"));
}

Status handleNotFoundError(const Error& err, platform::vz::ResourceDataAccess& d, const std::string& resource) {
  if (isZentaraApiErrorWithCode(err, 404)) {
    logPrintf("[WARN] Removing %s because it's gone", resource);
    d.SetId("");
    return platform::Ok();
  }
  return platform::Fail(platform::Errorf("Error reading %s: %w", resource, err));
}

bool isZentaraApiErrorWithCode(const Error& err, int errCode) { return platform::rest::IsApiErrorWithCode(err, errCode); }

namespace {
bool hasReason(const Error& err, int code, std::string_view reason) {
  const platform::rest::ApiError* e = platform::rest::FindApiError(err);
  if (!e || e->code != code) return false;
  for (const auto& item : e->errors)
    if (item.reason == reason) return true;
  return false;
}
}  // namespace

bool isApiNotEnabledError(const Error& err) { return hasReason(err, 403, "accessNotConfigured"); }
bool isFailedPreconditionError(const Error& err) { return hasReason(err, 400, "failedPrecondition"); }

bool isConflictError(const Error& err) {
  if (const auto* e = err.Payload<platform::rest::ApiError>()) return e->code == 409;
  return isZentaraApiErrorWithCode(err, 409);
}

Status lockedCall(const std::string& lockKey, const std::function<Status()>& f) {
  MutexKVLock l(mutexKV, lockKey);
  return f();
}

std::string getRouterLockName(const std::string& region, const std::string& router) {
  return platform::Sprintf("router/%s/%s", region, router);
}

Result<std::vector<json>> paginatedListRequest(
    const std::string& project, const std::string& baseUrl, const Config& config,
    const std::function<Result<std::vector<json>>(const json& page)>& flattener) {
  TV_TRY(json page, sendRequest(config, "GET", project, baseUrl, std::nullopt));
  TV_TRY(std::vector<json> out, flattener(page));
  std::set<std::string> seen;
  for (;;) {
    auto it = page.is_object() ? page.find("nextPageToken") : page.end();
    if (it == page.end() || !it->is_string() || it->get<std::string>().empty()) break;
    std::string token = it->get<std::string>();
    if (!seen.insert(token).second)
      return platform::Fail(platform::NewError("the list at %s repeated the page token %q", baseUrl, token));
    TV_TRY(std::string url, addQueryParams(baseUrl, {{"pageToken", token}}));
    TV_TRY(page, sendRequest(config, "GET", project, url, std::nullopt));
    TV_TRY(std::vector<json> items, flattener(page));
    for (json& item : items) out.push_back(std::move(item));
  }
  return out;
}

Result<std::string> getInterconnectAttachmentLink(const Config& config, const std::string& project,
                                                  const std::string& region, const std::string& ic) {
  if (ic.find('/') != std::string::npos) return ic;
  if (!config.clientCompute) return platform::Fail("the provider's compute client is not configured");
  auto att = config.clientCompute->Call(
      config.context, "interconnectAttachments.get",
      {.path = {{"project", project}, {"region", region}, {"interconnectAttachment", ic}}});
  if (!att) return platform::Fail(platform::Errorf("Error reading interconnect attachment: %w", att.error()));
  if (!att->is_object() || !att->contains("selfLink") || !(*att)["selfLink"].is_string())
    return platform::Fail("Error reading interconnect attachment: the answer holds no selfLink");
  return (*att)["selfLink"].get<std::string>();
}

Result<platform::vz::InstanceState> migrateStateNoop(int v, platform::vz::InstanceState is, const std::any& meta) {
  (void)v;
  (void)meta;
  return is;
}

}  // namespace provider::core
