/*
 * Runs the access level descriptor through the engine fixture against a fake cloud, checking both
 * the requests sent and the state left behind. Tests that create a level first put its policy in
 * the cloud, because the plan reads it. The import test instead stores a finished level and reads
 * it back. Refused input is checked by an empty request log.
 */
#include "provider/security/resource_access_context_manager_access_level.h"

#include <gtest/gtest.h>

#include "provider/security/security_test_support.h"

namespace provider::security {
namespace {

using namespace acmtest;

constexpr const char* kCorpLevel = "accessPolicies/1/accessLevels/corp";

// The update replaces whole top-level keys, so a "title" or "basic" in `extra` takes the place of
// the default and is not merged into it.
json AccessLevelConfig(const json& extra = json::object()) {
  json c = {{"parent", "accessPolicies/1"}, {"name", kCorpLevel}, {"title", "corp"}};
  c.update(extra);
  return c;
}

TEST(AccessLevel, TheCreateBodyLeavesOutParentAndEmptyMembers) {
  EngineFixture f;
  ASSERT_TRUE(StartAccessContextManager(f, kAccessContextManagerAccessLevel));
  f.PutParent("v1/accessPolicies/1");
  ASSERT_TRUE(f.h->Apply(AccessLevelConfig()));
  EXPECT_EQ(f.h->State()->id, kCorpLevel);
  // The plan reads the access policy the level is made in, then the create
  // posts it.
  ASSERT_GE(Trace(f).size(), 2u);
  // The size check above guards these two indexes and the Requests()[1] below, which is the POST.
  EXPECT_EQ(Trace(f)[0], "GET /v1/accessPolicies/1");
  EXPECT_EQ(Trace(f)[1], "POST /v1/accessPolicies/1/accessLevels");
  EXPECT_EQ(Body(f.cloud->Requests()[1]), J(R"({"name": "accessPolicies/1/accessLevels/corp", "title": "corp"})"));
  // The apply ends by reading the level back under its full name, so the state comes from the
  // service's answer.
  EXPECT_EQ(Trace(f).back(), "GET /v1/accessPolicies/1/accessLevels/corp");
  EXPECT_EQ(f.h->Attr("parent"), "accessPolicies/1");
  // An unchanged configuration plans nothing, even though `parent` is missing from what the
  // service returns.
  EXPECT_TRUE(f.h->Plan(AccessLevelConfig())->Empty());

  // A condition whose flag is false and whose lists are empty is sent as an
  // empty object; a device policy that sets nothing is left out.
  f.cloud->ClearRequests();
  // The second condition keeps its place in the list as {}, while the first loses its false flag
  // and empty members. "combiningFunction" is in the body because of the field's default. Title
  // and basic both changed, so the mask names both.
  ASSERT_TRUE(f.h->Apply(AccessLevelConfig(J(R"({"title": "corp 2", "basic": [{"conditions": [
      {"ip_subnetworks": ["10.0.0.0/8"], "negate": false, "members": []},
      {"negate": false, "device_policy": [{"require_screen_lock": false, "allowed_encryption_statuses": []}]}]}]})"))));
  const auto patches = Requests(f, "PATCH");
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(Trace(f).front(), "PATCH /v1/accessPolicies/1/accessLevels/corp?updateMask=title,basic");
  EXPECT_EQ(Body(patches.front()), J(R"({"title": "corp 2", "basic": {"combiningFunction": "AND",
      "conditions": [{"ipSubnetworks": ["10.0.0.0/8"]}, {}]}})"));

  // Clearing the log makes Trace(f).front() the first request of the next apply.
  f.cloud->ClearRequests();
  // This configuration has one condition where the last apply sent two, yet the mask names the
  // description alone: the empty condition is dropped when read back, so `basic` already matches.
  json described = AccessLevelConfig(J(R"({"title": "corp 2", "description": "office",
      "basic": [{"conditions": [{"ip_subnetworks": ["10.0.0.0/8"]}]}]})"));
  ASSERT_TRUE(f.h->Apply(described));
  EXPECT_EQ(Trace(f).front(), "PATCH /v1/accessPolicies/1/accessLevels/corp?updateMask=description");
}

