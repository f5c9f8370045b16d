#include "provider/lb_global/resource_compute_url_map.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/vz/resource_data.h"
#include "provider/core/generated_resource.h"
#include "provider/lb_global/lb_test_support.h"
#include "provider/lb_global/url_map_tree.h"

namespace provider::lb_global {
namespace {

using core::EngineFixture;
using lbtest::J;
using nlohmann::json;
using Methods = std::vector<std::string>;

constexpr const char* kUrlMapObject = "compute/v1/projects/p1/global/urlMaps/m";

// Two host rules, two path matchers, path rules and route rules with every
// block at every site, and false, 0 and "" where the schema lets them be.
constexpr const char* kUrlMapFullTree = R"({
  "name": "m",
  "default_service": "projects/p1/global/backendServices/home",
  "description": "",
  "header_action": [{"request_headers_to_add": [{"header_name": "X-A", "header_value": "1", "replace": false}],
                     "response_headers_to_remove": ["X-B"]}],
  "host_rule": [{"hosts": ["a.example.com"], "path_matcher": "pa"},
                {"hosts": ["b.example.com"], "path_matcher": "pb", "description": "b"}],
  "path_matcher": [
    {"name": "pa", "default_service": "svc", "description": "",
     "header_action": [{"request_headers_to_remove": ["X-C"]}],
     "path_rule": [
       {"paths": ["/a/*"], "service": "svc",
        "route_action": [{
          "cors_policy": [{"disabled": false, "allow_origins": ["https://o"], "max_age": 0, "allow_credentials": true,
                           "allow_headers": [], "expose_headers": ["X-E"]}],
          "fault_injection_policy": [{"abort": [{"http_status": 503, "percentage": 0.5}],
                                      "delay": [{"fixed_delay": [{"seconds": "1", "nanos": 0}], "percentage": 0}]}],
          "request_mirror_policy": [{"backend_service": "mirror"}],
          "retry_policy": [{"retry_conditions": ["5xx"], "per_try_timeout": [{"seconds": "0", "nanos": 5}]}],
          "timeout": [{"seconds": "0", "nanos": 0}],
          "url_rewrite": [{"host_rewrite": "h", "path_prefix_rewrite": ""}],
          "weighted_backend_services": [{"backend_service": "w1", "weight": 0, "header_action": [
              {"response_headers_to_add": [{"header_name": "X-W", "header_value": "w", "replace": true}]}]}]}]},
       {"paths": ["/r"], "url_redirect": [{"host_redirect": "r.example.com", "strip_query": false,
                                           "https_redirect": false}]}]},
    {"name": "pb", "default_url_redirect": [{"https_redirect": true, "strip_query": true}],
     "route_rules": [
       {"priority": 1, "service": "svc",
        "header_action": [{"request_headers_to_add": [{"header_name": "X-R", "header_value": "r", "replace": true}]}],
        "match_rules": [{"prefix_match": "/p", "ignore_case": false,
          "header_matches": [{"header_name": "X-H", "invert_match": false,
                              "range_match": [{"range_start": 0, "range_end": 100}]},
                             {"header_name": "X-P", "present_match": true}],
          "metadata_filters": [{"filter_match_criteria": "MATCH_ANY", "filter_labels": [{"name": "k", "value": "v"}]}],
          "query_parameter_matches": [{"name": "q", "exact_match": "1", "present_match": false}]}],
        "route_action": [{"cors_policy": [{"disabled": true}],
                          "fault_injection_policy": [{"abort": [{"percentage": 1.5}], "delay": [{"percentage": 2.5}]}],
                          "request_mirror_policy": [{"backend_service": "m2"}],
                          "retry_policy": [{"num_retries": 2}],
                          "timeout": [{"seconds": "2", "nanos": 500000000}],
                          "weighted_backend_services": [{"backend_service": "w2", "weight": 10}]}]},
       {"priority": 0, "url_redirect": [{"path_redirect": "/x", "redirect_response_code": "FOUND"}]}]}],
  "test": [{"host": "a.example.com", "path": "/a/1", "service": "svc", "description": ""}]
})";

