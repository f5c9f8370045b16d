/*
 * Runs the regional URL map descriptor through the engine against the fake cloud.
 * StartRegionUrlMap starts a fixture with given provider settings; the tests apply or plan
 * configurations, then compare the recorded requests, the state and the error texts. They cover
 * how references become regional links, where the region comes from, the whole-object PUT with its
 * fingerprint, what the regional schema refuses, and how zero values survive a round trip. Several
 * tests overwrite the stored object and refresh, to see how the read treats answers that the
 * engine did not cause.
 */
#include "provider/lb_regional/resource_compute_region_url_map.h"

#include <gtest/gtest.h>

#include "platform/vz/plan.h"
#include "provider/lb_global/lb_test_support.h"

namespace provider::lb_regional {
namespace {

using core::EngineFixture;
using lb_global::lbtest::J;
using nlohmann::json;
using Methods = std::vector<std::string>;

// The fake cloud's key for map m under the settings below; a test that changes project, region or
// name needs another key.
constexpr const char* kRegionUrlMapObject = "compute/v1/projects/p/regions/r1/urlMaps/m";
constexpr const char* kRegionUrlMapSettings = R"({"project": "p", "region": "r1"})";

::testing::AssertionResult StartRegionUrlMap(EngineFixture& f, const char* settings = kRegionUrlMapSettings) {
  // Parses the settings anew for each fixture, so a test can blank the project or region, or give
  // a zone instead.
  return f.Start(kComputeRegionUrlMap, {{"ComputeBasePath", "compute/v1/"}}, J(settings));
}

// A regional tree with every block that the regional site has, and false,
// 0 and "" where the schema lets them be.
constexpr const char* kRegionUrlMapFullTree = R"({
  "name": "m", "default_service": "bs", "region": "r1",
  "host_rule": [{"hosts": ["a.example.com"], "path_matcher": "pa"}],
  "path_matcher": [
    {"name": "pa", "default_service": "bs", "default_url_redirect": [{"strip_query": false}],
     "path_rule": [{"paths": ["/a"], "service": "bs",
       "route_action": [{"cors_policy": [{"disabled": false, "max_age": 60}],
                         "fault_injection_policy": [{"abort": [{"http_status": 500, "percentage": 0}],
                                                     "delay": [{"fixed_delay": [{"seconds": "1"}], "percentage": 5}]}],
                         "request_mirror_policy": [{"backend_service": "mirror"}],
                         "url_rewrite": [{"path_prefix_rewrite": "/b"}],
                         "weighted_backend_services": [{"backend_service": "w", "weight": 1, "header_action": [
                             {"request_headers_to_add": [{"header_name": "X", "header_value": "1", "replace": false}]}]}]}]}]},
    {"name": "pb", "default_service": "bs",
     "route_rules": [
       {"priority": 0, "service": "bs",
        "header_action": [{"response_headers_to_add": [{"header_name": "Y", "header_value": "2", "replace": false}]}],
        "match_rules": [{"full_path_match": "/x", "header_matches": [{"header_name": "H", "range_match": [
                           {"range_start": 0, "range_end": 0}]}]}],
        "route_action": [{"retry_policy": [{"num_retries": 1, "per_try_timeout": [{"seconds": "3"}]}],
                          "timeout": [{"seconds": "5", "nanos": 0}]}]},
       {"priority": 2, "url_redirect": [{"prefix_redirect": "/y", "strip_query": true}]}]}],
  "test": [{"host": "a.example.com", "path": "/a", "service": "bs"}]
})";

