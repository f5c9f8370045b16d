/*
 * Emulates the create and patch calls of the cloud functions API on top of the fake cloud's
 * resource store. A handler checks the request, builds or edits the function's JSON record, stores
 * it and hands the same record to a new operation. The function's full name is the key that ties
 * the steps together: create takes it from the body, patch from the path parameter, and both split
 * it to learn which project and region the operation belongs to. InstallCloudFunctions has to run
 * on a started fake cloud before a test sends either call.
 */
#include "provider/hosting/cloud_functions_cloud_test.h"

#include <string>

#include <nlohmann/json.hpp>

#include "provider/core/api_clients.h"

namespace provider::hosting::hostingtest {
namespace {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

// "projects/P/locations/R/functions/N" split into its parts (empty when the
// name has another shape).
struct CloudFunctionsFakeName {
  std::string project, region, name;
};

CloudFunctionsFakeName SplitCloudFunctionName(const std::string& full) {
  // Empty segments are kept, so "projects//locations/r/functions/f" still has six segments and is
  // rejected by the emptiness check below, while a trailing slash makes a seventh and fails the
  // size check.
  std::vector<std::string> seg;
  for (std::size_t from = 0;;) {
    std::size_t slash = full.find('/', from);
    seg.push_back(full.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  // The size is tested first, which keeps the indexed reads in range.
  if (seg.size() != 6 || seg[0] != "projects" || seg[2] != "locations" || seg[4] != "functions") return {};
  for (const std::string& s : seg)
    if (s.empty()) return {};
  return {seg[1], seg[3], seg[5]};
}

json CloudFunctionsOperation(FakeCloud& c, const CloudFunctionsFakeName& n, json function) {
  return c.NewOperation("projects/" + n.project + "/locations/" + n.region + "/operations", std::move(function));
}

// Writes body's member at the dotted path into target, or clears it there.
void ApplyCloudFunctionsMaskPath(json& target, const json& body, const std::string& path) {
  // A path without a dot gives one part, and even an empty path gives one empty part, so
  // parts.back() below is valid for any input.
  std::vector<std::string> parts;
  for (std::size_t from = 0;;) {
    std::size_t dot = path.find('.', from);
    parts.push_back(path.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  // Follows the path through the body. With {"labels":{"a":"1"}} the path "labels.a" ends at "1",
  // while "labels.b" ends at nullptr, which marks the member as one to clear. A JSON null in the
  // body is a found value and gets written as null.
  const json* from = &body;
  for (const std::string& p : parts) {
    from = from && from->is_object() && from->contains(p) ? &(*from)[p] : nullptr;
  }
  json* at = &target;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (!at->is_object() || !at->contains(parts[i])) {
      // There is nothing to clear below a parent the target lacks, so no empty parent object is
      // made for it.
      if (!from) return;
      (*at)[parts[i]] = json::object();
    }
    at = &(*at)[parts[i]];
  }
  if (from) {
    (*at)[parts.back()] = *from;
  } else if (at->is_object()) {
    at->erase(parts.back());
  }
}

}  // namespace

std::vector<const platform::rest::Service*> CloudFunctionsServices() {
  return {&core::api::CloudFunctionsV1::Service()};
}

void InstallCloudFunctions(FakeCloud& cloud) {
  cloud.Handle("projects.locations.functions.create", [](const Recorded& r, FakeCloud& c) {
    // Parsing with exceptions turned off yields a discarded value for bad JSON, which is no object
    // and so gets the 400 below.
    json body = json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.contains("name") || !body["name"].is_string())
      return Answer::Error(400, "Invalid argument: a function needs its name", "invalid");
    const std::string full = body["name"];
    CloudFunctionsFakeName n = SplitCloudFunctionName(full);
    auto location = r.params.find("location");
    // An empty name stands for every malformed full name, since the splitter returns all three
    // parts empty then.
    if (n.name.empty() || location == r.params.end() ||
        location->second != "projects/" + n.project + "/locations/" + n.region)
      return Answer::Error(400, "Invalid argument: the function's name is not in its location", "invalid");
    if (c.Resource("v1/" + full)) return Answer::Error(409, "Function " + full + " already exists", "alreadyExists");
    body["status"] = "ACTIVE";
    body["versionId"] = "1";
    body["updateTime"] = "2026-01-02T03:04:05.000Z";
    if (body.contains("httpsTrigger") && body["httpsTrigger"].is_object())
      body["httpsTrigger"]["url"] = "https://" + n.region + "-" + n.project + ".functions.test/" + n.name;
    c.Put("v1/" + full, body);
    return Answer::JSON(CloudFunctionsOperation(c, n, body));
  });
  cloud.Handle("projects.locations.functions.patch", [](const Recorded& r, FakeCloud& c) {
    auto name = r.params.find("name");
    const std::string full = name == r.params.end() ? "" : name->second;
    // This is a copy: the edits below reach the store only with the Put, so a request refused with
    // 400 leaves the function as it was.
    std::optional<json> held = c.Resource("v1/" + full);
    if (!held) return Answer::Error(404, "Function " + full + " not found", "notFound");
    json body = json::parse(r.body, nullptr, false);
    if (!body.is_object()) return Answer::Error(400, "Invalid JSON payload received.", "badRequest");
    auto mask = r.query.find("updateMask");
    if (mask == r.query.end() || mask->second.empty())
      return Answer::Error(400, "Invalid argument: an update needs its updateMask", "invalid");
    for (std::size_t from = 0;;) {
      std::size_t comma = mask->second.find(',', from);
      ApplyCloudFunctionsMaskPath(*held, body,
                                  mask->second.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    // The version is a decimal string: "1" becomes "2", and a record without one counts from "0"
    // to "1".
    const std::string version = held->value("versionId", "0");
    (*held)["versionId"] = std::to_string(std::stoll(version) + 1);
    c.Put("v1/" + full, *held);
    return Answer::JSON(CloudFunctionsOperation(c, SplitCloudFunctionName(full), *held));
  });
}

}  // namespace provider::hosting::hostingtest