// What a create sends for it, without the host rules (a set, whose order
// is the framework's).
constexpr const char* kUrlMapFullBody = R"({
  "name": "m",
  "defaultService": "projects/p1/global/backendServices/home",
  "headerAction": {"requestHeadersToAdd": [{"headerName": "X-A", "headerValue": "1"}],
                   "responseHeadersToRemove": ["X-B"]},
  "pathMatchers": [
    {"name": "pa", "defaultService": "svc", "headerAction": {"requestHeadersToRemove": ["X-C"]},
     "pathRules": [
       {"paths": ["/a/*"], "service": "svc",
        "routeAction": {
          "corsPolicy": {"allowOrigins": ["https://o"], "allowCredentials": true, "exposeHeaders": ["X-E"]},
          "faultInjectionPolicy": {"abort": {"httpStatus": 503, "percentage": 0.5},
                                   "delay": {"fixedDelay": {"seconds": "1"}}},
          "requestMirrorPolicy": {"backendService": "projects/p1/global/backendServices/mirror"},
          "retryPolicy": {"retryConditions": ["5xx"], "perTryTimeout": {"seconds": "0", "nanos": 5}},
          "timeout": {"seconds": "0"},
          "urlRewrite": {"hostRewrite": "h"},
          "weightedBackendServices": [{"backendService": "projects/p1/global/backendServices/w1", "headerAction":
              {"responseHeadersToAdd": [{"headerName": "X-W", "headerValue": "w", "replace": true}]}}]}},
       {"paths": ["/r"], "urlRedirect": {"hostRedirect": "r.example.com"}}]},
    {"name": "pb", "defaultUrlRedirect": {"httpsRedirect": true, "stripQuery": true},
     "routeRules": [
       {"priority": 1, "service": "projects/p1/global/backendServices/svc",
        "headerAction": {"requestHeadersToAdd": [{"headerName": "X-R", "headerValue": "r", "replace": true}]},
        "matchRules": [{"prefixMatch": "/p",
          "headerMatches": [{"headerName": "X-H", "rangeMatch": {"rangeEnd": 100}},
                            {"headerName": "X-P", "presentMatch": true}],
          "metadataFilters": [{"filterMatchCriteria": "MATCH_ANY", "filterLabels": [{"name": "k", "value": "v"}]}],
          "queryParameterMatches": [{"name": "q", "exactMatch": "1"}]}],
        "routeAction": {"corsPolicy": {"disabled": true},
                        "faultInjectionPolicy": {"abort": {"percentage": 1.5}, "delay": {"percentage": 2.5}},
                        "requestMirrorPolicy": {"backendService": "projects/p1/global/backendServices/m2"},
                        "retryPolicy": {"numRetries": 2},
                        "timeout": {"seconds": "2", "nanos": 500000000},
                        "weightedBackendServices": [{"backendService": "projects/p1/global/backendServices/w2",
                                                     "weight": 10}]}},
       {"urlRedirect": {"pathRedirect": "/x", "redirectResponseCode": "FOUND"}}]}],
  "tests": [{"host": "a.example.com", "path": "/a/1", "service": "svc"}]
})";

json SortedHostRules(json rules) {
  std::sort(rules.begin(), rules.end(), [](const json& a, const json& b) { return a.dump() < b.dump(); });
  return rules;
}

// The full tree, created once per test that needs it.
struct UrlMapFullTree {
  EngineFixture f;
  json config = J(kUrlMapFullTree);
  ::testing::AssertionResult Create() {
    if (auto st = lbtest::StartCompute(f, kComputeUrlMap); !st) return st;
    if (auto applied = f.h->Apply(config); !applied)
      return ::testing::AssertionFailure() << applied.error().Message();
    return ::testing::AssertionSuccess();
  }
};