// Follows the smallest map through its life: the create body, a read of links spelled in another
// way, and a move to another region.
TEST(RegionUrlMap, CreateSendsRegionalLinksAndTheRegionsGlobalLink) {
  EngineFixture f;
  ASSERT_TRUE(StartRegionUrlMap(f));
  ASSERT_TRUE(f.h->Apply(J(R"({"name": "m", "default_service": "bs", "region": "r1"})")));
  EXPECT_EQ(f.Calls("urlMaps.create").at(0).path, "/compute/v1/projects/p/regions/r1/urlMaps");
  // Compares the whole body, which also shows that unset fields such as fingerprint and hostRules
  // stay out of a create.
  EXPECT_EQ(f.Sent("urlMaps.create"), J(R"({"name": "m", "defaultService": "projects/p/regions/r1/backendServices/bs",
                                            "region": "projects/p/global/regions/r1"})"));
  EXPECT_EQ(f.h->Attr("id"), "projects/p/regions/r1/urlMaps/m");
  EXPECT_EQ(f.h->Attr("region"), "r1");

  // Plants links with a foreign host, and one with the beta version, which must not show up as a
  // change in the plan further down.
  json stored = *f.cloud->Resource(kRegionUrlMapObject);
  stored["defaultService"] = "https://c/compute/beta/projects/p/regions/r1/backendServices/bs";
  stored["region"] = "https://c/compute/v1/projects/p/regions/r1";
  f.cloud->Put(kRegionUrlMapObject, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("default_service"),
            torvane_testing::fakecloud::ComputeLinkRoot() + "projects/p/regions/r1/backendServices/bs")
      << "the service answers its own host";
  // The answer held a full link, but the state keeps its last segment, which is what the
  // configuration writes.
  EXPECT_EQ(f.h->Attr("region"), "r1");
  auto plan = f.h->Plan(J(R"({"name": "m", "default_service": "bs", "region": "r1"})"));
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->Empty());
  auto moved = f.h->Plan(J(R"({"name": "m", "default_service": "bs", "region": "r2"})"));
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->RequiresNew()) << "a map lives in its region";
}

