/*
 * Exercises the Quonda instance descriptor and its hooks against a fake cloud set up for the
 * wrapped request bodies. On create the encoder moves the name out to instanceId, the operation
 * finishes, the settle hook waits, and the read is decoded into the short "project/name" id.
 * Updates go through a second encoder that writes the mask into the body. The tests also cover
 * generated names, import forms and answers that carry no usable name.
 */
#include "provider/databases/resource_quonda_instance.h"

#include <gtest/gtest.h>

#include "provider/core/engine_test_support.h"

namespace provider::databases {
namespace {

using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::Recorded;
using torvane_testing::fakecloud::ResourceRoute;

// The service's request shapes, which the encoders make: the instance
// wrapped with its id on create, with its mask on update.
::testing::AssertionResult StartQuondaInstance(EngineFixture& f) {
  f.adjust_routes = [](ResourceRoute& r) {
    r.naming = ResourceRoute::Naming::kBody;
    r.name_member = "instanceId";
    r.wrapper = "instance";
    r.mask_member = "fieldMask";
  };
  return f.Start(kQuondaInstance, {{"QuondaBasePath", "quonda/v1/"}});
}

// Only the required fields and a name are set, so num_nodes falls to its default of 1. Keys in
// `extra` replace whole values, labels included.
json QuondaInstanceConfig(const json& extra = json::object()) {
  json c = {{"name", "i1"}, {"config", "c"}, {"display_name", "d"}};
  c.update(extra);
  return c;
}

// Create, read-back, the updates' masks, delete: the requests as sent.
TEST(QuondaInstance, CreateWaitsFiveSecondsUpdatesByTheMaskInTheBodyAndDeletesUnawaited) {
  EngineFixture f;
  ASSERT_TRUE(StartQuondaInstance(f));
  auto applied = f.h->Apply(QuondaInstanceConfig());
  ASSERT_TRUE(applied) << applied.error().Message();
  auto creates = f.Calls("instances.create");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].path, "/quonda/v1/projects/p/instances");
  // The short configuration "c" is completed with the instance's project, nodeCount comes from the
  // default, and the name sits beside the instance instead of inside it.
  EXPECT_EQ(json::parse(creates[0].body),
            (json{{"instance", {{"config", "projects/p/instanceConfigs/c"}, {"displayName", "d"}, {"nodeCount", 1}}},
                  {"instanceId", "i1"}}));
  EXPECT_EQ(f.h->State()->id, "p/i1");
  EXPECT_EQ(f.h->Attr("config"), "projects/p/instanceConfigs/c");
  // The order matters: the operation is polled to its end before the instance is read. A single
  // operations.get shows that the first poll already found it done.
  EXPECT_EQ(f.Methods(), (std::vector<std::string>{"instances.create", "operations.get", "instances.get"}));
  auto again = f.h->Plan(QuondaInstanceConfig());
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty()) << "the short configuration name matches the full one read back";
  // "{project}/{config}" would be completed into another name: refused at
  // plan, with nothing sent.
  const size_t sent = f.cloud->Requests().size();
  // The field's pattern takes either a text without "/" or one ending in a full configuration
  // name. "p/c" is neither, and the expander would have turned it into
  // "projects/p/instanceConfigs/p/c".
  auto refused = f.h->Plan(QuondaInstanceConfig({{"config", "p/c"}}));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().Message().find("doesn't match regexp"), std::string::npos) << refused.error().Message();
  EXPECT_EQ(f.cloud->Requests().size(), sent);

  // The rows are cumulative: each repeats the changes before it, so only the newly added fields
  // differ from the state. Leaving out num_nodes in a later row would bring back the default of 1
  // and add nodeCount to that row's mask.
  const struct {
    const char* name;
    json change;
    std::string mask;
  } updates[] = {
      {"nodes and display name, in the mask's order", {{"num_nodes", 3}, {"display_name", "e"}}, "nodeCount,displayName"},
      {"labels alone", {{"num_nodes", 3}, {"display_name", "e"}, {"labels", {{"k", "v"}}}}, "labels"},
      {"the configuration alone is in the mask too",
       {{"num_nodes", 3}, {"display_name", "e"}, {"labels", {{"k", "v"}}}, {"config", "c2"}},
       "config"},
  };
  for (const auto& u : updates) {
    SCOPED_TRACE(u.name);
    f.cloud->ClearRequests();
    const json config = QuondaInstanceConfig(u.change);
    auto updated = f.h->Apply(config);
    ASSERT_TRUE(updated) << updated.error().Message();
    auto patches = f.Calls("instances.patch");
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0].path, "/quonda/v1/projects/p/instances/i1");
    // The mask belongs in the body for this type, so the query parameter that other types use must
    // be missing.
    EXPECT_EQ(core::Query(patches[0], "updateMask"), "<absent>");
    json sent = json::parse(patches[0].body);
    // The order is that of the encoder's own list (nodeCount, displayName, labels, config),
    // whatever order the configuration has.
    EXPECT_EQ(sent["fieldMask"], u.mask);
    // Unlike the create, the update keeps a name inside the instance, and in its full form.
    EXPECT_EQ(sent["instance"]["name"], "projects/p/instances/i1");
    // The body carries the instance's other fields besides the masked ones: the node count and
    // display name are there even when the mask names only labels or config.
    EXPECT_EQ(sent["instance"]["nodeCount"], 3);
    EXPECT_EQ(sent["instance"]["displayName"], "e");
    auto after = f.h->Plan(config);
    ASSERT_TRUE(after) << after.error().Message();
    EXPECT_TRUE(after->Empty()) << "the change was applied";
  }
  EXPECT_EQ(f.h->Attr("config"), "projects/p/instanceConfigs/c2");

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_FALSE(f.h->Exists());
  EXPECT_EQ(f.Methods(), std::vector<std::string>{"instances.delete"}) << "no operation is awaited";
  EXPECT_FALSE(f.cloud->Resource("quonda/v1/projects/p/instances/i1"));
}

