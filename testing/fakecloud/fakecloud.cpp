#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include "testing/fakecloud/fakecloud.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/http/url.h"
#include "testing/fakecloud/loopback_server.h"
#include "testing/fakecloud/test_ca.h"

namespace torvane_testing::fakecloud {

using nlohmann::json;
using platform::rest::Method;
using platform::rest::Params;
using platform::rest::Service;

Answer Answer::Error(int status, std::string message, std::string reason) {
  json err = {{"code", status}, {"message", message}};
  if (!reason.empty()) err["errors"] = json::array({{{"reason", reason}, {"message", message}}});
  return JSON(json{{"error", err}}, status);
}

Answer Answer::JSON(const json& body, int status) {
  Answer a;
  a.status = status;
  a.body = body.dump();
  a.headers = {{"Content-Type", "application/json; charset=UTF-8"}};
  return a;
}

namespace {

struct ScriptEntry {
  Match match;
  Answer answer;
  int times;
};

struct Operation {
  json record;
  int polls_left;
  json response;
};

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string LastSegment(std::string_view id) {
  size_t dot = id.rfind('.');
  return std::string(dot == std::string_view::npos ? id : id.substr(dot + 1));
}

// Where the method's collection ("clusters" of "projects.locations.clusters.get")
// last appears as a path segment; 0 when it does not. Among templates that
// match alike ("v1/{+name}" for clusters, node pools and operations), the one
// whose collection is named last in the path is the one meant.
size_t CollectionPos(const Method& m, std::string_view path) {
  std::string_view id = m.id;
  size_t last = id.rfind('.');
  if (last == std::string_view::npos) return 0;
  size_t prev = id.rfind('.', last - 1);
  std::string_view collection = id.substr(prev == std::string_view::npos ? 0 : prev + 1,
                                          last - (prev == std::string_view::npos ? 0 : prev + 1));
  std::string needle = "/" + std::string(collection) + "/";
  std::string p = "/" + std::string(path);
  size_t at = p.rfind(needle);
  return at == std::string::npos ? 0 : at + 1;
}

size_t LiteralLength(std::string_view tmpl) {
  size_t n = 0;
  bool in = false;
  for (char c : tmpl) {
    if (c == '{') in = true;
    else if (c == '}') in = false;
    else if (!in) ++n;
  }
  return n;
}

// Compute clients reach the API through base paths of two forms:
// ".../compute/<version>/" with templates "projects/{project}/...", and
// ".../compute/<version>/projects/" with templates "{project}/...". The fake
// compares both from the API root on: the "compute/<version>/" part of the
// path is dropped (absent when the base URL is the fake's root), and a
// compute template that does not begin with "projects/" gets it.
constexpr std::string_view kProjectsSegment = "projects/";

std::string_view WithoutComputeRoot(std::string_view path) {
  constexpr std::string_view root = "compute/";
  if (!path.starts_with(root)) return path;
  size_t slash = path.find('/', root.size());
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string ComputeTemplate(std::string_view tmpl) {
  return tmpl.starts_with(kProjectsSegment) ? std::string(tmpl) : std::string(kProjectsSegment) + std::string(tmpl);
}

// Resources are stored by path; a compute resource once, whichever version
// or base-path form names it.
std::string StoreKey(std::string_view path) { return std::string(WithoutComputeRoot(path)); }

}  // namespace

struct FakeCloud::Impl : Loopback {
  Options options;
  std::map<std::string, json> resources;
  std::deque<ScriptEntry> scripts;
  std::map<std::string, Handler> handlers;
  std::map<std::string, Operation> operations;  // by the operation's last segment
  std::vector<Recorded> requests;
  int next_op = 1;

