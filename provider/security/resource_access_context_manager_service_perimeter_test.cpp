/*
 * Drives the service perimeter resource through plan, apply, refresh, import and destroy against
 * an in-memory cloud, and checks the requests it recorded and the state that results. Each test
 * starts its own fixture; those that create a perimeter first put the access policy in the cloud,
 * because the plan reads it. Within a test the steps build on each other: a later plan is compared
 * with what the last apply left. The request log is cleared before a step whose first request is
 * checked, so that the front of the trace belongs to that step.
 */
#include "provider/security/resource_access_context_manager_service_perimeter.h"

#include <gtest/gtest.h>

#include "provider/core/service_answer_test_support.h"
#include "provider/security/security_test_support.h"

namespace provider::security {
namespace {

using namespace acmtest;

// The perimeter's full name is also its id in the state and, after "v1/", its path in the cloud.
constexpr const char* kPerimeterP1 = "accessPolicies/123/servicePerimeters/p1";

// The members of extra replace those of the base one by one at the top level, so a test can
// override the title or supply a whole status block.
json ServicePerimeterConfig(const json& extra = json::object()) {
  json c = {{"parent", "accessPolicies/123"}, {"name", kPerimeterP1}, {"title", "p1"}};
  c.update(extra);
  return c;
}

// The set codes of a, b and c.example order them b, c, a.
TEST(ServicePerimeter, TheEnforcedServicesGoOutInSetOrder) {
  EngineFixture f;
  ASSERT_TRUE(StartAccessContextManager(f, kAccessContextManagerServicePerimeter));
  f.PutParent("v1/accessPolicies/123");
  // The three services are given as a, b, c, so the b, c, a expected in the body can come from the
  // set's order alone.
  const json config = ServicePerimeterConfig(
      J(R"({"status": [{"restricted_services": ["a.example", "b.example", "c.example"]}]})"));
  ASSERT_TRUE(f.h->Apply(config));
  EXPECT_EQ(f.h->State()->id, kPerimeterP1);
  // The plan reads the access policy the perimeter is made in, then the
  // create posts it.
  ASSERT_GE(Trace(f).size(), 2u);
  EXPECT_EQ(Trace(f)[0], "GET /v1/accessPolicies/123");
  EXPECT_EQ(Trace(f)[1], "POST /v1/accessPolicies/123/servicePerimeters");
  // The one-item status list is sent as a plain object, and perimeterType goes out although the
  // configuration doesn't set it.
  EXPECT_EQ(Body(f.cloud->Requests()[1]), J(R"({"name": "accessPolicies/123/servicePerimeters/p1",
      "title": "p1", "perimeterType": "PERIMETER_TYPE_REGULAR",
      "status": {"restrictedServices": ["b.example", "c.example", "a.example"]}})"));
  // A third order, c, a, b, plans no change, as the enforced list is compared as a set.
  EXPECT_TRUE(f.h->Plan(ServicePerimeterConfig(
                            J(R"({"status": [{"restricted_services": ["c.example", "a.example", "b.example"]}]})")))
                  ->Empty());

  // The dry-run list keeps its order: reordering it is a change.
  json spec = config;
  spec["spec"] = J(R"([{"restricted_services": ["a.example", "b.example"]}])");
  spec["use_explicit_dry_run_spec"] = true;
  ASSERT_TRUE(f.h->Apply(spec));
  // This order is planned and not applied, so the state still holds a, b for the steps that
  // follow.
  spec["spec"][0]["restricted_services"] = {"b.example", "a.example"};
  EXPECT_FALSE(f.h->Plan(spec)->Empty());

  // A title and status change names both, in that order; removing the
  // dry-run configuration names it while the body lacks it.
  f.cloud->ClearRequests();
  // The spec repeats the a, b order already applied. That keeps it out of the mask, which must
  // name the title and the status alone.
  json changed = ServicePerimeterConfig(J(R"({"title": "p1 again", "use_explicit_dry_run_spec": true,
      "status": [{"restricted_services": ["a.example"]}],
      "spec": [{"restricted_services": ["a.example", "b.example"]}]})"));
  ASSERT_TRUE(f.h->Apply(changed));
  EXPECT_EQ(Trace(f).front(), "PATCH /v1/accessPolicies/123/servicePerimeters/p1?updateMask=title,status");
  f.cloud->ClearRequests();
  // The explicit dry-run switch stays on, so the spec is the one difference from the last apply.
  changed.erase("spec");
  ASSERT_TRUE(f.h->Apply(changed));
  EXPECT_EQ(Trace(f).front(), "PATCH /v1/accessPolicies/123/servicePerimeters/p1?updateMask=spec");
  EXPECT_FALSE(Body(Requests(f, "PATCH").front()).contains("spec"));
  EXPECT_TRUE(f.h->Plan(changed)->Empty());
}

// The service leaves switches that are off out of what it answers: a
// perimeter configured with them off settles, and a change of its
// description alone masks the description.
TEST(ServicePerimeter, SwitchesOffSettleAndADescriptionAloneMasksItself) {
  EngineFixture f;
  ASSERT_TRUE(StartAccessContextManager(f, kAccessContextManagerServicePerimeter));
  f.PutParent("v1/accessPolicies/123");
  // Both switches are written out as false, which has to compare equal to an answer that lacks
  // them.
  json config = ServicePerimeterConfig(J(R"({"use_explicit_dry_run_spec": false, "status": [{
      "restricted_services": ["a.example"],
      "vpc_accessible_services": [{"enable_restriction": false, "allowed_services": ["b.example"]}]}]})"));
  ASSERT_TRUE(f.h->Apply(config));
  const std::string object = std::string("v1/") + kPerimeterP1;
  // The stored object is put back without its zero members, to stand for a service that omits
  // them.
  f.cloud->Put(object, core::WithoutZeroMembers(*f.cloud->Resource(object)));
  // The put touches the cloud alone. The refresh carries the reduced object into the state, which
  // is what the next plan compares with.
  ASSERT_TRUE(f.h->Refresh());
  auto plan = f.h->Plan(config);
  ASSERT_TRUE(plan) << plan.error().Message();
  // The streamed text is evaluated when the expectation fails, so the attributes of an empty plan
  // are not dereferenced.
  EXPECT_TRUE(plan->Empty()) << plan->attributes.begin()->first;