TEST(UrlMap, AFullTreeGoesOutWithoutEmptyValuesAndReadsBackUnchanged) {
  UrlMapFullTree t;
  ASSERT_TRUE(t.Create());
  json sent = t.f.Sent("urlMaps.create");
  ASSERT_TRUE(sent.is_object());
  EXPECT_EQ(SortedHostRules(sent["hostRules"]),
            SortedHostRules(J(R"([{"hosts": ["a.example.com"], "pathMatcher": "pa"},
                                 {"hosts": ["b.example.com"], "pathMatcher": "pb", "description": "b"}])")));
  sent.erase("hostRules");
  EXPECT_EQ(sent, J(kUrlMapFullBody));
  EXPECT_EQ(t.f.Calls("urlMaps.create").at(0).path, "/compute/v1/projects/p1/global/urlMaps");
  EXPECT_EQ(t.f.h->Attr("id"), "projects/p1/global/urlMaps/m");
  EXPECT_FALSE(t.f.h->Attr("fingerprint").empty());
  EXPECT_FALSE(t.f.h->Attr("map_id").empty());
  EXPECT_EQ(t.f.h->Get("path_matcher.1.route_rules.0.service"),
            torvane_testing::fakecloud::ComputeLinkRoot() + "projects/p1/global/backendServices/svc");
  EXPECT_EQ(t.f.h->Get("path_matcher.0.path_rule.0.route_action.0.timeout.0.seconds"), "0");

  auto plan = t.f.h->Plan(t.config);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty()) << "a plan after the create changes nothing";

  // Empty objects in an answer are dropped wherever they stand.
  json stored = *t.f.cloud->Resource(kUrlMapObject);
  stored["pathMatchers"].push_back(json::object());
  stored["hostRules"].push_back(json::object());
  stored["tests"].push_back(json::object());
  json& pa = stored["pathMatchers"][0];
  pa["defaultUrlRedirect"] = json::object();
  pa["pathRules"].insert(pa["pathRules"].begin(), json::object());
  pa["pathRules"][2]["routeAction"] = json::object();
  json& action = pa["pathRules"][1]["routeAction"];
  action["weightedBackendServices"].push_back(json::object());
  action["weightedBackendServices"][0]["headerAction"]["requestHeadersToAdd"] = J("[{}]");
  action["urlRewrite"] = json::object();
  json& rule = stored["pathMatchers"][1]["routeRules"][0];
  rule["matchRules"][0]["headerMatches"].push_back(json::object());
  rule["matchRules"][0]["metadataFilters"][0]["filterLabels"].push_back(json::object());
  rule["matchRules"][0]["queryParameterMatches"].insert(rule["matchRules"][0]["queryParameterMatches"].begin(),
                                                        json::object());
  t.f.cloud->Put(kUrlMapObject, stored);
  ASSERT_TRUE(t.f.h->Refresh());
  EXPECT_EQ(t.f.h->Get("path_matcher").size(), 2u);
  EXPECT_EQ(t.f.h->Get("test").size(), 1u);
  EXPECT_TRUE(t.f.h->Get("path_matcher.0.path_rule.0.route_action.0.url_rewrite").empty());
  auto again = t.f.h->Plan(t.config);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(again->attributes.count("path_matcher.0.path_rule.0.route_action.0.url_rewrite.#"), 1u)
      << "only the emptied rewrite differs";
  EXPECT_EQ(again->attributes.size(), 2u);
}