  // Finds the method whose template matches the path (most literal text
  // first, so "v1/{+name}:enable" wins over "v1/{+name}").
  std::pair<const Service*, const Method*> Route(const std::string& http_method, std::string_view path, Params* params) {
    const Service* best_service = nullptr;
    const Method* best = nullptr;
    size_t best_len = 0;
    Params best_params;
    for (const Service* s : options.services) {
      bool compute = s->name == "compute";
      std::string_view compared = compute ? WithoutComputeRoot(path) : path;
      for (const Method& m : s->methods) {
        if (m.http_method != http_method) continue;
        std::string tmpl = compute ? ComputeTemplate(m.path) : std::string(m.path);
        Params p;
        if (!platform::rest::MatchPath(tmpl, compared, &p)) continue;
        size_t len = LiteralLength(tmpl);
        if (!best || len > best_len ||
            (len == best_len && CollectionPos(m, compared) > CollectionPos(*best, compared))) {
          best = &m;
          best_service = s;
          best_len = len;
          best_params = std::move(p);
        }
      }
    }
    *params = std::move(best_params);
    return {best_service, best};
  }

  // Under mu.
  json MakeOperation(const std::string& prefix, json response) {
    std::string id = "operation-fake-" + std::to_string(next_op++);
    std::string name = prefix.empty() ? id : prefix + "/" + id;
    Operation op;
    op.polls_left = options.operation_polls;
    op.response = std::move(response);
    op.record = {{"name", name}, {"done", op.polls_left == 0}, {"status", op.polls_left == 0 ? "DONE" : "RUNNING"}};
    if (op.polls_left == 0) op.record["response"] = op.response;
    operations[id] = op;
    return op.record;
  }

  // The name prefix of operations for a request path: the
  // "projects/P/locations/L" or "projects/P" part, else "operations".
  static std::string OperationPrefix(const std::string& path) {
    std::vector<std::string> seg;
    size_t i = 0;
    while (i <= path.size()) {
      size_t j = path.find('/', i);
      if (j == std::string::npos) j = path.size();
      seg.push_back(path.substr(i, j - i));
      i = j + 1;
    }
    for (size_t k = 0; k + 1 < seg.size(); ++k) {
      if (seg[k] != "projects") continue;
      std::string p = "projects/" + seg[k + 1];
      if (k + 3 < seg.size() && (seg[k + 2] == "locations" || seg[k + 2] == "zones" || seg[k + 2] == "regions"))
        p += "/" + seg[k + 2] + "/" + seg[k + 3];
      size_t colon = p.find(':');
      if (colon != std::string::npos) p.resize(colon);
      return p + "/operations";
    }
    return "operations";
  }