// Puts each spelling of a backend at seven places in the tree and expects the same link at all of
// them, so that no level resolves references by rules of its own.
TEST(RegionUrlMap, BackendReferencesAreRegionalLinksOfTheMapsProjectAndRegion) {
  EngineFixture f;
  ASSERT_TRUE(StartRegionUrlMap(f));
  // The third row keeps the project and region of its link. The last one is a global link, of
  // which the name bs alone is kept; project and region are then the map's own, p and r1.
  const std::pair<const char*, const char*> cases[] = {
      {"bs", "projects/p/regions/r1/backendServices/bs"},
      {"regions/r2/backendServices/bs", "projects/p/regions/r2/backendServices/bs"},
      {"https://c/compute/v1/projects/q/regions/r3/backendServices/m", "projects/q/regions/r3/backendServices/m"},
      {"projects/p/global/backendServices/bs", "projects/p/regions/r1/backendServices/bs"},
  };
  int n = 0;
  for (const auto& [value, link] : cases) {
    const std::string name = "m" + std::to_string(++n);
    json config = {{"name", name}, {"default_service", value}};
    // Each x gives way to the spelling under test in the loop below.
    config["path_matcher"] = J(R"([{"name": "pm", "default_service": "x",
        "path_rule": [{"paths": ["/"], "service": "x"}],
        "route_rules": [{"priority": 1, "service": "x", "route_action": [{
          "request_mirror_policy": [{"backend_service": "x"}],
          "weighted_backend_services": [{"backend_service": "x", "weight": 1}]}]}]}])");
    config["test"] = J(R"([{"host": "h", "path": "/", "service": "x"}])");
    json& pm = config["path_matcher"][0];
    // The pointers are taken once the tree is complete. The keys named here all exist by then, so
    // no lookup adds a null entry to the configuration.
    for (json* at : {&pm["default_service"], &pm["path_rule"][0]["service"], &pm["route_rules"][0]["service"],
                     &pm["route_rules"][0]["route_action"][0]["request_mirror_policy"][0]["backend_service"],
                     &pm["route_rules"][0]["route_action"][0]["weighted_backend_services"][0]["backend_service"],
                     &config["test"][0]["service"]})
      *at = value;
    ASSERT_TRUE(f.h->Apply(config)) << value;
    json sent = f.Sent("urlMaps.create");
    const json& spm = sent["pathMatchers"][0];
    // Blocks that can occur once, such as route_action and request_mirror_policy, are lists in the
    // configuration but plain objects in the request, so they take no index here;
    // weightedBackendServices stays a list.
    const json& action = spm["routeRules"][0]["routeAction"];
    for (const json& got : {sent["defaultService"], spm["defaultService"], spm["pathRules"][0]["service"],
                            spm["routeRules"][0]["service"], action["requestMirrorPolicy"]["backendService"],
                            action["weightedBackendServices"][0]["backendService"], sent["tests"][0]["service"]})
      EXPECT_EQ(got, link) << value;
    // Forgets the map, so the next spelling is tested by a create and not by an update of this
    // one.
    f.h->SetState(std::nullopt);
  }

  // Without a project every reference that lacks one fails, naming its key;
  // without a region, the region is the cause. Nothing is sent.
  struct Refused {
    const char* settings;
    const char* config;
    const char* message;
  };
  // Rows two and three give the outer services complete links, so that the failure comes from a
  // deeper reference. The message then names the last key, service or backend_service, and not the
  // path to it. In the last row a blank region counts as none.
  const Refused refused[] = {
      {R"({"project": "", "region": "r1"})", R"({"name": "m", "default_service": "bs"})",
       "Invalid value for default_service: project: required field is not set"},
      {R"({"project": "", "region": "r1"})",
       R"({"name": "m", "default_service": "projects/q/regions/r1/backendServices/bs",
           "test": [{"host": "h", "path": "/", "service": "t"}]})",
       "Invalid value for service: project: required field is not set"},
      {R"({"project": "", "region": "r1"})",
       R"({"name": "m", "default_service": "projects/q/regions/r1/backendServices/bs", "path_matcher": [{"name": "pm",
           "default_service": "projects/q/regions/r1/backendServices/bs", "route_rules": [{"priority": 1,
           "route_action": [{"weighted_backend_services": [{"backend_service": "w", "weight": 1}]}]}]}]})",
       "Invalid value for backend_service: project: required field is not set"},
      {R"({"project": "p", "region": ""})", R"({"name": "m", "default_service": "bs"})",
       "Invalid value for default_service: Cannot determine region: set in this resource, or set provider-level "
       "'region' or 'zone'."},
  };
  for (const Refused& r : refused) {
    // A fixture per row, since the provider settings are fixed at the start.
    EngineFixture g;
    ASSERT_TRUE(StartRegionUrlMap(g, r.settings));
    auto applied = g.h->Apply(J(r.config));
    ASSERT_FALSE(applied) << r.config;
    EXPECT_NE(applied.error().Message().find(r.message), std::string::npos) << applied.error().Message();
    EXPECT_TRUE(g.cloud->Requests().empty()) << r.config;
  }
}

// Runs once with region r9 and once with zone r9-b; both must lead to r9.
TEST(RegionUrlMap, WithoutARegionTheProvidersIsUsedAndNotSent) {
  for (const char* settings : {R"({"project": "p", "region": "r9"})", R"({"project": "p", "zone": "r9-b"})"}) {
    EngineFixture f;
    ASSERT_TRUE(StartRegionUrlMap(f, settings));
    ASSERT_TRUE(f.h->Apply(J(R"({"name": "m", "default_service": "bs"})"))) << settings;
    EXPECT_EQ(f.Calls("urlMaps.create").at(0).path, "/compute/v1/projects/p/regions/r9/urlMaps") << settings;
    json sent = f.Sent("urlMaps.create");
    // The region shapes the path, the id and the links, but as the configuration does not set it,
    // the body leaves it out.
    EXPECT_FALSE(sent.contains("region")) << settings;
    EXPECT_EQ(sent["defaultService"], "projects/p/regions/r9/backendServices/bs");
    EXPECT_EQ(f.h->Attr("id"), "projects/p/regions/r9/urlMaps/m");
    // A changed region would replace the map, so one that was filled in from the provider must not
    // count as a change when the configuration is silent about it.
    auto plan = f.h->Plan(J(R"({"name": "m", "default_service": "bs"})"));
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->Empty()) << settings;
  }
}