TEST(UrlMap, ConfigurationsTheSchemaRefusesSendNothing) {
  EngineFixture f;
  ASSERT_TRUE(lbtest::StartCompute(f, kComputeUrlMap));
  const std::string pathRule = R"({"name": "m", "default_service": "d", "path_matcher": [{"name": "pm",
      "path_rule": [{"paths": ["/"], "route_action": [{)";
  const std::string routeRule = R"({"name": "m", "default_service": "d", "path_matcher": [{"name": "pm",
      "route_rules": [{"priority": 1, "route_action": [{)";
  std::string labels;
  for (int i = 0; i < 65; ++i) labels += std::string(i ? "," : "") + R"({"name": "k", "value": "v"})";
  struct Case {
    std::string config;
    const char* message;
  };
  const Case refused[] = {
      {R"({"name": "m"})", "default_service"},
      {R"({"name": "m", "default_service": "d", "default_url_redirect": [{"strip_query": true}]})", "default_service"},
      {R"({"name": "m", "default_service": "d", "header_action": [{}]})", "header_action.0.request_headers_to_add"},
      {R"({"name": "m", "default_service": "d", "path_matcher": [{"name": "pm", "route_rules": [{"priority": 1,
          "match_rules": [{"metadata_filters": [{"filter_match_criteria": "MATCH_ALL", "filter_labels": [)" +
           labels + "]}]}]}]}]}",
       "filter_labels"},
      {R"({"name": "m", "default_service": "d", "path_matcher": [{"name": "pm", "route_rules": [{"priority": 1,
          "match_rules": [{"metadata_filters": [{"filter_match_criteria": "match_any",
                                                 "filter_labels": [{"name": "k", "value": "v"}]}]}]}]}]})",
       "filter_match_criteria"},
      {R"({"name": "m", "default_url_redirect": [{"strip_query": true, "redirect_response_code": "found"}]})",
       "redirect_response_code"},
      {R"({"name": "m", "default_url_redirect": [{"host_redirect": "h"}]})", "strip_query"},
      {pathRule + R"("fault_injection_policy": [{"abort": [{"percentage": 1}]}]}]}]}]})", "http_status"},
      {pathRule + R"("cors_policy": [{"allow_origins": ["o"]}]}]}]}]})", "disabled"},
      {pathRule + R"("fault_injection_policy": [{"delay": [{"percentage": 1}]}]}]}]}]})", "fixed_delay"},
      {routeRule + R"("retry_policy": [{"retry_conditions": ["5xx"]}]}]}]}]})", "num_retries"},
  };
  for (const Case& c : refused) {
    auto plan = f.h->Plan(J(c.config));
    ASSERT_FALSE(plan) << c.config;
    EXPECT_NE(plan.error().Message().find(c.message), std::string::npos) << c.message << ": "
                                                                         << plan.error().Message();
  }
  const std::string accepted[] = {
      // A path matcher may set both defaults, or neither.
      R"({"name": "m", "default_url_redirect": [{"strip_query": false}], "path_matcher": [
          {"name": "a", "default_service": "d", "default_url_redirect": [{"strip_query": true}]}, {"name": "b"}]})",
      pathRule + R"("retry_policy": [{"retry_conditions": ["5xx"]}]}]}]}]})",
      routeRule + R"("fault_injection_policy": [{"abort": [{"percentage": 1}], "delay": [{"percentage": 1}]}],
                     "cors_policy": [{"allow_origins": ["o"]}]}], "url_redirect": [{"host_redirect": "h"}]}]}]})",
      R"({"name": "m", "default_service": "d", "header_action": [{"request_headers_to_remove": ["X"]}]})",
  };
  for (const std::string& config : accepted) {
    auto plan = f.h->Plan(J(config));
    EXPECT_TRUE(plan) << config << ": " << (plan ? "" : plan.error().Message());
  }
  EXPECT_TRUE(f.cloud->Requests().empty());
}