  // Under mu: the generic answer of a routed request.
  Answer Generic(const Service* s, const Method& m, const Recorded& r, const std::string& path) {
    std::string verb = LastSegment(m.id);
    json body = r.body.empty() ? json::object() : json::parse(r.body, nullptr, false);
    if (body.is_discarded()) return Answer::Error(400, "Invalid JSON payload received.", "badRequest");
    bool lro = m.long_running;
    auto done = [&](json resource) {
      return lro ? Answer::JSON(MakeOperation(OperationPrefix(path), std::move(resource))) : Answer::JSON(resource);
    };
    if (EndsWith(m.id, "perations.get")) {
      std::string id = path.substr(path.rfind('/') + 1);
      auto it = operations.find(id);
      if (it == operations.end()) return Answer::Error(404, "Operation not found.", "notFound");
      Operation& op = it->second;
      if (op.polls_left > 0 && --op.polls_left == 0) {
        op.record["done"] = true;
        op.record["status"] = "DONE";
        op.record["response"] = op.response;
      }
      return Answer::JSON(op.record);
    }
    if (verb == "get") {
      auto it = resources.find(path);
      if (it == resources.end())
        return Answer::Error(404, "The resource '" + path + "' was not found", "notFound");
      return Answer::JSON(it->second);
    }
    if (verb == "list" || verb == "aggregatedList") {
      std::vector<json> items;
      std::string prefix = path + "/";
      for (const auto& [k, v] : resources)
        if (k.starts_with(prefix) && k.find('/', prefix.size()) == std::string::npos) items.push_back(v);
      size_t start = 0, size = items.size();
      auto number = [](const std::string& text, size_t fallback) {
        size_t v = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        return ec == std::errc() && end == text.data() + text.size() ? v : fallback;
      };
      if (auto t = r.query.find("pageToken"); t != r.query.end()) start = number(t->second, items.size());
      for (const char* key : {"pageSize", "maxResults"})
        if (auto q = r.query.find(key); q != r.query.end()) size = number(q->second, size);
      if (options.page_size > 0 && r.query.find("pageSize") == r.query.end() &&
          r.query.find("maxResults") == r.query.end())
        size = options.page_size;
      json page = json::object();
      std::string member = m.items.empty() ? "items" : std::string(m.items);
      page[member] = json::array();
      for (size_t i = start; i < items.size() && i < start + size; ++i) page[member].push_back(items[i]);
      if (start + size < items.size()) page["nextPageToken"] = std::to_string(start + size);
      return Answer::JSON(page);
    }
    if (verb == "create" || verb == "insert") {
      json resource = body;
      // A body that wraps the resource ({"cluster": {...}}) stores the inner one.
      if (body.is_object() && body.size() == 1 && body.begin()->is_object() && !body.contains("name"))
        resource = *body.begin();
      std::string name = resource.is_object() && resource.contains("name") && resource["name"].is_string()
                             ? resource["name"].get<std::string>()
                             : "";
      std::string key;
      std::string version(s->version);
      size_t at = path.find(version + "/");
      if (name.find('/') != std::string::npos && at != std::string::npos) {
        key = path.substr(0, at + version.size()) + "/" + name;
      } else {
        key = path + "/" + (name.empty() ? "fake-" + std::to_string(next_op) : name);
      }
      if (resources.contains(key)) return Answer::Error(409, "Requested entity already exists", "alreadyExists");
      resources[key] = resource;
      return done(resource);
    }
    if (verb == "update" || verb == "patch") {
      auto it = resources.find(path);
      if (it == resources.end()) return Answer::Error(404, "The resource '" + path + "' was not found", "notFound");
      if (body.is_object()) it->second.merge_patch(body);
      return done(it->second);
    }
    if (verb == "delete") {
      if (!resources.erase(path)) return Answer::Error(404, "The resource '" + path + "' was not found", "notFound");
      return done(json::object());
    }
    return done(json::object());
  }

  void Serve(const httplib::Request& hreq, httplib::Response& hres) {
    Recorded r;
    r.http_method = hreq.method;
    r.path = hreq.path;
    for (const auto& [k, v] : hreq.params) r.query.emplace(k, v);
    for (const auto& [k, v] : hreq.headers)
      if (k != "REMOTE_ADDR" && k != "REMOTE_PORT" && k != "LOCAL_ADDR" && k != "LOCAL_PORT") r.header.Add(k, v);
    r.body = hreq.body;
    std::string rel = r.path.size() > 1 ? r.path.substr(1) : "";
    auto unescaped = platform::http::Unescape(rel, false);
    if (unescaped) rel = *unescaped;
    rel = StoreKey(rel);
    auto [service, method] = Route(r.http_method, r.path.size() > 1 ? r.path.substr(1) : "", &r.params);
    if (method) r.method = std::string(method->id);

    Answer answer;
    Handler handler;
    bool scripted = false;
    {
      std::lock_guard l(mu);
      requests.push_back(r);
      for (auto it = scripts.begin(); it != scripts.end(); ++it) {
        const Match& mt = it->match;
        if ((!mt.method.empty() && mt.method != r.method) || (!mt.http_method.empty() && mt.http_method != r.http_method) ||
            (!mt.path.empty() && mt.path != r.path))
          continue;
        answer = it->answer;
        if (--it->times <= 0) scripts.erase(it);
        scripted = true;
        break;
      }
      if (!scripted && method) {
        auto h = handlers.find(r.method);
        if (h != handlers.end()) handler = h->second;
      }
      if (!scripted && !handler) {
        if (method)
          answer = Generic(service, *method, r, rel);
        else
          answer = Answer::Error(404, "No method serves " + r.http_method + " " + r.path, "notFound");
      }
    }
    if (handler) answer = handler(r, *owner);
    if (answer.delay.count() > 0) {
      std::unique_lock l(mu);
      stopping_cv.wait_for(l, answer.delay, [&] { return stopping; });
    }
    hres.status = answer.status;
    std::string content_type = "application/json; charset=UTF-8";
    for (const auto& [k, v] : answer.headers) {
      if (platform::http::EqualFold(k, "Content-Type"))
        content_type = v;
      else
        hres.set_header(k, v);
    }
    if (answer.drop) {
      size_t length = answer.body.empty() ? 64 : answer.body.size();
      hres.set_content_provider(length, content_type,
                                [](size_t, size_t, httplib::DataSink&) { return false; });
      return;
    }
    hres.set_content(answer.body, content_type);
  }