// Three steps share one map: a create, an update that sends the stored fingerprint back, and an
// update from a state that has none.
TEST(RegionUrlMap, AnUpdateIsOnePutOfTheWholeMap) {
  EngineFixture f;
  ASSERT_TRUE(StartRegionUrlMap(f));
  // Meets the exactly-one rule with the redirect in place of default_service, and with a false as
  // its sole content, which is easily lost as an empty block.
  const json redirect = J(R"({"name": "m", "region": "r1", "default_url_redirect": [{"strip_query": false}]})");
  ASSERT_TRUE(f.h->Apply(redirect));
  EXPECT_EQ(f.Sent("urlMaps.create"), J(R"({"name": "m", "region": "projects/p/global/regions/r1",
                                            "defaultUrlRedirect": {"stripQuery": false}})"))
      << "a redirect of nothing but strip_query false is still the map's default";
  // Saved before the update, because the PUT must carry the value known from the last read.
  const std::string fingerprint = f.h->Attr("fingerprint");
  ASSERT_FALSE(fingerprint.empty());

  json described = redirect;
  described["description"] = "d";
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(described));
  // One PUT covers the change, followed by the wait and the read that brings in the new state.
  EXPECT_EQ(f.Methods(), (Methods{"urlMaps.update", "operations.get", "urlMaps.get"}));
  EXPECT_EQ(f.Calls("urlMaps.update").at(0).path, "/compute/v1/projects/p/regions/r1/urlMaps/m");
  EXPECT_EQ(f.Calls("urlMaps.update").at(0).http_method, "PUT");
  // Unlike the create, the PUT sends hostRules as an empty list, while pathMatchers and tests stay
  // out although they are just as unset.
  json want = J(R"({"name": "m", "region": "projects/p/global/regions/r1", "description": "d",
                    "hostRules": [], "defaultUrlRedirect": {"stripQuery": false}})");
  want["fingerprint"] = fingerprint;
  EXPECT_EQ(f.Sent("urlMaps.update"), want);

  // A state without a fingerprint sends none.
  json stored = *f.cloud->Resource(kRegionUrlMapObject);
  // Taken out of the stored object first; the refresh then carries the absence into the state,
  // from which the next PUT is built.
  stored.erase("fingerprint");
  f.cloud->Put(kRegionUrlMapObject, stored);
  ASSERT_TRUE(f.h->Refresh());
  // Another description is needed, for without a change the apply would have no update to send.
  described["description"] = "e";
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(described));
  EXPECT_FALSE(f.Sent("urlMaps.update").contains("fingerprint"));
}