TEST(UrlMap, BackendReferencesFollowTheirSite) {
  EngineFixture f;
  ASSERT_TRUE(lbtest::StartCompute(f, kComputeUrlMap));
  const char* config = R"({"name": "m", "default_service": "home", "path_matcher": [{"name": "pm",
      "default_service": "pm-default",
      "path_rule": [{"paths": ["/a"], "service": "pr",
                     "route_action": [{"weighted_backend_services": [{"backend_service": "regions/r9/backendServices/s3",
                                                                      "weight": 1}]}]}],
      "route_rules": [{"priority": 1, "service": "svc",
                       "route_action": [{"request_mirror_policy": [{"backend_service": "svc"}],
                                         "weighted_backend_services": [
                                           {"backend_service": "https://h/compute/beta/projects/p2/global/backendServices/s2",
                                            "weight": 1}]}]}]}],
      "test": [{"host": "h", "path": "/", "service": "t"}]})";
  ASSERT_TRUE(f.h->Apply(J(config)));
  json sent = f.Sent("urlMaps.create");
  EXPECT_EQ(sent["defaultService"], "home");
  const json& pm = sent["pathMatchers"][0];
  EXPECT_EQ(pm["defaultService"], "pm-default");
  EXPECT_EQ(pm["pathRules"][0]["service"], "pr");
  EXPECT_EQ(pm["pathRules"][0]["routeAction"]["weightedBackendServices"][0]["backendService"],
            "projects/p1/global/backendServices/s3");
  const json& rule = pm["routeRules"][0];
  EXPECT_EQ(rule["service"], "projects/p1/global/backendServices/svc");
  EXPECT_EQ(rule["routeAction"]["requestMirrorPolicy"]["backendService"], "projects/p1/global/backendServices/svc");
  EXPECT_EQ(rule["routeAction"]["weightedBackendServices"][0]["backendService"],
            "projects/p2/global/backendServices/s2");
  EXPECT_EQ(sent["tests"][0]["service"], "t");

  // The service answers with full links, some of another version: stored
  // in v1, and a bare name or a beta link of the same service is no change.
  // (The service answers its own host.)
  const std::string v1 = torvane_testing::fakecloud::ComputeLinkRoot() + "projects/p1/global/backendServices/";
  json stored = *f.cloud->Resource(kUrlMapObject);
  stored["defaultService"] = "https://c/compute/beta/projects/p1/global/backendServices/home";
  stored["pathMatchers"][0]["routeRules"][0]["service"] = v1 + "svc";
  stored["pathMatchers"][0]["routeRules"][0]["routeAction"]["requestMirrorPolicy"]["backendService"] =
      "https://c/compute/beta/projects/p1/global/backendServices/svc";
  stored["tests"][0]["service"] = v1 + "t";
  f.cloud->Put(kUrlMapObject, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Get("default_service"), v1 + "home");
  EXPECT_EQ(f.h->Get("path_matcher.0.route_rules.0.route_action.0.request_mirror_policy.0.backend_service"),
            v1 + "svc");
  // The regional link of s3 was sent as a global one: it, and its name, are
  // the same service as the stored link.
  json bare = J(config);
  bare["path_matcher"][0]["path_rule"][0]["route_action"][0]["weighted_backend_services"][0]["backend_service"] = "s3";
  json beta = bare;
  beta["path_matcher"][0]["route_rules"][0]["service"] =
      "https://c/compute/beta/projects/p1/global/backendServices/svc";
  for (const json& c : {J(config), bare, beta}) {
    auto plan = f.h->Plan(c);
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_TRUE(plan->Empty()) << c.dump();
  }

  // A route rule may send to a backend bucket: its link names the bucket,
  // in its own project, and never a backend service of the bucket's name.
  EngineFixture b;
  ASSERT_TRUE(lbtest::StartCompute(b, kComputeUrlMap));
  const json to_bucket = J(R"({"name": "m", "default_service": "home", "path_matcher": [{"name": "pm",
      "default_service": "home", "route_rules": [
        {"priority": 1, "service": "https://h/compute/v1/projects/p2/global/backendBuckets/static"},
        {"priority": 2, "service": "projects/p1/global/backendBuckets/assets"}]}]})");
  ASSERT_TRUE(b.h->Apply(to_bucket));
  const json rules = b.Sent("urlMaps.create")["pathMatchers"][0]["routeRules"];
  EXPECT_EQ(rules[0]["service"], "projects/p2/global/backendBuckets/static");
  EXPECT_EQ(rules[1]["service"], "projects/p1/global/backendBuckets/assets");
  auto settled = b.h->Plan(to_bucket);
  ASSERT_TRUE(settled);
  EXPECT_TRUE(settled->Empty());

  // Without a project, a bare backend name cannot be made a link.
  EngineFixture g;
  ASSERT_TRUE(lbtest::StartCompute(g, kComputeUrlMap, R"({"project": ""})"));
  auto applied = g.h->Apply(J(R"({"name": "m", "default_service": "d", "path_matcher": [{"name": "pm",
      "path_rule": [{"paths": ["/"], "route_action": [{"request_mirror_policy": [{"backend_service": "svc"}]}]}]}]})"));
  ASSERT_FALSE(applied);
  EXPECT_NE(applied.error().Message().find("Invalid value for backend_service: project: required field is not set"),
            std::string::npos)
      << applied.error().Message();
  EXPECT_TRUE(g.cloud->Requests().empty());
}