// The service shows a new instance a moment after its operation is done:
// the read comes 5 s of the provider's clock later.
TEST(QuondaInstance, TheReadComesFiveSecondsAfterTheOperation) {
  EngineFixture f;
  ASSERT_TRUE(StartQuondaInstance(f));
  // The same object serves as the operation's response and as the later read, so the decoder finds
  // a full name in both.
  const json stored = {{"name", "projects/p/instances/i1"}, {"config", "projects/p/instanceConfigs/c"},
                       {"displayName", "d"}, {"nodeCount", 1}};
  // Both stay empty until their handler runs, which lets the test tell a request that never came
  // from one at the wrong time.
  std::optional<platform::TimePoint> created, read;
  // The operation comes back already done, so no polling interval adds to the time measured.
  f.cloud->Handle("instances.create", [&](const Recorded&, torvane_testing::fakecloud::FakeCloud&) {
    created = f.clock.Now();
    return Answer::JSON({{"name", "operations/op-1"}, {"done", true}, {"response", stored}});
  });
  f.cloud->Handle("instances.get", [&](const Recorded&, torvane_testing::fakecloud::FakeCloud&) {
    read = f.clock.Now();
    return Answer::JSON(stored);
  });
  auto applied = f.h->Apply(QuondaInstanceConfig());
  ASSERT_TRUE(applied) << applied.error().Message();
  // Must come before the subtraction: dereferencing an empty optional is undefined behaviour.
  ASSERT_TRUE(created && read);
  // An exact comparison works because the times come from the fixture's clock, the one the settle
  // hook sleeps on. Any other wait between create and read would show up here.
  EXPECT_EQ(*read - *created, std::chrono::seconds(5));
}