// Plans configurations that the regional schema refuses, next to close relatives that it takes.
// Nothing is applied, so the fake cloud must see no request by the end.
TEST(RegionUrlMap, TheRegionalSiteRefusesWhatItLacks) {
  EngineFixture f;
  ASSERT_TRUE(StartRegionUrlMap(f));
  // An open fragment: a row that uses it adds the rest of the path matcher and then closes the
  // matcher, the list and the map.
  const std::string matcher = R"({"name": "m", "default_service": "bs", "path_matcher": [{"name": "pm",
      "default_service": "bs", )";
  struct Case {
    std::string config;
    const char* message;  // "" where the plan passes
  };
  // No header action at map or path-matcher level: the schema's check, and
  // the typed configuration before it.
  const std::pair<std::string, const char*> unknown[] = {
      {R"({"name": "m", "default_service": "bs", "header_action": [{"request_headers_to_remove": ["X"]}]})",
       "header_action"},
      {matcher + R"("header_action": [{"request_headers_to_remove": ["X"]}]}]})", "path_matcher.0.header_action"}};
  for (const auto& [config, key] : unknown) {
    // Calls the planner directly with no prior state, because f.h->Plan would stop at the typed
    // configuration and the schema's own message would not be seen.
    auto checked = platform::vz::Plan(f.h->resource(), nullptr, platform::vz::ResourceConfig{J(config)},
                                      platform::vz::Meta());
    ASSERT_FALSE(checked) << config;
    EXPECT_EQ(checked.error().Message(), std::string(key) + ": invalid or unknown key");
    // The same text through the usual way in fails earlier and with another message, hence the
    // separate check.
    auto plan = f.h->Plan(J(config));
    ASSERT_FALSE(plan) << config;
    EXPECT_NE(plan.error().Message().find(std::string(key) + ": unsupported argument"), std::string::npos)
        << plan.error().Message();
  }
  // The last four rows show that the two rule kinds differ. A redirect without strip_query passes
  // in route_rules but not in path_rule, while a retry policy without num_retries passes in
  // path_rule but not in route_rules. Giving both kinds the same rows would break one row of each
  // pair.
  const Case cases[] = {
      {R"({"name": "m", "default_service": "bs", "path_matcher": [{"name": "pm"}]})",
       "\"path_matcher.0.default_service\": required field is not set"},
      {matcher + R"("route_rules": [{"priority": 1, "url_redirect": [{"host_redirect": "h"}]}]}]})", ""},
      {matcher + R"("path_rule": [{"paths": ["/"], "url_redirect": [{"host_redirect": "h"}]}]}]})", "strip_query"},
      {matcher + R"("route_rules": [{"priority": 1, "route_action": [{"retry_policy": [{"retry_conditions": ["5xx"]}]}]}]}]})",
       "num_retries"},
      {matcher + R"("path_rule": [{"paths": ["/"], "route_action": [{"retry_policy": [{"retry_conditions": ["5xx"]}]}]}]}]})",
       ""},
  };
  for (const Case& c : cases) {
    auto plan = f.h->Plan(J(c.config));
    // Goes through string_view to compare the content; comparing the bare pointer with "" would
    // compare addresses.
    if (std::string_view(c.message).empty()) {
      EXPECT_TRUE(plan) << c.config << ": " << (plan ? "" : plan.error().Message());
      continue;
    }
    ASSERT_FALSE(plan) << c.config;
    EXPECT_NE(plan.error().Message().find(c.message), std::string::npos) << plan.error().Message();
  }
  EXPECT_TRUE(f.cloud->Requests().empty());
}