TEST(UrlMap, IntegersReadByTheIntegerRule) {
  UrlMapFullTree t;
  ASSERT_TRUE(t.Create());
  json stored = *t.f.cloud->Resource(kUrlMapObject);
  json& rule = stored["pathMatchers"][1]["routeRules"][0];
  rule["priority"] = "15";
  rule["routeAction"]["retryPolicy"]["numRetries"] = 15.9;
  rule["routeAction"]["timeout"]["nanos"] = -2.5;
  rule["routeAction"]["weightedBackendServices"][0]["weight"] = "+7";
  rule["matchRules"][0]["headerMatches"][0]["rangeMatch"]["rangeStart"] = "-5";
  stored["id"] = "8412";
  t.f.cloud->Put(kUrlMapObject, stored);
  ASSERT_TRUE(t.f.h->Refresh());
  EXPECT_EQ(t.f.h->Get("path_matcher.1.route_rules.0.priority"), 15);
  EXPECT_EQ(t.f.h->Get("path_matcher.1.route_rules.0.route_action.0.retry_policy.0.num_retries"), 15);
  EXPECT_EQ(t.f.h->Get("path_matcher.1.route_rules.0.route_action.0.timeout.0.nanos"), -2);
  EXPECT_EQ(t.f.h->Get("path_matcher.1.route_rules.0.route_action.0.weighted_backend_services.0.weight"), 7);
  EXPECT_EQ(t.f.h->Get("path_matcher.1.route_rules.0.match_rules.0.header_matches.0.range_match.0.range_start"), -5);
  EXPECT_EQ(t.f.h->Get("map_id"), 8412);

  // What is no integer goes on as it came, for the store to judge.
  const core::Field& maxAge = urlmap::kCorsPolicyRows<urlmap::kGlobalMapSite, true>[7];
  ASSERT_EQ(maxAge.key, "max_age");
  platform::vz::ResourceData d = platform::vz::ResourceData::FromValue(nullptr, json::object());
  for (const json& v : {json("1.5"), json(true), json(nullptr)})
    EXPECT_EQ(core::FlattenField(maxAge, v, d, *t.f.config), v);
  stored["pathMatchers"][1]["routeRules"][0]["priority"] = "1.5";
  t.f.cloud->Put(kUrlMapObject, stored);
  auto refreshed = t.f.h->Refresh();
  ASSERT_FALSE(refreshed);
  EXPECT_NE(refreshed.error().Message().find("Error reading UrlMap: "), std::string::npos)
      << refreshed.error().Message();
}

