#include "testing/programs/convergence_probe.h"

#include <re2/re2.h>

#include "platform/vz/apply.h"
#include "platform/vz/plan.h"
#include "platform/vz/resource_data.h"
#include "testing/fakecloud/answer_rules.h"

namespace torvane_testing::convergence {

namespace {

using nlohmann::json;

// Past this many requests a create that keeps asking (a wait for an object
// that never comes) is refused every further one: what it sent first tells
// enough.
constexpr size_t kMaxRecorded = 16;

// The texts of a request's body as the services read them; in a compute
// request (`object`: the path of its URL from "projects/" on), a member
// that holds a reference also by the name or path it gives.
void ReadAsServices(json& v, const std::string& object, const std::string& member = "") {
  if (v.is_string()) {
    v = AsServicesRead(v.get<std::string>());
    if (!object.empty() && !member.empty() && fakecloud::IsComputeLinkMember(member))
      if (std::string path = fakecloud::ComputeRelativePath(member, v.get<std::string>(), object); !path.empty())
        v = path;
  } else if (v.is_array()) {
    for (json& e : v) ReadAsServices(e, object, member);
  } else if (v.is_object()) {
    for (auto& [k, e] : v.items()) ReadAsServices(e, object, k);
  }
}

// The path from "projects/" on of a compute request's URL, up to its query.
std::string ComputeObjectOf(const std::string& url) {
  static const re2::RE2 compute(R"(/compute/[A-Za-z0-9]+/(projects/[^?]*))");
  std::string path;
  if (re2::RE2::PartialMatch(url, compute, &path)) return path;
  return "";
}

platform::http::Response Refusal(int status, const std::string& text) {
  const std::string word = status == 404 ? "NOT_FOUND" : "INVALID_ARGUMENT";
  platform::http::Response r;
  r.status = status;
  r.status_text = std::to_string(status) + (status == 404 ? " Not Found" : " Bad Request");
  r.header.Set("Content-Type", "application/json");
  r.body = json{{"error", {{"code", status}, {"message", text}, {"status", word}}}}.dump();
  return r;
}

}  // namespace

std::string AsServicesRead(const std::string& text) {
  static const re2::RE2 link(R"(^https?://[^/]+/compute/[A-Za-z0-9]+/(projects/.*)$)");
  std::string path;
  if (re2::RE2::FullMatch(text, link, &path)) return path;
  return text;
}

platform::Result<platform::http::Response> RequestRecorder::RoundTrip(const platform::http::Request& request) {
  std::string body;
  if (request.body && !request.body->empty()) {
    json parsed = json::parse(*request.body, nullptr, false);
    if (parsed.is_discarded()) {
      body = *request.body;
    } else {
      ReadAsServices(parsed, ComputeObjectOf(request.url));
      body = parsed.dump();
    }
  } else if (request.media) {
    body = request.media_summary;
  }
  bool past_cap = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    past_cap = sent_.size() >= kMaxRecorded;
    if (!past_cap) sent_.push_back(request.method + " " + request.url + " " + body);
  }
  if (past_cap) return Refusal(400, "the convergence probe has seen enough");
  if (request.method == "GET") {
    const std::string path = request.url.substr(0, request.url.find('?'));
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& [at, object] : held_) {
      // A compute object is the same in every version of the API.
      const size_t projects = at.starts_with("compute/") ? at.find("/projects/") : std::string::npos;
      if (!path.ends_with("/" + (projects == std::string::npos ? at : at.substr(projects + 1)))) continue;
      {
        platform::http::Response r;
        r.status = 200;
        r.status_text = "200 OK";
        r.header.Set("Content-Type", "application/json");
        r.body = object.dump();
        return r;
      }
    }
    return Refusal(404, "the convergence probe holds nothing");
  }
  // A write is taken as done at once, so what the create sends after it
  // (a write of what the create takes no part in) is seen too.
  platform::http::Response r;
  r.status = 200;
  r.status_text = "200 OK";
  r.header.Set("Content-Type", "application/json");
  r.body = json{{"name", "operations/probe"}, {"done", true}, {"status", "DONE"}}.dump();
  return r;
}

void RequestRecorder::Hold(std::map<std::string, json> objects) {
  std::lock_guard<std::mutex> lock(mu_);
  held_ = std::move(objects);
}

size_t RequestRecorder::Count() {
  std::lock_guard<std::mutex> lock(mu_);
  return sent_.size();
}

std::vector<std::string> RequestRecorder::Take() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> out = std::move(sent_);
  sent_.clear();
  return out;
}

std::optional<std::vector<std::string>> SentForCreate(platform::vz::Provider& provider, RequestRecorder& recorder,
                                                      const std::string& type, const json& config) {
  auto found = provider.FindResourceType(type);
  if (!found || !*found) return std::nullopt;
  (void)recorder.Take();
  auto cfg = platform::vz::MapToResourceConfig((*found)->schema, config);
  if (!cfg) return std::nullopt;
  // The check the plan runs: the type's own, else its create run as one.
  platform::vz::Resource probed = **found;
  platform::vz::CrudFunc check = probed.check_create;
  if (!check && provider.run_create_check && probed.create)
    check = [run = provider.run_create_check, create = probed.create](platform::vz::ResourceData& d,
                                                                      const platform::vz::Meta& meta) {
      return run(create, d, meta);
    };
  if (check)
    probed.check_create = [check, &recorder](platform::vz::ResourceData& d,
                                             const platform::vz::Meta& meta) -> platform::Status {
      const size_t before = recorder.Count();
      platform::Status st = check(d, meta);
      if (!st && recorder.Count() > before) return platform::Ok();
      return st;
    };
  auto diff = platform::vz::Plan(probed, nullptr, *cfg, provider.meta());
  if (!diff) return std::nullopt;
  (void)recorder.Take();
  (void)platform::vz::Apply(probed, nullptr, *diff, provider.meta());
  return recorder.Take();
}

}  // namespace torvane_testing::convergence
