/*
 * Runs the project-service resource, and the functions that list, enable and await services,
 * against a fake cloud. The fixture ties a harness, one resource type and a fake clock together;
 * its handlers let enable and disable calls change the stored services, so a test can check both
 * the requests sent and what is left in the cloud. Failures come from scripted answers or from a
 * replaced handler. Batching is switched off, so applying one resource reaches services.enable,
 * while the direct calls with several names use services.batchEnable. The registration test at the
 * end needs none of this and works on the provider's table alone.
 */
#include "provider/projects/resource_zentara_project_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "platform/constants.h"
#include "platform/env.h"
#include "platform/format.h"
#include "platform/vz/harness.h"
#include "platform/vz/provider.h"
#include "platform/vz/resource_data.h"
#include "provider/core/api_clients.h"
#include "provider/core/batcher.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/config.h"
#include "provider/core/provider.h"
#include "provider/core/provider_tables.h"
#include "provider/projects/project_services.h"
#include "provider/projects/register.h"
#include "testing/log_capture.h"

namespace provider::projects {
namespace {

using nlohmann::json;
using platform::Status;
using ::testing::HasSubstr;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

std::string Svc(std::string_view word) { return platform::Sprintf("%s.%s", word, platform::constants::ServiceHostSuffix); }

// The provider with the project-service type, configured against a fake
// cloud whose enable and disable calls change the stored services and answer
// with finished operations. Listings are paged two services a page.
class ProjectServiceTest : public ::testing::Test {
 protected:
  // The order matters: the fake cloud must run before its URL can go into the configuration, the
  // type must be in the provider before the harness is made from it, and the Config can be fetched
  // only after Configure.
  void SetUp() override {
    std::optional<core::TestCloud> c = core::StartTestCloud(
        {.services = {&core::api::ServiceUsageV1::Service(), &core::api::ResourceManagerV1::Service()},
         .page_size = 2},
        &clock);
    ASSERT_TRUE(c);
    cloud = std::move(c->fake);
    core::LoadEnv env{.baseTransport = c->transport, .clock = &clock};
    auto p = core::providerWithoutTables(env);
    core::SetDefaultServiceUsageCalls(serviceUsageCallsFor);
    p->resources.emplace("zentara_project_service", *resourceZentaraProjectService());
    harness.emplace(*p, "zentara_project_service");
    // Both service endpoints point at the fake cloud. The provider-level project "p" is what the
    // resources get, since the test configurations name no project.
    ASSERT_TRUE(harness->Configure({{"access_token", "t"},
                                    {"project", "p"},
                                    {"service_usage_custom_endpoint", cloud->URL() + "v1/"},
                                    {"resource_manager_custom_endpoint", cloud->URL() + "v1/"},
                                    {"batching", json::array({{{"enable_batching", false}}})}}));
    // Borrowed from the provider inside the harness, so it must not be used after the harness is
    // replaced or destroyed.
    config = platform::vz::MetaAs<core::Config>(harness->provider().meta());
    ASSERT_NE(config, nullptr);
    cloud->Put("v1/projects/p", {{"projectId", "p"}, {"lifecycleState", "ACTIVE"}});
    // The stored key is the request path without its ends: "/v1/projects/p/services/x:enable"
    // loses "/v1/" and ":enable", giving "projects/p/services/x", and is stored under "v1/" plus
    // that name.
    cloud->Handle("services.enable", [](const Recorded& r, FakeCloud& fc) {
      std::string name = r.path.substr(std::string("/v1/").size());
      name = name.substr(0, name.size() - std::string(":enable").size());
      fc.Put("v1/" + name, {{"name", name}});
      return Answer::JSON({{"name", "operations/enable"}, {"done", true}});
    });
    // The names come from the body and always go under project p, whatever the request path says,
    // so a test of another project would need its own handler.
    cloud->Handle("services.batchEnable", [](const Recorded& r, FakeCloud& fc) {
      const json body = json::parse(r.body);
      for (const json& id : body["serviceIds"])
        fc.Put("v1/projects/p/services/" + id.get<std::string>(),
               {{"name", "projects/p/services/" + id.get<std::string>()}});
      return Answer::JSON({{"name", "operations/batch"}, {"done", true}});
    });
    // Removing the entry is what makes the next listing, and Enabled(), see the service as
    // disabled.
    cloud->Handle("services.disable", [](const Recorded& r, FakeCloud& fc) {
      std::string name = r.path.substr(std::string("/v1/").size());
      fc.Remove("v1/" + name.substr(0, name.size() - std::string(":disable").size()));
      return Answer::JSON({{"name", "operations/disable"}, {"done", true}});
    });
  }

