/*
 * Drives the repository descriptor through apply, plan, refresh, import and destroy against a fake
 * cloud, and checks both the requests sent and the state left behind. The fixture starts the
 * engine with a route for names with slashes and a patch handler that stores configs. Requests
 * pile up in the fake cloud, so a test that counts the calls of a later step clears them first. An
 * empty plan after an apply is the proof that what was read back matches the configuration.
 */
#include "provider/projects/resource_sourcerepo_repository.h"

#include <gtest/gtest.h>

#include "provider/core/engine_test_support.h"

namespace provider::projects {
namespace {

using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

// The key of the repository in the fake cloud: its request path without the leading slash.
// Config() names no project, so the p comes from the fixture's own setup.
constexpr const char* kStoredRepository = "sourcerepo/v1/projects/p/repos/name/with/slash";

// Holds the running engine and its fake cloud in f; a test may put its own patch handler in place
// of the one set here.
class Repository : public ::testing::Test {
 protected:
  void SetUp() override {
    // Repository names hold slashes.
    f.adjust_routes = [](torvane_testing::fakecloud::ResourceRoute& r) {
      // The plus lets the name run over several path segments, so "name/with/slash" is one object
      // and not a path below the object "name".
      r.object = "sourcerepo/v1/projects/{project}/repos/{+name}";
    };
    ASSERT_TRUE(f.Start(kSourceRepoRepository, {{"SourceRepoBasePath", "sourcerepo/v1/"}}));
    // The service takes the update as {"repo": ...} and honours the mask.
    f.cloud->Handle("repos.patch", [](const Recorded& r, FakeCloud& cloud) {
      // Request paths start with a slash and stored keys do not.
      const std::string key = r.path.substr(1);
      auto stored = cloud.Resource(key);
      if (!stored) return Answer::Error(404, "not found", "notFound");
      json body = json::parse(r.body);
      auto mask = r.query.find("updateMask");
      // Configs are stored only under exactly this mask; with another mask or none the stored
      // object is answered unchanged, so a wrong mask shows up in the checks that follow. A body
      // without configs stores an empty object.
      if (mask != r.query.end() && mask->second == "pubsubConfigs")
        (*stored)["pubsubConfigs"] = body["repo"].value("pubsubConfigs", json::object());
      cloud.Put(key, *stored);
      return Answer::JSON(*stored);
    });
  }
  // An empty list leaves pubsub_configs out of the configuration altogether, so Config() is also
  // what a user has after deleting the last block.
  static json Config(json configs = json::array()) {
    json c = {{"name", "name/with/slash"}};
    if (!configs.empty()) c["pubsub_configs"] = std::move(configs);
    return c;
  }
  EngineFixture f;
};

TEST_F(Repository, ANameWithSlashesIsSentWholeAddressedUnescapedAndReadBack) {
  auto applied = f.h->Apply(Config());
  ASSERT_TRUE(applied) << applied.error().Message();
  // The short name of the configuration goes out as the full name, through the field's template.
  EXPECT_EQ(f.Sent("repos.create"), json({{"name", "projects/p/repos/name/with/slash"}}));
  EXPECT_EQ(f.Methods(), (std::vector<std::string>{"repos.create", "repos.get"})) << "no configs: no update";
  ASSERT_FALSE(f.Calls("repos.get").empty());
  EXPECT_EQ(f.Calls("repos.get").at(0).path, "/sourcerepo/v1/projects/p/repos/name/with/slash");
  EXPECT_EQ(f.h->State()->id, "projects/p/repos/name/with/slash");
  EXPECT_EQ(f.h->Attr("name"), "name/with/slash");
  // The stored name is the full one; the plan is empty only because the flatten function cuts it
  // back to "name/with/slash".
  auto plan = f.h->Plan(Config());
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty());

  // The size comes as a decimal text.
  json stored = *f.cloud->Resource(kStoredRepository);
  stored["size"] = "2048";
  f.cloud->Put(kStoredRepository, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("size"), "2048");