// Without a name the encoder generates one of 30 characters: the prefix and
// the time to the millisecond.
TEST(QuondaInstance, AGeneratedNameIsKeptAndImportsGiveTheShortId) {
  EngineFixture f;
  ASSERT_TRUE(StartQuondaInstance(f));
  json config = QuondaInstanceConfig({{"config", "projects/q/instanceConfigs/big"}});
  // The key is removed, not set to an empty text, so the encoder finds no name in the body and
  // generates one.
  config.erase("name");
  auto applied = f.h->Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  json sent = f.Sent("instances.create");
  EXPECT_EQ(sent["instance"]["config"], "projects/q/instanceConfigs/big") << "a full name goes as it is";
  const std::string id = sent["instanceId"];
  // The prefix takes 13 of the 30 characters, which leaves 17 digits of time; the check from
  // position 13 on shows that nothing but digits follows.
  ASSERT_EQ(id.size(), 30u) << id;
  EXPECT_TRUE(id.starts_with("vzgen-quonid-")) << id;
  EXPECT_EQ(id.substr(13).find_first_not_of("0123456789"), std::string::npos) << id;
  EXPECT_FALSE(sent["instance"].contains("name"));
  // The encoder stores the generated name in the resource before the request goes out, and the
  // decoder takes it again from the service's answer. The state, the id and the request must agree
  // on it.
  EXPECT_EQ(f.h->Attr("name"), id);
  EXPECT_EQ(f.h->State()->id, "p/" + id);
  // The configuration still has no name. The field is Computed, so the plan keeps the stored one
  // instead of generating another and replacing the instance.
  auto again = f.h->Plan(config);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty()) << "the generated name stays";

  f.cloud->Put("quonda/v1/projects/p/instances/i",
               {{"name", "projects/p/instances/i"}, {"config", "projects/p/instanceConfigs/c"}, {"displayName", "d"},
                {"nodeCount", 2}, {"state", "READY"}});
  // With "i" alone the project comes from the provider; the other two forms name it themselves.
  for (const char* import : {"p/i", "i", "projects/p/instances/i"}) {
    SCOPED_TRACE(import);
    auto imported = f.h->Import(import);
    ASSERT_TRUE(imported) << imported.error().Message();
    EXPECT_EQ(f.h->State()->id, "p/i");
    EXPECT_EQ(f.h->Attr("name"), "i");
    EXPECT_EQ(f.h->Attr("project"), "p");
    EXPECT_EQ(f.h->Get("num_nodes"), 2);
    EXPECT_EQ(f.h->Attr("state"), "READY");
  }
}

// An answer that does not name the instance cannot be placed: an error, and
// the create keeps the id of the instance it made.
TEST(QuondaInstance, AnAnswerWithoutATextNameFails) {
  // The null stands for a missing key and 7 for a name of the wrong type, one for each half of the
  // decoder's check.
  for (const json& name : {json(nullptr), json(7)}) {
    SCOPED_TRACE(name.dump());
    json response = {{"state", "READY"}};
    if (!name.is_null()) response["name"] = name;
    EngineFixture f;
    ASSERT_TRUE(StartQuondaInstance(f));
    // The create itself succeeds and its operation is done; only decoding the response fails,
    // which gives the error its "from operation" prefix.
    f.cloud->Script({.method = "instances.create"},
                    Answer::JSON({{"name", "operations/op-1"}, {"done", true}, {"response", response}}));
    auto applied = f.h->Apply(QuondaInstanceConfig());
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().Message(),
              "Error decoding response from operation: the QuondaInstance answer has no text \"name\"");
    ASSERT_TRUE(f.h->Exists());
    // The decoder returns its error before it sets an id, so the state keeps the one formed from
    // the configured project and name. Losing it would leave a created instance that the state no
    // longer tracks.
    EXPECT_EQ(f.h->State()->id, "p/i1");

    // A plain read goes through the same decoder, so the same answer fails with the same text,
    // this time without the operation prefix.
    f.cloud->Script({.method = "instances.get"}, Answer::JSON(response));
    auto read = f.h->Refresh();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().Message(), "the QuondaInstance answer has no text \"name\"");
  }
}

}  // namespace
}  // namespace provider::databases