// Sends the full tree, checks which zero values reach the service, and then plans the same
// configuration again to see that the dropped ones are no change.
TEST(RegionUrlMap, AFullTreeReadsBackUnchanged) {
  EngineFixture f;
  ASSERT_TRUE(StartRegionUrlMap(f));
  const json config = J(kRegionUrlMapFullTree);
  ASSERT_TRUE(f.h->Apply(config));
  json sent = f.Sent("urlMaps.create");
  const json& pa = sent["pathMatchers"][0];
  // This false is sent, unlike those dropped below: it is all that the redirect holds.
  EXPECT_EQ(pa["defaultUrlRedirect"], J(R"({"stripQuery": false})"));
  // The false of disabled and replace and the abort's percentage 0 are left out, while the delay's
  // percentage 5 stays.
  EXPECT_EQ(pa["pathRules"][0]["routeAction"], J(R"({
      "corsPolicy": {"maxAge": 60},
      "faultInjectionPolicy": {"abort": {"httpStatus": 500}, "delay": {"fixedDelay": {"seconds": "1"}, "percentage": 5}},
      "requestMirrorPolicy": {"backendService": "projects/p/regions/r1/backendServices/mirror"},
      "urlRewrite": {"pathPrefixRewrite": "/b"},
      "weightedBackendServices": [{"backendService": "projects/p/regions/r1/backendServices/w", "weight": 1,
                                   "headerAction": {"requestHeadersToAdd": [{"headerName": "X", "headerValue": "1"}]}}]})"));
  // Priority 0 and nanos 0 are missing from the body. Both range bounds are 0 as well, so nothing
  // is left of the range and rangeMatch goes with them.
  EXPECT_EQ(sent["pathMatchers"][1]["routeRules"][0], J(R"({
      "service": "projects/p/regions/r1/backendServices/bs",
      "headerAction": {"responseHeadersToAdd": [{"headerName": "Y", "headerValue": "2"}]},
      "matchRules": [{"fullPathMatch": "/x", "headerMatches": [{"headerName": "H"}]}],
      "routeAction": {"retryPolicy": {"numRetries": 1, "perTryTimeout": {"seconds": "3"}},
                      "timeout": {"seconds": "5"}}})"));
  EXPECT_EQ(sent["tests"][0]["service"], "projects/p/regions/r1/backendServices/bs");
  // The service did not get the dropped zeros and cannot answer them, so the comparison has to
  // treat a missing value and a written 0 or false as equal.
  auto plan = f.h->Plan(config);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty()) << "a plan after the create changes nothing";

  // Range bounds by the integer rule.
  json stored = *f.cloud->Resource(kRegionUrlMapObject);
  // A reference into stored, so setting rangeMatch below alters the very object that is then put
  // into the cloud.
  json& match = stored["pathMatchers"][1]["routeRules"][0]["matchRules"][0]["headerMatches"][0];
  // Text and numbers with a fraction both become integers. The last pair shows the direction: -2.9
  // is cut towards zero to -2, not down to -3.
  const std::pair<json, json> bounds[] = {{"100", 100}, {100.0, 100}, {-2.9, -2}};
  for (const auto& [in, out] : bounds) {
    match["rangeMatch"] = {{"rangeEnd", in}, {"rangeStart", 1}};
    f.cloud->Put(kRegionUrlMapObject, stored);
    ASSERT_TRUE(f.h->Refresh());
    EXPECT_EQ(f.h->Get("path_matcher.1.route_rules.0.match_rules.0.header_matches.0.range_match.0.range_end"), out)
        << in;
  }
}

// The first half imports a map that this engine did not create; the second lets a create fail
// after the service has accepted it.
TEST(RegionUrlMap, ImportFormsAndAFailedCreate) {
  EngineFixture f;
  ASSERT_TRUE(StartRegionUrlMap(f, R"({"project": "p", "region": "r"})"));
  // Placed straight into the cloud, so the imports have no earlier state to lean on and must get
  // project and region from the id or the settings.
  f.cloud->Put("compute/v1/projects/p/regions/r/urlMaps/m",
               J(R"({"name": "m", "defaultService": "bs", "region": "https://c/compute/v1/projects/p/regions/r"})"));
  // From left to right the ids say less: p/r/m is complete, r/m takes the project from the
  // provider, and m takes the region too.
  for (const char* id : {"projects/p/regions/r/urlMaps/m", "p/r/m", "r/m", "m"}) {
    ASSERT_TRUE(f.h->Import(id)) << id;
    EXPECT_EQ(f.h->Attr("id"), "projects/p/regions/r/urlMaps/m") << id;
    EXPECT_EQ(f.h->Attr("region"), "r") << id;
  }

  EngineFixture g;
  ASSERT_TRUE(StartRegionUrlMap(g));
  // The create call itself goes through; the error sits in the operation polled afterwards, which
  // is why the message speaks of waiting.
  g.cloud->ScriptOperation({.error = {{"errors", {{{"code", "RESOURCE_ERROR"}, {"message", "no such service"}}}}}});
  auto created = g.h->Apply(J(R"({"name": "m", "default_service": "bs"})"));
  ASSERT_FALSE(created);
  EXPECT_NE(created.error().Message().find("Error waiting to create RegionUrlMap: "), std::string::npos)
      << created.error().Message();
  // A create whose operation failed must leave no state, or later runs would take the map for an
  // existing one.
  EXPECT_FALSE(g.h->Exists());
}

}  // namespace
}  // namespace provider::lb_regional
