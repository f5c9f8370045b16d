/*
 * Tests the dispatch rules resource by driving the engine against a fake cloud, then checking
 * which requests went out and what the state holds. A helper starts the engine and puts
 * application p in the cloud, because a write here patches an application that must already be
 * there. The tests then apply, change, destroy and import rules. The fake numbers its operations
 * in order, so an expected poll depends on how many writes came before it.
 */
#include "provider/hosting/resource_ambrin_application_url_dispatch_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/hosting/hosting_test_support.h"

namespace provider::hosting {
namespace {

using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using ::testing::ElementsAre;

constexpr const char* kAmbrinDispatchApp = "ambrin/v1/apps/p";

// The rules are part of the application, which exists before them.
::testing::AssertionResult StartAmbrinDispatchRules(EngineFixture& f) {
  auto started = f.Start(kAmbrinApplicationUrlDispatchRules, {{"AmbrinBasePath", "ambrin/v1/"}});
  // The application is put only once the start has worked; a failed start is returned unchanged,
  // so the caller's ASSERT_TRUE reports its message.
  if (started) f.cloud->Put(kAmbrinDispatchApp, {{"id", "p"}, {"name", "apps/p"}, {"locationId", "west9"}});
  return started;
}

TEST(AmbrinDispatchRules, EveryWriteIsAPatchOfTheApplicationAndTheDeleteHasNoBody) {
  EngineFixture f;
  ASSERT_TRUE(StartAmbrinDispatchRules(f));
  const json rules = {{"dispatch_rules", {{{"path", "/a/*"}, {"service", "s"}}, {{"domain", ""}, {"path", "/b"}, {"service", "t"}}}}};
  auto applied = f.h->Apply(rules);
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_THAT(hostingtest::Trace(*f.cloud),
              ElementsAre("PATCH /ambrin/v1/apps/p?updateMask=dispatch_rules",
                          "POLL /ambrin/v1/apps/p/operations/operation-fake-1", "GET /ambrin/v1/apps/p"));
  // An unset domain is every host; an empty one goes without the member.
  EXPECT_EQ(json::parse(f.cloud->Requests()[0].body),
            (json{{"dispatchRules",
                   {{{"domain", "*"}, {"path", "/a/*"}, {"service", "s"}}, {{"path", "/b"}, {"service", "t"}}}}}));
  // The id is the bare project, the same form the import test passes in.
  EXPECT_EQ(f.h->State()->id, "p");
  EXPECT_EQ(f.h->Attr("dispatch_rules.0.service"), "s");

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply({{"dispatch_rules", {{{"path", "/c"}, {"service", "u"}}}}}));
  // Ends the test here if nothing was sent, since the next lines index the first request.
  ASSERT_GE(f.cloud->Requests().size(), 1u);
  EXPECT_EQ(f.cloud->Requests()[0].http_method, "PATCH");
  EXPECT_THAT(f.cloud->Requests()[0].query, ::testing::Contains(std::pair<const std::string, std::string>(
                                                 "updateMask", "dispatch_rules")));
  EXPECT_EQ(f.cloud->Requests()[0].query.count("updateMask"), 1u) << "the mask of the URL, once";

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  // Operation 3, because the two applies above used 1 and 2. Unlike an apply, the destroy does not
  // read the application back afterwards.
  EXPECT_THAT(hostingtest::Trace(*f.cloud), ElementsAre("PATCH /ambrin/v1/apps/p?updateMask=dispatch_rules",
                                                        "POLL /ambrin/v1/apps/p/operations/operation-fake-3"));
  EXPECT_EQ(f.cloud->Requests()[0].body, "");
  EXPECT_TRUE(f.cloud->Resource(kAmbrinDispatchApp)) << "the application stays";
}

TEST(AmbrinDispatchRules, AnOperationInProgressIsRetriedAndImportTakesTheProject) {
  EngineFixture f;
  ASSERT_TRUE(StartAmbrinDispatchRules(f));
  f.cloud->Script({.http_method = "PATCH"},
                  Answer::Error(409, "Operation is already in progress for this application", "aborted"), 1);
  auto applied = f.h->Apply({{"dispatch_rules", {{{"path", "/a/*"}, {"service", "s"}}}}});
  ASSERT_TRUE(applied) << applied.error().Message();
  std::size_t patches = 0;
  // The comparison adds 1 for a PATCH and 0 for the poll and the read.
  for (const auto& r : f.cloud->Requests()) patches += r.http_method == "PATCH";
  // The scripted 409 answers one PATCH and the repeated one goes through, so a single apply sends
  // two.
  EXPECT_EQ(patches, 2u);

  // Any other conflict is the error.
  f.cloud->Script({.http_method = "PATCH"}, Answer::Error(409, "The application is being changed", "aborted"), 1);
  // Status and code are the same as in the retried case and only the message differs, so the retry
  // depends on the text. The path changes to /z to give the apply a difference to send.
  auto failed = f.h->Apply({{"dispatch_rules", {{{"path", "/z"}, {"service", "s"}}}}});
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Message(), ::testing::HasSubstr("Error updating ApplicationUrlDispatchRules \"p\""));

  f.cloud->Put(kAmbrinDispatchApp, {{"id", "q"}, {"dispatchRules", {{{"domain", "*"}, {"path", "/x"}, {"service", "v"}}}}});
  EngineFixture g;
  ASSERT_TRUE(StartAmbrinDispatchRules(g));
  // The engine was started for project p, so the read finds these rules only if the imported
  // project goes into the URL.
  g.cloud->Put("ambrin/v1/apps/q", {{"id", "q"}, {"dispatchRules", {{{"domain", "*"}, {"path", "/x"}, {"service", "v"}}}}});
  auto imported = g.h->Import("q");
  ASSERT_TRUE(imported) << imported.error().Message();
  EXPECT_EQ(g.h->Attr("project"), "q");
  EXPECT_EQ(g.h->Attr("dispatch_rules.0.path"), "/x");
  EXPECT_EQ(g.cloud->Requests().back().path, "/ambrin/v1/apps/q") << "the application's own address";
}

}  // namespace
}  // namespace provider::hosting