  // Writes straight to the store, so it sets up a service that was enabled beforehand without
  // adding a services.enable call to the record.
  void Enable(const std::string& service) {
    cloud->Put("v1/projects/p/services/" + service, {{"name", "projects/p/services/" + service}});
  }
  // Looks at the cloud's store and not at the resource state, so the two can be checked against
  // each other after a destroy.
  bool Enabled(const std::string& service) const {
    return cloud->Resource("v1/projects/p/services/" + service).has_value();
  }
  // Gives copies in recorded order, so a result stays usable after ClearRequests. An unknown
  // method name gives an empty list, not an error, so a misspelt one would pass an "is empty"
  // check.
  std::vector<Recorded> Calls(std::string_view method) const {
    std::vector<Recorded> out;
    for (const Recorded& r : cloud->Requests())
      if (r.method == method) out.push_back(r);
    return out;
  }

  // Declared first and so destroyed last: the cloud and the provider's environment were given its
  // address, and the harness goes before the cloud it talks to.
  torvane_testing::FakeClock clock;
  std::unique_ptr<FakeCloud> cloud;
  std::optional<platform::vz::Harness> harness;
  core::Config* config = nullptr;
};

// Each case is a full cycle on the same harness, and the destroy settings decide whether a disable
// request goes out and with what body.
TEST_F(ProjectServiceTest, CreateEnablesReadsAndDestroyDisables) {
  const std::string compute = Svc("compute");
  struct Case {
    const char* name;
    json extra;
    std::optional<json> disableBody;  // none: no disable request
  };
  // The first case expects an empty object: the dependent-services flag is left out when unset,
  // not sent as false.
  const Case cases[] = {
      {"default disables", json::object(), json::object()},
      {"dependent services too", {{"disable_dependent_services", true}}, json{{"disableDependentServices", true}}},
      {"kept on destroy", {{"disable_on_destroy", false}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counts below are per case, so the calls of the previous cycle must go first.
    cloud->ClearRequests();
    json cfg = {{"service", compute}};
    cfg.update(c.extra);
    auto applied = harness->Apply(cfg);
    ASSERT_TRUE(applied) << applied.error().What();
    EXPECT_EQ(harness->State()->id, "p/" + compute);
    EXPECT_EQ(harness->Attr("project"), "p");
    EXPECT_EQ(harness->Attr("service"), compute);
    ASSERT_EQ(Calls("services.enable").size(), 1u);
    EXPECT_EQ(Calls("services.enable").at(0).path, "/v1/projects/p/services/" + compute + ":enable");
    EXPECT_TRUE(Enabled(compute));
    // An empty second plan shows that the read stored what the configuration asks for and that the
    // two settings it never reads cause no difference.
    EXPECT_TRUE(harness->Plan(cfg)->Empty());

    ASSERT_TRUE(harness->Destroy());
    EXPECT_FALSE(harness->Exists());
    auto disables = Calls("services.disable");
    if (c.disableBody) {
      ASSERT_EQ(disables.size(), 1u);
      EXPECT_EQ(json::parse(disables[0].body), *c.disableBody);
      EXPECT_FALSE(Enabled(compute));
    } else {
      EXPECT_TRUE(disables.empty());
      EXPECT_TRUE(Enabled(compute));
      // The service outlives this destroy, so it is removed by hand. Left in place, it would make
      // the create of any case added after this one find it enabled and send no enable request.
      cloud->Remove("v1/projects/p/services/" + compute);
    }
  }
}

TEST_F(ProjectServiceTest, CreateOfAnEnabledServiceSendsNoEnableRequest) {
  Enable(Svc("pubsub"));
  ASSERT_TRUE(harness->Apply({{"service", Svc("pubsub")}}));
  EXPECT_EQ(harness->State()->id, "p/" + Svc("pubsub"));
  // Both methods are checked, because an enable could go out as a single call or as a batch.
  EXPECT_TRUE(Calls("services.enable").empty());
  EXPECT_TRUE(Calls("services.batchEnable").empty());
}

// The same 404 that makes a refresh drop the resource must fail a create, otherwise an apply would
// seem to succeed with nothing made.
TEST_F(ProjectServiceTest, CreateFailsWhenTheProjectCannotBeFound) {
  cloud->Script({.method = "services.list"}, Answer::Error(404, "Project not found.", "notFound"));
  auto applied = harness->Apply({{"service", Svc("pubsub")}});
  ASSERT_FALSE(applied);
  EXPECT_THAT(applied.error().What(), HasSubstr("Error reading Project Service : "));
  EXPECT_FALSE(harness->Exists());
}

TEST_F(ProjectServiceTest, RefreshDropsTheResourceWhenServiceOrProjectIsGone) {
  const std::string svc = Svc("pubsub");
  struct Case {
    const char* name;
    std::function<void(FakeCloud&)> breakIt;
  };
  // The last case only rewrites the project record and leaves the service in the store, so there
  // the project check alone must drop the resource.
  const Case cases[] = {
      {"service disabled", [&](FakeCloud& fc) { fc.Remove("v1/projects/p/services/" + svc); }},
      {"project deleted", [](FakeCloud& fc) { fc.Remove("v1/projects/p"); }},
      {"deletion requested",
       [](FakeCloud& fc) { fc.Put("v1/projects/p", {{"lifecycleState", "DELETE_REQUESTED"}}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes what the previous case did to the project; the Enable below does the same for the
    // service.
    cloud->Put("v1/projects/p", {{"projectId", "p"}, {"lifecycleState", "ACTIVE"}});
    Enable(svc);
    ASSERT_TRUE(harness->Apply({{"service", svc}}));
    // This first refresh is the control: with nothing broken the resource stays, so its loss in
    // the second one comes from breakIt.
    ASSERT_TRUE(harness->Refresh());
    EXPECT_TRUE(harness->Exists());
    c.breakIt(*cloud);
    ASSERT_TRUE(harness->Refresh());
    EXPECT_FALSE(harness->Exists());
  }
}

TEST_F(ProjectServiceTest, RefreshReportsOtherErrors) {
  Enable(Svc("pubsub"));
  ASSERT_TRUE(harness->Apply({{"service", Svc("pubsub")}}));
  // Scripted after the apply, so that the refresh is what meets it. A 403 does not prove absence;
  // taking it for a 404 would drop a live resource from the state over a lost permission.
  cloud->Script({.method = "projects.get"}, Answer::Error(403, "The caller does not have permission", "forbidden"));
  auto st = harness->Refresh();
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().What(), HasSubstr("Error reading Project Service p/" + Svc("pubsub") + ": "));
  EXPECT_THAT(st.error().What(), HasSubstr("The caller does not have permission"));
}

TEST_F(ProjectServiceTest, ImportTakesEitherIdForm) {
  Enable(Svc("dns"));
  for (const std::string& id : std::vector<std::string>{"p/" + Svc("dns"), "projects/p/services/" + Svc("dns")}) {
    SCOPED_TRACE(id);
    // Clears the result of the previous import, so that the second id form has to fill the fields
    // by itself.
    harness->SetState(std::nullopt);
    ASSERT_TRUE(harness->Import(id));
    ASSERT_TRUE(harness->Exists());
    EXPECT_EQ(harness->State()->id, "projects/p/services/" + Svc("dns"));
    EXPECT_EQ(harness->Attr("project"), "p");
    EXPECT_EQ(harness->Attr("service"), Svc("dns"));
    // Only disable_on_destroy takes its default, in place.
    auto plan = harness->Plan({{"service", Svc("dns")}});
    ASSERT_TRUE(plan);
    // A replacement here would mean that the import filled project or service with something other
    // than the configuration's values, since both force a new resource.
    EXPECT_FALSE(plan->RequiresNew());
  }
  cloud->ClearRequests();
  // This apply goes through the update, which sends nothing but brings disable_on_destroy into the
  // state as true; the destroy after it then disables the service.
  ASSERT_TRUE(harness->Apply({{"service", Svc("dns")}}));
  EXPECT_TRUE(Calls("services.enable").empty());
  ASSERT_TRUE(harness->Destroy());
  EXPECT_FALSE(Enabled(Svc("dns")));

  // One segment without a slash fits neither pattern.
  auto bad = harness->Import("nothing-here");
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().What(), HasSubstr("Import id \"nothing-here\" doesn't match any of the accepted formats"));
}

TEST_F(ProjectServiceTest, RefusesIgnoredAndBannedServicesAtPlanTime) {
  for (const char* word : {"hadrin-control", "source", "tremloprovisioning", "stavrum-json"}) {
    auto plan = harness->Plan({{"service", Svc(word)}});
    ASSERT_FALSE(plan) << word;
    // The message lists the refused names in the order the schema joined them, ignored ones first
    // and banned ones after, so a change to either list or to that order shows up here.
    EXPECT_THAT(plan.error().What(),
                HasSubstr(platform::Sprintf("expected service to not match any of [%s %s %s %s], got %s",
                                            Svc("hadrin-control"), Svc("source"), Svc("tremloprovisioning"),
                                            Svc("stavrum-json"), Svc(word))));
  }
  // The refusal compares whole names: "stavrum" is accepted although it begins the refused
  // "stavrum-json".
  EXPECT_TRUE(harness->Plan({{"service", Svc("stavrum")}}));
}

TEST_F(ProjectServiceTest, EnablesInChunksOfTwentyInListOrder) {
  std::vector<std::string> services;
  // The names run downwards, from s44 to s00, so code that sorted them or passed them through a
  // set would fail the comparison of sent with services.
  for (int i = 0; i < 45; ++i) services.push_back(platform::Sprintf("s%02d.%s", 44 - i, platform::constants::ServiceHostSuffix));
  Status enabled = enableServiceUsageProjectServices(services, "p", *config, std::chrono::minutes(20));
  ASSERT_TRUE(enabled) << enabled.error().What().substr(0, 100);
  auto batches = Calls("services.batchEnable");
  ASSERT_EQ(batches.size(), 3u);
  std::vector<std::string> sent;
  std::vector<std::size_t> sizes;
  for (const Recorded& r : batches) {
    EXPECT_EQ(r.path, "/v1/projects/p/services:batchEnable");
    auto ids = json::parse(r.body)["serviceIds"].get<std::vector<std::string>>();
    sizes.push_back(ids.size());
    sent.insert(sent.end(), ids.begin(), ids.end());
  }
  // 45 names give two full batches of 20 and a last one of 5.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{20, 20, 5}));
  EXPECT_EQ(sent, services);
  EXPECT_TRUE(Calls("services.enable").empty());

  cloud->ClearRequests();
  // Nothing to enable means no enable request, yet the enabled services are still listed.
  ASSERT_TRUE(enableServiceUsageProjectServices({}, "p", *config, std::chrono::minutes(1)));
  EXPECT_TRUE(Calls("services.batchEnable").empty());
  EXPECT_FALSE(Calls("services.list").empty());
}

TEST_F(ProjectServiceTest, PreconditionFailuresAreRetried) {
  struct Case {
    int status;
    const char* message;
    bool retried;
  };
  // Status and text must both fit: a 400 without the final full stop is not retried, nor is a 412
  // with another message.
  const Case cases[] = {
      {400, "Precondition check failed.", true},
      {412, "Precondition check failed.", true},
      {400, "Precondition check failed", false},
      {412, "Invalid service name.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Sprintf("%d %s", c.status, c.message));
    cloud->ClearRequests();
    // The script answers one call only. A retry therefore reaches the normal handler and succeeds,
    // which makes two recorded calls; without a retry the count stays at one.
    cloud->Script({.method = "services.batchEnable"}, Answer::Error(c.status, c.message, "failedPrecondition"));
    // Two names make this go out as services.batchEnable, the method the script is set for.
    Status st = doEnableServicesRequest({Svc("a"), Svc("b")}, "p", *config, std::chrono::minutes(5));
    if (c.retried) {
      EXPECT_TRUE(st) << st.error().What();
      EXPECT_EQ(Calls("services.batchEnable").size(), 2u);
    } else {
      ASSERT_FALSE(st);
      EXPECT_THAT(st.error().What(), ::testing::StartsWith("failed to send enable services request: "));
      EXPECT_THAT(st.error().What(), HasSubstr(c.message));
      EXPECT_EQ(Calls("services.batchEnable").size(), 1u);
    }
  }
  // The conversion is checked directly, since a retry that succeeds leaves no error to look at.
  // The 412 comes back as a 503 with a text of its own.
  platform::Error converted = handleServiceUsageRetryableError(
      platform::rest::NewApiError({.code = 412, .message = "Precondition check failed."}));
  ASSERT_NE(platform::rest::FindApiError(converted), nullptr);
  EXPECT_EQ(platform::rest::FindApiError(converted)->code, 503);
  EXPECT_EQ(platform::rest::FindApiError(converted)->message,
            "api returned \"precondition failed\" while enabling service");
}

TEST_F(ProjectServiceTest, ListingAddsAliasesLeavesOutIgnoredAndFollowsPages) {
  for (const char* w : {"stavrum", "source", "hadrin-control", "tremloprovisioning", "compute", "dns"}) Enable(Svc(w));
  auto listed = listCurrentlyEnabledServices("p", *config, std::chrono::minutes(1));
  ASSERT_TRUE(listed) << listed.error().What();
  // Of the six stored services three are ignored, which leaves compute, dns and stavrum; stavrum
  // also brings in its other name stavrum-json, so the set holds four.
  EXPECT_EQ(*listed, (std::set<std::string>{Svc("compute"), Svc("dns"), Svc("stavrum"), Svc("stavrum-json")}));
  auto lists = Calls("services.list");
  ASSERT_EQ(lists.size(), 3u);  // six services, two a page
  for (const Recorded& r : lists) {
    EXPECT_EQ(r.query.find("filter")->second, "state:ENABLED");
    EXPECT_EQ(r.query.find("fields")->second, "services/name,nextPageToken");
  }
  // Only the follow-up requests may carry a page token, as the first has no earlier answer to take
  // one from.
  EXPECT_EQ(lists[0].query.count("pageToken"), 0u);
  EXPECT_EQ(lists[1].query.count("pageToken"), 1u);

  cloud->Script({.method = "services.list"}, Answer::Error(403, "Permission denied.", "forbidden"));
  auto failed = listCurrentlyEnabledServices("p", *config, std::chrono::minutes(1));
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().What(), ::testing::StartsWith("Failed to list enabled services for project p: "));
  EXPECT_THAT(failed.error().What(), HasSubstr("Permission denied."));
}

TEST_F(ProjectServiceTest, WaitsForEventualConsistency) {
  // The service shows up on the fourth listing.
  int listings = 0;
  // Replaces the fixture's listing, so the store plays no part here. The first three answers have
  // no "services" key at all, which must read as an empty list. The handler refers to the local
  // counter and so is valid only within this test.
  cloud->Handle("services.list", [&](const Recorded&, FakeCloud&) {
    ++listings;
    json page = json::object();
    if (listings >= 4) page["services"] = json::array({{{"name", "projects/p/services/" + Svc("late")}}});
    return Answer::JSON(page);
  });
  // Set before the wait runs, because the checks below look for lines of DEBUG level; it is unset
  // afterwards so that later tests do not inherit it.
  ASSERT_TRUE(platform::Setenv("VZ_LOG", "DEBUG"));
  torvane_testing::LogCapture log(3);
  ASSERT_TRUE(waitForServiceUsageEnabledServices({Svc("late")}, "p", *config, std::chrono::minutes(20)));
  EXPECT_EQ(listings, 4) << log.All();
  EXPECT_TRUE(log.Has("[DEBUG] waiting 0s before reading project p services..."));
  EXPECT_TRUE(log.Has("[DEBUG] waiting 1s before reading project p services..."));
  EXPECT_TRUE(log.Has("[DEBUG] waiting 3s before reading project p services..."));
  EXPECT_FALSE(log.Has("[DEBUG] waiting 8s"));
  ASSERT_TRUE(platform::Unsetenv("VZ_LOG"));
  auto sleeps = clock.Sleeps();
  // Looks for each pause among the recorded sleeps without asking for an exact list, so other
  // sleeps do not fail the test.
  for (auto s : {std::chrono::seconds(1), std::chrono::seconds(3)})
    EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), s), sleeps.end());
}

TEST_F(ProjectServiceTest, WaitGivesUpWithTheLastAttemptsError) {
  // The services never appear, so the wait can end only by its time limit of two minutes, which is
  // counted on the fake clock.
  cloud->Handle("services.list", [](const Recorded&, FakeCloud&) { return Answer::JSON(json::object()); });
  Status st = waitForServiceUsageEnabledServices({Svc("never"), Svc("nor")}, "p", *config, std::chrono::minutes(2));
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().What(),
              HasSubstr(platform::Sprintf("The service(s) [\"%s\" \"%s\"] are still being enabled for project p. This "
                                          "isn't a real API error, this is just eventual consistency.",
                                          Svc("never"), Svc("nor"))));
  bool found = false;
  // The last attempt's error lies somewhere among the causes of the outer one, so the tree is
  // walked and whole messages are compared. It is a std::function because the lambda has to call
  // itself.
  std::function<void(const platform::Error&)> walk = [&](const platform::Error& e) {
    if (e.Message() ==
        platform::Sprintf("failed to enable some service(s) [\"%s\" \"%s\"] for project p", Svc("never"), Svc("nor")))
      found = true;
    for (const platform::Error& c : e.Causes()) walk(c);
  };
  walk(st.error());
  EXPECT_TRUE(found);
}

TEST_F(ProjectServiceTest, DisableFailureIsReported) {
  Enable(Svc("dns"));
  // Takes over the enabled service, so that the destroy has something to disable.
  ASSERT_TRUE(harness->Apply({{"service", Svc("dns")}}));
  cloud->Script({.method = "services.disable"}, Answer::Error(400, "Service has dependents.", "failedPrecondition"));
  auto st = harness->Destroy();
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().What(),
              HasSubstr(platform::Sprintf("Error disabling service \"%s\" for project \"p\": ", Svc("dns"))));
  EXPECT_THAT(st.error().What(), HasSubstr("Service has dependents."));
  // The resource must stay in the state after a failed disable, or the destroy could not be run
  // again.
  EXPECT_TRUE(harness->Exists());
}