TEST(AccessLevel, TheReadFillsTheServiceDefaults) {
  EngineFixture f;
  ASSERT_TRUE(StartAccessContextManager(f, kAccessContextManagerAccessLevel));
  // The stored level has no combining function and begins with an empty condition, the two cases
  // the read has to settle.
  f.cloud->Put("v1/accessPolicies/7/accessLevels/corp",
               J(R"({"name": "accessPolicies/7/accessLevels/corp", "title": "corp",
                     "basic": {"conditions": [{}, {"regions": ["DE"],
                       "devicePolicy": {"requireScreenlock": true, "osConstraints": [{"osType": "DESKTOP_MAC"}]}}]}})"));
  ASSERT_TRUE(f.h->Import("accessPolicies/7/accessLevels/corp"));
  EXPECT_EQ(f.h->State()->id, "accessPolicies/7/accessLevels/corp");
  EXPECT_EQ(f.h->Attr("parent"), "accessPolicies/7");
  EXPECT_EQ(f.h->Attr("basic.0.combining_function"), "AND");
  // The empty condition is dropped.
  EXPECT_EQ(f.h->Attr("basic.0.conditions.#"), "1");
  // The regions condition was second in the stored list and is now at index 0, since the empty one
  // before it is gone.
  EXPECT_EQ(f.h->Attr("basic.0.conditions.0.regions.0"), "DE");
  EXPECT_EQ(f.h->Attr("basic.0.conditions.0.device_policy.0.require_screen_lock"), "true");
  EXPECT_EQ(f.h->Attr("basic.0.conditions.0.device_policy.0.os_constraints.0.os_type"), "DESKTOP_MAC");
  EXPECT_TRUE(f.h->Plan(J(R"({"parent": "accessPolicies/7", "name": "accessPolicies/7/accessLevels/corp",
      "title": "corp", "basic": [{"conditions": [{"regions": ["DE"], "device_policy": [{"require_screen_lock": true,
      "os_constraints": [{"os_type": "DESKTOP_MAC"}]}]}]}]})"))
                  ->Empty());

  // A second fixture starts with its own request log, so the check that the failed import sent
  // nothing is not upset by the reads above.
  EngineFixture bad;
  ASSERT_TRUE(StartAccessContextManager(bad, kAccessContextManagerAccessLevel));
  EXPECT_EQ(Message(bad.h->Import("corp")),
            "Error parsing parent name. Should be in form accessPolicies/{{policy_id}}/accessLevels/{{short_name}}");
  EXPECT_TRUE(bad.cloud->Requests().empty());
}

// The user names the level: a create that learns no name from the service
// keeps the configured one.
TEST(AccessLevel, ACreateWithoutANameInItsAnswerKeepsTheConfiguredName) {
  const struct {
    const char* name;
    bool operation;
  } cases[] = {{"an answer without an operation", false}, {"a finished operation without a name", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineFixture f;
    ASSERT_TRUE(StartAccessContextManager(f, kAccessContextManagerAccessLevel));
    f.PutParent("v1/accessPolicies/1");
    // The handler takes over the create, so it must store the level itself for the read that
    // follows. In one case it answers {}, in the other an operation whose response holds a title
    // but no name.
    f.cloud->Handle("accessLevels.create", [operation = c.operation](const Recorded& r, FakeCloud& fc) {
      json level = json::parse(r.body);
      fc.Put("v1/" + level["name"].get<std::string>(), level);
      return Answer::JSON(operation ? fc.NewOperation("operations", {{"title", "corp"}}) : json::object());
    });
    ASSERT_TRUE(f.h->Apply(AccessLevelConfig()));
    EXPECT_EQ(f.h->State()->id, kCorpLevel);
    EXPECT_EQ(f.h->Attr("name"), kCorpLevel);
  }
}

TEST(AccessLevel, EnumerationsAreCaseSensitive) {
  EngineFixture f;
  ASSERT_TRUE(StartAccessContextManager(f, kAccessContextManagerAccessLevel));
  // Each value is wrong in letter case alone. The plan fails before it reads the policy, which is
  // why no parent is put in the cloud here.
  for (const char* basic : {R"([{"combining_function": "and", "conditions": [{"regions": ["DE"]}]}])",
                            R"([{"conditions": [{"device_policy": [{"os_constraints": [{"os_type": "desktop_mac"}]}]}]}])"}) {
    SCOPED_TRACE(basic);
    EXPECT_FALSE(f.h->Plan(AccessLevelConfig({{"basic", J(basic)}})));
  }
  EXPECT_TRUE(f.cloud->Requests().empty());
}

}  // namespace
}  // namespace provider::security