  FakeCloud* owner = nullptr;
};

FakeCloud::FakeCloud(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->owner = this; }

FakeCloud::~FakeCloud() { Stop(); }

platform::Result<std::unique_ptr<FakeCloud>> FakeCloud::Start(Options options) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  TV_TRY(impl->ca, SharedTestCA());
  TV_TRY(impl->server, NewLoopbackServer(*impl->ca, "fake cloud"));
  std::unique_ptr<FakeCloud> cloud(new FakeCloud(std::move(impl)));
  Impl* p = cloud->impl_.get();
  // Every path of every method comes to Serve, with its body read.
  auto serve = [p](const httplib::Request& req, httplib::Response& res) { p->Serve(req, res); };
  const std::string any = ".*";
  p->server->Get(any, serve);
  p->server->Post(any, serve);
  p->server->Put(any, serve);
  p->server->Patch(any, serve);
  p->server->Delete(any, serve);
  TV_TRY(p->port, ServeInBackground(*p->server, p->thread, "fake cloud"));
  return cloud;
}

void FakeCloud::Stop() {
  if (impl_) StopLoopbackServer(impl_->server, impl_->thread, impl_->mu, impl_->stopping, impl_->stopping_cv);
}

std::string FakeCloud::URL() const { return "https://127.0.0.1:" + std::to_string(impl_->port) + "/"; }
int FakeCloud::Port() const { return impl_->port; }
std::string FakeCloud::CAFile() const { return impl_->ca->ca_file; }

void FakeCloud::Put(const std::string& path, json resource) {
  std::lock_guard l(impl_->mu);
  impl_->resources[StoreKey(path)] = std::move(resource);
}

std::optional<json> FakeCloud::Resource(const std::string& path) const {
  std::lock_guard l(impl_->mu);
  auto it = impl_->resources.find(StoreKey(path));
  if (it == impl_->resources.end()) return std::nullopt;
  return it->second;
}

void FakeCloud::Remove(const std::string& path) {
  std::lock_guard l(impl_->mu);
  impl_->resources.erase(StoreKey(path));
}

void FakeCloud::Script(Match match, Answer answer, int times) {
  std::lock_guard l(impl_->mu);
  impl_->scripts.push_back({std::move(match), std::move(answer), times});
}

void FakeCloud::Handle(const std::string& method, Handler handler) {
  std::lock_guard l(impl_->mu);
  impl_->handlers[method] = std::move(handler);
}

void FakeCloud::SetOperationPolls(int n) {
  std::lock_guard l(impl_->mu);
  impl_->options.operation_polls = n;
}

json FakeCloud::NewOperation(const std::string& name_prefix, json response) {
  std::lock_guard l(impl_->mu);
  return impl_->MakeOperation(name_prefix, std::move(response));
}

std::vector<Recorded> FakeCloud::Requests() const {
  std::lock_guard l(impl_->mu);
  return impl_->requests;
}

void FakeCloud::ClearRequests() {
  std::lock_guard l(impl_->mu);
  impl_->requests.clear();
}

}  // namespace torvane_testing::fakecloud