TEST_F(ProjectServiceTest, RenamedServiceIsEnabledUnderItsGivenName) {
  ASSERT_TRUE(harness->Apply({{"service", Svc("stavrum")}}));
  // A single call shows that the second name, which the listing adds for this service, gets no
  // enable request of its own.
  ASSERT_EQ(Calls("services.enable").size(), 1u);
  EXPECT_TRUE(Enabled(Svc("stavrum")));
  EXPECT_EQ(harness->Attr("service"), Svc("stavrum"));
}

}  // namespace
}  // namespace provider::projects

namespace provider::projects {
namespace {

// Builds the type through the registry, the way the fixture skips by placing it in the provider
// directly, so a missing table entry would show only here.
TEST(ProjectServiceRegistration, TheProviderTableBuildsTheType) {
  core::Registry registry;
  ASSERT_TRUE(RegisterResources(registry));
  const core::ResourceBuilder* builder = registry.ResourceBuilderFor("zentara_project_service");
  ASSERT_NE(builder, nullptr);
  core::ResourcePtr r = (*builder)();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Timeout("read"), std::chrono::minutes(10));
  EXPECT_TRUE(r->schema.at("service").force_new);
  EXPECT_EQ(r->schema.at("disable_on_destroy").default_value, true);
}

}  // namespace
}  // namespace provider::projects