  // Import by the full name and by the bare name, slashes included.
  for (const std::string id : {"projects/p/repos/name/with/slash", "name/with/slash"}) {
    SCOPED_TRACE(id);
    auto imported = f.h->Import(id);
    ASSERT_TRUE(imported) << imported.error().Message();
    EXPECT_EQ(f.h->State()->id, "projects/p/repos/name/with/slash");
    EXPECT_EQ(f.h->Attr("name"), "name/with/slash");
  }

  // Drops the calls made so far, so that the count below is of this destroy alone.
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  ASSERT_EQ(f.Calls("repos.delete").size(), 1u);
  EXPECT_EQ(f.Calls("repos.delete").at(0).path, "/sourcerepo/v1/projects/p/repos/name/with/slash");
  // Already gone: a 404 is success.
  ASSERT_TRUE(f.h->Import("name/with/slash"));
  EXPECT_TRUE(f.h->Destroy());
}

TEST_F(Repository, ConfigsGoInTheCreateThenInAPatchAndRemovingTheLastClearsThem) {
  // One topic is given in full and one bare, and only the second names an account; both are
  // expected under full names, and the missing account goes out as an empty text.
  const json configs = {{{"topic", "projects/p/topics/t1"}, {"message_format", "JSON"}},
                        {{"topic", "t2"}, {"message_format", "PROTOBUF"}, {"service_account_email", "a@p.example"}}};
  auto applied = f.h->Apply(Config(configs));
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_EQ(f.Methods(), (std::vector<std::string>{"repos.create", "repos.patch", "repos.get"}));
  const json sent = {{"projects/p/topics/t1", {{"messageFormat", "JSON"}, {"serviceAccountEmail", ""}}},
                     {"projects/p/topics/t2", {{"messageFormat", "PROTOBUF"}, {"serviceAccountEmail", "a@p.example"}}}};
  EXPECT_EQ(f.Sent("repos.create"), json({{"name", "projects/p/repos/name/with/slash"}, {"pubsubConfigs", sent}}));
  auto patch = f.Calls("repos.patch");
  ASSERT_EQ(patch.size(), 1u);
  EXPECT_EQ(patch[0].query.find("updateMask")->second, "pubsubConfigs");
  // The patch carries the same entries as the create, each with the topic that the update encoder
  // adds, and the whole lies under "repo".
  json withTopics = sent;
  for (auto it = withTopics.begin(); it != withTopics.end(); ++it) (*it)["topic"] = it.key();
  EXPECT_EQ(json::parse(patch[0].body), json({{"repo", {{"pubsubConfigs", withTopics}}}}));

  // Read back by full topic names: the same configuration plans nothing.
  const json full = {{{"topic", "projects/p/topics/t1"}, {"message_format", "JSON"}},
                     {{"topic", "projects/p/topics/t2"},
                      {"message_format", "PROTOBUF"},
                      {"service_account_email", "a@p.example"}}};
  // The state came from "t2" and this configuration spells the same topic in full, which must not
  // count as a change.
  auto plan = f.h->Plan(Config(full));
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty());

  f.cloud->ClearRequests();
  // Leaving the blocks out has to send an explicit empty object under the mask; a patch without
  // the member would not say that the configs are to go.
  ASSERT_TRUE(f.h->Apply(Config()));
  patch = f.Calls("repos.patch");
  ASSERT_EQ(patch.size(), 1u);
  EXPECT_EQ(patch[0].query.find("updateMask")->second, "pubsubConfigs");
  EXPECT_EQ(json::parse(patch[0].body), json::parse(R"({"repo":{"pubsubConfigs":{}}})"));
  EXPECT_TRUE(f.cloud->Resource(kStoredRepository)->value("pubsubConfigs", json::object()).empty());
}