TEST(UrlMap, AnUpdateIsOnePutOfTheWholeMapWithItsFingerprint) {
  UrlMapFullTree t;
  ASSERT_TRUE(t.Create());
  EngineFixture& f = t.f;
  json changed = t.config;
  changed["description"] = "d";
  changed["path_matcher"][1]["route_rules"][0]["route_action"][0]["retry_policy"][0]["num_retries"] = 3;
  const std::string fingerprint = f.h->Attr("fingerprint");
  f.cloud->ClearRequests();
  auto applied = f.h->Apply(changed);
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_FALSE(applied->RequiresNew());
  EXPECT_EQ(f.Methods(), (Methods{"urlMaps.update", "operations.get", "urlMaps.get"}));
  EXPECT_EQ(f.Calls("urlMaps.update").at(0).http_method, "PUT");
  EXPECT_EQ(f.Calls("urlMaps.update").at(0).path, "/compute/v1/projects/p1/global/urlMaps/m");
  json put = f.Sent("urlMaps.update");
  EXPECT_EQ(put["fingerprint"], fingerprint);
  EXPECT_EQ(put["description"], "d");
  EXPECT_EQ(put["pathMatchers"][1]["routeRules"][0]["routeAction"]["retryPolicy"], J(R"({"numRetries": 3})"));
  json rest = put;
  for (const char* m : {"fingerprint", "description", "hostRules"}) rest.erase(m);
  json want = J(kUrlMapFullBody);
  want["pathMatchers"][1]["routeRules"][0]["routeAction"]["retryPolicy"]["numRetries"] = 3;
  // The references whose plan kept the stored value go back as the links the
  // service answered.
  const std::string links = torvane_testing::fakecloud::ComputeLinkRoot() + "projects/p1/global/backendServices/";
  want["defaultService"] = links + "home";
  want["pathMatchers"][0]["defaultService"] = links + "svc";
  EXPECT_EQ(rest, want) << "every field a create sends goes again, the name included";
  EXPECT_NE(f.h->Attr("fingerprint"), fingerprint);

  // Host rules in another order are the same set.
  json reordered = changed;
  std::swap(reordered["host_rule"][0], reordered["host_rule"][1]);
  auto plan = f.h->Plan(reordered);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->Empty());

  // With every host rule and path matcher gone, the host rules go as [] and
  // the path matchers not at all: the PUT clears what it lacks.
  json bare = J(R"({"name": "m", "default_service": "projects/p1/global/backendServices/home"})");
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(bare));
  put = f.Sent("urlMaps.update");
  EXPECT_EQ(put["hostRules"], json::array());
  EXPECT_FALSE(put.contains("pathMatchers"));
  EXPECT_FALSE(put.contains("tests"));
  EXPECT_FALSE(put.contains("headerAction"));
  EXPECT_EQ(put["name"], "m");
  EXPECT_FALSE(f.cloud->Resource(kUrlMapObject)->contains("pathMatchers"));
  auto after = f.h->Plan(bare);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->Empty());

  // A stale fingerprint is refused by the service.
  json stored = *f.cloud->Resource(kUrlMapObject);
  stored["fingerprint"] = "elsewhere";
  f.cloud->Put(kUrlMapObject, stored);
  bare["description"] = "x";
  auto stale = f.h->Apply(bare);
  ASSERT_FALSE(stale);
  EXPECT_NE(stale.error().Message().find("Error updating UrlMap \"projects/p1/global/urlMaps/m\""), std::string::npos)
      << stale.error().Message();

  auto renamed = f.h->Plan(J(R"({"name": "m2", "default_service": "home"})"));
  ASSERT_TRUE(renamed);
  EXPECT_TRUE(renamed->RequiresNew());
}

TEST(UrlMap, ImportTakesTheNameThePairOrThePath) {
  EngineFixture f;
  ASSERT_TRUE(lbtest::StartCompute(f, kComputeUrlMap));
  f.cloud->Put(kUrlMapObject, J(R"({"name": "m", "defaultService": "home", "id": "77",
                                   "selfLink": "https://c/compute/beta/projects/p1/global/urlMaps/m"})"));
  for (const char* id : {"m", "p1/m", "projects/p1/global/urlMaps/m"}) {
    ASSERT_TRUE(f.h->Import(id)) << id;
    EXPECT_EQ(f.h->Attr("id"), "projects/p1/global/urlMaps/m") << id;
    EXPECT_EQ(f.h->Attr("project"), "p1") << id;
    EXPECT_EQ(f.h->Get("map_id"), 77) << id;
    EXPECT_EQ(f.h->Attr("self_link"), torvane_testing::fakecloud::ComputeLinkRoot() + "projects/p1/global/urlMaps/m")
        << id;
  }
}

}  // namespace
}  // namespace provider::lb_global