  config["description"] = "d";
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(config));
  EXPECT_EQ(Trace(f).front(), std::string("PATCH /v1/") + kPerimeterP1 + "?updateMask=description");
}

// The enforced lists form a group of which one must be set. The switch for accessible services
// doesn't count towards it, so a status block holding that alone is refused.
TEST(ServicePerimeter, EachConfigurationNeedsOneOfTheEnforcedLists) {
  EngineFixture f;
  ASSERT_TRUE(StartAccessContextManager(f, kAccessContextManagerServicePerimeter));
  f.PutParent("v1/accessPolicies/123");
  auto empty = f.h->Plan(ServicePerimeterConfig(J(R"({"status": [{"vpc_accessible_services": [
      {"enable_restriction": true}]}]})")));
  ASSERT_FALSE(empty);
  const std::string message = empty.error().Message();
  // The error reports each of the three keys, and each report lists the group in alphabetical
  // order, whatever the order here.
  for (const char* key : {"status.0.resources", "status.0.access_levels", "status.0.restricted_services"}) {
    EXPECT_NE(message.find(std::string("\"") + key +
                           "\": one of `status.0.access_levels,status.0.resources,status.0.restricted_services` "
                           "must be specified"),
              std::string::npos)
        << key << " in " << message;
  }
  // A dry-run configuration without the enforced one needs all its lists.
  auto spec = f.h->Plan(ServicePerimeterConfig(J(R"({"spec": [{"restricted_services": ["a.example"]}]})")));
  ASSERT_FALSE(spec);
  // The group of spec.0.resources is itself and the three enforced lists. The restricted services
  // set in the spec are not in it, so they don't satisfy it.
  EXPECT_NE(spec.error().Message().find("\"spec.0.resources\": one of `spec.0.resources,status.0.access_levels,"
                                        "status.0.resources,status.0.restricted_services` must be specified"),
            std::string::npos)
      << spec.error().Message();
  EXPECT_TRUE(f.h->Plan(ServicePerimeterConfig(J(R"({"status": [{"restricted_services": ["a.example"]}]})"))));
  EXPECT_FALSE(f.h->Plan(ServicePerimeterConfig({{"perimeter_type", "perimeter_type_bridge"}})));
}

TEST(ServicePerimeter, ImportDerivesTheParentAndReadsTheDefaultType) {
  EngineFixture f;
  ASSERT_TRUE(StartAccessContextManager(f, kAccessContextManagerServicePerimeter));
  // The stored object has neither a parent nor a type: the import must cut the first from the name
  // and fill in the second's default.
  f.cloud->Put(std::string("v1/") + kPerimeterP1,
               {{"name", kPerimeterP1}, {"title", "p1"}, {"status", {{"resources", {"projects/1"}}}}});
  ASSERT_TRUE(f.h->Import(kPerimeterP1));
  EXPECT_EQ(f.h->State()->id, kPerimeterP1);
  EXPECT_EQ(f.h->Attr("parent"), "accessPolicies/123");
  EXPECT_EQ(f.h->Attr("perimeter_type"), "PERIMETER_TYPE_REGULAR");
  EXPECT_TRUE(f.h->Plan(ServicePerimeterConfig(J(R"({"status": [{"resources": ["projects/1"]}]})")))->Empty());

  // Gone elsewhere: the delete's 404 is success.
  f.cloud->Remove(std::string("v1/") + kPerimeterP1);
  EXPECT_TRUE(f.h->Destroy());
  EXPECT_FALSE(f.h->Exists());

  // A short name alone doesn't say which policy holds the perimeter, so no parent can be derived.
  // The double braces are literal text of the message.
  EngineFixture bad;
  ASSERT_TRUE(StartAccessContextManager(bad, kAccessContextManagerServicePerimeter));
  EXPECT_EQ(Message(bad.h->Import("p1")),
            "Error parsing parent name. Should be in form accessPolicies/{{policy_id}}/servicePerimeters/{{short_name}}");
}

}  // namespace
}  // namespace provider::security