// The read gives full topic names and the account the service chose for a
// config that names none: a bare topic and an account left out are the
// configured item, so the configuration plans nothing and applies nothing,
// and a config added later is sent beside the stored one.
TEST_F(Repository, ABareTopicAndAnAccountLeftToTheServicePlanNothing) {
  // Takes the place of the fixture's handler and plays a service that fills in an account wherever
  // the request leaves it empty. It stores the configs sent as the complete set, so one missing
  // from a patch would be lost.
  f.cloud->Handle("repos.patch", [](const Recorded& r, FakeCloud& cloud) {
    const std::string key = r.path.substr(1);
    auto stored = cloud.Resource(key);
    if (!stored) return Answer::Error(404, "not found", "notFound");
    json configs = json::parse(r.body)["repo"].value("pubsubConfigs", json::object());
    for (auto& [topic, config] : configs.items())
      if (config.value("serviceAccountEmail", "").empty()) config["serviceAccountEmail"] = "publisher@p.example";
    (*stored)["pubsubConfigs"] = configs;
    cloud.Put(key, *stored);
    return Answer::JSON(*stored);
  });
  const json configs = {{{"topic", "t1"}, {"message_format", "JSON"}},
                        {{"topic", "projects/p/topics/t2"}, {"message_format", "PROTOBUF"}}};
  ASSERT_TRUE(f.h->Apply(Config(configs)));
  // The "#" attribute is the number of items in the set, held as text.
  ASSERT_EQ(f.h->Attr("pubsub_configs.#"), "2");

  auto plan = f.h->Plan(Config(configs));
  ASSERT_TRUE(plan) << plan.error().Message();
  // The streamed text is evaluated only when the check fails, so begin() is not dereferenced for
  // an empty plan.
  EXPECT_TRUE(plan->Empty()) << plan->attributes.begin()->first;
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(Config(configs)));
  EXPECT_TRUE(f.Calls("repos.patch").empty());

  // A third config: the stored two are sent as the service holds them.
  json more = configs;
  // Names its account, so the handler leaves this one as it is sent.
  more.push_back({{"topic", "t3"}, {"message_format", "JSON"}, {"service_account_email", "a@p.example"}});
  ASSERT_TRUE(f.h->Apply(Config(more)));
  auto patch = f.Calls("repos.patch");
  ASSERT_EQ(patch.size(), 1u);
  const json sent = json::parse(patch[0].body)["repo"]["pubsubConfigs"];
  // The first two carry the account from the state, although the configuration names none for
  // them; sending it empty would ask the service to choose again.
  EXPECT_EQ(sent, json::parse(R"({
    "projects/p/topics/t1": {"messageFormat": "JSON", "serviceAccountEmail": "publisher@p.example",
                             "topic": "projects/p/topics/t1"},
    "projects/p/topics/t2": {"messageFormat": "PROTOBUF", "serviceAccountEmail": "publisher@p.example",
                             "topic": "projects/p/topics/t2"},
    "projects/p/topics/t3": {"messageFormat": "JSON", "serviceAccountEmail": "a@p.example",
                             "topic": "projects/p/topics/t3"}})"));
  plan = f.h->Plan(Config(more));
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty());
}

// A topic is sent and read as its full name: its link and "{project}/{topic}"
// name the topic the state holds, and the same name in another project is
// another topic.
TEST_F(Repository, ATopicInEachFormAndAnotherProjectsTopic) {
  // The topic lies in project q while the repository is in p.
  ASSERT_TRUE(f.h->Apply(Config({{{"topic", "q/t1"}, {"message_format", "JSON"}}})));
  EXPECT_EQ(json::parse(f.Calls("repos.patch").at(0).body)["repo"]["pubsubConfigs"],
            json::parse(R"({"projects/q/topics/t1": {"messageFormat": "JSON", "serviceAccountEmail": "",
                                                    "topic": "projects/q/topics/t1"}})"));
  // Each form is only planned, not applied, so all three are compared with the same state.
  for (const char* same : {"q/t1", "projects/q/topics/t1", "https://pubsub.zentaraapis.com/v1/projects/q/topics/t1"}) {
    auto plan = f.h->Plan(Config({{{"topic", same}, {"message_format", "JSON"}}}));
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_TRUE(plan->Empty()) << same;
  }
  // These are three forms of t1 in project p. A comparison by the last part of the name alone
  // would take them for the stored topic of project q and miss the change.
  for (const char* other : {"t1", "p/t1", "projects/p/topics/t1"}) {
    auto plan = f.h->Plan(Config({{{"topic", other}, {"message_format", "JSON"}}}));
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_FALSE(plan->Empty()) << other;
  }
}

}  // namespace
}  // namespace provider::projects
